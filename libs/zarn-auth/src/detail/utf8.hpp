#pragma once

#include <string>
#include <string_view>

namespace zarn::auth::detail {

// The code point at `i` and its length in `len`; `len` is 0 when the bytes
// there are not well-formed UTF-8.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `bytes` as UTF-8, each ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace zarn::auth::detail
