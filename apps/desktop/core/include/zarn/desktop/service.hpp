#pragma once

// The background service's user unit, the programs shipped beside the desktop
// and the runs of the shipped tool. Everything here blocks its thread
// and reports failures as absent answers or user-facing texts.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zarn/desktop/unit_text.hpp>
#include <zarn/setup/process.hpp>

namespace zarn::desktop {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- programs

// Bounded program runs and program lookups are local setup's, shared here.
using setup::exit_status_text;
using setup::locate_program_in;
using setup::locate_shipped_program;
using setup::ProgramExit;
using setup::ProgramFailure;
using setup::ProgramRun;
using setup::run_program;
using setup::same_path;

namespace daemon {

// ---------------------------------------------------------------- unit file

// What the unit file says: the ZARN_CONFIG_DIR it serves and its start command.
struct UnitInfo {
  std::optional<std::string> target_dir;
  std::optional<std::string> exec_start;
  bool operator==(const UnitInfo&) const = default;
};

// An active systemd user unit serving a configuration directory.
struct ExternalSupervisor {
  fs::path unit;
  std::optional<std::string> program;
  bool operator==(const ExternalSupervisor&) const = default;
};

// Systemd { unit: "…", program: Some("…") }
[[nodiscard]] std::string debug_form(const ExternalSupervisor& sup);

// How long `systemctl --user is-active` may take before the unit counts as inactive.
inline constexpr std::chrono::seconds systemctl_limit{3};

// ~/.config/systemd/user/zarn.service; none without HOME.
[[nodiscard]] std::optional<fs::path> unit_file();

// Why the unit file's text could not be had.
enum class UnitUnread {
  NoHome,      // HOME is unset
  Absent,      // the file is not there
  Unreadable,  // any other failure: permissions, not a file, not UTF-8 text
};
[[nodiscard]] std::expected<std::string, UnitUnread> read_unit_text();
[[nodiscard]] UnitInfo unit_info(std::string_view text);

// None without HOME or when the file cannot be read as UTF-8 text.
[[nodiscard]] std::optional<UnitInfo> read_unit();
// The start command of an installed unit (active or not) serving `config_dir`.
[[nodiscard]] std::optional<std::string> installed_unit_exec(const fs::path& config_dir);
// The active unit serving `config_dir`, asked of `systemctl --user is-active zarn.service`.
[[nodiscard]] std::optional<ExternalSupervisor> unit_is_active(const fs::path& config_dir);

}  // namespace daemon

namespace daemon_autostart {

inline constexpr std::chrono::seconds daemon_cli_limit{25};

// The shipped daemon program, else the bare name "zarnd".
[[nodiscard]] fs::path daemon_program();
// The shipped command-line tool, if any.
[[nodiscard]] std::optional<fs::path> shipped_tool();
// The stable path of the daemon program as text.
[[nodiscard]] std::string shipped_daemon_path();

// The canonical path, or Homebrew's version-independent "opt" path when it
// names the same file; the path unchanged when it cannot be made canonical.
[[nodiscard]] fs::path stable_executable_path(const fs::path& path);
// …/Cellar/<formula>/<version>/rest → …/opt/<formula>/rest.
[[nodiscard]] std::optional<fs::path> homebrew_opt_path(const fs::path& path);
// A component ending in ".app" followed by "Contents" and "MacOS".
[[nodiscard]] bool is_app_bundle_path(const fs::path& path);

// Runs the shipped tool as `zarn daemon ARGS…` with ZARN_CONFIG_DIR set,
// killed after 25 s. Errors: "bundled zarn CLI not found next to the app",
// "failed to run <label>: …", "failed to wait on <label>: …",
// "<label> timed out after 25s", "<label> was stopped: its output passed the
// limit of N bytes", the tool's trimmed standard error or else standard
// output, or "<label> failed: exit status: N".
[[nodiscard]] std::expected<void, std::string> run_daemon_cli(std::span<const std::string> args,
                                                              const fs::path& config_dir);
// The same with a given tool, time limit and output bound.
[[nodiscard]] std::expected<void, std::string> run_daemon_cli_with(const fs::path& tool,
                                                                   std::span<const std::string> args,
                                                                   const fs::path& config_dir,
                                                                   std::chrono::seconds limit,
                                                                   std::size_t max_output = process::output_limit);

}  // namespace daemon_autostart

}  // namespace zarn::desktop
