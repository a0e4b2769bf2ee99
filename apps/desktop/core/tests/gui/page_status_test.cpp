// The signed-in launch screen in the real window against the stand-in daemon:
// the status footer follows the daemon going away and coming back, and the
// readiness card's tools run through the real core. A picture of each screen
// is kept as a test artefact.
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
#include <cstdio>
#include <filesystem>
#include <string>

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::pump_until;

using testing::Screen;

class StatusInWindow : public testing::DesktopInWindow {
 protected:
  void SetUp() override {
    DesktopInWindow::SetUp();
    // Claude Code counts as present, with no plugin and no team yet.
    fs::create_directories(home.path / ".claude");
  }
};

constexpr std::string_view footer_daemon = "[data-testid=footer-daemon]";

TEST_F(StatusInWindow, FooterFollowsTheDaemonAndTheReadinessToolsRun) {
  zarn::testing::StandInDaemon daemon(config.path);
  daemon.start("0.3.11");


  RunHooks hooks;
  hooks.started = [&daemon, home = home.path](shell::Shell& shell, commands::Dispatcher&) {
    shell.post([&shell, &daemon, home] {
      WebKitWebView* view = shell.window("main")->native_web_view();
      Screen page(view);
      ASSERT_TRUE(testing::page_loaded(view));

      // The demo's accounts are signed in: the signed-in screen with its footer.
      ASSERT_TRUE(page.text_becomes(footer_daemon, "daemon v0.3.11")) << page.text(footer_daemon);
      EXPECT_TRUE(page.text_contains("[data-testid=status-footer]", "app v0.3.11 · daemon v0.3.11 · "));
      EXPECT_TRUE(page.text_contains("[data-testid=readiness-plugin]", "Install tavlo-peer plugin"))
          << page.text("[data-testid=readiness-plugin]");
      EXPECT_TRUE(page.text_contains("[data-testid=readiness-teams]", "Create an Agent Team"))
          << page.text("[data-testid=readiness-teams]");
      EXPECT_TRUE(page.text_contains("[data-testid=background-card]", "Run zarn in the background"));
      EXPECT_EQ(page.keep_picture("page-signed-in.png"), "");

      // The daemon goes away: the footer says so, and says so again when it is back.
      daemon.stop();
      EXPECT_TRUE(page.text_becomes(footer_daemon, "daemon Offline")) << page.text(footer_daemon);
      EXPECT_EQ(page.keep_picture("page-footer-offline.png"), "");
      daemon.start("0.3.11");
      EXPECT_TRUE(page.text_becomes(footer_daemon, "daemon v0.3.11")) << page.text(footer_daemon);

      // The footer's CLI button opens the install dialog; the install runs in the core.
      std::string cli_button = page.js(
          "return document.querySelector('[data-testid=status-footer] button[title^=Install]').textContent.trim();");
      ASSERT_TRUE(page.click("[data-testid=status-footer]", cli_button.substr(1, cli_button.size() - 2))) << cli_button;
      ASSERT_TRUE(page.text_contains("[data-testid=cli-install-dialog]", "Install command-line integration"));
      ASSERT_TRUE(page.click("[data-testid=cli-install-dialog]", "Install CLI"));
      EXPECT_TRUE(page.text_contains("[data-testid=cli-outcome]", "CLI installed")) << page.text("[data-testid=cli-outcome]");
      EXPECT_TRUE(fs::exists(fs::symlink_status(home / ".local/bin/zarn")));
      EXPECT_TRUE(page.text_contains("[data-testid=cli-notice]", "CLI installed"));
      EXPECT_EQ(page.keep_picture("page-cli-dialog.png"), "");
      ASSERT_TRUE(page.click("[data-testid=cli-install-dialog]", "Close"));
      EXPECT_TRUE(page.gone("[data-testid=cli-install-dialog]"));

      // The plugin item's Install runs the bundled installer through the shipped tool.
      ASSERT_TRUE(page.click("[data-testid=readiness-plugin]", "Install"));
      ASSERT_TRUE(page.click("[data-testid=plugin-install-dialog]", "Install plugin"));
      EXPECT_TRUE(page.text_contains("[data-testid=plugin-outcome]", "tavlo-peer plugin installed"))
          << page.text("[data-testid=plugin-outcome]");
      EXPECT_EQ(page.keep_picture("page-plugin-dialog.png"), "");
      ASSERT_TRUE(page.click("[data-testid=plugin-install-dialog]", "Close"));
      EXPECT_TRUE(page.gone("[data-testid=plugin-install-dialog]"));

      // Agent Teams help.
      ASSERT_TRUE(page.click("[data-testid=readiness-teams]", "Setup"));
      EXPECT_TRUE(page.text_contains("[data-testid=agent-teams-dialog]", "CLAUDE_CODE_EXPERIMENTAL_AGENT_TEAMS=1 claude"));
      EXPECT_EQ(page.keep_picture("page-agent-teams-dialog.png"), "");
      shell.quit();
    });
  };
  EXPECT_EQ(run_desktop(hooks), 0);
}

}  // namespace
}  // namespace zarn::desktop
