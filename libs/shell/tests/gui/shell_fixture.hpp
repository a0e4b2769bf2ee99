#pragma once

#include "page.hpp"

#include <zarn/shell/shell.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zarn::shell::testing {

// Runs the real main loop until `done` holds or the deadline passes.
inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  // A tick wakes the blocking iteration so that the deadline is noticed.
  guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

// Runs `body` as an async function in the page and returns JSON.stringify
// of its result, or "error: ..." when it throws.
inline std::string run_js(WebKitWebView* view, const std::string& body) {
  struct State {
    bool done = false;
    std::string value;
  } state;
  std::string wrapped = "try { const r = await (async () => {" + body +
                        "})(); return JSON.stringify(r === undefined ? null : r); } "
                        "catch (e) { return 'error: ' + (typeof e === 'string' ? e : String(e)); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (v) {
          g_autofree char* text = jsc_value_to_string(v);
          s->value = text ? text : "";
          g_object_unref(v);
        } else {
          s->value = std::string("error: ") + error->message;
          g_error_free(error);
        }
        s->done = true;
      },
      &state);
  if (!pump_until([&] { return state.done; })) return "error: timeout";
  return state.value;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("ZARN_TEST_TMP");
    ASSERT_NE(tmp, nullptr) << "run under tests/with-display.sh";
    m_data = std::filesystem::path(tmp) /
             (std::string("data-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  void TearDown() override { m_shell.reset(); }

  void start() {
    ShellOptions options = test_options(m_data);
    if (m_open_url) options.open_url = m_open_url;
    auto shell = Shell::create(std::move(options));
    ASSERT_TRUE(shell) << shell.error();
    m_shell = std::move(*shell);
    // Before the page loads, so that its first calls find their commands.
    if (m_before_load) m_before_load(*m_shell);
  }

  // Starts the shell and waits for the test page's module to have run.
  void start_page() {
    start();
    wait_loaded();
    ASSERT_EQ(js("while (!window.moduleRan) await new Promise(r => setTimeout(r, 5)); "
                 "return true;"),
              "true");
  }

  // Waits until the page's document (not the initial blank one) has loaded.
  void wait_loaded() {
    ASSERT_TRUE(pump_until([&] {
      const char* uri = webkit_web_view_get_uri(view());
      return uri && std::string_view(uri).starts_with("zarn:") && !webkit_web_view_is_loading(view());
    }));
  }

  Window& main_window() { return *m_shell->window("main"); }
  WebKitWebView* view() { return main_window().native_web_view(); }
  std::string js(const std::string& body) { return run_js(view(), body); }

  std::filesystem::path m_data;
  std::function<std::expected<void, std::string>(const std::string&)> m_open_url;
  std::function<void(Shell&)> m_before_load;
  std::unique_ptr<Shell> m_shell;
};

}  // namespace zarn::shell::testing
