#pragma once

// "--version" probes and the lookups of programs to run.
// Everything here blocks its thread; any thread.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zarn/process/spawn.hpp>

namespace zarn::setup {

namespace fs = std::filesystem;

// Runs go through the one spawn helper.
using process::exit_status_text;
using process::ProgramExit;
using process::ProgramFailure;
using process::ProgramRun;
using process::run_program;

// How long a "--version" probe may run before it counts as giving nothing.
inline constexpr std::chrono::seconds probe_limit{10};

// Runs `program --version` (environment inherited, input from the null
// device, output captured) and gives the last word of its standard output;
// nothing when it cannot start, runs past `limit`, writes more than the
// runs' output bound, does not exit with 0, writes output that is not UTF-8,
// or writes no word.
[[nodiscard]] std::optional<std::string> probe_version(const fs::path& program,
                                                       std::chrono::milliseconds limit = probe_limit);

// Which entries of a PATH a lookup takes. A lookup for a program to run
// takes absolute ones only: whatever lies in the directory the desktop
// happens to run in (a relative entry, or the empty one) is never run. A
// lookup that only asks whether something is installed may take all, the
// empty entry standing for the working directory.
enum class PathEntries { Absolute, All };

// The first entry of `path_list` (split at every ':') whose NAME is a
// regular file (links followed) passing `accept`. Without `accept` any
// regular file counts.
[[nodiscard]] std::optional<fs::path> find_in_path(std::string_view path_list, std::string_view name,
                                                   bool (*accept)(const fs::path&) = nullptr,
                                                   PathEntries entries = PathEntries::Absolute);
// True for a regular file that the user may execute.
[[nodiscard]] bool is_executable_file(const fs::path& path);

// The running executable's path, or none when the system won't say.
[[nodiscard]] std::optional<fs::path> running_program();

// The path of `name` shipped beside the running executable, or none: the
// exact name when it is a regular file there, otherwise the first by path of
// the entries named `name` plus a platform suffix ("zarnd-x86_64-unknown-
// linux-gnu"), leaving out `excluded` names and their suffixed forms.
[[nodiscard]] std::optional<fs::path> locate_shipped_program(std::string_view name,
                                                             std::span<const std::string_view> excluded);
// The same search in a given directory.
[[nodiscard]] std::optional<fs::path> locate_program_in(const fs::path& dir, std::string_view name,
                                                        std::span<const std::string_view> excluded);
// The zarn tool shipped beside the desktop ("zarn", leaving out
// "zarn-desktop" and "zarnd").
[[nodiscard]] std::optional<fs::path> shipped_tool();

// Path equality: byte for byte, or component by component (empty
// components, from repeated, leading or trailing separators, and "."
// components do not count, except a leading "." of a relative path; a path
// that begins with "/" never equals one that does not; links not followed).
[[nodiscard]] bool same_path(const fs::path& a, const fs::path& b);

}  // namespace zarn::setup
