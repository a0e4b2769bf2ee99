#pragma once

#include <zarn/desktop/app.hpp>
#include <zarn/desktop/events.hpp>

#include <mutex>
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

  struct Window : AppWindow {
    std::vector<std::string>* calls;
    void show() override { calls->push_back("show"); }
    void focus() override { calls->push_back("focus"); }
    void set_background_white() override { calls->push_back("background"); }
    void set_theme_light() override { calls->push_back("theme"); }
  };

  ipc::StateRegistry& state() override { return m_state; }
  std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
    std::lock_guard guard(m_mutex);
    m_emitted.emplace_back(std::string(event), std::move(payload));
    return {};
  }
  void post(std::move_only_function<void()> task) override { task(); }
  void blocking(std::move_only_function<void()> work) override { work(); }
  AppWindow* window(std::string_view label) override {
    if (!has_window || label != "main") return nullptr;
    m_window.calls = &window_calls;
    return &m_window;
  }
  void exit(int code) override { exit_code = code; }

  // The emitted events named `name` (all when empty), in order.
  std::vector<std::pair<std::string, std::string>> emitted(std::string_view name = {}) const {
    std::lock_guard guard(m_mutex);
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : m_emitted)
      if (name.empty() || e.first == name) out.push_back(e);
    return out;
  }

  bool has_window = true;
  std::vector<std::string> window_calls;
  std::optional<int> exit_code;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<std::string, std::string>> m_emitted;
  ipc::StateRegistry m_state;
  Window m_window;
};

}  // namespace zarn::desktop::testing
