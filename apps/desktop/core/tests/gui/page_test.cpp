// The real program in its real window against the stand-in daemon: the
// embedded page loads under the content security policy with no violation,
// the launch screen shows, its title bar moves the window, and a screenshot
// of the window is kept as a test artefact.
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::pump_until;

// Every violation of the page's policy, recorded from the first moment of
// each document, before any page script runs.
constexpr const char* violation_recorder =
    "window.__violations = [];"
    "document.addEventListener('securitypolicyviolation', (e) => "
    "  window.__violations.push(e.effectiveDirective + ' ' + e.blockedURI));";

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

// Whether the picture holds text: some pixel far darker than the page's light background.
bool has_dark_pixels(GdkPixbuf* picture) {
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

Point window_origin(GtkWindow* window) {
  Point p;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &p.x, &p.y);
  return p;
}

class PageInWindow : public ::testing::Test {
 protected:
  zarn::testing::TempDir home, config;

  void SetUp() override {
    ASSERT_NE(std::getenv("ZARN_TEST_TMP"), nullptr) << "run under with-display.sh";
    ::setenv("HOME", home.path.c_str(), 1);
    ::unsetenv("ZARN_CONFIG_DIR");
    ::unsetenv("APPIMAGE");
    ::unsetenv("APPDIR");
  }
};

TEST_F(PageInWindow, LaunchScreenLoadsUnderThePolicyAndItsTitleBarDrags) {
  zarn::testing::StandInDaemon daemon(config.path);
  daemon.start("0.3.11");

  std::string config_arg = config.path.string();
  std::string program = "zarn-desktop";
  std::string flag = "--config-dir";
  char* argv[] = {program.data(), flag.data(), config_arg.data(), nullptr};

  RunHooks hooks;
  hooks.started = [](shell::Shell& shell, commands::Dispatcher& dispatcher) {
    // The account commands come with the sign-in work; until they are
    // registered, an empty list lets the page leave its loading screen.
    if (!dispatcher.has_handler("accounts"))
      dispatcher.add<"accounts">([](std::shared_ptr<state::AppState>)
                                     -> boost::asio::awaitable<std::expected<std::vector<domain::AccountInfo>, ipc::IpcError>> {
        co_return std::vector<domain::AccountInfo>{};
      });
    WebKitWebView* view = shell.window("main")->native_web_view();
    WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view);
    WebKitUserScript* recorder =
        webkit_user_script_new(violation_recorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(scripts, recorder);
    webkit_user_script_unref(recorder);

    shell.post([&shell] {
      shell::Window& main = *shell.window("main");
      GtkWindow* window = main.native_window();
      WebKitWebView* page = main.native_web_view();
      auto page_js = [page](const std::string& body) { return shell::testing::run_js(page, body); };

      EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); })) << "the window never showed";
      ASSERT_TRUE(pump_until([&] {
        const char* uri = webkit_web_view_get_uri(page);
        return uri && std::string_view(uri).starts_with("zarn:") && !webkit_web_view_is_loading(page);
      }));
      // The launch screen replaces the loading screen once the account list is read.
      EXPECT_TRUE(pump_until([&] { return page_js("return !!document.querySelector('[data-testid=title-bar]');") == "true"; },
                             60s));
      ASSERT_EQ(page_js("return document.querySelector('[data-testid=title-bar]')?.textContent;"), "\"zarn\"");
      EXPECT_EQ(page_js("return document.querySelector('h1')?.textContent;"), "\"Zarn\"");
      // The core's connection supervisor reaches the daemon, and the page can read it.
      std::string online = "{\"state\":\"Online\",\"version\":\"0.3.11\"}";
      std::string status;
      EXPECT_TRUE(pump_until([&] {
        status = page_js("return await window.__ZARN_IPC__.invoke('connection_status', {}).catch(String);");
        return status == online;
      }, 60s)) << status;

      // Every file came from the embedded build and did its part.
      EXPECT_EQ(page_js("return window.__violations;"), "[]");
      EXPECT_EQ(page_js("return [document.title, getComputedStyle(document.body).fontFamily.startsWith('ui-sans-serif'),"
                        " getComputedStyle(document.body).backgroundColor];"),
                "[\"zarn\",true,\"rgb(255, 255, 255)\"]");
      EXPECT_EQ(page_js("const imgs = [...document.images];"
                        "await Promise.all(imgs.map((i) => i.decode().catch(() => {})));"
                        "return imgs.length > 0 && imgs.every((i) => i.complete && i.naturalWidth > 0);"),
                "true");

      GdkPixbuf* shot = shell::testing::snapshot(page);
      ASSERT_NE(shot, nullptr);
      EXPECT_TRUE(has_dark_pixels(shot)) << "the page's text is not in the picture";
      auto path = fs::path(ZARN_TEST_ARTIFACTS) / "page-launch-screen.png";
      EXPECT_EQ(shell::testing::save_png(shot, path), "");
      g_object_unref(shot);
      std::printf("screenshot: %s\n", path.c_str());

      // Press on the title bar, move the pointer, and the window follows.
      std::string rect = page_js("const r = document.querySelector('[data-testid=title-bar]').getBoundingClientRect();"
                                 "return [Math.round(r.left + r.width / 4), Math.round(r.top + r.height / 2)];");
      int bar_x = 0, bar_y = 0;
      ASSERT_EQ(std::sscanf(rect.c_str(), "[%d,%d]", &bar_x, &bar_y), 2) << rect;
      int view_x = 0, view_y = 0;
      ASSERT_TRUE(gtk_widget_translate_coordinates(GTK_WIDGET(page), GTK_WIDGET(window), bar_x, bar_y, &view_x, &view_y));
      Point before = window_origin(window);
      Point press{before.x + view_x, before.y + view_y};

      GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
      Display* x = gdk_x11_display_get_xdisplay(display);
      GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
      XTestFakeMotionEvent(x, -1, press.x, press.y, CurrentTime);
      XFlush(x);
      pump_until([&] {
        int px = 0, py = 0;
        gdk_device_get_position(pointer, nullptr, &px, &py);
        return Point{px, py} == press;
      }, 10s);
      ASSERT_FALSE(gdk_display_device_is_grabbed(display, pointer));
      XTestFakeButtonEvent(x, 1, True, CurrentTime);
      XFlush(x);
      // The page asks the core to start the move; the window then holds the pointer.
      ASSERT_TRUE(pump_until([&] { return gdk_display_device_is_grabbed(display, pointer); }, 20s))
          << "the press on the title bar started no move";
      XTestFakeMotionEvent(x, -1, press.x + 120, press.y + 80, CurrentTime);
      XFlush(x);
      EXPECT_TRUE(pump_until([&] { return window_origin(window) == Point{before.x + 120, before.y + 80}; }, 20s))
          << "the window is at " << window_origin(window).x << "," << window_origin(window).y;
      XTestFakeButtonEvent(x, 1, False, CurrentTime);
      XFlush(x);
      // Released, the window stays where it is when the pointer moves on.
      XTestFakeMotionEvent(x, -1, press.x + 200, press.y + 150, CurrentTime);
      XSync(x, False);
      while (gtk_events_pending()) gtk_main_iteration();
      EXPECT_EQ(window_origin(window), (Point{before.x + 120, before.y + 80}));
      EXPECT_EQ(page_js("return window.__violations;"), "[]");
      shell.quit();
    });
  };
  EXPECT_EQ(run(3, argv, hooks), 0);
}

}  // namespace
}  // namespace zarn::desktop
