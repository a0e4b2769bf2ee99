#pragma once

// Driving a web view from a test on the main thread: pumping the main loop
// until a condition holds, running a script in the page, and taking a picture
// of what it shows.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <zarn/testing/main_loop.hpp>

namespace zarn::shell::testing {

// The programs that drive a web view run under ctest, whose pipe would make
// standard output block-buffered: line by line instead, so that a program
// killed at its timeout still shows what it printed last.
inline const bool stdout_line_buffered = [] { return std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ) == 0; }();

using zarn::testing::pump_until;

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

// What the web view shows, drawn by the web view itself (a capture of the X
// screen can lag behind the web process's compositing); null when it cannot
// be had within the deadline. The caller owns the picture.
inline GdkPixbuf* snapshot(WebKitWebView* view, std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
  struct State {
    bool done = false;
    cairo_surface_t* surface = nullptr;
  };
  // Shared with the callback, so that an answer after the deadline finds it alive.
  auto state = std::make_shared<State>();
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<State>> s(static_cast<std::shared_ptr<State>*>(data));
        (*s)->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        (*s)->done = true;
        if (s->use_count() == 1 && (*s)->surface) cairo_surface_destroy((*s)->surface);
      },
      new std::shared_ptr<State>(state));
  if (!pump_until([&] { return state->done; }, deadline) || !state->surface) return nullptr;
  cairo_surface_t* surface = state->surface;
  GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                                   cairo_image_surface_get_height(surface));
  cairo_surface_destroy(surface);
  return picture;
}

// Writes the picture as a PNG, making its folder; the error text, empty on success.
inline std::string save_png(GdkPixbuf* picture, const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  GError* error = nullptr;
  if (gdk_pixbuf_save(picture, path.c_str(), "png", &error, nullptr)) return {};
  std::string text = error ? error->message : "cannot write " + path.string();
  if (error) g_error_free(error);
  return text;
}

// The text of a /proc file, empty when it cannot be read: a process may end
// between the listing of /proc and the reading of its files (reading then
// fails with ESRCH).
inline std::string read_proc_file(const std::filesystem::path& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) text.clear();
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The web processes that WebKit started for this program; one that ends
// meanwhile is left out.
inline std::vector<pid_t> web_processes() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string text = read_proc_file(it->path() / "stat");
    // pid (comm) state ppid ...
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string comm = text.substr(open + 1, close - open - 1);
    pid_t parent = std::atoi(text.c_str() + close + 4);
    if (parent == ::getpid() && comm.starts_with("WebKitWebProces")) out.push_back(std::stoi(name));
  }
  return out;
}

}  // namespace zarn::shell::testing
