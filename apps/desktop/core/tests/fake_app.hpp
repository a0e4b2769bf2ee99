#pragma once

#include <zarn/desktop/app.hpp>
#include <zarn/desktop/events.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarn::desktop::testing {

// Records what the core asks of the application.
class FakeApp : public App {
 public:
  // Mounted like setup does first, unless a test wants it bare.
  struct Unmounted {};
  FakeApp() { events::mount(*this, events::collect()); }
  explicit FakeApp(Unmounted) {}

  // Records each request; a painting step named in `failures` fails with
  // its text instead and records nothing.
  struct Window : AppWindow {
    std::vector<std::string>* calls;
    const std::map<std::string, std::string>* failures;
    void show() override { calls->push_back("show"); }
    void focus() override { calls->push_back("focus"); }
    std::expected<void, std::string> set_window_background(Colour c) override {
      return paint("window-background", colour_text(c));
    }
    std::expected<void, std::string> set_web_view_background(Colour c) override {
      return paint("web-view-background", colour_text(c));
    }
    std::expected<void, std::string> set_theme(bool dark) override { return paint("theme", dark ? "dark" : "light"); }

   private:
    static std::string colour_text(Colour c) {
      return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
             std::to_string(c.alpha);
    }
    std::expected<void, std::string> paint(const std::string& step, const std::string& value) {
      if (auto failed = failures->find(step); failed != failures->end()) return std::unexpected(failed->second);
      calls->push_back(step + " " + value);
      return {};
    }
  };

  ipc::StateRegistry& state() override { return m_state; }
  std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
    {
      std::lock_guard guard(m_mutex);
      m_emitted.emplace_back(std::string(event), payload);
    }
    if (on_emit) on_emit(event, payload);
    return {};
  }
  void post(std::move_only_function<void()> task) override { task(); }
  // At once, unless `hold_delayed`: then kept in `delayed` for the test to run.
  void post_after(std::chrono::milliseconds delay, std::move_only_function<void()> task) override {
    if (!hold_delayed) return task();
    delayed.emplace_back(delay, std::move(task));
  }
  void blocking(std::move_only_function<void()> work) override { work(); }
  std::expected<void, std::string> open_url(const std::string& url) override {
    std::lock_guard guard(m_mutex);
    m_opened.push_back(url);
    if (open_url_error) return std::unexpected(*open_url_error);
    return {};
  }
  AppWindow* window(std::string_view label) override {
    if (!has_window || label != "main") return nullptr;
    m_window.calls = &window_calls;
    m_window.failures = &window_failures;
    return &m_window;
  }
  void exit(int code) override { exit_code = code; }
  bool window_focused(std::string_view label) override { return has_window && label == "main" && focused; }
  void show_notification(std::string title, std::string body) override {
    if (on_notification) on_notification(title, body);
    std::lock_guard guard(m_mutex);
    m_notifications.emplace_back(std::move(title), std::move(body));
  }

  // The notifications shown, as (title, body), in order.
  std::vector<std::pair<std::string, std::string>> notifications() const {
    std::lock_guard guard(m_mutex);
    return m_notifications;
  }

  // The addresses handed to the URL opener, in order.
  std::vector<std::string> opened() const {
    std::lock_guard guard(m_mutex);
    return m_opened;
  }

  // The emitted events named `name` (all when empty), in order.
  std::vector<std::pair<std::string, std::string>> emitted(std::string_view name = {}) const {
    std::lock_guard guard(m_mutex);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : m_emitted)
      if (name.empty() || e.first == name) out.push_back(e);
    return out;
  }

  bool hold_delayed = false;
  std::vector<std::pair<std::chrono::milliseconds, std::move_only_function<void()>>> delayed;
  bool has_window = true;
  std::vector<std::string> window_calls;
  // Painting steps that fail ("window-background", "web-view-background",
  // "theme"), with the shell's text.
  std::map<std::string, std::string> window_failures;
  std::optional<int> exit_code;
  std::atomic<bool> focused = false;
  // Also gets every event, once it is recorded, on the emitting thread.
  std::function<void(std::string_view event, const std::string& payload)> on_emit;
  // The opener's failure, when set.
  std::optional<std::string> open_url_error;
  // Also gets every notification (e.g. to send it on to a real service).
  std::function<void(const std::string& title, const std::string& body)> on_notification;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, std::string>> m_emitted;
  std::vector<std::pair<std::string, std::string>> m_notifications;
  std::vector<std::string> m_opened;
  ipc::StateRegistry m_state;
  Window m_window;
};

// What setup asks of the window: the light theme, then (unless launched
// into the tray) showing and focusing it.
inline const std::vector<std::string> painted_light{"window-background 255,255,255,255",
                                                   "web-view-background 255,255,255,255", "theme light"};
inline const std::vector<std::string> painted_light_shown{"window-background 255,255,255,255",
                                                         "web-view-background 255,255,255,255", "theme light",
                                                         "show", "focus"};

}  // namespace zarn::desktop::testing
