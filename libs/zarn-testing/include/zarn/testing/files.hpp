#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::testing {

// The whole file, or the empty text when it cannot be read.
[[nodiscard]] std::string read(const std::filesystem::path& p);

// Writes `text` to `p`, making its folders first.
void write(const std::filesystem::path& p, std::string_view text);

// An executable /bin/sh script at `p` running `body`.
void script(const std::filesystem::path& p, std::string_view body);

// The state of process `pid` from /proc ('Z' for a zombie), or 0 when gone.
[[nodiscard]] char process_state(long pid);

}  // namespace zarn::testing
