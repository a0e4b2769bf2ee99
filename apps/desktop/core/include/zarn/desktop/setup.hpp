#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zarn/contract/control.hpp>
#include <zarn/desktop/app.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/daemon_autostart.hpp>
#include <zarn/desktop/events.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/watch.hpp>
#include <zarn/desktop/window_theme.hpp>
#include <zarn/ipc/conn.hpp>

namespace zarn::desktop {

inline constexpr std::string_view desktop_version = "0.3.11";
inline constexpr std::string_view target = "zarn_desktop";

// The daemon client that every command shares: a request timeout of 10 s,
// no connection kept between requests.
[[nodiscard]] std::shared_ptr<const contract::Control> daemon_client(const std::filesystem::path& socket);

// What the `--tray` guard decides.
enum class TrayGuard { Proceed, ProceedUnknown, Exit };

// Refused background mode, or a service that is not ours, exits; an unknown
// state proceeds. `install_state` is only asked when there is no refusal.
[[nodiscard]] TrayGuard decide_tray_guard(const std::optional<std::string>& refusal,
                                          const std::function<daemon_autostart::ServiceInstallState()>& install_state);

// The subsystems setup calls. An empty function is a subsystem that has not
// landed: its step is passed over without a record.
struct SetupDeps {
  // Repairs the installed zarn tool and reads the plugin hook status
  // (cli_install::start_up_checks); blocking, so it runs through `app.blocking`.
  std::function<void()> local_setup;
  std::function<std::optional<std::string>()> appimage_refusal = daemon_autostart::appimage_refusal;
  std::function<daemon_autostart::ServiceInstallState(const std::filesystem::path&)> service_install_state =
      daemon_autostart::service_install_state;
  // Removes the login item; error text on failure.
  std::function<std::expected<void, std::string>()> disable_login_item;
  // Makes the login item mirror background mode (login_item::reconcile);
  // blocking, so it runs through `app.blocking`.
  std::function<void(App&, const std::filesystem::path& config_dir)> reconcile_login_item;
  // Whether the login item is there; error text when that cannot be read.
  std::function<std::expected<bool, std::string>()> login_item_enabled;
  // Makes sure a daemon runs (daemon::ensure_running); blocking, so it runs
  // through `app.blocking`.
  std::function<DaemonHealth(const std::filesystem::path& config_dir, const std::filesystem::path& socket)>
      ensure_running;
  // The shared daemon client for AppState.
  std::function<std::shared_ptr<const contract::Control>(const std::filesystem::path& socket)> make_control =
      daemon_client;
  // Builds the tray following `watcher`; `done` gets its error, if any, on
  // the main thread.
  std::function<void(App&, const std::filesystem::path& socket, WatchReceiver<ipc::ConnStatus> watcher,
                     std::move_only_function<void(std::expected<void, std::string>)> done)>
      build_tray;
  // Starts the connection supervisor.
  std::function<void(App&, const std::filesystem::path& socket, WatchSender<ipc::ConnStatus>,
                     contract::CancellationToken)>
      spawn_supervisor;
};

struct SetupInput {
  std::filesystem::path socket;
  bool tray = false;
  // The program's own path, when known.
  std::optional<std::filesystem::path> exe;
  // The typed events, mounted before anything else.
  events::Collection events = events::collect();
  // How long the window's first show waits for the page to paint its theme.
  std::chrono::milliseconds first_show_limit = page_paint_limit;
};

// The configuration directory setup uses: the socket path's folder, or ".".
[[nodiscard]] std::filesystem::path setup_config_dir(const std::filesystem::path& socket);

// Runs the setup sequence. Starts on the main thread and returns at once;
// blocking reads run through `app.blocking` and the sequence continues on
// the main thread. `app` outlives it.
void setup(App& app, SetupInput input, SetupDeps deps);

// A later launch was handed over: a `--tray` launch is absorbed, any other
// shows and focuses the window "main". Main thread.
void on_second_instance(App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace zarn::desktop
