#pragma once

// Reading the two keys of the background service's unit file that the
// desktop relies on. The file is written by the shipped tool, or by anyone
// who can write the user's unit folder: outside input. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace zarn::desktop::daemon {

// The value of the first line (trimmed, CR LF or LF ends) that starts with
// "Environment=", unquoted, when it assigns a non-empty ZARN_CONFIG_DIR.
[[nodiscard]] std::optional<std::string> unit_config_dir(std::string_view text);
// The value of the first line that starts with "ExecStart=", unquoted, when
// not empty.
[[nodiscard]] std::optional<std::string> unit_exec_start(std::string_view text);
// Removes one pair of double quotes around the whole text, decoding \\ \n \r \t \".
[[nodiscard]] std::string unquote(std::string_view text);

}  // namespace zarn::desktop::daemon
