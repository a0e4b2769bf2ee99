// The real program in its real window against the stand-in daemon: a page
// too busy to take its events gets no more than its delivery window, keeps
// the latest connection state, and reads everything again after its resync.
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/ipc/call.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/standin.hpp>

#include "page_window.hpp"
#include "web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zarn::desktop {
namespace {

using namespace std::chrono_literals;
using shell::testing::pump_until;
using testing::Screen;

using ResyncInWindow = testing::DesktopInWindow;

constexpr std::string_view footer_daemon = "[data-testid=footer-daemon]";

// A page too busy to take its events gets no more than its window; what is
// dropped meanwhile is made good by a resync, after which the page reads the
// connection, the health, the tool and the accounts again. The latest
// connection state of the flood is not dropped. Through the real bridge.
TEST_F(ResyncInWindow, ABusyPageKeepsTheLatestStatusAndReadsAgainAfterAResync) {
  zarn::testing::StandInDaemon daemon(config.path);
  daemon.start("0.3.11");

  std::mutex mutex;
  std::vector<std::string> commands;
  auto called = [&](std::string_view name) {
    std::lock_guard lock(mutex);
    return std::count(commands.begin(), commands.end(), name);
  };

  RunHooks hooks;
  hooks.started = [&](shell::Shell& shell, commands::Dispatcher& dispatcher) {
    shell.set_invoke_handler([&](ipc::Call& call) {
      {
        std::lock_guard lock(mutex);
        commands.push_back(call.command);
      }
      return dispatcher.invoke(call);
    });
    shell.post([&] {
      WebKitWebView* view = shell.window("main")->native_web_view();
      Screen page(view);
      ASSERT_TRUE(testing::page_loaded(view));
      ASSERT_TRUE(page.text_becomes(footer_daemon, "daemon v0.3.11")) << page.text(footer_daemon);
      // Listeners of the test's own, through the page's bridge, beside the screens' ones.
      ASSERT_EQ(page.js("const b = window.__ZARN_IPC__; const seen = window.__seen = { events: 0, conn: [] };"
                        "await b.invoke('plugin:event|listen', { event: 'daemon-event', target: { kind: 'Any' },"
                        "  handler: b.transformCallback(() => { seen.events++; }, false) });"
                        "await b.invoke('plugin:event|listen', { event: 'conn-event', target: { kind: 'Any' },"
                        "  handler: b.transformCallback((m) => { seen.conn.push(m.payload.state); }, false) });"
                        "return true;"),
                "true");
      {
        std::lock_guard lock(mutex);
        commands.clear();
      }

      constexpr int flood = 20000;
      std::atomic<bool> emitted = false;
      // Delivered only while the main loop turns, so after the page's script below has begun.
      std::thread emitter([&] {
        const std::string event = R"({"peer":"work/api","kind":{"kind":"peer_state","state":"connected"}})";
        for (int i = 0; i < flood; ++i) {
          // A connection state in the middle of what the page cannot take.
          if (i == flood / 2) (void)shell.emit("conn-event", R"({"state":"Offline"})");
          (void)shell.emit("daemon-event", event);
        }
        emitted = true;
      });
      // The page runs a script of its own for five seconds (the emitter is done long
      // before, on a loaded machine too), and takes nothing meanwhile.
      page.js("const end = Date.now() + 5000; while (Date.now() < end) {} return true;");
      emitter.join();
      ASSERT_TRUE(emitted);

      // The kept state arrived; the page, resynced, read everything again and
      // shows the daemon as the core knows it.
      EXPECT_TRUE(pump_until([&] {
        return called("connection_status") && called("daemon_health") && called("accounts") &&
               called("cli_version") && called("cli_resolution");
      }, 60s)) << "the page did not read again after its resync";
      EXPECT_TRUE(page.text_becomes(footer_daemon, "daemon v0.3.11")) << page.text(footer_daemon);
      EXPECT_EQ(page.js("return window.__seen.conn;"), R"(["Offline"])");
      EXPECT_EQ(page.js("return window.__seen.events < " + std::to_string(flood) + ";"), "true")
          << page.js("return window.__seen.events;");
      shell.quit();
    });
  };
  EXPECT_EQ(run_desktop(hooks), 0);
}

}  // namespace
}  // namespace zarn::desktop
