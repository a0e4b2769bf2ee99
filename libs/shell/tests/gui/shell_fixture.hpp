#pragma once

#include "page.hpp"
#include "web_view.hpp"

#include <zarn/shell/shell.hpp>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zarn::shell::testing {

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
    options.window_icons = m_window_icons;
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
  std::vector<std::string> m_window_icons;
  std::unique_ptr<Shell> m_shell;
};

}  // namespace zarn::shell::testing
