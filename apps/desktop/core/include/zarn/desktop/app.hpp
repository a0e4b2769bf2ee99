#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include <zarn/ipc/state.hpp>

namespace zarn::desktop {

// A colour, 8 bits a channel.
struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Colour&) const = default;
};

// The requests setup, the hand-over and the page make of a window. Main
// thread only.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  // What the page's unpainted regions show: the window's and the web view's
  // background, and the window's theme. Each fails with the shell's text
  // when the window or its web view is gone.
  [[nodiscard]] virtual std::expected<void, std::string> set_window_background(Colour colour) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_web_view_background(Colour colour) = 0;
  [[nodiscard]] virtual std::expected<void, std::string> set_theme(bool dark) = 0;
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
  // Runs `task` on the main thread once `delay` has passed. Any thread.
  virtual void post_after(std::chrono::milliseconds delay, std::move_only_function<void()> task) = 0;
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
