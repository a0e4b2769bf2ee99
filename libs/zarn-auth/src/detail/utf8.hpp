#pragma once

#include <zarn/base.hpp>

#include <string_view>

namespace zarn::auth::detail {

// The code point at `i` and its length in `len`; `len` is 0 when the bytes
// there are not well-formed UTF-8.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len);

}  // namespace zarn::auth::detail
