#include <zarn/desktop/daemon_autostart.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

namespace zarn::desktop::daemon_autostart {
namespace {

using zarn::testing::EnvVar;
using zarn::testing::read;
using zarn::testing::TempDir;
using zarn::testing::write;

// Expected in two places, as the reason in the status and as the error of each refused switch, so
// both must carry the same words.
const std::string refusal_text =
    "zarn is running from an AppImage, which can't host a background service. Install the standalone CLI (Homebrew "
    "or the installer) to keep zarn running in the background.";

// ---------------------------------------------------------------- ownership rule

struct MismatchCase {
  std::string_view name;
  // No value means no unit at all, which is different from a UnitInfo with both members empty: the
  // first gives no reason, the second "an unrecognized service file".
  std::optional<daemon::UnitInfo> unit;
  // No value means there is nothing to object to, which holds for an absent unit as well as for
  // one of ours.
  std::optional<std::string> want;
  // Google Test finds this by argument-dependent lookup and prints the case name in failure
  // messages instead of the bytes of the struct.
  friend void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.name; }
};

class Mismatch : public ::testing::TestWithParam<MismatchCase> {};

// The directory and the daemon path are the same for each row, so only the unit decides the
// result.
TEST_P(Mismatch, GivesTheReasonOrNone) {
  EXPECT_EQ(describe_config_dir_mismatch(GetParam().unit, "/home/u/.zarn", "/opt/zarn/zarnd"), GetParam().want);
}

// The rows also fix which reason wins. A unit without a start command is unrecognized even when
// its directory matches. A unit without a directory is described by its program, even though
// /opt/zarn/zarnd is the expected one. A daemon inside an app bundle counts as ours although its
// path differs from the one passed in. The names become test name suffixes, so they must be unique
// and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, Mismatch,
    ::testing::Values(
        MismatchCase{"NoUnit", std::nullopt, std::nullopt},
        MismatchCase{"OursExactly", daemon::UnitInfo{"/home/u/.zarn", "/opt/zarn/zarnd"}, std::nullopt},
        MismatchCase{"OursInABundle",
                     daemon::UnitInfo{"/home/u/.zarn", "/Applications/zarn.app/Contents/MacOS/zarnd"}, std::nullopt},
        MismatchCase{"OtherDirectory", daemon::UnitInfo{"/srv/other", "/opt/zarn/zarnd"},
                     "it targets a different config dir (/srv/other)"},
        // Texts are compared exactly: a trailing separator is another directory here.
        MismatchCase{"TrailingSeparatorDiffers", daemon::UnitInfo{"/home/u/.zarn/", "/opt/zarn/zarnd"},
                     "it targets a different config dir (/home/u/.zarn/)"},
        MismatchCase{"OtherProgram", daemon::UnitInfo{"/home/u/.zarn", "/usr/local/bin/zarnd"},
                     "zarnd at /usr/local/bin/zarnd"},
        MismatchCase{"NoDirectoryNamed", daemon::UnitInfo{std::nullopt, "/opt/zarn/zarnd"},
                     "zarnd at /opt/zarn/zarnd"},
        MismatchCase{"NoStartCommand", daemon::UnitInfo{"/home/u/.zarn", std::nullopt},
                     "an unrecognized service file"},
        MismatchCase{"Empty", daemon::UnitInfo{}, "an unrecognized service file"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the unit on disk

// A temporary HOME with the stand-in systemctl first on PATH and the stand-in
// zarn beside the test program; no AppImage.
class Background : public ::testing::Test {
 public:
  // Members are built in this order and destroyed in reverse. The directories come first because
  // the paths and variables below are made from them, and they go last, after the variables that
  // point into them.
  TempDir home, config, bin;
  fs::path systemctl_state = bin.path / "systemctl.state";
  EnvVar home_var{"HOME", home.path.string()};
  EnvVar path_var{"PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":" + std::getenv("PATH")};
  EnvVar systemctl_var{"ZARN_STANDIN_SYSTEMCTL", systemctl_state.string()};
  // Unset rather than set to an empty text, because an APPDIR that is present but empty is enough
  // to make the desktop refuse. A test run started from an AppImage would otherwise see refusals
  // everywhere.
  EnvVar appimage{"APPIMAGE", std::nullopt};
  EnvVar appdir{"APPDIR", std::nullopt};
  EnvVar fail{"ZARN_STANDIN_FAIL", std::nullopt};

  // The path the library itself gives for the shipped daemon, so a unit written with it counts as
  // ours wherever the tests are built.
  std::string ours = shipped_daemon_path();

  fs::path unit() const { return home.path / ".config" / "systemd" / "user" / "zarn.service"; }
  // Leaves out the line of an argument without a value, which is how the units lacking a directory
  // or a start command are made. A later call replaces the whole unit, and tests rely on that to
  // change its owner halfway through.
  void write_unit(const std::optional<std::string>& dir, const std::optional<std::string>& exec) const {
    std::string text = "[Unit]\nDescription=zarn daemon\n\n[Service]\n";
    if (dir) text += "Environment=\"ZARN_CONFIG_DIR=" + *dir + "\"\n";
    if (exec) text += "ExecStart=" + *exec + "\n";
    write(unit(), text);
  }
  // A stopped service is an empty state file, not a missing one.
  void active(bool yes) const { write(systemctl_state, yes ? "zarn.service active\n" : ""); }
  // The subcommands the tool was run with, in order.
  std::vector<std::string> tool_calls() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a missing folder gives an empty range instead of an exception, so a
    // tool that was never run yields an empty list.
    for (const auto& e : fs::directory_iterator(config.path / "zarn-calls", ec)) files.push_back(e.path());
    // Directory iteration has no defined order. The result is in call order as long as the file
    // names sort that way.
    std::ranges::sort(files);
    std::vector<std::string> out;
    for (const auto& f : files) {
      auto text = read(f);
      std::string call;
      // Joins the text after each "arg " with spaces. In "arg daemon\narg uninstall\n" the first
      // match is at 0 and its line ends at 10, so six characters from position 4 give "daemon";
      // the search goes on from 10 and the call becomes "daemon uninstall". A last line without a
      // line feed is taken to its end, and the next search then finds nothing.
      for (std::size_t at = 0; (at = text.find("arg ", at)) != std::string::npos;) {
        auto end = text.find('\n', at);
        if (!call.empty()) call += ' ';
        call += text.substr(at + 4, end - at - 4);
        at = end;
      }
      out.push_back(call);
    }
    return out;
  }
};

// The unit files the table runs against.
enum class Unit { None, Ours, OursInBundle, OtherDir, OtherProgram, NoDir, NoExec };

struct UnitSetup {
  Unit kind;
  // Writes the unit of this kind into the fixture's HOME; None leaves the fresh HOME without one.
  // With no default branch, a compiler that warns about unhandled enumerators points here when a
  // kind is added.
  void apply(const Background& bg, const std::string& config, const std::string& ours) const {
    switch (kind) {
      case Unit::None: return;
      case Unit::Ours: return bg.write_unit(config, ours);
      case Unit::OursInBundle: return bg.write_unit(config, "/Applications/zarn.app/Contents/MacOS/zarnd");
      case Unit::OtherDir: return bg.write_unit("/srv/other", ours);
      case Unit::OtherProgram: return bg.write_unit(config, "/usr/local/bin/zarnd");
      case Unit::NoDir: return bg.write_unit(std::nullopt, ours);
      case Unit::NoExec: return bg.write_unit(config, std::nullopt);
    }
  }
};

struct StateCase {
  std::string_view name;
  Unit unit;
  ServiceInstallState want;
  friend void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
};

// Takes the parameter through WithParamInterface because Background already derives from Test, and
// TestWithParam would bring in a second Test base.
class InstallState : public Background, public ::testing::WithParamInterface<StateCase> {};

TEST_P(InstallState, ReadsTheUnit) {
  UnitSetup{GetParam().unit}.apply(*this, config.path.string(), ours);
  // The service is active in each row, so a NotOurs can't be the result of a stopped service.
  active(true);
  EXPECT_EQ(service_install_state(config.path), GetParam().want);
  // systemctl is not asked.
  EXPECT_FALSE(fs::exists(systemctl_state.string() + ".calls"));
}

// A unit that can be read but lacks a line is a definite NotOurs. Unknown is kept for a unit that
// can't be read, which has its own test.
INSTANTIATE_TEST_SUITE_P(Table, InstallState,
                         ::testing::Values(StateCase{"NoUnitFile", Unit::None, ServiceInstallState::NotOurs},
                                           StateCase{"Ours", Unit::Ours, ServiceInstallState::Ours},
                                           StateCase{"OursInBundle", Unit::OursInBundle, ServiceInstallState::Ours},
                                           StateCase{"OtherDir", Unit::OtherDir, ServiceInstallState::NotOurs},
                                           StateCase{"OtherProgram", Unit::OtherProgram, ServiceInstallState::NotOurs},
                                           StateCase{"NoDir", Unit::NoDir, ServiceInstallState::NotOurs},
                                           StateCase{"NoExec", Unit::NoExec, ServiceInstallState::NotOurs}),
                         [](const auto& info) { return std::string(info.param.name); });

// Goes through three ways of not knowing, with a good unit between them to show that the state
// recovers as soon as the file can be read.
TEST_F(Background, InstallStateUnknownWhenTheUnitCannotBeRead) {
  // Creates a directory at the unit's own path, so something exists there that can't be read as a
  // file.
  fs::create_directories(unit());
  EXPECT_EQ(service_install_state(config.path), ServiceInstallState::Unknown) << "a folder, not a file";
  // The directory is empty, so a plain remove is enough, and it must go before a file can take its
  // name.
  fs::remove(unit());
  // The byte 0xFF never occurs in UTF-8. The other lines name our directory and daemon, so the
  // encoding alone decides.
  write(unit(), "Environment=ZARN_CONFIG_DIR=" + config.path.string() + "\nExecStart=" + ours + "\n\xff\n");
  EXPECT_EQ(service_install_state(config.path), ServiceInstallState::Unknown) << "not UTF-8";
  write_unit(config.path.string(), ours);
  EXPECT_EQ(service_install_state(config.path), ServiceInstallState::Ours);
  // The good unit is still on disk, but without HOME its path can't be worked out.
  EnvVar no_home{"HOME", std::nullopt};
  EXPECT_EQ(service_install_state(config.path), ServiceInstallState::Unknown);
}

// Being on takes both conditions, our unit and an active service, so the test changes one at a
// time while the other holds.
TEST_F(Background, StatusIsOnOnlyForOurActiveUnit) {
  const DaemonAutostartStatus off{false, true, std::nullopt};
  const DaemonAutostartStatus on{true, true, std::nullopt};
  EXPECT_EQ(daemon_autostart::status(config.path), off) << "no unit";
  write_unit(config.path.string(), ours);
  active(false);
  EXPECT_EQ(daemon_autostart::status(config.path), off) << "installed but stopped";
  // Ownership and activity are separate answers: the stopped unit is still ours while the status
  // is off.
  EXPECT_EQ(service_install_state(config.path), ServiceInstallState::Ours);
  active(true);
  EXPECT_EQ(daemon_autostart::status(config.path), on);
  write_unit(config.path.string(), "/Applications/zarn.app/Contents/MacOS/zarnd");
  EXPECT_EQ(daemon_autostart::status(config.path), on) << "a bundle's daemon";
  write_unit(config.path.string(), "/usr/local/bin/zarnd");
  EXPECT_EQ(daemon_autostart::status(config.path), off) << "another installation's daemon";
  write_unit("/srv/other", ours);
  EXPECT_EQ(daemon_autostart::status(config.path), off) << "another directory";
  write_unit(config.path.string(), ours);
  {
    // The inner scope puts HOME back at its end, which the AppImage check below needs to find the
    // unit again.
    EnvVar no_home{"HOME", std::nullopt};
    EXPECT_EQ(daemon_autostart::status(config.path), off);
  }
  EnvVar appimage_set{"APPIMAGE", "/tmp/zarn.AppImage"};
  // An AppImage changes what can be switched, not what is reported: the running service still
  // shows as enabled, with the refusal text beside it.
  EXPECT_EQ(daemon_autostart::status(config.path), (DaemonAutostartStatus{true, false, refusal_text}));
}

// ---------------------------------------------------------------- switching

// The real tool and unit reads; the daemon's stop and respawn recorded.
class Switching : public Background {
 protected:
  // Each callback of ops appends here, so the order across different callbacks is kept in one
  // list.
  std::vector<std::string> steps;
  daemon::StopOutcome stop_outcome = daemon::StopOutcome::NotRunning;
  // Built by a lambda called on the spot. The callbacks capture the fixture and read stop_outcome
  // and service_answers when they are called, so a test can change either after construction, or
  // replace a single callback.
  Ops ops = [this] {
    Ops o;
    o.run_cli = [this](std::span<const std::string> args, const fs::path& dir) {
      std::string step = "tool";
      for (const auto& a : args) step += " " + a;
      // Recorded before the tool runs, so a call that fails still appears among the steps.
      steps.push_back(step);
      return run_daemon_cli(args, dir);
    };
    o.stop = [this](const fs::path& socket) {
      // Only the file name goes into the step, because the temporary directory has a different
      // path in each run.
      steps.push_back("stop " + socket.filename().string());
      return stop_outcome;
    };
    o.respawn = [this](const fs::path& dir, const fs::path& socket) {
      steps.push_back("respawn " + socket.filename().string());
      // The step text doesn't hold the directory, so it is checked here. A test that uses another
      // directory has to replace this callback.
      EXPECT_EQ(dir, config.path);
    };
    o.service_answers = [this](const fs::path& socket) {
      steps.push_back("await " + socket.filename().string());
      // A fixed answer stands in for the real wait, so no test here needs a daemon started by the
      // service.
      return service_answers;
    };
    return o;
  }();
  // Declared after ops, which is fine because the callback reads it only when called, after the
  // fixture is complete.
  bool service_answers = true;
  fs::path socket() const { return config.path / "zarn.sock"; }
};

enum class Action { On, Off, Reload };

struct SwitchCase {
  std::string_view name;
  Unit unit;
  Action action;
  std::optional<std::string> error;  // none: success
  // An empty list means the request was refused before the daemon or the tool was touched.
  std::vector<std::string> steps;
  bool unit_after;
  friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
};

// The text in the inner parentheses is the reason given by describe_config_dir_mismatch, so a
// change to that function's wording also breaks these constants.
const std::string didnt_create_other_dir =
    "a background service this app didn't create is already installed (it targets a different config dir "
    "(/srv/other)). Remove it with `zarn daemon uninstall` in a terminal first, then enable background autostart "
    "here.";
const std::string didnt_create_other_program =
    "a background service this app didn't create is already installed (zarnd at /usr/local/bin/zarnd). Remove it "
    "with `zarn daemon uninstall` in a terminal first, then enable background autostart here.";
const std::string didnt_create_unrecognized =
    "a background service this app didn't create is already installed (an unrecognized service file). Remove it "
    "with `zarn daemon uninstall` in a terminal first, then enable background autostart here.";
const std::string not_ours_other_dir =
    "the installed background service isn't this app's (it targets a different config dir (/srv/other)); it was "
    "left untouched. Remove it with `zarn daemon uninstall` if you no longer want it.";
const std::string not_ours_other_program =
    "the installed background service isn't this app's (zarnd at /usr/local/bin/zarnd); it was left untouched. "
    "Remove it with `zarn daemon uninstall` if you no longer want it.";
const std::string nothing_to_reload =
    "no background service is installed to update — turn on background autostart first.";
const std::string reload_other_program =
    "the installed background service isn't managed by this app (zarnd at /usr/local/bin/zarnd); reload it from "
    "where it was installed, or remove it with `zarn daemon uninstall`.";

// The old daemon is stopped first so that the service's daemon can take the socket, and the switch
// counts as done only once that daemon answers. Turning off runs the other way round: the
// uninstall comes first, and then the desktop starts a daemon of its own.
const std::vector<std::string> on_steps{"stop zarn.sock", "tool install --allow-bundled", "await zarn.sock"};
const std::vector<std::string> off_steps{"tool uninstall", "respawn zarn.sock"};
const std::vector<std::string> reload_steps{"tool install --allow-bundled"};

class SwitchTable : public Switching, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTable, OwnershipDecides) {
  const auto& c = GetParam();
  UnitSetup{c.unit}.apply(*this, config.path.string(), ours);
  // Used only when the row expects a refusal with a unit present, where the file must be the same
  // byte for byte.
  auto before = read(unit());
  std::expected<void, std::string> got;
  switch (c.action) {
    case Action::On: got = set_autostart(true, config.path, socket(), ops); break;
    case Action::Off: got = set_autostart(false, config.path, socket(), ops); break;
    case Action::Reload: got = reload(config.path, ops); break;
  }
  if (c.error) {
    EXPECT_EQ(got, std::unexpected(*c.error));
  } else {
    // The streamed part is evaluated only when the check fails, so error() is read only when there
    // is an error.
    EXPECT_TRUE(got) << got.error();
  }
  EXPECT_EQ(steps, c.steps);
  EXPECT_EQ(fs::exists(unit()), c.unit_after);
  if (c.error && c.unit_after) {
    EXPECT_EQ(read(unit()), before) << "a refused unit is not touched";
  }
  if (!c.error && c.unit_after) {
    // The tool's unit is this desktop's own afterwards.
    EXPECT_EQ(service_install_state(config.path), ServiceInstallState::Ours);
  }
}

// Each unit kind is crossed with the actions. For OtherDirOff the unit names /srv/other, so the
// mismatch becomes the error, the step list stays empty and the file is unchanged. For
// NoExecReload the directory matches, but without a start command the unit counts as none
// installed.
INSTANTIATE_TEST_SUITE_P(
    Table, SwitchTable,
    ::testing::Values(
        SwitchCase{"NoneOn", Unit::None, Action::On, std::nullopt, on_steps, true},
        // An absent unit is nothing to protect: the uninstall still runs.
        SwitchCase{"NoneOff", Unit::None, Action::Off, std::nullopt, off_steps, false},
        SwitchCase{"NoneReload", Unit::None, Action::Reload, nothing_to_reload, {}, false},
        SwitchCase{"OursOn", Unit::Ours, Action::On, std::nullopt, on_steps, true},
        SwitchCase{"OursOff", Unit::Ours, Action::Off, std::nullopt, off_steps, false},
        SwitchCase{"OursReload", Unit::Ours, Action::Reload, std::nullopt, reload_steps, true},
        SwitchCase{"BundleReload", Unit::OursInBundle, Action::Reload, std::nullopt, reload_steps, true},
        SwitchCase{"OtherDirOn", Unit::OtherDir, Action::On, didnt_create_other_dir, {}, true},
        SwitchCase{"OtherDirOff", Unit::OtherDir, Action::Off, not_ours_other_dir, {}, true},
        // A unit serving another directory is none installed for ours.
        SwitchCase{"OtherDirReload", Unit::OtherDir, Action::Reload, nothing_to_reload, {}, true},
        SwitchCase{"OtherProgramOn", Unit::OtherProgram, Action::On, didnt_create_other_program, {}, true},
        SwitchCase{"OtherProgramOff", Unit::OtherProgram, Action::Off, not_ours_other_program, {}, true},
        SwitchCase{"OtherProgramReload", Unit::OtherProgram, Action::Reload, reload_other_program, {}, true},
        SwitchCase{"NoExecOn", Unit::NoExec, Action::On, didnt_create_unrecognized, {}, true},
        SwitchCase{"NoExecReload", Unit::NoExec, Action::Reload, nothing_to_reload, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Switching, FailedInstallIsRolledBack) {
  EnvVar failing{"ZARN_STANDIN_FAIL", "install"};
  EXPECT_EQ(set_autostart(true, config.path, socket(), ops),
            std::unexpected(std::string("zarn daemon install: failed as the test asked")));
  // No await follows a failed install. The rollback removes what the tool may have left and brings
  // the desktop's own daemon back.
  EXPECT_EQ(steps, (std::vector<std::string>{"stop zarn.sock", "tool install --allow-bundled", "tool uninstall",
                                             "respawn zarn.sock"}));
  EXPECT_EQ(tool_calls(), (std::vector<std::string>{"daemon install --allow-bundled", "daemon uninstall"}));
}

// A tool that writes the unit but starts nothing: the desktop's own daemon
// comes back, the unit goes, and the switch says why.
TEST_F(Switching, AServiceWhoseDaemonNeverAnswersIsUndone) {
  service_answers = false;
  EXPECT_EQ(set_autostart(true, config.path, socket(), ops), std::unexpected(std::string(service_silent_text)));
  EXPECT_EQ(steps, (std::vector<std::string>{"stop zarn.sock", "tool install --allow-bundled", "await zarn.sock",
                                             "tool uninstall", "respawn zarn.sock"}));
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_EQ(service_install_state(config.path), ServiceInstallState::NotOurs);
}

TEST_F(Background, AnswerWaitSeesADaemonOrGivesUp) {
  // Nothing listens: the wait ends at its limit.
  EXPECT_FALSE(daemon_answers_within(config.path / "zarn.sock", std::chrono::milliseconds(0)));
  zarn::testing::StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  // The 30 seconds are an upper bound for a slow machine, not a delay.
  EXPECT_TRUE(daemon_answers_within(config.path / "zarn.sock", std::chrono::seconds(30)));
}

TEST_F(Switching, FailedUninstallChangesNothing) {
  write_unit(config.path.string(), ours);
  EnvVar failing{"ZARN_STANDIN_FAIL", "uninstall"};
  EXPECT_EQ(set_autostart(false, config.path, socket(), ops),
            std::unexpected(std::string("zarn daemon uninstall: failed as the test asked")));
  // No respawn follows, because the service is still installed.
  EXPECT_EQ(steps, (std::vector<std::string>{"tool uninstall"}));
  EXPECT_TRUE(fs::exists(unit()));
}

TEST_F(Switching, ADaemonHoldingTheSocketBlocksTheInstall) {
  stop_outcome = daemon::StopOutcome::StillRunning;
  EXPECT_EQ(set_autostart(true, config.path, socket(), ops),
            std::unexpected(
                std::string("couldn't free the daemon socket (a daemon is still bound) — try again in a moment")));
  // The switch ends at the stop: with the socket still held, the install is not tried.
  EXPECT_EQ(steps, (std::vector<std::string>{"stop zarn.sock"}));
  EXPECT_FALSE(fs::exists(unit()));
}

TEST_F(Switching, ASupervisorThatBringsTheDaemonBackDoesNotBlockTheInstall) {
  stop_outcome = daemon::StopOutcome::Supervised;
  EXPECT_TRUE(set_autostart(true, config.path, socket(), ops));
  // A daemon that came back under a supervisor still leads to the full sequence, unlike one that
  // never went away.
  EXPECT_EQ(steps, on_steps);
}

TEST_F(Switching, AppImageRefusesEverySwitchAndTouchesNothing) {
  write_unit(config.path.string(), ours);
  // APPDIR is given an empty value to show that its presence is enough.
  for (auto [name, value] : {std::pair{"APPIMAGE", "/tmp/zarn.AppImage"}, std::pair{"APPDIR", ""}}) {
    EnvVar set{name, value};
    EXPECT_EQ(set_autostart(true, config.path, socket(), ops), std::unexpected(refusal_text)) << name;
    EXPECT_EQ(set_autostart(false, config.path, socket(), ops), std::unexpected(refusal_text)) << name;
    EXPECT_EQ(reload(config.path, ops), std::unexpected(refusal_text)) << name;
  }
  EXPECT_TRUE(steps.empty());
  // Checks the tool's record on disk as well as the steps, which would catch a run that went round
  // the callbacks.
  EXPECT_TRUE(tool_calls().empty());
  EXPECT_TRUE(fs::exists(unit()));
}

// ---------------------------------------------------------------- paths the service cannot carry

struct UncarriedCase {
  std::string_view name;
  std::string dir;    // under the test's configuration folder
  std::string shown;  // the same as log text
  std::string_view why;
  friend void PrintTo(const UncarriedCase& c, std::ostream* os) { *os << c.name; }
};

class Uncarried : public Switching, public ::testing::WithParamInterface<UncarriedCase> {};

// A directory the unit or the login item would carry as another one is
// refused before anything is stopped or installed, and the switch stays off.
TEST_P(Uncarried, TurningOnIsRefusedAndNothingIsTouched) {
  const auto& c = GetParam();
  // The directory is never created, so the refusal rests on the text of the path alone.
  auto dir = config.path / c.dir;
  // For the Newline row the path ends in a real line feed, while the message shows a backslash and
  // an n, so the error stays on one line.
  auto want = "background mode can't be turned on: the path of the configuration directory (\"" + config.path.string() +
              "/" + c.shown + "\") " + std::string(c.why) +
              ", which the background service or its login item can't carry. Use a configuration directory "
              "(--config-dir) whose path has none.";
  EXPECT_EQ(set_autostart(true, dir, dir / "zarn.sock", ops), std::unexpected(want));
  EXPECT_TRUE(steps.empty());
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_FALSE(daemon_autostart::status(dir).enabled);
}

// The shown text escapes control characters and backslashes and leaves the percent sign alone. In
// NotUtf8 the byte 0xE9 opens a sequence that never continues, so it is shown as U+FFFD.
INSTANTIATE_TEST_SUITE_P(Table, Uncarried,
                         ::testing::Values(UncarriedCase{"Newline", "a\nb", "a\\nb", "holds a control character"},
                                           UncarriedCase{"Tab", "a\tb", "a\\tb", "holds a control character"},
                                           UncarriedCase{"Backslash", "a\\b", "a\\\\b", "holds a backslash"},
                                           UncarriedCase{"Percent", "100%h", "100%h", "holds a percent sign"},
                                           UncarriedCase{"NotUtf8", "caf\xe9", "caf\uFFFD", "isn't valid UTF-8"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The arguments are the configuration directory, the daemon and the desktop program. The advice
// depends on which is at fault: for a program it is to install elsewhere, for the directory to
// choose another one.
TEST(PathRefusal, ProgramsAreCheckedToo) {
  EXPECT_EQ(path_refusal("/home/u/.zarn", "/opt/zarn/zarnd", "/opt/zarn/zarn-desktop"), std::nullopt);
  EXPECT_EQ(path_refusal("/home/u/.zarn", "/opt/zarn/zarnd", "/opt/100%/zarn-desktop"),
            "background mode can't be turned on: the path of the desktop program (\"/opt/100%/zarn-desktop\") holds "
            "a percent sign, which the background service or its login item can't carry. Install zarn where its "
            "path has none.");
  EXPECT_EQ(path_refusal("/home/u/.zarn", "/opt/a\nb/zarnd", "/opt/zarn/zarn-desktop"),
            "background mode can't be turned on: the path of the daemon program (\"/opt/a\\nb/zarnd\") holds a "
            "control character, which the background service or its login item can't carry. Install zarn where its "
            "path has none.");
  // Spaces, quotes and other characters the two can escape are fine.
  EXPECT_EQ(path_refusal("/home/u/my \"zarn\" $HOME", "/opt/zarn/zarnd", "/opt/zarn/zarn-desktop"), std::nullopt);
}

// A unit of ours that an earlier build installed for such a directory is
// not installed again, but it can still be turned off.
TEST_F(Switching, AnEarlierUnitForSuchAPathIsNotReloadedButTurnsOff) {
  auto dir = config.path / "back\\slash";
  write_unit(dir.string(), ours);
  auto reloaded = reload(dir, ops);
  // Asserted because error() may be read only when there is no value.
  ASSERT_FALSE(reloaded);
  EXPECT_TRUE(
      reloaded.error().starts_with("background mode can't be turned on: the path of the configuration "
                                   "directory"))
      << reloaded.error();
  EXPECT_TRUE(steps.empty());

  // The fixture's respawn insists on config.path, and this test uses a directory below it, so the
  // callbacks are replaced with ones that only record.
  ops.run_cli = [this](std::span<const std::string> args, const fs::path&) -> std::expected<void, std::string> {
    steps.push_back("tool " + args.front());
    return {};
  };
  ops.respawn = [this](const fs::path&, const fs::path&) { steps.push_back("respawn"); };
  EXPECT_TRUE(set_autostart(false, dir, dir / "zarn.sock", ops));
  EXPECT_EQ(steps, (std::vector<std::string>{"tool uninstall", "respawn"}));
}

TEST_F(Switching, WithoutTheShippedToolTheSwitchSaysSo) {
  ops.run_cli = [](std::span<const std::string> args, const fs::path& dir) {
    // Runs a program path that doesn't exist through the real runner, so the failure comes from
    // starting the process.
    return run_daemon_cli_with(fs::path("/nonexistent/zarn"), args, dir, daemon_cli_limit);
  };
  auto got = set_autostart(true, config.path, socket(), ops);
  ASSERT_FALSE(got);
  // Only the beginning is compared, because the rest is the reason for the failed start.
  EXPECT_TRUE(got.error().starts_with("failed to run zarn daemon install --allow-bundled: ")) << got.error();
}

}  // namespace
}  // namespace zarn::desktop::daemon_autostart
