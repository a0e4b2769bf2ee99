// `make run` as a newcomer meets it: the development program, whose service
// address comes from ZARN_RUN_SERVICE_BASE_URL, beside the stand-in sign-in
// server and daemon, with the stand-in browser that follows the sign-in
// address at once, as scripts/run-desktop.sh sets them up under Xvfb. "Sign
// in with browser" completes and the account appears, with no step of the
// test's own in between.
#include <zarn/desktop/account_target.hpp>
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/signin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "../gui/page_window.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;
using shell::testing::pump_until;
using testing::Screen;
using zarn::testing::EnvVar;

// The stand-in daemons that serve `config`, whoever started them.
std::vector<pid_t> daemons_of(const fs::path& config) {
  std::vector<pid_t> out;
  std::string wanted = "ZARN_CONFIG_DIR=" + config.string();
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream comm(entry.path() / "comm"), environ(entry.path() / "environ");
    std::string command((std::istreambuf_iterator<char>(comm)), {}), env((std::istreambuf_iterator<char>(environ)), {});
    if (command == "zarnd\n" && env.find(wanted + '\0') != std::string::npos) out.push_back(std::stoi(name));
  }
  return out;
}

class MakeRun : public testing::DesktopInWindow {
 protected:
  zarn::testing::TempDir browser_dir;
  std::vector<std::unique_ptr<EnvVar>> env;

  void set(const char* name, std::optional<std::string> value) {
    env.push_back(std::make_unique<EnvVar>(name, std::move(value)));
  }

  void TearDown() override {
    for (pid_t pid : daemons_of(config.path)) ::kill(pid, SIGKILL);
    DesktopInWindow::TearDown();
  }
};

TEST_F(MakeRun, BrowserSignInCompletesAndTheAccountAppears) {
  // What scripts/run-desktop.sh sets up without a display.
  zarn::testing::SignInStandIn server({"--handle", "newcomer"});
  set("ZARN_FUSIONAUTH_URL", server.base());
  set("ZARN_RUN_SERVICE_BASE_URL", server.base());
  set("ZARN_OAUTH_CLIENT_ID", "zarn-desktop-run");
  set("ZARN_OAUTH_SCOPES", std::nullopt);
  set("ZARN_OAUTH_REGISTER_URL", std::nullopt);
  fs::create_symlink(fs::path(ZARN_STANDIN_TEST_BIN) / "xdg-open", browser_dir.path / "xdg-open");
  set("PATH", browser_dir.path.string() + ":" + std::getenv("PATH"));
  set("ZARN_STANDIN_XDG_OPEN_FOLLOW", "1");
  set("ZARN_STANDIN_EMPTY", "1");
  for (const char* name : {"SSH_CONNECTION", "SSH_TTY", "WAYLAND_DISPLAY"}) set(name, std::nullopt);
  EXPECT_EQ(commands::service_base_url(), server.base()) << "the development program's service address";

  RunHooks hooks;
  hooks.started = [&](shell::Shell& shell, commands::Dispatcher&) {
    shell.post([&shell, &server] {
      WebKitWebView* view = shell.window("main")->native_web_view();
      Screen page(view);
      [&] {
        ASSERT_TRUE(testing::page_loaded(view));
        {
          SCOPED_TRACE("step: Sign in with browser");
          ASSERT_TRUE(page.shows("Sign in with browser")) << page.body();
          ASSERT_TRUE(page.click("body", "Sign in with browser"));
        }
        {
          SCOPED_TRACE("step: the browser signs in, the key is minted at the stand-in, the account appears");
          ASSERT_TRUE(page.text_becomes("[data-testid=account-name]", "@newcomer")) << page.body();
          EXPECT_EQ(server.requests_to("/api/v1/auth/api-keys").size(), 1u);
          EXPECT_EQ(page.keep_picture("e2e-make-run-signed-in.png"), "");
        }
      }();
      shell.quit();
    });
  };
  EXPECT_EQ(run_desktop(hooks), 0);
}

// Ctrl-C in the terminal of `make run`, or the session stopping the program,
// ends the desktop as the tray's "Quit zarn" does: with 0.
class StopSignal : public MakeRun, public ::testing::WithParamInterface<int> {};

TEST_P(StopSignal, EndsTheDesktopWithZero) {
  set("ZARN_STANDIN_EMPTY", "1");
  RunHooks hooks;
  hooks.started = [&](shell::Shell& shell, commands::Dispatcher&) {
    shell.post([&shell] {
      WebKitWebView* view = shell.window("main")->native_web_view();
      if (!testing::page_loaded(view)) {
        ADD_FAILURE() << "the page never loaded";
        return shell.quit();
      }
      ::kill(::getpid(), GetParam());
    });
  };
  EXPECT_EQ(run_desktop(hooks), 0);
}

INSTANTIATE_TEST_SUITE_P(MakeRun, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

}  // namespace
}  // namespace zarn::desktop
