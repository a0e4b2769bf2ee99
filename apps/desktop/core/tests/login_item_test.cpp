/*
 * Checks the autostart entry: how its Exec line is quoted, how the file is written and removed,
 * and how reconcile makes it follow the installed background service. The LoginItem fixture points
 * HOME and the settings around it at temporary places, so an Autostart made in a test writes into
 * a throwaway folder; ExecLine and Reconcile add table parameters to it. Launch arguments are
 * checked from two sides, by the test's own reader and by GLib really launching the entry. A
 * Reconcile case prepares a systemd unit, may seed an old entry, calls reconcile once and then
 * compares the entry and the log.
 */
#include <zarn/desktop/login_item.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <glib.h>

#include <zarn/desktop/daemon_autostart.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "fake_app.hpp"
#include "launcher_exec.hpp"
#include "logs.hpp"

namespace zarn::desktop::login_item {
namespace {

using zarn::testing::EnvVar;
using zarn::testing::launcher_argv;
using zarn::testing::read;
using zarn::testing::TempDir;
using zarn::testing::wait_until;
using zarn::testing::write;

// A temporary HOME without XDG_CONFIG_HOME, the stand-in systemctl on PATH,
// and no AppImage.
class LoginItem : public ::testing::Test {
 public:
  // The folders are declared ahead of the variables because members are initialised in this order
  // and the variables take their paths from them. Destruction runs backwards, so the environment
  // is restored before the folders go.
  TempDir home, config, bin;
  EnvVar home_var{"HOME", home.path.string()};
  EnvVar config_home{"XDG_CONFIG_HOME", std::nullopt};
  EnvVar path_var{"PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":" + std::getenv("PATH")};
  EnvVar systemctl_var{"ZARN_STANDIN_SYSTEMCTL", (bin.path / "systemctl.state").string()};
  EnvVar appimage{"APPIMAGE", std::nullopt};
  EnvVar appdir{"APPDIR", std::nullopt};

  // Spelled out here instead of being asked from Autostart, so that a changed location fails the
  // comparison.
  fs::path entry() const { return home.path / ".config" / "autostart" / "com.kestova.zarn.tray.desktop"; }
  // Made anew on each call, so a test can change the environment and then ask again. The config
  // folder is separate from HOME and only ends up as the --config-dir argument.
  Autostart autostart() const { return Autostart::for_config_dir("/opt/zarn/zarn-desktop", config.path); }
  fs::path unit() const { return home.path / ".config" / "systemd" / "user" / "zarn.service"; }
  // Writes the two facts that decide whose service it is: the config folder and the program.
  void write_unit(const std::string& dir, const std::string& exec) const {
    write(unit(), "[Service]\nEnvironment=\"ZARN_CONFIG_DIR=" + dir + "\"\nExecStart=" + exec + "\n");
  }
};

// ---------------------------------------------------------------- Exec= line

// The arguments a desktop-entry reader takes from the file's Exec= key.
std::vector<std::string> exec_argv(const fs::path& file) {
  auto argv = launcher_argv(read(file));
  // A failed parse is recorded without ending the test, since a function that returns a value
  // cannot use the ASSERT macros. The caller then compares against an empty list.
  if (!argv) ADD_FAILURE() << argv.error();
  return argv.value_or(std::vector<std::string>{});
}

// The folder is only text to be carried through quoting; the test does not create it.
struct DirCase {
  std::string_view name;
  std::string dir;
  friend void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }
};

// LoginItem already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ExecLine : public LoginItem, public ::testing::WithParamInterface<DirCase> {};

// The entry goes through GLib's desktop-entry reader and its launcher, and
// the program gets exactly the arguments the entry was made with.
TEST_P(ExecLine, ReadsBackAndLaunchesWithTheSameArguments) {
  const auto& dir = GetParam().dir;
  // A program whose own path needs quoting; it writes the arguments it got.
  auto program = bin.path / "my bin" / "zarn-desktop";
  auto got = bin.path / "argv";
  // The script ends each argument with a NUL byte, because arguments may themselves hold spaces or
  // newlines. It writes to a .tmp name and moves it into place, so the file being waited for is
  // complete as soon as it exists.
  write(program, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + got.string() + ".tmp' && mv '" +
                     got.string() + ".tmp' '" + got.string() + "'\n");
  ::chmod(program.c_str(), 0755);

  auto item = Autostart::for_config_dir(program, dir);
  ASSERT_TRUE(item.enable());
  const std::vector<std::string> want{program.string(), "--tray", "--config-dir", dir};
  EXPECT_EQ(exec_argv(entry()), want) << read(entry());

  // No session bus: the launcher's launch notice fails at once.
  EnvVar no_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarn-test-bus"};
  EnvVar no_display{"DISPLAY", std::nullopt};
  g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_filename(entry().c_str());
  ASSERT_NE(info, nullptr) << "GLib refuses the entry:\n" << read(entry());
  g_autoptr(GError) error = nullptr;
  ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << error->message;
  // The launch returns once the program has been started, not when it has finished, so its output
  // has to be waited for.
  ASSERT_TRUE(wait_until([&] { return fs::exists(got); }));
  auto text = read(got);
  std::vector<std::string> args;
  // NUL closes each argument and does not merely separate them, so an empty argument still gives
  // an element. For the Empty row the last byte read is the NUL of that argument.
  for (std::size_t at = 0; at < text.size();) {
    auto end = text.find('\0', at);
    args.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  // The script's "$@" leaves out the program itself, so the comparison starts at the second
  // element.
  EXPECT_EQ(args, std::vector<std::string>(want.begin() + 1, want.end()));
}

// The rows cover characters that mean something to the Exec quoting, to its % field codes, to the
// entry's own backslash escapes or to a shell. Each must arrive literally, and the empty folder
// must stay an argument of its own.
INSTANTIATE_TEST_SUITE_P(Dirs, ExecLine,
                         ::testing::Values(DirCase{"Plain", "/home/u/.zarn"}, DirCase{"Space", "/home/u/my zarn"},
                                           DirCase{"DoubleQuote", "/home/u/\"q\""}, DirCase{"Dollar", "/x/$HOME"},
                                           DirCase{"Percent", "/x/100%f %u"}, DirCase{"Backslash", "/x/back\\slash\\"},
                                           DirCase{"All", "/h/a \"b\" $c %d \\e f"},
                                           DirCase{"QuotesAndBacktick", "/x/'q' `id` $(id)"},
                                           DirCase{"NewlineAndTab", "/x/a\nb\tc\rd"},
                                           DirCase{"ShellSyntax", "~/z; rm -rf y | z && w > v < u * ? #"},
                                           DirCase{"LeadingSpace", " /x"}, DirCase{"Empty", ""},
                                           DirCase{"NonAscii", "/home/zoë/ぜ"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExecValue, QuotesOnlyWhatNeedsIt) {
  const std::string argv[] = {"/opt/zarn/zarn-desktop", "--tray", "--config-dir", "/a b/$x\\%"};
  // Only the last argument has characters that need quotes. Quoting turns $ into \$ and the
  // backslash into two; the entry's string escaping then doubles each backslash, giving \\$ and
  // four backslashes. The percent sign is doubled so that it is not read as a field code.
  EXPECT_EQ(exec_value(argv), R"(/opt/zarn/zarn-desktop --tray --config-dir "/a b/\\$x\\\\%%")");
}

TEST(ExecValue, RefusesControlCharactersAnEntryCannotHold) {
  // The byte 0x01 has no escape in an entry, unlike the newline, tab and carriage return that the
  // table above passes through.
  const std::string argv[] = {"/opt/zarn/zarn-desktop", "/x\x01y"};
  auto got = exec_value(argv);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the launch argument \"/x\\u{1}y\" holds a control character that a desktop entry cannot hold");
  // DEL lies above the range of the other control characters, so it needs a check of its own.
  const std::string del[] = {"/x\x7fy"};
  EXPECT_FALSE(exec_value(del));
}

// ---------------------------------------------------------------- the entry file

TEST_F(LoginItem, EnableWritesTheEntryAtomicallyAndDisableRemovesIt) {
  auto item = autostart();
  EXPECT_EQ(item.entry_path(), entry());
  // is_enabled returns an expected, so comparing with false checks both that the question was
  // answered and that the answer is no.
  EXPECT_EQ(item.is_enabled(), false);
  ASSERT_TRUE(item.enable());
  EXPECT_EQ(item.is_enabled(), true);
  EXPECT_EQ(read(entry()), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=zarn\nComment=Starts zarn in the "
                           "tray at login\nExec=/opt/zarn/zarn-desktop --tray --config-dir " +
                               config.path.string() + "\nStartupNotify=false\nTerminal=false\n");
  struct stat st {};
  ASSERT_EQ(::stat(entry().c_str(), &st), 0);
  // The mask keeps the setuid, setgid and sticky bits too, so the mode must be exactly 0644.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // A stale entry is replaced whole; no temporary file is left behind.
  write(entry(), "[Desktop Entry]\nExec=/old/zarn-desktop --tray\n");
  ASSERT_TRUE(item.enable());
  EXPECT_NE(read(entry()).find("Exec=/opt/zarn/zarn-desktop --tray --config-dir "), std::string::npos);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(entry().parent_path())) names.push_back(e.path().filename().string());
  // The whole folder is listed, so a leftover file under any name would fail this.
  EXPECT_EQ(names, std::vector<std::string>{"com.kestova.zarn.tray.desktop"});

  ASSERT_TRUE(item.disable());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_TRUE(item.disable()) << "an absent entry is no failure";
  EXPECT_EQ(item.is_enabled(), false);
}

TEST_F(LoginItem, FolderFromXdgConfigHomeWhenAbsolute) {
  TempDir other;
  {
    EnvVar set{"XDG_CONFIG_HOME", other.path.string()};
    EXPECT_EQ(autostart().entry_path(), other.path / "autostart" / "com.kestova.zarn.tray.desktop");
  }
  // A relative or empty value counts as not set, and the folder comes from HOME again.
  for (const char* ignored : {"relative/dir", ""}) {
    EnvVar set{"XDG_CONFIG_HOME", ignored};
    EXPECT_EQ(autostart().entry_path(), entry()) << ignored;
  }
  // The fixture has already removed XDG_CONFIG_HOME, so nothing is left to find the folder by. All
  // three operations then return the same error; is_enabled does not answer false.
  EnvVar no_home{"HOME", std::nullopt};
  const std::string why = "cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set";
  EXPECT_EQ(autostart().enable(), std::unexpected(why));
  EXPECT_EQ(autostart().disable(), std::unexpected(why));
  EXPECT_EQ(autostart().is_enabled(), std::unexpected(why));
}

TEST_F(LoginItem, EnableFailsWhenTheFolderCannotBeMade) {
  // This puts a plain file at the autostart folder's own path, so the folder cannot be created.
  write(entry().parent_path(), "a file where the folder belongs");
  auto done = autostart().enable();
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("could not create " + entry().parent_path().string() + ": ")) << done.error();
  // An expected converts to bool by whether it holds a value. This therefore checks that
  // is_enabled reports an error too, not that it answers false.
  EXPECT_FALSE(autostart().is_enabled());
}

// ---------------------------------------------------------------- reconcile

enum class Before { NoEntry, Entry };

// prepare runs inside the test, because the temporary config folder it is given does not exist
// when the table is built.
struct ReconcileCase {
  std::string_view name;
  std::function<void(const LoginItem&, const std::string& config, const std::string& ours)> prepare;
  Before before;
  bool entry_after;
  std::string_view logged;  // empty: no login_item record
  friend void PrintTo(const ReconcileCase& c, std::ostream* os) { *os << c.name; }
};

class Reconcile : public LoginItem, public ::testing::WithParamInterface<ReconcileCase> {};

TEST_P(Reconcile, MirrorsTheService) {
  const auto& c = GetParam();
  testing::Logs logs;
  c.prepare(*this, config.path.string(), daemon_autostart::shipped_daemon_path());
  if (c.before == Before::Entry) write(entry(), "[Desktop Entry]\nExec=/old --tray\n");
  reconcile(autostart(), config.path);
  EXPECT_EQ(fs::exists(entry()), c.entry_after);
  // Existence alone would not show a rewrite, so when the state is unknown the seeded text must
  // still be there unchanged.
  if (c.before == Before::Entry && c.entry_after && c.logged.find("unknown") != std::string_view::npos) {
    EXPECT_EQ(read(entry()), "[Desktop Entry]\nExec=/old --tray\n") << "left as it was";
  }
  auto text = logs.text();
  if (c.logged.empty()) {
    EXPECT_EQ(text.find("login_item"), std::string::npos) << text;
  } else {
    // Exactly one record is expected, so a repeated message fails as well.
    EXPECT_EQ(logs.count(c.logged), 1u) << text;
  }
}

using Prepare = std::function<void(const LoginItem&, const std::string&, const std::string&)>;
const Prepare no_unit = [](const LoginItem&, const std::string&, const std::string&) {};
// A missing value stands for our own, filled in when the test runs: unit_of({}, {}) is the
// matching unit, and giving either value makes that part differ. The lambda copies both, since it
// outlives this call.
auto unit_of(std::optional<std::string> dir, std::optional<std::string> exec) {
  return Prepare([dir, exec](const LoginItem& t, const std::string& config, const std::string& ours) {
    t.write_unit(dir.value_or(config), exec.value_or(ours));
  });
}
// A folder at the unit's path exists but cannot be read as a file, which differs from a unit that
// is absent.
const Prepare unreadable = [](const LoginItem& t, const std::string&, const std::string&) {
  fs::create_directories(t.unit());
};
// The unit is the one that enables the entry in other rows, so the removal here is due to APPIMAGE
// alone.
const Prepare appimage_with_our_unit = [](const LoginItem& t, const std::string& config, const std::string& ours) {
  t.write_unit(config, ours);
  ::setenv("APPIMAGE", "/tmp/zarn.AppImage", 1);  // put back by the fixture
};

// The expected pieces start after the time, because the captured log runs on the real clock. The
// closing newline ties the match to the end of the record.
constexpr std::string_view enabled = "[zarn_desktop::login_item][INFO] login_item: enabled (background service "
                                     "installed for us)\n";
constexpr std::string_view disabled = "[zarn_desktop::login_item][INFO] login_item: disabled (no background "
                                      "service for us)\n";
constexpr std::string_view unknown = "[zarn_desktop::login_item][INFO] login_item: install state unknown (read "
                                     "error) — leaving it as-is\n";

// Both parts must match: another folder or another program counts as no service for us and removes
// the entry. A zarnd inside an app bundle is accepted although its path differs from the shipped
// one. An unreadable unit changes nothing in either direction.
INSTANTIATE_TEST_SUITE_P(
    Table, Reconcile,
    ::testing::Values(ReconcileCase{"OursEnables", unit_of({}, {}), Before::NoEntry, true, enabled},
                      ReconcileCase{"OursRefreshes", unit_of({}, {}), Before::Entry, true, enabled},
                      ReconcileCase{"OursInABundleEnables",
                                    unit_of({}, "/Applications/zarn.app/Contents/MacOS/zarnd"), Before::NoEntry,
                                    true, enabled},
                      ReconcileCase{"NoUnitRemoves", no_unit, Before::Entry, false, disabled},
                      ReconcileCase{"NoUnitNoEntry", no_unit, Before::NoEntry, false, disabled},
                      ReconcileCase{"OtherDirRemoves", unit_of("/srv/other", {}), Before::Entry, false, disabled},
                      ReconcileCase{"OtherProgramRemoves", unit_of({}, "/usr/local/bin/zarnd"), Before::Entry, false,
                                    disabled},
                      ReconcileCase{"UnreadableLeavesIt", unreadable, Before::Entry, true, unknown},
                      ReconcileCase{"UnreadableAddsNothing", unreadable, Before::NoEntry, false, unknown},
                      ReconcileCase{"AppImageRemovesSilently", appimage_with_our_unit, Before::Entry, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginItem, ReconcileLogsAFailedEnable) {
  testing::Logs logs;
  write_unit(config.path.string(), daemon_autostart::shipped_daemon_path());
  write(entry().parent_path(), "a file where the folder belongs");
  reconcile(autostart(), config.path);
  // Only the start of the message is matched, since the temporary path and the system's reason
  // follow it.
  EXPECT_NE(logs.text().find("[WARN] login_item: enable failed: could not create "), std::string::npos)
      << logs.text();
}

TEST_F(LoginItem, ReconcileThroughTheAppUsesTheRegisteredFacility) {
  testing::Logs logs;
  testing::FakeApp app;
  // Nothing has been registered with the app yet, so this call can only log its warning.
  reconcile(app, config.path);
  EXPECT_NE(logs.text().find("[WARN] login_item: no autostart facility registered — left as-is"), std::string::npos);
  write_unit(config.path.string(), daemon_autostart::shipped_daemon_path());
  // From here on the app's state can supply the facility, so the same call now finds it and writes
  // the entry.
  app.state().manage(std::make_shared<Autostart>(autostart()));
  reconcile(app, config.path);
  EXPECT_TRUE(fs::exists(entry()));
}

}  // namespace
}  // namespace zarn::desktop::login_item
