/*
 * Turns the background service that runs the daemon on and off for the desktop app, and works out
 * whether an installed service is this app's own. The switch compares the unit's target directory
 * and program with ours before it changes anything. Turning on then checks the paths, stops the
 * current daemon, installs the service and waits for its daemon to answer; a failure from the
 * install onwards is undone with an uninstall and a respawn. These actions go through the Ops
 * callbacks, whereas the state queries read the system directly.
 */
#include <zarn/desktop/daemon_autostart.hpp>

#include <cstdlib>
#include <thread>

#include <zarn/desktop/log.hpp>
#include <zarn/setup/text.hpp>

namespace zarn::desktop::daemon_autostart {

namespace {

constexpr std::string_view target = autostart_module;

// Compares text without normalising it: apart from bundle paths, /opt/zarn/bin/../bin/zarnd is not
// recognised as /opt/zarn/bin/zarnd.
bool is_ours(std::string_view exec_start, std::string_view daemon_path) {
  return is_app_bundle_path(fs::path(exec_start)) || exec_start == daemon_path;
}

std::expected<void, std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// Also used by reload, which updates an existing unit by installing over it.
const std::string install_args[] = {"install", "--allow-bundled"};
const std::string uninstall_args[] = {"uninstall"};

}  // namespace

std::string_view name(ServiceInstallState state) {
  switch (state) {
    case ServiceInstallState::Ours: return "Ours";
    case ServiceInstallState::NotOurs: return "NotOurs";
    case ServiceInstallState::Unknown: return "Unknown";
  }
  return "Unknown";
}

// Only the presence of either variable is tested, so one set to an empty string still refuses.
std::optional<std::string> appimage_refusal() {
  if (std::getenv("APPIMAGE") || std::getenv("APPDIR"))
    return "zarn is running from an AppImage, which can't host a background service. Install the standalone CLI "
           "(Homebrew or the installer) to keep zarn running in the background.";
  return std::nullopt;
}

// Returns nullopt when this app may manage the unit, otherwise a phrase that the callers put in
// brackets in their own messages. A wrong directory is reported first, even if the program is
// ours.
std::optional<std::string> describe_config_dir_mismatch(const std::optional<daemon::UnitInfo>& unit,
                                                        std::string_view config_dir, std::string_view daemon_path) {
  // No unit: nothing to protect.
  if (!unit) return std::nullopt;
  if (unit->target_dir && *unit->target_dir != config_dir)
    return "it targets a different config dir (" + *unit->target_dir + ")";
  if (unit->target_dir && unit->exec_start && is_ours(*unit->exec_start, daemon_path)) return std::nullopt;
  // Also reached for our own program when the unit names no target directory: both must be known
  // before the unit counts as ours.
  if (unit->exec_start) return "zarnd at " + *unit->exec_start;
  return std::string("an unrecognized service file");
}

ServiceInstallState service_install_state_for(const fs::path& config_dir, std::string_view daemon_path) {
  auto text = daemon::read_unit_text();
  // An absent unit has to be settled here, because the mismatch check returns nullopt for a
  // missing one and that would read as Ours.
  if (!text) {
    switch (text.error()) {
      case daemon::UnitUnread::Absent: return ServiceInstallState::NotOurs;
      // A unit may well exist in these cases, so the answer stays open instead of denying
      // ownership.
      case daemon::UnitUnread::NoHome:
      case daemon::UnitUnread::Unreadable: return ServiceInstallState::Unknown;
    }
  }
  auto reason = describe_config_dir_mismatch(daemon::unit_info(*text), setup::display(config_dir), daemon_path);
  return reason ? ServiceInstallState::NotOurs : ServiceInstallState::Ours;
}

ServiceInstallState service_install_state(const fs::path& config_dir) {
  return service_install_state_for(config_dir, shipped_daemon_path());
}

// Stops at the first bad path, so a user with two of them learns of the second only after mending
// the first.
std::optional<std::string> path_refusal(const fs::path& config_dir, const fs::path& daemon_program,
                                        const fs::path& desktop_program) {
  auto why = [](std::string_view text) -> std::optional<std::string_view> {
    if (!setup::valid_utf8(text)) return "isn't valid UTF-8";
    for (char c : text) {
      auto u = static_cast<unsigned char>(c);
      // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and
      // pass for a control character.
      if (u < 0x20 || u == 0x7f) return "holds a control character";
      if (c == '%') return "holds a percent sign";
      if (c == '\\') return "holds a backslash";
    }
    return std::nullopt;
  };
  struct Subject {
    std::string_view name;
    const fs::path& path;
    std::string_view advice;
  };
  const Subject subjects[] = {
      {"configuration directory", config_dir, "Use a configuration directory (--config-dir) whose path has none."},
      {"daemon program", daemon_program, "Install zarn where its path has none."},
      {"desktop program", desktop_program, "Install zarn where its path has none."},
  };
  for (const auto& s : subjects) {
    if (auto reason = why(s.path.native()))
      return "background mode can't be turned on: the path of the " + std::string(s.name) + " (" +
             log::debug_text(setup::display(s.path)) + ") " + std::string(*reason) +
             ", which the background service or its login item can't carry. " + std::string(s.advice);
  }
  return std::nullopt;
}

// A running service with somebody else's program reads as not enabled. Support depends on the
// AppImage check alone, so enabled and unsupported can occur together.
DaemonAutostartStatus status(const fs::path& config_dir) {
  auto daemon_path = shipped_daemon_path();
  auto sup = daemon::unit_is_active(config_dir);
  DaemonAutostartStatus out;
  out.enabled = sup && sup->program && is_ours(*sup->program, daemon_path);
  out.reason = appimage_refusal();
  out.supported = !out.reason;
  return out;
}

// Probes before looking at the clock, so a limit of zero still gets one try. The deadline can be
// overrun by a sleep and a probe: with 250 ms and instant probes, tries fall at about 0, 100, 200
// and 300 ms.
bool daemon_answers_within(const fs::path& socket, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (daemon::probe_ping(socket)) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// A missing unit gives no mismatch reason, so turning off with nothing installed still runs the
// uninstall command and the respawn.
std::expected<void, std::string> set_autostart(bool enabled, const fs::path& config_dir, const fs::path& socket,
                                               const Ops& ops) {
  if (auto refusal = ops.refusal()) return fail(std::move(*refusal));
  auto reason = describe_config_dir_mismatch(daemon::read_unit(), setup::display(config_dir), ops.daemon_path());

  if (!enabled) {
    if (reason)
      return fail("the installed background service isn't this app's (" + *reason +
                  "); it was left untouched. Remove it with `zarn daemon uninstall` if you no longer want it.");
    // A failed uninstall returns before the respawn, since the service may still be running its
    // daemon.
    if (auto removed = ops.run_cli(uninstall_args, config_dir); !removed) return fail(std::move(removed.error()));
    // The service's daemon went with it: keep one running for the desktop.
    ops.respawn(config_dir, socket);
    log::info(target, "background autostart turned off");
    return {};
  }

  // Our own unit gives no reason, so turning on twice simply installs over it.
  if (reason)
    return fail("a background service this app didn't create is already installed (" + *reason +
                "). Remove it with `zarn daemon uninstall` in a terminal first, then enable background autostart "
                "here.");
  // A service and login item for another path than ours could be neither
  // recognised nor turned off again.
  if (auto refused = ops.path_refusal(config_dir)) return fail(std::move(*refused));
  // The service's daemon needs the socket; a daemon that keeps it blocks the install.
  if (ops.stop(socket) == daemon::StopOutcome::StillRunning)
    return fail("couldn't free the daemon socket (a daemon is still bound) — try again in a moment");
  // The old daemon has been stopped by now, so a failure can't just return: it has to pass through
  // the rollback below.
  auto installed = ops.run_cli(install_args, config_dir);
  // A tool that writes the unit but starts nothing would leave no daemon at
  // all, and a unit the switch could no longer turn off.
  if (installed && !ops.service_answers(socket)) {
    log::warn(target, "background autostart installed, but the service's daemon never answered — rolling back");
    installed = std::unexpected(std::string(service_silent_text));
  }
  if (installed) {
    log::info(target, "background autostart turned on");
    return {};
  }
  // Undo a half-done install and bring an unsupervised daemon back.
  log::warn(target, "background autostart install failed — rolling back: " + installed.error());
  (void)ops.run_cli(uninstall_args, config_dir);
  // Comes after the uninstall, so that a service that was merely slow to start doesn't compete for
  // the socket. The caller gets the install's error, not the uninstall's.
  ops.respawn(config_dir, socket);
  return fail(std::move(installed.error()));
}

// Needs an existing unit with our program. Unlike turning on, it doesn't stop the daemon first,
// wait for an answer or roll back; the command's own result is returned.
std::expected<void, std::string> reload(const fs::path& config_dir, const Ops& ops) {
  if (auto refusal = ops.refusal()) return fail(std::move(*refusal));
  auto daemon_path = ops.daemon_path();
  auto exec = daemon::installed_unit_exec(config_dir);
  if (!exec) return fail("no background service is installed to update — turn on background autostart first.");
  if (!is_ours(*exec, daemon_path))
    return fail("the installed background service isn't managed by this app (zarnd at " + *exec +
                "); reload it from where it was installed, or remove it with `zarn daemon uninstall`.");
  if (auto refused = ops.path_refusal(config_dir)) return fail(std::move(*refused));
  return ops.run_cli(install_args, config_dir);
}

}  // namespace zarn::desktop::daemon_autostart
