/*
 * Wraps `json::utf8_step`, turning a step of zero or less into code point 0 with length 0.
 */
#include "detail/utf8.hpp"

#include <zarn/json/utf8.hpp>

namespace zarn::auth::detail {

char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  char32_t cp = 0;
  int step = json::utf8_step(s.substr(i), cp);
  len = step > 0 ? static_cast<std::size_t>(step) : 0;
  return step > 0 ? cp : 0;
}

}  // namespace zarn::auth::detail
