#pragma once

#include <zarn/ipc/call.hpp>
#include <zarn/ipc/state.hpp>
#include <zarn/shell/access.hpp>
#include <zarn/shell/assets.hpp>
#include <zarn/shell/config.hpp>
#include <zarn/shell/isolation.hpp>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace zarn::shell {

struct Rgba {
  double red = 1, green = 1, blue = 1, alpha = 1;
};

enum class Theme { System, Light, Dark };

// What the shell needs to start.
struct ShellOptions {
  AppConfig config;
  const AssetTable* assets = nullptr;
  // Where the web view keeps local storage and caches; empty means the
  // user's data directory under the application identifier.
  std::filesystem::path data_dir;
  // The asset scheme; pages are served from SCHEME://localhost/.
  std::string scheme = "zarn";
  // The frame that every call of the page passes, with this run's key.
  std::shared_ptr<const IsolationPattern> isolation;
  // Which of the shell's module commands the page may call.
  const AccessTable* access = nullptr;
  // Opens an address that the opener's scope admitted ("plugin:opener|open_url",
  // and a page's window.open of an http(s) address); empty means the
  // desktop's default handler, `xdg-open` found on PATH and given the URL as
  // its one argument. Main thread.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
  // The application's icon as PNG files, one per size: every window's icon,
  // and the default of the process's windows (the script dialogs' too).
  std::vector<std::string> window_icons;
};

class Shell;

// The system's default handler, `xdg-open` found on PATH and given `url` as
// its one argument; fails when it cannot be started. Any thread.
[[nodiscard]] std::expected<void, std::string> open_with_default_handler(const std::string& url);

// The largest arguments a call of the page may carry; a larger call is
// refused with call_arguments_limit_text and never read.
inline constexpr std::size_t call_arguments_limit = 16u << 20;
inline constexpr std::string_view call_arguments_limit_text =
    "invalid IPC message: the call's arguments exceed the limit of 16 MiB";

// A window with its web view. Main thread only.
class Window {
 public:
  [[nodiscard]] const std::string& label() const { return m_label; }
  void show();
  void hide();
  [[nodiscard]] bool is_visible() const;
  // Shows the window, raises it and gives the page keyboard focus.
  void present_and_focus();
  // Paints the window and the web view's background behind the page.
  void set_background(Rgba colour);
  // The steps of set_background, and the window's theme; each fails with
  // gone_text() once the window is destroyed.
  std::expected<void, std::string> set_window_background(Rgba colour);
  std::expected<void, std::string> set_web_view_background(Rgba colour);
  std::expected<void, std::string> set_theme(Theme theme);
  // "window `LABEL` is gone"
  [[nodiscard]] std::string gone_text() const;
  // Called on a close request: return true to let the window close, false to
  // refuse it (the handler may hide the window instead).
  void on_close_request(std::function<bool(Window&)> handler) { m_close_handler = std::move(handler); }
  // Starts moving the window with the pointer (the page's drag regions).
  void start_dragging();
  // Maximises the window, or restores it when it is maximised.
  void toggle_maximize();

  [[nodiscard]] GtkWindow* native_window() const { return m_window; }
  [[nodiscard]] WebKitWebView* native_web_view() const { return m_view; }

  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

 private:
  friend class Shell;
  Window() = default;
  std::string m_label;
  GtkWindow* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  std::function<bool(Window&)> m_close_handler;
};

// Takes a call the shell does not handle itself; returns true when it took
// the call (moved it and will answer it), false for an unknown command.
using InvokeHandler = std::function<bool(ipc::Call&)>;

// Event listeners one page may hold at once, over all events; a listen past
// them is refused with `too_many_listeners_text`.
inline constexpr std::size_t max_listeners = 1000;
inline constexpr std::string_view too_many_listeners_text =
    "too many event listeners: a page may hold at most 1000";

// Receives the page's log records ("plugin:log|log"), their control
// characters written out, and the shell's own warnings about the page (its
// web process ended, the window left the app's pages): level (3 info, 4 warn,
// 5 error) and message. Main thread.
using LogSink = std::function<void(int level, std::string_view message)>;

// The web-view application shell: windows, asset scheme, command channel and
// events. Create, use and destroy on the main thread; `emit` and `post`
// work from any thread.
class Shell {
 public:
  // Initialises GTK and creates every window whose `create` is set.
  // Errors: "no asset table", "no isolation pattern", "no access table",
  // "cannot open display".
  [[nodiscard]] static std::expected<std::unique_ptr<Shell>, std::string> create(ShellOptions options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the GTK main loop until `quit`.
  void run();
  void quit();

  [[nodiscard]] Window* window(std::string_view label);

  void set_invoke_handler(InvokeHandler handler);
  void set_log_sink(LogSink sink);

  // Managed state read by the commands.
  [[nodiscard]] ipc::StateRegistry& state();

  // Sends an event with a JSON payload to every listener of the page, in the
  // order of the calls. Error: the event-name text for an invalid name.
  // Any thread.
  [[nodiscard]] std::expected<void, std::string> emit(std::string_view event, std::string payload_json);

  // Runs `task` on the main thread, later. Any thread.
  void post(std::move_only_function<void()> task);

  // The origin of the asset scheme, e.g. "zarn://localhost".
  [[nodiscard]] std::string origin() const;

  struct Core;

 private:
  Shell() = default;
  std::shared_ptr<Core> m_core;
};

// Checks an event name: only alphanumerics, '-', '/', ':' and '_'.
[[nodiscard]] bool valid_event_name(std::string_view name);

}  // namespace zarn::shell
