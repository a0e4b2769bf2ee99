#pragma once

// Text forms that local setup reports: paths and failed file operations.
#include <zarn/base.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::setup {

// Strict UTF-8 checks, lossy text and Unicode trimming come from the base.
using zarn::to_text_lossy;
using zarn::trim_unicode;
using zarn::valid_utf8;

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

// The last word of a text, words separated by Unicode White_Space; empty
// when there is none.
[[nodiscard]] std::string_view last_word(std::string_view text);

}  // namespace zarn::setup
