#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::desktop {

// The value of the first "--config-dir" on the line ("--config-dir DIR" or
// "--config-dir=DIR"); none when that first occurrence has no value. Later
// occurrences are never looked at.
[[nodiscard]] std::optional<std::string> scan_config_dir(std::span<const std::string> args);

// True when an argument is exactly "--tray".
[[nodiscard]] bool scan_tray(std::span<const std::string> args);

// Sets the process-wide override once; later calls are ignored. Call before
// any other thread starts.
void set_config_dir_override(std::string value);

// Forgets the override, so that the next set takes effect: a test puts the
// process back this way. Any thread.
void clear_config_dir_override();

// The configuration directory: the override, else ZARN_CONFIG_DIR (even
// empty), else HOME/.zarn, else ./.zarn. Reads the environment on every
// call. Any thread.
[[nodiscard]] std::filesystem::path config_dir();

// The same rule with explicit inputs.
[[nodiscard]] std::filesystem::path config_dir_from(const std::optional<std::string>& override_value,
                                                    const char* zarn_config_dir, const char* home);

// argv as text, program name first.
[[nodiscard]] std::vector<std::string> args_from(int argc, char** argv);

}  // namespace zarn::desktop
