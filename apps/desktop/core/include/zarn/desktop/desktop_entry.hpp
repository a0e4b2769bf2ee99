#pragma once

// The Exec= value of the login item, written by the Desktop Entry rules.
// Pure; any thread.
#include <expected>
#include <span>
#include <string>

namespace zarn::desktop::login_item {

// The value of an Exec= key for the program and its arguments: each quoted
// where an Exec line needs them, "%" doubled, and the whole
// escaped as a key-file string, so that no text can split into further
// arguments or expand as a field code. Error for control characters that a
// desktop entry cannot hold.
[[nodiscard]] std::expected<std::string, std::string> exec_value(std::span<const std::string> argv);

}  // namespace zarn::desktop::login_item
