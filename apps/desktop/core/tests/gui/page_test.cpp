// The real program in its real window against the stand-in daemon: the
// embedded page loads under the content security policy with no violation,
// the launch screen shows, its title bar moves the window, and a screenshot
// of the window is kept as a test artefact.
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/standin.hpp>

#include "page_window.hpp"
#include "web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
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

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

Point window_origin(GtkWindow* window) {
  Point p;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &p.x, &p.y);
  return p;
}

using PageInWindow = testing::DesktopInWindow;

TEST_F(PageInWindow, LaunchScreenLoadsUnderThePolicyAndItsTitleBarDrags) {
  zarn::testing::StandInDaemon daemon(config.path);
  daemon.start("0.3.11");


  RunHooks hooks;
  hooks.started = [](shell::Shell& shell, commands::Dispatcher& dispatcher) {
    // The account commands come with the sign-in work; until they are
    // registered, an empty list lets the page leave its loading screen.
    if (!dispatcher.has_handler("accounts"))
      dispatcher.add<"accounts">([](std::shared_ptr<state::AppState>)
                                     -> boost::asio::awaitable<std::expected<std::vector<domain::AccountInfo>, ipc::IpcError>> {
        co_return std::vector<domain::AccountInfo>{};
      });
    testing::record_violations(shell.window("main")->native_web_view());

    shell.post([&shell] {
      shell::Window& main = *shell.window("main");
      GtkWindow* window = main.native_window();
      WebKitWebView* page = main.native_web_view();
      auto page_js = [page](const std::string& body) { return shell::testing::run_js(page, body); };

      EXPECT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); })) << "the window never showed";
      ASSERT_TRUE(testing::page_loaded(page));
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

      EXPECT_EQ(testing::keep_page_picture(page, "page-launch-screen.png"), "");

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
  EXPECT_EQ(run_desktop(hooks), 0);
}

}  // namespace
}  // namespace zarn::desktop
