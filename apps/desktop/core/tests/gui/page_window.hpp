#pragma once

// What the page tests in the real window share: the recorder of the page's
// policy violations and the pictures of the page kept as test artefacts.
#include <zarn/desktop/run.hpp>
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

  void SetUp() override {
    ASSERT_NE(std::getenv("ZARN_TEST_TMP"), nullptr) << "run under with-display.sh";
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("ZARN_CONFIG_DIR");
    ::unsetenv("APPIMAGE");
    ::unsetenv("APPDIR");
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

}  // namespace zarn::desktop::testing
