#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/desktop/app.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/watch.hpp>
#include <zarn/ipc/conn.hpp>

namespace zarn::desktop::tray {

namespace fs = std::filesystem;

inline constexpr std::string_view target = "zarn_desktop::tray";
inline constexpr std::string_view tray_id = "zarn-tray";
inline constexpr std::string_view cli_managed_suffix = " · CLI-managed";
inline constexpr std::string_view still_running_text =
    "daemon didn't stop in time — it may be busy, wedged, or an older build; try again, or check ~/.zarn/logs";

// What the tray shows; its icon follows it: the face, the drift face, the blank.
enum class TrayState { Connected, Mismatch, Offline };

// Connected only for a daemon of exactly `own_version`.
[[nodiscard]] TrayState tray_state(const ipc::ConnStatus& status, std::string_view own_version);
[[nodiscard]] std::string tooltip_text(TrayState state, std::string_view daemon_version, std::string_view own_version);
[[nodiscard]] std::string status_text(TrayState state, std::string_view daemon_version, std::string_view own_version);

// Everything the tray shows for one connection status.
struct TrayView {
  TrayState state = TrayState::Offline;
  std::string tooltip;
  // The status line, with the CLI-managed suffix when it applies.
  std::string status;
  bool start_enabled = true;
  bool stop_enabled = false;
  bool operator==(const TrayView&) const = default;
};
[[nodiscard]] TrayView tray_view(const ipc::ConnStatus& status, std::string_view own_version, bool cli_managed);

// One entry of the menu; an empty id is a separator.
struct MenuItem {
  std::string id;
  std::string label;
  bool enabled = false;
  bool operator==(const MenuItem&) const = default;
};
// The eight entries, top to bottom, as built for `view`.
[[nodiscard]] std::vector<MenuItem> menu_items(const TrayView& view);

// What a finished "Stop daemon" leads to, given whether an external
// supervisor serves the configuration directory.
struct StopResponse {
  // The health to publish, if any.
  std::optional<DaemonHealth> publish;
  // Whether the stop-blocked notice is raised after publishing.
  bool announce_stop_blocked = false;
  // A text that is only logged.
  std::optional<std::string_view> warning;
  bool operator==(const StopResponse&) const = default;
};
[[nodiscard]] StopResponse stop_response(daemon::StopOutcome outcome, bool supervised);

// Acts on a stop's outcome: publishes the health, raises the notice or logs
// the warning. Any thread.
void handle_stop_outcome(App& app, daemon::StopOutcome outcome, bool supervised);

// The drift face from the face: every pixel with a non-zero alpha turned
// red by its luminance; 8-bit RGBA, not premultiplied.
void drift_recolour(std::span<std::uint8_t> rgba);

// The native tray: an icon with a tooltip and a menu. Main thread only.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  using Click = std::function<void(std::string_view item)>;
  // Slow set-up that must not hold the main thread (connecting to the
  // session bus); runs once, off the main thread, before `build`.
  [[nodiscard]] virtual std::expected<void, std::string> prepare() { return {}; }
  // Builds the icon `id` showing `view` with the menu `items`; `on_click`
  // gets the id of each item clicked.
  [[nodiscard]] virtual std::expected<void, std::string> build(std::string_view id, const TrayView& view,
                                                               const std::vector<MenuItem>& items, Click on_click) = 0;
  virtual void set_icon(TrayState state) = 0;
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_label(std::string_view item, const std::string& label) = 0;
  virtual void set_enabled(std::string_view item, bool enabled) = 0;
};

// What the tray asks of daemon supervision; blocking, off the main thread.
struct TrayDeps {
  std::function<DaemonHealth(const fs::path& config_dir, const fs::path& socket)> ensure_running;
  std::function<daemon::StopOutcome(const fs::path& socket)> stop_daemon;
  // Whether an external supervisor serves the configuration directory.
  std::function<bool(const fs::path& config_dir)> supervised;
  // Runs work on a plain detached thread.
  std::function<void(std::move_only_function<void()>)> detached;
};
// Daemon supervision itself, on std::thread.
[[nodiscard]] TrayDeps default_deps();

class Tray;
using TrayResult = std::expected<std::shared_ptr<Tray>, std::string>;

// The tray for the daemon at `socket`, following `watcher`: the CLI-managed
// check runs through `app.blocking`, the icon and menu are built on the main
// thread, and `done` gets the tray or the backend's error there. The tray
// stays until the returned object goes, which must happen on the main thread
// before `app` goes.
void setup(App& app, fs::path socket, WatchReceiver<ipc::ConnStatus> watcher, std::unique_ptr<TrayBackend> backend,
           TrayDeps deps, std::move_only_function<void(TrayResult)> done);

class Tray {
 public:
  struct Core;
  explicit Tray(std::shared_ptr<Core> core);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // A click on a menu item. Main thread.
  void on_menu_event(std::string_view item);

 private:
  std::shared_ptr<Core> m_core;
};

}  // namespace zarn::desktop::tray
