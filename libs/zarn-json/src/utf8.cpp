#include <zarn/json/utf8.hpp>

namespace zarn::json {

bool valid_utf8(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    int step = utf8_step(s, cp);
    if (step < 0) return false;
    s.remove_prefix(static_cast<std::size_t>(step));
  }
  return true;
}

std::string to_text_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  while (!bytes.empty()) {
    int step = utf8_step(bytes, cp);
    if (step > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(step)));
      bytes.remove_prefix(static_cast<std::size_t>(step));
    } else {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(static_cast<std::size_t>(-step));
    }
  }
  return out;
}

}  // namespace zarn::json
