#pragma once

// What the page tests share: the recorder of the page's policy violations and
// the picture of what the window's web view shows, kept as a test artefact.
#include "web_view.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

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

// Saves what the web view shows, drawn by the web view itself (a capture of
// the X screen can lag behind the web process's compositing), as
// test-artifacts/<name>, and checks that the picture holds text.
inline void save_page_picture(WebKitWebView* page, const std::string& name) {
  using namespace std::chrono_literals;
  struct Snapshot {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  } snap;
  webkit_web_view_get_snapshot(
      page, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<Snapshot*>(data);
        s->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        s->done = true;
      },
      &snap);
  ASSERT_TRUE(shell::testing::pump_until([&] { return snap.done; }, 30s));
  ASSERT_NE(snap.surface, nullptr);
  GdkPixbuf* shot = gdk_pixbuf_get_from_surface(snap.surface, 0, 0, cairo_image_surface_get_width(snap.surface),
                                                cairo_image_surface_get_height(snap.surface));
  cairo_surface_destroy(snap.surface);
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(has_dark_pixels(shot)) << "the page's text is not in the picture " << name;
  std::filesystem::create_directories(ZARN_TEST_ARTIFACTS);
  auto path = std::filesystem::path(ZARN_TEST_ARTIFACTS) / name;
  GError* error = nullptr;
  EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", &error, nullptr)) << (error ? error->message : "");
  if (error) g_error_free(error);
  g_object_unref(shot);
  std::printf("screenshot: %s\n", path.c_str());
}

}  // namespace zarn::desktop::testing
