/*
 * Runs the command-line tool's installation, repair and removal against a temporary home, and
 * checks how setup schedules that work at start-up. The fixture points the environment at its own
 * directories, so the code under test finds its files there. Results are read from the links and
 * the install record on disk and from the desktop log. The last test puts the work on a real pool
 * thread to show that a hanging hook cannot delay setup.
 */
#include <zarn/desktop/cli_install.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/setup/process.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "fake_app.hpp"
#include "logs.hpp"

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;
using zarn::testing::EnvVar;
using testing::Logs;
using zarn::testing::TempDir;

// A temporary home and install-state directory; the shipped tool is the
// stand-in zarn that the build places beside the desktop and its tests.
struct StartUp : ::testing::Test {
  // Must stay the first member: the paths and variables below are built from it in order of
  // declaration, and it is destroyed after them.
  TempDir root;
  fs::path home = root.path / "home";
  fs::path state = root.path / "state";
  fs::path hook = state / "bin" / "zarn";
  EnvVar home_var{"HOME", home.native()};
  EnvVar state_var{"ZARN_INSTALL_STATE_DIR", state.native()};
  EnvVar config_var{"ZARN_CONFIG_DIR", (root.path / "config").native()};
  EnvVar shell_var{"SHELL", "/bin/sh"};
  EnvVar appimage_var{"APPIMAGE", std::nullopt};
  EnvVar appdir_var{"APPDIR", std::nullopt};

  void SetUp() override { fs::create_directories(home); }
};

TEST_F(StartUp, RepairsAMovedToolAndLogsTheOutcomeAndTheHookStatus) {
  auto shipped = setup::shipped_tool();
  ASSERT_TRUE(shipped);
  // Installed by a desktop that has since moved: the link leads nowhere.
  fs::create_directories(hook.parent_path());
  fs::create_symlink("/old/place/zarn", hook);
  // The record names this hook as a link of version 0.3.10, which is how the repair can tell that
  // the dangling link is the desktop's own.
  zarn::testing::write(state / "cli-install.json",
                 R"({"target":null,"hook":")" + hook.native() +
                     R"(","kind":"symlink","appPath":"/old/place/zarn","version":"0.3.10"})");
  // With this directory present the hook status is logged; the second run below removes it and
  // expects no such line.
  fs::create_directories(home / ".claude");

  {
    // Lives just for this block, so the second run is judged by a log of its own.
    Logs logs;
    cli_install::start_up_checks();
    auto text = logs.text();
    EXPECT_NE(text.find("[zarn_desktop][INFO] reconciled installed zarn CLI artifacts outcome=Repaired { path: \"" +
                        hook.native() + "\" }\n"),
              std::string::npos)
        << text;
    auto cache = home / ".claude" / "plugins" / "cache" / "zarn" / "tavlo-peer";
    auto registry = home / ".claude" / "plugins" / "installed_plugins.json";
    EXPECT_NE(text.find("[zarn_desktop][INFO] tavlo-peer hook install status hook_status=the tavlo-peer plugin is "
                        "not installed (looked in " +
                        cache.native() + " and " + registry.native() + ")\n"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(fs::read_symlink(hook), *shipped);
  // The repair has to rewrite the record as well as the link, from 0.3.10 to 0.3.11.
  EXPECT_NE(zarn::testing::read(state / "cli-install.json").find("\"version\": \"0.3.11\""), std::string::npos);

  // Nothing left to repair, and no Claude Code: nothing to log.
  fs::remove_all(home / ".claude");
  // With .claude gone and PATH leading nowhere, a Claude Code installed on the test machine cannot
  // be found and bring the status line back.
  EnvVar path_var("PATH", "/nonexistent");
  Logs logs;
  cli_install::start_up_checks();
  auto text = logs.text();
  EXPECT_EQ(text.find("reconciled installed"), std::string::npos) << text;
  EXPECT_EQ(text.find("hook install status"), std::string::npos) << text;
}

TEST_F(StartUp, InstallAndUninstallWithTheShippedTool) {
  EnvVar xdg("XDG_DATA_HOME", std::nullopt);
  auto installed = cli_install::install();
  // PATH is the login shell's, which does not hold the temporary home.
  EXPECT_EQ(installed, (setup::CliInstall{setup::CliInstall::NeedsPathEntry{(home / ".local" / "bin").native()}}));
  EXPECT_EQ(fs::read_symlink(home / ".local" / "bin" / "zarn"), *setup::shipped_tool());
  // The first removal reports the path it took away; the second finds nothing and says so instead
  // of failing.
  EXPECT_EQ(cli_install::uninstall(), (setup::CliUninstall{setup::CliUninstall::Removed{
                                          (home / ".local" / "bin" / "zarn").native()}}));
  EXPECT_EQ(cli_install::uninstall(), (setup::CliUninstall{setup::CliUninstall::NotInstalled{}}));
}

TEST(SetupLocalChecks, RunThroughTheBlockingPoolAfterTheCoreIsUp) {
  Logs logs;
  testing::FakeApp app;
  app.has_window = false;
  int runs = 0;
  SetupDeps deps;
  deps.appimage_refusal = [] { return std::nullopt; };
  deps.local_setup = [&] {
    ++runs;
    // Checked inside the callback because the order matters: after setup returns, the line would
    // be there even if the checks had run too early.
    EXPECT_NE(logs.text().find("desktop core up"), std::string::npos);
  };
  setup(app, {"/cfg/zarn.sock", false, std::nullopt}, std::move(deps));
  // Read without waiting, which relies on FakeApp finishing blocking work before setup returns.
  // InstallPoolApp below does not, so its test has to wait.
  EXPECT_EQ(runs, 1);
}

// Blocking work runs on a pool thread of its own, as in the program.
class InstallPoolApp : public testing::FakeApp {
 public:
  Runtime runtime{1, 1};
  // Hands the work to the pool and returns at once; run in place, the hanging probe would hold
  // setup up forever.
  void blocking(std::move_only_function<void()> work) override { runtime.blocking(std::move(work)); }
};

TEST_F(StartUp, AHangingProbeOfAForeignHookDoesNotHoldUpStartUp) {
  // The recorded hook was replaced by someone else's program, whose
  // "--version" hangs until the test lets it go.
  auto started = root.path / "probe-started";
  auto release = root.path / "release";
  // Opening a named pipe for reading blocks until something opens it for writing, which gives the
  // test exact control over how long the probe hangs.
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  // When run, the script first creates probe-started, then blocks on the pipe, and once released
  // prints version 9.9.9. The test can thus tell a probe that hangs from one that has not begun.
  zarn::testing::write(hook, "#!/bin/sh\n: > '" + started.native() + "'\nread line < '" + release.native() +
                                 "'\necho 'zarn 9.9.9'\n");
  // The hook has to be executable, or the probe could not start it.
  fs::permissions(hook, fs::perms::owner_all);
  zarn::testing::write(state / "cli-install.json", R"({"target":null,"hook":")" + hook.native() +
                                                       R"(","kind":"symlink","appPath":"/old/zarn","version":"0.3.10"})");
  fs::create_directories(home / ".claude");

  Logs logs;
  InstallPoolApp app;
  SetupDeps deps;
  deps.appimage_refusal = [] { return std::nullopt; };
  deps.local_setup = cli_install::start_up_checks;
  setup(app, {root.path / "config" / "zarn.sock", false, std::nullopt}, std::move(deps));

  // Setup went on to the end while the probe hangs.
  EXPECT_NE(app.state().get<state::AppState>(), nullptr);
  EXPECT_EQ(app.window_calls, testing::painted_light_shown);
  // Makes sure the probe is really under way; without this, the missing log line below could just
  // mean that the work had not begun.
  ASSERT_TRUE(zarn::testing::wait_until([&] { return fs::exists(started); }));
  EXPECT_EQ(logs.text().find("reconciled installed"), std::string::npos);

  {
    // Opening the pipe and writing a line lets the script's read return; the block closes the
    // stream at once.
    std::ofstream(release) << "go\n";
  }
  auto reconciled = "[zarn_desktop][INFO] reconciled installed zarn CLI artifacts outcome=Conflict { existing: \"" +
                    hook.native() + "\", version: Some(\"9.9.9\") }\n";
  // Waits for the later of the two lines, so the reconcile line must be in the same text if the
  // order holds.
  ASSERT_TRUE(zarn::testing::wait_until([&] { return logs.text().find("hook install status") != std::string::npos; }));
  auto text = logs.text();
  auto at = text.find(reconciled);
  EXPECT_NE(at, std::string::npos) << text;
  // The hook status is read after the repair.
  EXPECT_LT(at, text.find("tavlo-peer hook install status hook_status=the tavlo-peer plugin is not installed")) << text;
  // Stops the pool while the log and the temporary directory still exist.
  app.runtime.stop();
}

}  // namespace
}  // namespace zarn::desktop
