/*
 * Runs the desktop's start-up with its surroundings replaced: the tests fill a SetupDeps with
 * lambdas, call setup on a FakeApp, and then read back window calls, managed state, exit code, log
 * text and what the Recorder noted. Where the order of steps matters, a replaced step samples the
 * app while it runs, because the end result would look the same in another order. Paths that end
 * the process run as exit tests and expect code 101. The rest covers the launch guard and its
 * inputs, the handover from a second launch, the state shared by the commands, and the parsing of
 * the notification mode.
 */
#include <zarn/desktop/setup.hpp>

#include <gtest/gtest.h>

#include <zarn/desktop/log.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include <fstream>
#include <future>
#include <sstream>

#include "fake_app.hpp"
#include "logs.hpp"

namespace zarn::desktop {
namespace {

using daemon_autostart::ServiceInstallState;
using testing::FakeApp;
using testing::Logs;
using zarn::testing::TempDir;

// One row of the guard table: the AppImage refusal, if there is one, the state the reader would
// report, the verdict, and whether the reader is to be called for it.
struct GuardCase {
  std::string name;
  std::optional<std::string> refusal;
  ServiceInstallState state;
  TrayGuard want;
  bool state_read;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in failure
  // messages instead of the raw bytes of the struct.
  friend void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }
};

class Guard : public ::testing::TestWithParam<GuardCase> {};

// The guard takes the install state as a callable, so it can decide without reading it. The lambda
// notes the call, and the second check fails if a refusal still leads to a read or if a verdict is
// reached without one.
TEST_P(Guard, Decides) {
  const auto& c = GetParam();
  bool read = false;
  EXPECT_EQ(decide_tray_guard(c.refusal, [&] {
              read = true;
              return c.state;
            }),
            c.want);
  EXPECT_EQ(read, c.state_read);
}

// The first row pairs a refusal with Ours, a state that would proceed on its own, so Exit there
// shows that the refusal wins. Unknown keeps a verdict of its own instead of being folded into
// Proceed or Exit.
INSTANTIATE_TEST_SUITE_P(Table, Guard,
                         ::testing::Values(GuardCase{"AppImageExitsUnread", "refused", ServiceInstallState::Ours,
                                                     TrayGuard::Exit, false},
                                           GuardCase{"OursProceeds", std::nullopt, ServiceInstallState::Ours,
                                                     TrayGuard::Proceed, true},
                                           GuardCase{"UnknownProceeds", std::nullopt, ServiceInstallState::Unknown,
                                                     TrayGuard::ProceedUnknown, true},
                                           GuardCase{"NotOursExits", std::nullopt, ServiceInstallState::NotOurs,
                                                     TrayGuard::Exit, true}),
                         [](const auto& info) { return info.param.name; });

// Takes the lookup through four situations in one home directory: no unit file, something
// unreadable in its place, a readable unit, and no HOME. NotOurs needs a definite finding; where
// the unit cannot be read or located the result is Unknown.
TEST(ServiceInstallState, FromTheUnitFile) {
  TempDir home;
  // Held in an optional so that this override can be dropped before the one that removes HOME is
  // made, and the two do not overlap.
  auto home_var = std::make_optional<zarn::testing::EnvVar>("HOME", home.path.native());
  auto unit_dir = home.path / ".config" / "systemd" / "user";
  EXPECT_EQ(daemon_autostart::service_install_state("/c"), ServiceInstallState::NotOurs);
  // Makes a directory with the unit file's name: something exists at the path but cannot be read
  // as a unit, which must not be taken for a missing one.
  std::filesystem::create_directories(unit_dir / "zarn.service");
  EXPECT_EQ(daemon_autostart::service_install_state("/c"), ServiceInstallState::Unknown);
  // The directory has to go first, since a file of the same name cannot be created while it is
  // there.
  std::filesystem::remove(unit_dir / "zarn.service");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the next check reads it.
  std::ofstream(unit_dir / "zarn.service") << "[Service]\nExecStart=/x/zarnd\n";
  // A readable unit that names no directory is not this desktop's.
  EXPECT_EQ(daemon_autostart::service_install_state("/c"), ServiceInstallState::NotOurs);
  home_var.reset();
  // With no HOME there is no place to look for the unit. That gives Unknown, unlike the missing
  // file at the start, which gave NotOurs.
  zarn::testing::EnvVar no_home("HOME", std::nullopt);
  EXPECT_EQ(daemon_autostart::service_install_state("/c"), ServiceInstallState::Unknown);
}

// Both variables are cleared first, so that an environment the test program inherited cannot
// decide the result.
TEST(AppImageRefusal, AnyValueOfEitherVariable) {
  zarn::testing::EnvVar appimage("APPIMAGE", std::nullopt);
  std::optional<zarn::testing::EnvVar> appdir;
  appdir.emplace("APPDIR", std::nullopt);
  EXPECT_EQ(daemon_autostart::appimage_refusal(), std::nullopt);
  appdir.reset();
  // An empty value still counts as set: the check is for presence, not for content.
  appdir.emplace("APPDIR", "");
  EXPECT_EQ(daemon_autostart::appimage_refusal(),
            "zarn is running from an AppImage, which can't host a background service. Install the standalone CLI "
            "(Homebrew or the installer) to keep zarn running in the background.");
}

// A bare file name has an empty parent path. The result must then be "." so that it still names a
// directory.
TEST(SetupConfigDir, SocketFolderOrDot) {
  EXPECT_EQ(setup_config_dir("/c/zarn.sock").string(), "/c");
  EXPECT_EQ(setup_config_dir("zarn.sock").string(), ".");
}

// What the replaced supervisor start saw. The lambda in deps_with refers to this object, so it
// must outlive the call to setup.
struct Recorder {
  int supervisors = 0;
  std::filesystem::path socket;
  std::optional<ipc::ConnStatus> status_at_start;
};

// Builds the dependencies shared by the start-up tests. There is no AppImage refusal, so the
// guard's verdict depends on `state` alone; the daemon check, the tray and the remaining login
// item steps are left unset for a test to add.
SetupDeps deps_with(ServiceInstallState state, Recorder& rec, std::optional<std::string> disable_error = {}) {
  SetupDeps deps;
  deps.appimage_refusal = [] { return std::nullopt; };
  deps.service_install_state = [state](const std::filesystem::path&) { return state; };
  // Captures the error text by value, so the returned deps do not depend on the argument's
  // lifetime. Without a text, disabling succeeds.
  deps.disable_login_item = [disable_error]() -> std::expected<void, std::string> {
    if (disable_error) return std::unexpected(*disable_error);
    return {};
  };
  // Counts the call instead of starting anything, so the connection status stays where setup left
  // it and tests can check the count before and after a step.
  deps.spawn_supervisor = [&rec](App&, const std::filesystem::path& socket, WatchSender<ipc::ConnStatus> sender,
                                 contract::CancellationToken) {
    ++rec.supervisors;
    rec.socket = socket;
    rec.status_at_start = sender.borrow();
  };
  return deps;
}

// The plain launch, with neither a daemon check nor a tray in the deps. The window must be shown,
// the state managed with its initial values and the supervisor started once, and the log may not
// mention the two absent steps.
TEST(Setup, NormalLaunchShowsAndFocusesThenRegistersStateAndStartsSupervisor) {
  Logs logs;
  FakeApp app;
  Recorder rec;
  setup(app, {"/cfg/zarn.sock", false, std::filesystem::path("/bin/zarn-desktop")},
        deps_with(ServiceInstallState::NotOurs, rec));
  // Compares the whole list, so an extra, missing or reordered window call fails too.
  EXPECT_EQ(app.window_calls, testing::painted_light_shown);
  auto state = app.state().get<state::AppState>();
  // Stops the test here, as the lines below dereference the pointer.
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->conn_status(), ipc::ConnStatus::connecting());
  EXPECT_EQ(state->daemon_health(), DaemonHealth::healthy());
  EXPECT_EQ(rec.supervisors, 1);
  EXPECT_EQ(rec.socket, "/cfg/zarn.sock");
  EXPECT_EQ(app.exit_code, std::nullopt);
  auto text = logs.text();
  EXPECT_NE(text.find("[zarn_desktop][INFO] desktop core up version=\"0.3.11\"\n"), std::string::npos);
  // The process id differs from run to run, so the launch record is checked in two pieces, one on
  // either side of it.
  EXPECT_NE(text.find("desktop launch mode=\"normal\" pid="), std::string::npos);
  EXPECT_NE(text.find("exe=\"/bin/zarn-desktop\" config_dir=\"/cfg\"\n"), std::string::npos);
  // Nothing claims work that did not happen.
  EXPECT_EQ(text.find("ensure_running verdict"), std::string::npos);
  EXPECT_EQ(text.find("tray::setup complete"), std::string::npos);
}

// A slow daemon check must not delay the window, and its verdict must end up in the state that is
// managed afterwards.
TEST(Setup, EnsuresTheDaemonAfterShowingTheWindowAndKeepsTheVerdict) {
  Logs logs;
  FakeApp app;
  Recorder rec;
  auto deps = deps_with(ServiceInstallState::NotOurs, rec);
  std::vector<std::string> calls_before;
  std::filesystem::path config, socket;
  deps.ensure_running = [&](const std::filesystem::path& c, const std::filesystem::path& s) {
    // Copied while the check runs. Read after setup, the list could not tell whether the window
    // was shown before or after the daemon was looked at.
    calls_before = app.window_calls;
    config = c;
    socket = s;
    // The state is not yet managed at this point; once setup returns, it carries the verdict this
    // lambda gives.
    EXPECT_EQ(app.state().get<state::AppState>(), nullptr);
    return DaemonHealth::foreign_daemon("0.3.9");
  };
  setup(app, {"/cfg/zarn.sock", false, std::nullopt}, std::move(deps));
  EXPECT_EQ(calls_before, testing::painted_light_shown);
  EXPECT_EQ(config, "/cfg");
  EXPECT_EQ(socket, "/cfg/zarn.sock");
  auto state = app.state().get<state::AppState>();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->daemon_health(), DaemonHealth::foreign_daemon("0.3.9"));
  EXPECT_EQ(rec.supervisors, 1);
  EXPECT_NE(logs.text().find("[zarn_desktop][INFO] ensure_running verdict health=ForeignDaemon { running_version: "
                             "\"0.3.9\" }\n"),
            std::string::npos);
}

// NotOurs on a tray launch makes the guard exit. The failing login item removal adds a warning to
// the log but leaves the exit code at 0, and no window, state or supervisor comes into being.
TEST(Setup, TrayLaunchWithBackgroundModeOffExitsWithoutWindowOrDaemon) {
  Logs logs;
  FakeApp app;
  Recorder rec;
  setup(app, {"/cfg/zarn.sock", true, std::nullopt}, deps_with(ServiceInstallState::NotOurs, rec, "no entry"));
  EXPECT_EQ(app.exit_code, 0);
  EXPECT_TRUE(app.window_calls.empty());
  EXPECT_EQ(app.state().get<state::AppState>(), nullptr);
  EXPECT_EQ(rec.supervisors, 0);
  auto text = logs.text();
  EXPECT_NE(text.find("desktop launch mode=\"tray\""), std::string::npos);
  EXPECT_NE(text.find("[INFO] --tray launch but background mode is off/unsupported — self-healing the stale login "
                      "item and exiting (no daemon, no tray, no window)\n"),
            std::string::npos);
  EXPECT_NE(text.find("[WARN] --tray guard: login-item disable failed: no entry\n"), std::string::npos);
}

// An unknown install state lets a tray launch go on, as the login item may still be valid. The
// window is painted but not shown, which is the difference between painted_light here and
// painted_light_shown in a normal launch.
TEST(Setup, TrayLaunchWithUnknownStateStartsHidden) {
  Logs logs;
  FakeApp app;
  Recorder rec;
  setup(app, {"/cfg/zarn.sock", true, std::nullopt}, deps_with(ServiceInstallState::Unknown, rec));
  EXPECT_EQ(app.exit_code, std::nullopt);
  EXPECT_EQ(app.window_calls, testing::painted_light);
  EXPECT_EQ(rec.supervisors, 1);
  EXPECT_NE(logs.text().find("--tray guard: service install state unknown — proceeding (won't delete a possibly-valid "
                             "login item)\n"),
            std::string::npos);
}

// An app without a window still gets its state and its supervisor.
TEST(Setup, MissingWindowIsSkipped) {
  Logs logs;
  FakeApp app;
  app.has_window = false;
  Recorder rec;
  setup(app, {"/cfg/zarn.sock", false, std::nullopt}, deps_with(ServiceInstallState::Ours, rec));
  EXPECT_EQ(rec.supervisors, 1);
  EXPECT_NE(app.state().get<state::AppState>(), nullptr);
}

TEST(Setup, ForeignDaemonIsAnnouncedOnceAtStartUp) {
  Logs logs;
  FakeApp app;
  Recorder rec;
  auto deps = deps_with(ServiceInstallState::NotOurs, rec);
  deps.ensure_running = [](const std::filesystem::path&, const std::filesystem::path&) {
    return DaemonHealth::foreign_daemon("0.3.9");
  };
  setup(app, {"/cfg/zarn.sock", false, std::nullopt}, std::move(deps));
  using P = std::pair<std::string, std::string>;
  // Comparing the full list checks the number of notices as well as the text: a second one, or
  // none, fails.
  EXPECT_EQ(app.notifications(),
            (std::vector<P>{{"zarn — daemon",
                             "A different zarn (v0.3.9) is running, managed by the zarn CLI background service. Run "
                             "`zarn daemon uninstall` and relaunch zarn."}}));
}

// Uses a new app for each health, so a notice from one pass cannot be mistaken for one from the
// other.
TEST(Setup, NoNoticeForAHealthyOrBlockedDaemon) {
  for (auto health : {DaemonHealth::healthy(), DaemonHealth::stop_blocked()}) {
    Logs logs;
    FakeApp app;
    Recorder rec;
    auto deps = deps_with(ServiceInstallState::NotOurs, rec);
    deps.ensure_running = [health](const std::filesystem::path&, const std::filesystem::path&) { return health; };
    setup(app, {"/cfg/zarn.sock", false, std::nullopt}, std::move(deps));
    EXPECT_TRUE(app.notifications().empty());
  }
}

// The tray reports through a callback when it is ready. The test keeps that callback and runs it
// after setup has returned, which shows that the supervisor is started by the tray's report and
// not by setup reaching its end.
TEST(Setup, TrayIsBuiltAfterTheStateAndBeforeTheSupervisor) {
  Logs logs;
  FakeApp app;
  Recorder rec;
  auto deps = deps_with(ServiceInstallState::NotOurs, rec);
  std::optional<ipc::ConnStatus> watched;
  bool state_managed = false;
  // Starts at -1, so that a build_tray that was not called cannot pass for the count of 0 expected
  // below.
  int supervisors_before = -1;
  std::move_only_function<void(std::expected<void, std::string>)> finish;
  deps.build_tray = [&](App& a, const std::filesystem::path& socket, WatchReceiver<ipc::ConnStatus> watcher,
                        std::move_only_function<void(std::expected<void, std::string>)> done) {
    EXPECT_EQ(socket, "/cfg/zarn.sock");
    state_managed = a.state().get<state::AppState>() != nullptr;
    watched = watcher.borrow();
    supervisors_before = rec.supervisors;
    // Moved out to the test's own variable, so whatever the callback needs has to stay valid after
    // setup returns.
    finish = std::move(done);
  };
  setup(app, {"/cfg/zarn.sock", false, std::nullopt}, std::move(deps));
  EXPECT_TRUE(state_managed);
  EXPECT_EQ(watched, ipc::ConnStatus::connecting());
  // The supervisor waits for the tray.
  EXPECT_EQ(supervisors_before, 0);
  EXPECT_EQ(rec.supervisors, 0);
  // Calling an empty function object would be undefined, so the test stops here if setup did not
  // hand one over.
  ASSERT_TRUE(finish);
  // An empty initializer is the success value of std::expected<void, std::string>.
  finish({});
  EXPECT_EQ(rec.supervisors, 1);
  EXPECT_NE(logs.text().find("[zarn_desktop][INFO] tray::setup complete\n"), std::string::npos);
}

// The login item follows the daemon check and comes before the state; a
// --tray launch has passed the guard and leaves it alone.
TEST(Setup, LoginItemIsReconciledAfterTheDaemonUnlessLaunchedIntoTheTray) {
  // Runs with Ours so that the tray launch gets past the guard; the two passes then differ in the
  // reconcile step alone.
  for (bool tray : {false, true}) {
    Logs logs;
    FakeApp app;
    Recorder rec;
    auto deps = deps_with(ServiceInstallState::Ours, rec);
    std::vector<std::string> steps;
    deps.ensure_running = [&](const std::filesystem::path&, const std::filesystem::path&) {
      steps.push_back("ensure_running");
      return DaemonHealth::healthy();
    };
    deps.reconcile_login_item = [&](App& a, const std::filesystem::path& config) {
      steps.push_back("reconcile " + config.string());
      // The steps list orders the login item calls among themselves. Their place relative to the
      // state and the supervisor is checked from inside the lambdas.
      EXPECT_EQ(a.state().get<state::AppState>(), nullptr);
    };
    deps.login_item_enabled = [&]() -> std::expected<bool, std::string> {
      steps.push_back("is_enabled");
      EXPECT_EQ(rec.supervisors, 0);
      return true;
    };
    setup(app, {"/cfg/zarn.sock", tray, std::nullopt}, std::move(deps));
    auto want = tray ? std::vector<std::string>{"ensure_running", "is_enabled"}
                     : std::vector<std::string>{"ensure_running", "reconcile /cfg", "is_enabled"};
    // The message tells which pass of the loop failed.
    EXPECT_EQ(steps, want) << (tray ? "tray" : "normal");
    EXPECT_EQ(rec.supervisors, 1);
    EXPECT_NE(logs.text().find("[zarn_desktop][INFO] login_item state at startup login_item_enabled=true\n"),
              std::string::npos);
  }
}

// Reading the login item state at start-up is for the log: a failure becomes a warning with the
// error's text, and the supervisor is started all the same.
TEST(Setup, AnUnreadableLoginItemStateIsLoggedAndStartUpGoesOn) {
  Logs logs;
  FakeApp app;
  Recorder rec;
  auto deps = deps_with(ServiceInstallState::Ours, rec);
  deps.login_item_enabled = []() -> std::expected<bool, std::string> {
    return std::unexpected(std::string("could not read /h/.config/autostart/x.desktop: Permission denied"));
  };
  setup(app, {"/cfg/zarn.sock", false, std::nullopt}, std::move(deps));
  EXPECT_EQ(rec.supervisors, 1);
  EXPECT_NE(logs.text().find("[zarn_desktop][WARN] login_item: is_enabled read at startup failed: could not read "
                             "/h/.config/autostart/x.desktop: Permission denied\n"),
            std::string::npos);
}

// The block runs in a child process, since setup ends the process here. The callback reports the
// failure before build_tray returns, and the text has to reach standard error together with exit
// code 101.
TEST(Setup, ATrayThatCannotBeBuiltFailsStartUp) {
  EXPECT_EXIT(
      {
        FakeApp app;
        Recorder rec;
        auto deps = deps_with(ServiceInstallState::NotOurs, rec);
        deps.build_tray = [](App&, const std::filesystem::path&, WatchReceiver<ipc::ConnStatus>,
                             std::move_only_function<void(std::expected<void, std::string>)> done) {
          done(std::unexpected(std::string("no tray library could be loaded: x")));
        };
        setup(app, {"/cfg/zarn.sock", false, std::nullopt}, std::move(deps));
      },
      ::testing::ExitedWithCode(101), "Failed to setup app: no tray library could be loaded: x");
}

// One second launch: its arguments including the program name, the window calls it should cause in
// the running instance, and the log record. An empty window_calls means that the window is left
// alone.
struct HandoverCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> window_calls;
  std::string record;
  friend void PrintTo(const HandoverCase& c, std::ostream* os) { *os << c.name; }
};

class Handover : public ::testing::TestWithParam<HandoverCase> {};

// The working directory passed along is one that no row depends on; the outcome has to follow from
// the arguments.
TEST_P(Handover, TrayAbsorbedOtherwiseShownAndFocused) {
  Logs logs;
  FakeApp app;
  on_second_instance(app, GetParam().args, "/anywhere");
  EXPECT_EQ(app.window_calls, GetParam().window_calls);
  EXPECT_NE(logs.text().find("[zarn_desktop][INFO] " + GetParam().record + "\n"), std::string::npos);
}

// TrayLookalike shows that the flag is compared whole: "--trayx" counts as a manual launch.
// OtherConfigDir shows that naming another directory still brings the existing window forward.
INSTANTIATE_TEST_SUITE_P(
    Table, Handover,
    ::testing::Values(HandoverCase{"Tray", {"zarn-desktop", "--tray"}, {}, "single-instance: redundant --tray duplicate absorbed (no focus)"},
                      HandoverCase{"Manual", {"zarn-desktop"}, {"show", "focus"},
                                   "single-instance: manual second launch — focusing the existing window"},
                      HandoverCase{"TrayLookalike", {"zarn-desktop", "--trayx"}, {"show", "focus"},
                                   "single-instance: manual second launch — focusing the existing window"},
                      HandoverCase{"OtherConfigDir", {"zarn-desktop", "--config-dir", "/elsewhere"}, {"show", "focus"},
                                   "single-instance: manual second launch — focusing the existing window"}),
    [](const auto& info) { return info.param.name; });

struct HealthCase {
  DaemonHealth health;
  std::string_view want;
};

// Shared by the event test and the publishing test below, so the JSON of a health is written down
// once.
const HealthCase health_cases[] = {
    {DaemonHealth::healthy(), R"({"kind":"healthy"})"},
    {DaemonHealth::foreign_daemon("0.3.9"), R"({"kind":"foreignDaemon","runningVersion":"0.3.9"})"},
    {DaemonHealth::stop_blocked(), R"({"kind":"stopBlocked"})"},
};

// The payload is the health object itself, with no wrapper around it. The version appears just for
// the foreign daemon.
TEST(DaemonHealthEvent, IsTheHealthItself) {
  EXPECT_EQ(events::DaemonHealthEvent::name, "daemon-health-event");
  for (const auto& c : health_cases) EXPECT_EQ(events::DaemonHealthEvent{c.health}.to_json(), c.want);
}

// Publishes the healths in turn and checks the stored value after each call. The emitted events
// are compared as one list at the end, so their number and order have to match the table too.
TEST(AppState, PublishStoresBeforeItEmits) {
  FakeApp app;
  // These tests make no client calls, so the state gets none. The test keeps a share of the state
  // it hands to the app and reads the same object.
  auto state = std::make_shared<state::AppState>(nullptr);
  app.state().manage(state);
  std::vector<std::pair<std::string, std::string>> want;
  for (const auto& c : health_cases) {
    state::publish_daemon_health(app, c.health);
    EXPECT_EQ(state->daemon_health(), c.health);
    want.emplace_back("daemon-health-event", c.want);
  }
  EXPECT_EQ(app.emitted("daemon-health-event"), want);
}

// Publishing needs a managed state to store into, so without one the process ends with code 101
// instead of emitting an event that nothing backs.
TEST(AppState, PublishWithoutManagedStateIsFatal) {
  FakeApp app;
  EXPECT_EXIT(state::publish_daemon_health(app, DaemonHealth::healthy()), ::testing::ExitedWithCode(101),
              "AppState is not managed");
}

// The permit is held for as long as the returned object lives: the second try fails while `first`
// exists, and resetting it frees the gate.
TEST(AppState, SignInGateHasOnePermit) {
  state::AppState state(nullptr);
  auto first = state.try_sign_in();
  ASSERT_TRUE(first);
  EXPECT_FALSE(state.try_sign_in());
  first.reset();
  EXPECT_TRUE(state.try_sign_in());
}

// Replacing a token cancels the one held before and leaves the new one alone; stopping cancels the
// one still held. The test sees this through its own handles a, b and s.
TEST(AppState, TokenSlotsCancelWhatTheyHeld) {
  state::AppState state(nullptr);
  contract::CancellationToken a, b, s;
  state.replace_log_follow(a);
  state.replace_log_follow(b);
  EXPECT_TRUE(a.is_cancelled());
  EXPECT_FALSE(b.is_cancelled());
  state.stop_log_follow();
  EXPECT_TRUE(b.is_cancelled());
  state.set_sign_in(s);
  state.cancel_sign_in();
  EXPECT_TRUE(s.is_cancelled());
}

// The watcher outlives the state and learns of its end. The waits are bounded at five seconds so
// that a lost wake-up fails the test instead of hanging it.
TEST(AppState, WatchersSeeEveryPublicationAndTheClose) {
  auto state = std::make_unique<state::AppState>(nullptr);
  auto watcher = state->watch_conn_status();
  EXPECT_EQ(watcher.borrow(), ipc::ConnStatus::connecting());
  state->conn_status_sender().send(ipc::ConnStatus::online("1"));
  EXPECT_EQ(watcher.changed(std::chrono::seconds(5)), ipc::ConnStatus::online("1"));
  EXPECT_EQ(state->conn_status(), ipc::ConnStatus::online("1"));
  state.reset();
  EXPECT_EQ(watcher.changed(std::chrono::seconds(5)), std::nullopt);
  // An empty result is not proof of a close, since a stopped wait gives one too, so closed() is
  // asked as well.
  EXPECT_TRUE(watcher.closed());
}

// Separates three events a watcher could confuse: a copy of the sender going away, a stop request
// on one wait, and the end of the state. The last one alone closes the cell.
TEST(AppState, TheStatusCellIsOpenUntilTheStateGoes) {
  auto state = std::make_unique<state::AppState>(nullptr);
  auto watcher = state->watch_conn_status();
  EXPECT_FALSE(watcher.closed());
  // A copy of the sender going away leaves the cell open.
  { auto copy = state->conn_status_sender(); }
  EXPECT_FALSE(watcher.closed());
  std::stop_source first;
  // The value may be sent before or after the other thread starts to wait. Either order passes,
  // because a change that was published earlier is still delivered.
  auto waiting = std::async(std::launch::async, [&] { return watcher.changed(first.get_token()); });
  state->conn_status_sender().send(ipc::ConnStatus::online("2"));
  EXPECT_EQ(waiting.get(), ipc::ConnStatus::online("2"));
  // A stop request ends a wait without closing anything.
  std::stop_source second;
  // Uses a stop source of its own; the first one is not stopped, so the earlier wait could end by
  // the publication.
  auto stopped = std::async(std::launch::async, [&] { return watcher.changed(second.get_token()); });
  second.request_stop();
  EXPECT_EQ(stopped.get(), std::nullopt);
  EXPECT_FALSE(watcher.closed());
  state.reset();
  EXPECT_TRUE(watcher.closed());
  // No stop is requested on this source, so the empty result comes from the closed cell: a wait on
  // it returns instead of blocking.
  EXPECT_EQ(watcher.changed(std::stop_source().get_token()), std::nullopt);
}

// A null `value` stands for a variable that is not set. The expected modes are 0 for the default,
// 1 for "user" and 2 for "off".
struct ModeCase {
  std::string name;
  const char* value;
  std::uint8_t want;
  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};
class NotifyMode : public ::testing::TestWithParam<ModeCase> {};
TEST_P(NotifyMode, FromValue) { EXPECT_EQ(notify::mode_from_value(GetParam().value, "user"), GetParam().want); }
// Values are trimmed and compared without regard to case: " USER\t" becomes "user" and gives 1.
// Trimming covers Unicode spaces, so the ideographic space U+3000 before "Off" is dropped and
// gives 2. Unknown words and bytes that are not valid UTF-8 fall back to 0, even when they begin
// with "off".
INSTANTIATE_TEST_SUITE_P(Table, NotifyMode,
                         ::testing::Values(ModeCase{"Unset", nullptr, 0}, ModeCase{"Empty", "", 0},
                                           ModeCase{"User", " USER\t", 1}, ModeCase{"Off", "\u3000Off\n", 2},
                                           ModeCase{"Other", "done", 0}, ModeCase{"NotUtf8", "off\xff", 0}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zarn::desktop
