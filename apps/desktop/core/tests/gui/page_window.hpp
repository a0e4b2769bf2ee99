#pragma once

// What the page tests in the real window share: the recorder of the page's
// policy violations and the pictures of the page kept as test artefacts.
#include <zarn/desktop/args.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/setup/cli.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "web_view.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarn::desktop::testing {

// Every violation of the page's policy, recorded from the first moment of
// each document, before any page script runs.
inline constexpr const char* violation_recorder =
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation', (e) => "
    "  window.__violations.push(e.effectiveDirective + ' ' + e.blockedURI));";

inline void record_violations(WebKitWebView* view) {
  WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view);
  WebKitUserScript* recorder = webkit_user_script_new(violation_recorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, recorder);
  webkit_user_script_unref(recorder);
}

// Whether the picture holds text: some pixel far darker than the page's light background.
inline bool has_dark_pixels(GdkPixbuf* picture) {
  int channels = gdk_pixbuf_get_n_channels(picture);
  int stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* pixels = gdk_pixbuf_read_pixels(picture);
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] < 64 && p[1] < 64 && p[2] < 64) return true;
    }
  return false;
}

// Keeps a picture of the page as test-artifacts/<name>; the error, empty when
// the picture was saved and holds text.
inline std::string keep_page_picture(WebKitWebView* page, const std::string& name) {
  // Two frames, so that what the page last changed is painted.
  shell::testing::run_js(page, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
  GdkPixbuf* shot = shell::testing::snapshot(page);
  if (!shot) return "no picture of the page";
  auto path = std::filesystem::path(ZARN_TEST_ARTIFACTS) / name;
  std::string error = shell::testing::save_png(shot, path);
  if (error.empty() && !has_dark_pixels(shot)) error = "the page's text is not in " + name;
  g_object_unref(shot);
  if (error.empty()) std::printf("screenshot: %s\n", path.c_str());
  return error;
}

// The real program in its window, with a home and a configuration directory
// of its own; run under with-display.sh.
class DesktopInWindow : public ::testing::Test {
 protected:
  zarn::testing::TempDir home, config;
  zarn::testing::EnvVar home_var{"HOME", home.path.native()};
  zarn::testing::EnvVar config_var{"ZARN_CONFIG_DIR", std::nullopt};
  zarn::testing::EnvVar appimage_var{"APPIMAGE", std::nullopt};
  zarn::testing::EnvVar appdir_var{"APPDIR", std::nullopt};

  // The program asks the login shell for its PATH once per process: each
  // test's program asks again, with the test's HOME and PATH.
  void SetUp() override {
    ASSERT_NE(std::getenv("ZARN_TEST_TMP"), nullptr) << "run under with-display.sh";
    setup::login_path_cell().forget();
  }
  // The program takes its --config-dir as the process's override.
  void TearDown() override {
    clear_config_dir_override();
    setup::login_path_cell().forget();
  }

  // Runs the desktop on the configuration directory; its exit code.
  int run_desktop(const RunHooks& hooks) {
    std::string program = "zarn-desktop", flag = "--config-dir", dir = config.path.string();
    char* argv[] = {program.data(), flag.data(), dir.data(), nullptr};
    return run(3, argv, hooks);
  }
};

// Whether the window's page, from the program's own scheme, has loaded.
inline bool page_loaded(WebKitWebView* page) {
  return shell::testing::pump_until([&] {
    const char* uri = webkit_web_view_get_uri(page);
    return uri && std::string_view(uri).starts_with("zarn:") && !webkit_web_view_is_loading(page);
  });
}

using namespace std::chrono_literals;
using shell::testing::pump_until;

// A JavaScript string literal of `text`, which holds no line breaks.
inline std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The window's page as a test reads and clicks it: texts by selector, buttons
// by their text, each waited for with a deadline.
class Screen {
 public:
  explicit Screen(WebKitWebView* page) : m_page(page) {}

  std::string js(const std::string& body) const { return shell::testing::run_js(m_page, body); }

  // The text of the first element that `selector` finds, as JSON; null when there is none.
  std::string text(std::string_view selector) const {
    return js("return document.querySelector(" + js_string(selector) + ")?.textContent ?? null;");
  }

  bool text_becomes(std::string_view selector, std::string_view want, std::chrono::milliseconds deadline = 60s) const {
    std::string quoted = js_string(want);
    return pump_until([&] { return text(selector) == quoted; }, deadline);
  }

  bool text_contains(std::string_view selector, std::string_view part, std::chrono::milliseconds deadline = 60s) const {
    std::string body = "return (document.querySelector(" + js_string(selector) + ")?.textContent ?? '').includes(" +
                       js_string(part) + ");";
    return pump_until([&] { return js(body) == "true"; }, deadline);
  }

  // Clicks the button inside `scope` whose text is `label`, once it is there and enabled.
  bool click(std::string_view scope, std::string_view label) const {
    std::string body = "const root = document.querySelector(" + js_string(scope) +
                       "); const b = root && [...root.querySelectorAll('button')].find("
                       "(b) => b.textContent.trim() === " + js_string(label) +
                       " && !b.disabled); if (!b) return false; b.click(); return true;";
    return pump_until([&] { return js(body) == "true"; }, 30s);
  }

  // Whether the page's visible text holds `part`, waited for.
  bool shows(std::string_view part, std::chrono::milliseconds deadline = 60s) const {
    std::string body = "return document.body.innerText.includes(" + js_string(part) + ");";
    return pump_until([&] { return js(body) == "true"; }, deadline);
  }
  std::string body() const { return js("return document.body.innerText;"); }

  // Clicks the enabled control whose accessible name is `label` (a switch, an icon button).
  bool click_named(std::string_view label) const {
    std::string body = "const c = document.querySelector('[aria-label=' + JSON.stringify(" + js_string(label) +
                       ") + ']'); if (!c || c.disabled || c.dataset.disabled !== undefined) return false; c.click(); return true;";
    return pump_until([&] { return js(body) == "true"; }, 30s);
  }

  bool gone(std::string_view selector) const {
    std::string body = "return !document.querySelector(" + js_string(selector) + ");";
    return pump_until([&] { return js(body) == "true"; }, 30s);
  }

  // Keeps a picture of the window's page under `name`; the error, empty on success.
  std::string keep_picture(const std::string& name) const { return keep_page_picture(m_page, name); }

 private:
  WebKitWebView* m_page;
};

}  // namespace zarn::desktop::testing
