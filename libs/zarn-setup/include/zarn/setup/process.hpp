#pragma once

// Bounded runs of outside programs and the lookups of programs to run.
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

namespace zarn::setup {

namespace fs = std::filesystem;

// One run of an outside program, waited for at most `limit`.
struct ProgramRun {
  // A path (run as it is), or a bare name looked up through the desktop's
  // PATH. Programs that local setup found itself are always given by path.
  fs::path program;
  std::vector<std::string> args;
  // Added to (or replacing in) the desktop's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  enum class Input { Inherit, Null } input = Input::Null;
  enum class Output { Capture, Discard, Inherit } output = Output::Capture;
  std::chrono::milliseconds limit{25000};
  // A session of its own: no controlling terminal to take over (an
  // interactive login shell would), and the whole group is killed at the limit.
  bool own_session = false;
};

struct ProgramExit {
  int wait_status = 0;  // as waitpid reports it
  std::string out, err;
  [[nodiscard]] bool success() const;
};

struct ProgramFailure {
  enum class Kind { Start, Wait, Timeout } kind;
  std::string reason;  // the system's error text; empty for a time-out
  // What the program wrote before it was killed (time-outs).
  std::string out, err;
  // The system's error number behind `reason` (start and wait failures).
  int error_number = 0;
};

// Runs a program and collects its output, reading both streams while it
// runs. A program still running at the limit is killed with SIGKILL and
// reaped (Kind::Timeout); a failed wait kills and reaps it too, so no child
// is left behind. Output that a left-over grandchild keeps open is read
// until the limit, not beyond.
[[nodiscard]] std::expected<ProgramExit, ProgramFailure> run_program(const ProgramRun& run);

// "exit status: 3", or "signal: 9 (SIGKILL)".
[[nodiscard]] std::string exit_status_text(int wait_status);

// How long a "--version" probe may run before it counts as giving nothing.
inline constexpr std::chrono::seconds probe_limit{10};

// Runs `program --version` (environment inherited, input from the null
// device, output captured) and gives the last word of its standard output;
// nothing when it cannot start, runs past `limit`, does not exit with 0,
// writes output that is not UTF-8, or writes no word.
[[nodiscard]] std::optional<std::string> probe_version(const fs::path& program,
                                                       std::chrono::milliseconds limit = probe_limit);

// The first entry of `path_list` (split at every ':', empty entries kept and
// standing for the current directory, giving "./NAME") whose NAME is a
// regular file (links followed) passing `accept`. Without `accept` any
// regular file counts.
[[nodiscard]] std::optional<fs::path> find_in_path(std::string_view path_list, std::string_view name,
                                                   bool (*accept)(const fs::path&) = nullptr);
// True for a regular file that the user may execute.
[[nodiscard]] bool is_executable_file(const fs::path& path);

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

// Path equality: byte for byte, or component by component (repeated and
// trailing separators and "." components do not count; links not followed).
[[nodiscard]] bool same_path(const fs::path& a, const fs::path& b);

}  // namespace zarn::setup
