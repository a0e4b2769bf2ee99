#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <zarn/ipc/state.hpp>

namespace zarn::desktop {

// The requests setup and the hand-over make of a window. Main thread only.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  // White and fully opaque behind the page, window and web view alike.
  virtual void set_background_white() = 0;
  virtual void set_theme_light() = 0;
};

// The application as the core sees it: managed state, events to the page,
// the main thread, windows and the exit request. The shell implements it;
// tests use fakes.
class App {
 public:
  virtual ~App() = default;

  // Any thread.
  [[nodiscard]] virtual ipc::StateRegistry& state() = 0;
  // Sends an event to every listener of the page. Any thread.
  [[nodiscard]] virtual std::expected<void, std::string> emit(std::string_view event, std::string payload_json) = 0;
  // Runs `task` on the main thread later. Any thread.
  virtual void post(std::move_only_function<void()> task) = 0;
  // Runs blocking `work` off the main thread. Any thread.
  virtual void blocking(std::move_only_function<void()> work) = 0;

  // Whether the window `label` exists and has the input focus. Any thread.
  [[nodiscard]] virtual bool window_focused(std::string_view label) = 0;
  // Raises a desktop notification with a title and a plain-text body,
  // without waiting for the notification service. Any thread.
  virtual void show_notification(std::string title, std::string body) = 0;

  // Opens `url` with the desktop's URL opener: the opener's scope, then the
  // system's default handler, started without a shell. The error is the
  // opener's text. Any thread.
  [[nodiscard]] virtual std::expected<void, std::string> open_url(const std::string& url) = 0;

  // Main thread only; null when there is no such window.
  [[nodiscard]] virtual AppWindow* window(std::string_view label) = 0;
  // Ends the event loop; the process exits with `code`. Main thread only.
  virtual void exit(int code) = 0;
};

}  // namespace zarn::desktop
