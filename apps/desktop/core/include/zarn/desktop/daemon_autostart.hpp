#pragma once

// Background mode: whether this build can host the daemon as a systemd user
// service, whether the installed unit is this desktop's own for a
// configuration directory, and switching it on, off or onto this build
// through the shipped tool. The desktop only ever changes a unit it
// recognises as its own; any other is reported and left alone. Everything
// here blocks its thread and reports failures as user-facing texts.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/records.hpp>
#include <zarn/desktop/service.hpp>
#include <zarn/setup/process.hpp>

namespace zarn::desktop::daemon_autostart {

namespace fs = std::filesystem;

// This platform always has a service backend (systemd user units), so only
// an AppImage launch makes background mode unsupported.
inline constexpr bool OS_HAS_SERVICE_BACKEND = true;

enum class ServiceInstallState {
  Ours,     // a unit file serves this directory and starts this build's daemon (active or not)
  NotOurs,  // no unit file, or another directory's or another program's
  Unknown,  // HOME unset, or the unit file exists but cannot be read
};
[[nodiscard]] std::string_view name(ServiceInstallState state);

// The refusal text when APPIMAGE or APPDIR is present (even empty), else none.
[[nodiscard]] std::optional<std::string> appimage_refusal();

// Why the unit is not this desktop's for `config_dir`, or none when it is
// (or when there is no unit). Texts are compared exactly, without any
// default directory or path normalisation.
[[nodiscard]] std::optional<std::string> describe_config_dir_mismatch(const std::optional<daemon::UnitInfo>& unit,
                                                                      std::string_view config_dir,
                                                                      std::string_view daemon_path);

// Whether this desktop's background service is installed for `config_dir`;
// systemctl is not asked.
[[nodiscard]] ServiceInstallState service_install_state(const fs::path& config_dir);
// The same against a given daemon program path.
[[nodiscard]] ServiceInstallState service_install_state_for(const fs::path& config_dir, std::string_view daemon_path);

// Why background mode cannot serve `config_dir`: the first of the
// configuration directory, the daemon program (the unit's start command)
// and the desktop program (the login item's) whose path the unit file or
// the login item cannot carry as it is: one that is not UTF-8 (it would be
// written as another path), holds a control character (a line break splits
// the unit's line), a "%" (systemd and desktop-entry launchers read it as a
// specifier or field code) or a backslash (systemd's autostart generator
// drops such a login item). None when all three can be carried.
[[nodiscard]] std::optional<std::string> path_refusal(const fs::path& config_dir, const fs::path& daemon_program,
                                                      const fs::path& desktop_program);

// How long a switch on waits for the service's daemon to answer on the
// socket once the tool has installed the unit.
inline constexpr std::chrono::seconds service_answer_limit{10};

// The switch's error when the service's daemon never answered.
inline constexpr std::string_view service_silent_text =
    "the background service was installed but its daemon didn't answer within 10 s, so it was removed again and "
    "zarn runs its own daemon — check `systemctl --user status zarn.service`";

// Whether a daemon answers its ping on `socket` within `limit`; polls.
[[nodiscard]] bool daemon_answers_within(const fs::path& socket, std::chrono::milliseconds limit);

// What a switch or reload needs of the world; the defaults are the real ones.
struct Ops {
  // path_refusal for this build's daemon program and the running desktop.
  std::function<std::optional<std::string>(const fs::path& config_dir)> path_refusal = [](const fs::path& config) {
    return daemon_autostart::path_refusal(config, stable_executable_path(daemon_program()),
                                          setup::running_program().value_or("zarn-desktop"));
  };
  std::function<std::optional<std::string>()> refusal = appimage_refusal;
  std::function<std::string()> daemon_path = shipped_daemon_path;
  std::function<std::expected<void, std::string>(std::span<const std::string>, const fs::path&)> run_cli =
      [](std::span<const std::string> args, const fs::path& config) { return run_daemon_cli(args, config); };
  std::function<daemon::StopOutcome(const fs::path& socket)> stop = [](const fs::path& socket) {
    return daemon::stop_daemon(socket);
  };
  std::function<void(const fs::path& config, const fs::path& socket)> respawn = [](const fs::path& config,
                                                                                   const fs::path& socket) {
    daemon::replace_stale_daemon(config, socket);
  };
  // Whether the service's daemon answers on the socket after the install.
  std::function<bool(const fs::path& socket)> service_answers = [](const fs::path& socket) {
    return daemon_answers_within(socket, service_answer_limit);
  };
};

// Background mode as the page's toggle shows it.
[[nodiscard]] DaemonAutostartStatus status(const fs::path& config_dir);

// Switches background mode on (stop the daemon, install the unit, wait for
// the service's daemon to answer; a failed install, or a service whose
// daemon stays silent, is rolled back) or off (uninstall, then an unsupervised daemon
// again). The error is the text for the user.
[[nodiscard]] std::expected<void, std::string> set_autostart(bool enabled, const fs::path& config_dir,
                                                             const fs::path& socket, const Ops& ops = {});

// Re-installs this desktop's unit onto the current build, without stopping
// the daemon.
[[nodiscard]] std::expected<void, std::string> reload(const fs::path& config_dir, const Ops& ops = {});

}  // namespace zarn::desktop::daemon_autostart
