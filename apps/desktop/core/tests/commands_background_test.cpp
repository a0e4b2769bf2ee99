// The background-mode commands through the real dispatcher, with the stand-in
// zarn tool beside this program, the stand-in systemctl on PATH and a
// temporary HOME.
#include <zarn/desktop/commands.hpp>

#include <gtest/gtest.h>

#include <regex>

#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/daemon_autostart.hpp>
#include <zarn/desktop/login_item.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/testing/cases.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "calls.hpp"
#include "fake_app.hpp"
#include "pool_app.hpp"
#include "logs.hpp"

namespace zarn::desktop::commands {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::Answers;
using testing::Logs;
using testing::make_call;
using zarn::testing::EnvVar;
using zarn::testing::read;
using zarn::testing::TempDir;
using zarn::testing::wait_until;
using zarn::testing::write;

// The text holds no double quote or backslash, so the status test can paste it straight into the
// expected JSON. The refusal table uses it for all three commands that change the service.
const std::string refusal_text =
    "zarn is running from an AppImage, which can't host a background service. Install the standalone CLI (Homebrew "
    "or the installer) to keep zarn running in the background.";

// Each health event notes whether the login entry existed when it went out.
class BackgroundPoolApp : public testing::PoolApp {
 public:
  // Must be set before the first health event. The fixture's constructor does that for its own
  // app.
  fs::path entry;
  // One element per health event, in the order sent, so `{false}` means exactly one event, sent
  // while the login entry did not exist.
  std::vector<bool> entry_at_health_event;
  std::expected<void, std::string> emit(std::string_view event, std::string payload) override {
    // The file is looked at while the event is going out. Its state at the end of a test could not
    // tell which of the two steps came first.
    if (event == "daemon-health-event") entry_at_health_event.push_back(fs::exists(entry));
    return FakeApp::emit(event, std::move(payload));
  }
};

using testing::without_job_ids;

// Members are initialised in declaration order and destroyed in reverse, so `root` must stay ahead
// of the paths built from it and those ahead of the variables that hold them. The runtime comes
// after the variables and is therefore gone before they are.
class BackgroundCommands : public ::testing::Test {
 protected:
  TempDir root;
  fs::path home = root.path / "home";
  fs::path config = root.path / "config";
  fs::path systemctl_state = root.path / "systemctl.state";
  EnvVar home_var{"HOME", home.native()};
  EnvVar config_var{"ZARN_CONFIG_DIR", config.native()};
  // With no value here, the configuration folder is `$HOME/.config`, which is where `unit()` and
  // `entry()` look.
  EnvVar xdg_var{"XDG_CONFIG_HOME", std::nullopt};
  EnvVar path_var{"PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":/usr/bin:/bin"};
  EnvVar systemctl_var{"ZARN_STANDIN_SYSTEMCTL", systemctl_state.native()};
  // Either this or APPDIR marks an AppImage run, in which the commands refuse to change the
  // service. Both are cleared here so that a test turns on just the one it wants.
  EnvVar appimage_var{"APPIMAGE", std::nullopt};
  EnvVar appdir_var{"APPDIR", std::nullopt};
  EnvVar fail_var{"ZARN_STANDIN_FAIL", std::nullopt};
  Runtime runtime{2, 2};
  BackgroundPoolApp app;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(nullptr);
  // A unit whose ExecStart is this path and whose directory is `config` counts as this app's own.
  // Changing either one makes it foreign.
  std::string ours = daemon_autostart::shipped_daemon_path();

  BackgroundCommands() {
    fs::create_directories(config);
    app.runtime = &runtime;
    app.entry = entry();
    // Starting from an unhealthy state lets a test tell a banner that was cleared from one that
    // was left alone: success must end in healthy, a refusal or failure must still show this
    // value.
    state->set_daemon_health(DaemonHealth::foreign_daemon("0.3.9"));
    app.state().manage(state);
    app.state().manage(std::make_shared<login_item::Autostart>(
        login_item::Autostart::for_config_dir("/opt/zarn/zarn-desktop", config)));
  }
  // `app` is declared after `runtime` and so would be destroyed first. Stopping here ends the
  // tasks while the app and state they use still exist.
  void TearDown() override { runtime.stop(); }

  // Sends one command through a fresh dispatcher whose tasks run on the fixture's runtime, and
  // blocks for the answer. Unless exactly one answer arrives, a rejected placeholder is returned,
  // so the caller's comparison fails and `front()` is not called on an empty list.
  Answer call(std::string_view command, std::string_view args = "{}") {
    Dispatcher dispatcher{app, [this](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); }};
    register_background_commands(dispatcher);
    Answers answers;
    auto c = make_call(command, answers, args);
    EXPECT_TRUE(dispatcher.invoke(c));
    auto got = answers.wait(1);
    if (got.size() != 1) return {false, "no answer"};
    return got.front();
  }

  fs::path unit() const { return home / ".config" / "systemd" / "user" / "zarn.service"; }
  fs::path entry() const { return home / ".config" / "autostart" / "com.kestova.zarn.tray.desktop"; }
  fs::path socket() const { return config / "zarn.sock"; }
  // Both values go in verbatim, without escaping, so they must be plain paths. These two lines are
  // what the ownership check is tested on.
  void write_unit(const std::string& dir, const std::string& exec) const {
    write(unit(), "[Service]\nEnvironment=\"ZARN_CONFIG_DIR=" + dir + "\"\nExecStart=" + exec + "\n");
  }
  // Keeps only the payloads, in order, so a test can compare the whole sequence and notice an
  // extra event as well as a missing one.
  std::vector<std::string> health_events() const {
    std::vector<std::string> out;
    for (const auto& e : app.emitted("daemon-health-event")) out.push_back(e.second);
    return out;
  }
  // The daemon on the socket, the service's or one started again for
  // continuity, is stopped here.
  void stop_the_daemon() const {
    daemon::request_shutdown(socket());
    // The request alone does not mean the daemon has gone. Waiting for the socket keeps it from
    // running on while the temporary folder is taken away.
    EXPECT_TRUE(daemon::wait_for_socket(socket(), daemon::SocketState::Gone, std::chrono::seconds(10)));
  }
  void expect_respawned_and_stop_it() const {
    // A failed ASSERT leaves this helper but not the test that called it, so the tests call it as
    // their last step. The polling allows for a daemon that accepts connections only after the
    // command has answered.
    ASSERT_TRUE(wait_until([&] { return zarn::testing::accepts(socket()); })) << "no daemon was started again";
    daemon::request_shutdown(socket());
    EXPECT_TRUE(daemon::wait_for_socket(socket(), daemon::SocketState::Gone, std::chrono::seconds(10)));
  }
};

TEST_F(BackgroundCommands, StatusReadsTheUnitAndChangesNothing) {
  write_unit(config.string(), ours);
  EXPECT_EQ(call("daemon_autostart_status"), (Answer{true, R"({"enabled":false,"supported":true,"reason":null})"}));
  write(systemctl_state, "zarn.service active\n");
  EXPECT_EQ(call("daemon_autostart_status"), (Answer{true, R"({"enabled":true,"supported":true,"reason":null})"}));
  // Lives until the end of the test and leaves the active service in place, so `enabled` stays
  // true while `supported` turns false: the two are worked out separately.
  EnvVar appimage{"APPIMAGE", "/tmp/zarn.AppImage"};
  EXPECT_EQ(call("daemon_autostart_status"),
            (Answer{true, R"({"enabled":true,"supported":false,"reason":")" + refusal_text + "\"}"}));
  EXPECT_TRUE(health_events().empty());
  EXPECT_EQ(state->daemon_health(), DaemonHealth::foreign_daemon("0.3.9"));
  EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(BackgroundCommands, SwitchingOnInstallsThenClearsTheBannerThenEnablesTheLoginItem) {
  // The service's daemon starts with the unit and answers on the socket.
  EnvVar service{"ZARN_STANDIN_SERVICE", "start"};
  EXPECT_EQ(call("set_daemon_autostart", R"({"enabled":true})"), (Answer{true, R"({"kind":"enabled"})"}));
  stop_the_daemon();
  EXPECT_EQ(daemon_autostart::service_install_state(config), daemon_autostart::ServiceInstallState::Ours);
  EXPECT_EQ(health_events(), std::vector<std::string>{R"({"kind":"healthy"})"});
  // One event, sent while the entry was missing. Together with the check below that the entry
  // exists at the end, this proves the order.
  EXPECT_EQ(app.entry_at_health_event, std::vector<bool>{false}) << "health first, then the login item";
  EXPECT_EQ(state->daemon_health(), DaemonHealth::healthy());
  EXPECT_TRUE(fs::exists(entry()));
}

TEST_F(BackgroundCommands, SwitchingOffUninstallsRestartsTheDaemonAndRemovesTheLoginItem) {
  // The unit has to be this app's own, or switching off would be refused and the unit left in
  // place.
  write_unit(config.string(), ours);
  write(entry(), "[Desktop Entry]\n");
  EXPECT_EQ(call("set_daemon_autostart", R"({"enabled":false})"), (Answer{true, R"({"kind":"disabled"})"}));
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_EQ(health_events(), std::vector<std::string>{R"({"kind":"healthy"})"});
  // The mirror image of switching on: the entry was still there when the event went out and is
  // gone by the end.
  EXPECT_EQ(app.entry_at_health_event, std::vector<bool>{true}) << "health first, then the login item";
  EXPECT_FALSE(fs::exists(entry()));
  expect_respawned_and_stop_it();
}

TEST_F(BackgroundCommands, AFailedInstallIsRolledBackAndLeavesBannerAndLoginItem) {
  // Recognisable old content, so that the comparison below notices an entry that was rewritten as
  // well as one that was removed.
  write(entry(), "[Desktop Entry]\nExec=/old --tray\n");
  EnvVar failing{"ZARN_STANDIN_FAIL", "install"};
  // A failed switch is still a resolved call. The failure travels in the value as `kind` and
  // `reason`, while rejection is kept for bad arguments.
  EXPECT_EQ(call("set_daemon_autostart", R"({"enabled":true})"),
            (Answer{true, R"({"kind":"failed","reason":"zarn daemon install: failed as the test asked"})"}));
  EXPECT_TRUE(health_events().empty());
  EXPECT_EQ(state->daemon_health(), DaemonHealth::foreign_daemon("0.3.9"));
  EXPECT_EQ(read(entry()), "[Desktop Entry]\nExec=/old --tray\n");
  std::size_t uninstalls = 0;
  for (const auto& e : fs::directory_iterator(config / "zarn-calls"))
    if (read(e.path()).starts_with("arg daemon\narg uninstall\n")) ++uninstalls;
  EXPECT_EQ(uninstalls, 1u) << "the rollback runs the tool's uninstall";
  expect_respawned_and_stop_it();
}

struct RefusalCase {
  std::string_view name;
  std::string_view command;
  std::string_view args;
  // An empty string stands for the fixture's own configuration directory, whose temporary path is
  // not known when the table is built. Other text is used as it is.
  std::optional<std::string> unit_dir;  // none: no unit file
  std::string unit_exec;                // empty: ours
  bool appimage;
  std::string reason;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name in failures
  // instead of dumping the struct.
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

// The reason names whichever part is foreign: `/srv/other` with our program gives the directory,
// our directory with `/usr/local/bin/zarnd` gives the program. The AppImage rows for off and
// reload use a unit that is ours, so that only the AppImage can be the cause of the refusal.
const RefusalCase refusal_cases[] = {
    {"OnOverAnotherDirectorysUnit", "set_daemon_autostart", R"({"enabled":true})", "/srv/other", "", false,
     "a background service this app didn't create is already installed (it targets a different config dir "
     "(/srv/other)). Remove it with `zarn daemon uninstall` in a terminal first, then enable background autostart "
     "here."},
    {"OffOverAnotherProgramsUnit", "set_daemon_autostart", R"({"enabled":false})", "", "/usr/local/bin/zarnd", false,
     "the installed background service isn't this app's (zarnd at /usr/local/bin/zarnd); it was left untouched. "
     "Remove it with `zarn daemon uninstall` if you no longer want it."},
    {"ReloadWithoutUnit", "reload_daemon_autostart", "{}", std::nullopt, "", false,
     "no background service is installed to update — turn on background autostart first."},
    {"ReloadAnotherProgramsUnit", "reload_daemon_autostart", "{}", "", "/usr/local/bin/zarnd", false,
     "the installed background service isn't managed by this app (zarnd at /usr/local/bin/zarnd); reload it from "
     "where it was installed, or remove it with `zarn daemon uninstall`."},
    {"OnInAnAppImage", "set_daemon_autostart", R"({"enabled":true})", std::nullopt, "", true, refusal_text},
    {"OffInAnAppImage", "set_daemon_autostart", R"({"enabled":false})", "", "", true, refusal_text},
    {"ReloadInAnAppImage", "reload_daemon_autostart", "{}", "", "", true, refusal_text},
};

class Refusal : public BackgroundCommands, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, AnswersFailedAndTouchesNothing) {
  const auto& c = GetParam();
  // For example, a row with an empty directory and `/usr/local/bin/zarnd` writes a unit with our
  // directory and a foreign program, and a row without a directory writes no unit.
  if (c.unit_dir) write_unit(c.unit_dir->empty() ? config.string() : *c.unit_dir, c.unit_exec.empty() ? ours : c.unit_exec);
  auto before = read(unit());
  write(entry(), "[Desktop Entry]\n");
  std::optional<EnvVar> appimage;
  // Held in the optional so that it lasts until the test ends. The status test marks an AppImage
  // through APPIMAGE, and this one covers APPDIR.
  if (c.appimage) appimage.emplace("APPDIR", "");
  auto answer = call(c.command, c.args);
  // Built with the real serializer so that quotes in a reason are escaped as in the answer. What
  // is checked here is the wording, not the JSON form.
  auto want = json::serialize(daemon_autostart::DaemonAutostart{daemon_autostart::DaemonAutostart::Failed{c.reason}});
  EXPECT_EQ(answer, (Answer{true, want}));
  EXPECT_EQ(read(unit()), before);
  EXPECT_FALSE(fs::exists(config / "zarn-calls")) << "the tool never ran";
  EXPECT_TRUE(health_events().empty());
  EXPECT_TRUE(fs::exists(entry()));
}

INSTANTIATE_TEST_SUITE_P(Table, Refusal, ::testing::ValuesIn(refusal_cases), zarn::testing::case_name);

// A configuration directory the unit could only carry as another one: the
// switch is refused with the reason and the page's toggle stays truthfully off.
TEST_F(BackgroundCommands, OnIsRefusedForADirectoryTheServiceCannotCarry) {
  auto odd = root.path / "line\nbreak";
  fs::create_directories(odd);
  // Overrides the fixture's value for the rest of the test, so a tool run would leave its record
  // under `odd` and not under `config`.
  EnvVar odd_config{"ZARN_CONFIG_DIR", odd.native()};
  auto answer = call("set_daemon_autostart", R"({"enabled":true})");
  // The message shows the line break as a backslash and an `n`, so the reason itself stays on one
  // line. Serializing then doubles that backslash in the JSON.
  auto want = json::serialize(daemon_autostart::DaemonAutostart{daemon_autostart::DaemonAutostart::Failed{
      "background mode can't be turned on: the path of the configuration directory (\"" + root.path.string() +
      "/line\\nbreak\") holds a control character, which the background service or its login item can't carry. "
      "Use a configuration directory (--config-dir) whose path has none."}});
  EXPECT_EQ(answer, (Answer{true, want}));
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_FALSE(fs::exists(odd / "zarn-calls")) << "the tool never ran";
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(health_events().empty());
  EXPECT_EQ(call("daemon_autostart_status"), (Answer{true, R"({"enabled":false,"supported":true,"reason":null})"}));
}

TEST_F(BackgroundCommands, ReloadReinstallsOursWithoutStoppingTheDaemon) {
  // This daemon already answers on the socket, so the reload needs no service that starts one. It
  // also counts requests, which shows whether it was asked to stop.
  zarn::testing::StandInDaemon daemon(config);
  daemon.start("0.3.11");
  write_unit(config.string(), ours);
  EXPECT_EQ(call("reload_daemon_autostart"), (Answer{true, R"({"kind":"enabled"})"}));
  EXPECT_EQ(health_events(), std::vector<std::string>{R"({"kind":"healthy"})"});
  EXPECT_TRUE(fs::exists(entry()));
  EXPECT_EQ(daemon.count("POST /v1/shutdown"), 0u);
  EXPECT_TRUE(zarn::testing::accepts(socket()));
}

TEST_F(BackgroundCommands, ASwitchBeforeTheStateIsRegisteredStillAnswers) {
  EnvVar service{"ZARN_STANDIN_SERVICE", "start"};
  // Has a login item but no AppState. The switch must still install the service and write the
  // entry, and just leaves out the health event. `call` is tied to the fixture's app, hence the
  // separate dispatcher.
  BackgroundPoolApp bare;
  bare.runtime = &runtime;
  bare.state().manage(std::make_shared<login_item::Autostart>(
      login_item::Autostart::for_config_dir("/opt/zarn/zarn-desktop", config)));
  Dispatcher dispatcher{bare, [this](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); }};
  register_background_commands(dispatcher);
  Answers answers;
  auto c = make_call("set_daemon_autostart", answers, R"({"enabled":true})");
  EXPECT_TRUE(dispatcher.invoke(c));
  EXPECT_EQ(answers.wait(1), std::vector<Answer>{(Answer{true, R"({"kind":"enabled"})"})});
  EXPECT_TRUE(bare.emitted("daemon-health-event").empty());
  EXPECT_TRUE(fs::exists(entry()));
  stop_the_daemon();
}

// A service whose daemon never answers: the unit goes, the desktop's own
// daemon comes back, and the switch says why.
TEST_F(BackgroundCommands, SwitchingOnAServiceThatStartsNothingIsUndone) {
  // ZARN_STANDIN_SERVICE is not set, so the install itself succeeds but nothing ever listens on
  // the socket. Compare the failed install above, where the tool reports the error.
  EXPECT_EQ(call("set_daemon_autostart", R"({"enabled":true})"),
            (Answer{true, R"({"kind":"failed","reason":")" + std::string(daemon_autostart::service_silent_text) +
                              "\"}"}));
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(health_events().empty());
  expect_respawned_and_stop_it();
}

struct EnabledArgCase {
  std::string_view name;
  std::string_view args;
  // Compared as a prefix. The row for a missing key gives the whole text up to the closing quote;
  // the other two stop before the detail about the wrong type.
  std::string_view starts;
  friend void PrintTo(const EnabledArgCase& c, std::ostream* os) { *os << c.name; }
};

class EnabledArgument : public BackgroundCommands, public ::testing::WithParamInterface<EnabledArgCase> {};

TEST_P(EnabledArgument, IsRequiredAndBoolean) {
  auto answer = call("set_daemon_autostart", GetParam().args);
  // A bad argument rejects the call before a job starts, unlike a failed switch, which resolves
  // with `kind` set to failed.
  EXPECT_FALSE(answer.resolved);
  EXPECT_TRUE(answer.json.starts_with(GetParam().starts)) << answer.json;
  EXPECT_FALSE(fs::exists(config / "zarn-calls"));
  EXPECT_TRUE(health_events().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnabledArgument,
    ::testing::Values(
        EnabledArgCase{"Missing", "{}",
                       "\"invalid args `enabled` for command `set_daemon_autostart`: command set_daemon_autostart "
                       "missing required key enabled\""},
        EnabledArgCase{"NotBoolean", R"({"enabled":"yes"})",
                       "\"invalid args `enabled` for command `set_daemon_autostart`: "},
        EnabledArgCase{"Null", R"({"enabled":null})", "\"invalid args `enabled` for command `set_daemon_autostart`: "}),
    zarn::testing::case_name);

struct FailedJobCase {
  std::string_view name;
  std::string_view command;
  std::string_view args;
  // The job's number differs from run to run, so it is masked as `N` here and in the warning.
  std::string_view answer;
  std::string_view warning;  // empty: none
  friend void PrintTo(const FailedJobCase& c, std::ostream* os) { *os << c.name; }
};

// The status answer has no place for the failure and leaves `reason` null, so the cause goes to
// the log. The other two carry it in `reason` and log nothing.
const FailedJobCase failed_job_cases[] = {
    {"Status", "daemon_autostart_status", "{}", R"({"enabled":false,"supported":true,"reason":null})",
     "autostart status task failed: task N was cancelled"},
    {"Switch", "set_daemon_autostart", R"({"enabled":true})",
     R"({"kind":"failed","reason":"autostart task failed: task N was cancelled"})", ""},
    {"Reload", "reload_daemon_autostart", "{}",
     R"({"kind":"failed","reason":"autostart reload task failed: task N was cancelled"})", ""},
};

class FailedBackgroundJob : public BackgroundCommands, public ::testing::WithParamInterface<FailedJobCase> {};

TEST_P(FailedBackgroundJob, AnswersTheFixedValue) {
  const auto& c = GetParam();
  Logs logs;
  write_unit(config.string(), ours);
  // With our unit in place and the service active, a status job that ran would answer `enabled`
  // true. The expected false therefore shows that the fixed value was used.
  write(systemctl_state, "zarn.service active\n");
  // The pool now discards the job instead of running it, which the command sees as a cancelled
  // task.
  app.drop = true;
  auto answer = call(c.command, c.args);
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(without_job_ids(answer.json), c.answer);
  auto text = without_job_ids(logs.text());
  if (c.warning.empty()) {
    EXPECT_EQ(text.find("[WARN]"), std::string::npos) << text;
  } else {
    // The trailing line break is part of the match, so nothing may follow the expected text on
    // that log line.
    EXPECT_NE(text.find("[zarn_desktop::commands][WARN] " + std::string(c.warning) + "\n"), std::string::npos)
        << text;
  }
  EXPECT_TRUE(health_events().empty());
  EXPECT_FALSE(fs::exists(entry()));
}

INSTANTIATE_TEST_SUITE_P(Table, FailedBackgroundJob, ::testing::ValuesIn(failed_job_cases), zarn::testing::case_name);

}  // namespace
}  // namespace zarn::desktop::commands
