#pragma once

// What every library shares below its own concerns: early return on failure,
// trimming, UTF-8 checks and repair, and reading the environment. Any thread.

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// Early return on failure; yields the value on success. Never wrap a co_await in it.
#define ZARN_TRY(expr)                                        \
  __extension__({                                             \
    auto zarn_try_result_ = (expr);                           \
    if (!zarn_try_result_) [[unlikely]]                       \
      return std::unexpected(std::move(zarn_try_result_).error()); \
    std::move(zarn_try_result_).value();                      \
  })

// The coroutine form. Never wrap a co_await in it: bind the awaited result
// first, then pass that.
#define ZARN_CO_TRY(expr)                                     \
  __extension__({                                             \
    auto zarn_try_result_ = (expr);                           \
    if (!zarn_try_result_) [[unlikely]]                       \
      co_return std::unexpected(std::move(zarn_try_result_).error()); \
    std::move(zarn_try_result_).value();                      \
  })

namespace zarn {

// The ASCII white space of C's isspace in the "C" locale.
inline constexpr std::string_view ascii_space = " \t\n\r\v\f";

// `s` without the characters of `space` at either end.
[[nodiscard]] constexpr std::string_view trim(std::string_view s, std::string_view space = ascii_space) {
  auto first = s.find_first_not_of(space);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

// The value of the environment variable `name`, or nothing when it is unset.
[[nodiscard]] inline std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Whether all of `s` is well-formed UTF-8.
[[nodiscard]] bool valid_utf8(std::string_view s);

// `bytes` as text: each maximal ill-formed sequence becomes U+FFFD.
[[nodiscard]] std::string to_text_lossy(std::string_view bytes);

// The Unicode White_Space property.
[[nodiscard]] bool is_white_space(char32_t c);

// `text` without Unicode white space at either end; ill-formed bytes are not
// white space and stay.
[[nodiscard]] std::string_view trim_unicode(std::string_view text);

}  // namespace zarn
