#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zarn::bindings {

// The marker in the isolation hook's source that the allow-list replaces.
inline constexpr std::string_view allow_list_marker = "__ZARN_ALLOWED_COMMANDS__";

// The hook with the marker replaced by the catalogue's names as a JSON array,
// in catalogue order. Fails unless the marker stands exactly once.
[[nodiscard]] std::expected<std::string, std::string> fill_allow_list(std::string_view hook);

}  // namespace zarn::bindings
