#pragma once

// Text forms that local setup reports: paths and failed file operations.
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::setup {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
[[nodiscard]] bool valid_utf8(std::string_view bytes);
// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string lossy_utf8(std::string_view bytes);
// A path's display form: its bytes read as UTF-8, invalid sequences replaced.
[[nodiscard]] std::string display(const std::filesystem::path& path);

// "No such file or directory (os error 2)": the system's message for the
// error number, then the number.
[[nodiscard]] std::string os_error_text(int error_number);
[[nodiscard]] std::string os_error_text(const std::error_code& ec);

// The text reported for any file operation on a path holding a zero byte,
// which the system would otherwise cut short and apply to another file.
inline constexpr std::string_view nul_in_path = "file name contained an unexpected NUL byte";
[[nodiscard]] bool has_nul(const std::filesystem::path& path);

// Joins with one slash between the parts, none added when `left` already
// ends in one; `left` empty gives `right` alone.
[[nodiscard]] std::filesystem::path join(const std::filesystem::path& left, std::string_view right);

// Trims Unicode White_Space from both ends (UTF-8 text).
[[nodiscard]] std::string_view trim_unicode(std::string_view text);
// The last word of a text, words separated by Unicode White_Space; empty
// when there is none.
[[nodiscard]] std::string_view last_word(std::string_view text);

}  // namespace zarn::setup
