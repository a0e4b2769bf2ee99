#include <zarn/desktop/service.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/inheritable_fd.hpp>
#include <zarn/testing/temp_dir.hpp>

namespace zarn::desktop {
namespace {
using zarn::testing::read;
using zarn::testing::write;

using namespace std::chrono_literals;
using zarn::testing::TempDir;

// A shell script standing in for the tool.
fs::path script(const fs::path& dir, std::string_view name, std::string_view body) {
  auto p = dir / name;
  zarn::testing::script(p, body);
  return p;
}

using zarn::testing::EnvVar;

// ---------------------------------------------------------------- unit text

struct UnitCase {
  // Becomes the suffix of the generated test name, so it has to be unique within the suite and
  // limited to characters GoogleTest accepts there.
  std::string_view name;
  std::string_view text;
  // For both expectations nullopt means the reader must report no value at all, which is different
  // from reporting an empty string.
  std::optional<std::string> config_dir;
  std::optional<std::string> exec_start;
  // GoogleTest finds this by argument-dependent lookup and prints the short name when a case
  // fails, instead of dumping the bytes of the struct.
  friend void PrintTo(const UnitCase& c, std::ostream* os) { *os << c.name; }
};

class UnitText : public ::testing::TestWithParam<UnitCase> {};

TEST_P(UnitText, ReadsTheTwoKeys) {
  const auto& c = GetParam();
  EXPECT_EQ(daemon::unit_config_dir(c.text), c.config_dir);
  EXPECT_EQ(daemon::unit_exec_start(c.text), c.exec_start);
}

// The first line with a matching key decides, even if its value is of no use. With RUST_LOG=info
// on the first Environment line, the ZARN_CONFIG_DIR on the second is not looked at, and an empty
// first ExecStart hides the one after it. Quotes come off only when they enclose the whole value:
// "ZARN_CONFIG_DIR=/x" loses them, while in ZARN_CONFIG_DIR="/a b" they stay part of the
// directory.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitText,
    ::testing::Values(
        UnitCase{"QuotedEnvironmentCrLfIndented",
                 "[Service]\r\n  Environment=\"ZARN_CONFIG_DIR=/home/u/.zarn\"  \r\n\tExecStart=/opt/zarn/zarnd\r\n",
                 "/home/u/.zarn", "/opt/zarn/zarnd"},
        UnitCase{"UnquotedValues", "Environment=ZARN_CONFIG_DIR=/srv/z\nExecStart=/usr/bin/zarnd", "/srv/z",
                 "/usr/bin/zarnd"},
        UnitCase{"QuotedExecStartWithEscapes", "ExecStart=\"/opt/my apps/zarnd\\t\\\"x\\\"\"\n", std::nullopt,
                 "/opt/my apps/zarnd\t\"x\""},
        UnitCase{"FirstEnvironmentSetsAnotherVariable",
                 "Environment=RUST_LOG=info\nEnvironment=ZARN_CONFIG_DIR=/home/u/.zarn\n", std::nullopt, std::nullopt},
        UnitCase{"OnlyTheFirstExecStartCounts", "ExecStart=\nExecStart=/opt/zarnd\n", std::nullopt, std::nullopt},
        UnitCase{"QuotesAroundTheDirectoryOnlyStay", "Environment=ZARN_CONFIG_DIR=\"/a b\"\n", "\"/a b\"", std::nullopt},
        UnitCase{"EmptyDirectory", "Environment=ZARN_CONFIG_DIR=\n", std::nullopt, std::nullopt},
        UnitCase{"KeyWithBlankBeforeEqualsIsNotMatched", "ExecStart = /opt/zarnd\nEnvironment =ZARN_CONFIG_DIR=/x\n",
                 std::nullopt, std::nullopt},
        UnitCase{"CaseMatters", "execstart=/opt/zarnd\n", std::nullopt, std::nullopt},
        UnitCase{"Empty", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Quotes are removed only as a pair, so a lone quote and "half without its end stay as they are.
// Inside a pair, known escapes are replaced and unknown ones such as \x keep their backslash. For
// "end\" the outer quotes go first, which leaves a backslash with nothing after it, and that is
// kept: end\.
TEST(Unquote, Cases) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"\"a\\nb\"", "a\nb"},       {"\"a\\xb\"", "a\\xb"}, {"\"", "\""},       {"\"\"", ""},
      {"\"a\\\\b\\r\"", "a\\b\r"}, {"\"end\\\"", "end\\"}, {"plain", "plain"}, {"\"half", "\"half"},
  };
  for (const auto& c : cases) EXPECT_EQ(daemon::unquote(c.in), c.out) << c.in;
}

// Repeated slashes, a trailing slash and "." components make no difference, but ".." is not
// folded: /home/u/../u/.zarn and /home/u/.zarn count as different. A relative path does not equal
// an absolute one with the same names.
TEST(SamePath, ComponentsOrBytes) {
  EXPECT_TRUE(same_path("/home/u/.zarn/", "/home/u//.zarn"));
  EXPECT_TRUE(same_path("/home/u/./.zarn", "/home/u/.zarn"));
  EXPECT_FALSE(same_path("/home/u/.zarn", "/home/u/.zarn2"));
  EXPECT_FALSE(same_path("/home/u/.zarn", "home/u/.zarn"));
  EXPECT_FALSE(same_path("/home/u/../u/.zarn", "/home/u/.zarn"));
}

// ---------------------------------------------------------------- unit file

class UnitFile : public ::testing::Test {
 protected:
  // Declaration order matters here: the variables and the state path below are initialized from
  // these directories, so the directories must come first.
  TempDir home, bin;
  EnvVar home_var{"HOME", home.path.string()};
  fs::path state = bin.path / "systemctl.state";
  EnvVar path_var{"PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":" + std::getenv("PATH")};
  EnvVar systemctl_var{"ZARN_STANDIN_SYSTEMCTL", state.string()};

  fs::path unit() const { return home.path / ".config" / "systemd" / "user" / "zarn.service"; }
  void active(std::string_view how) const { write(state, "zarn.service " + std::string(how) + "\n"); }
};

TEST_F(UnitFile, MissingUnitReadsAsNothing) {
  EXPECT_EQ(daemon::read_unit(), std::nullopt);
  EXPECT_EQ(daemon::installed_unit_exec(home.path / ".zarn"), std::nullopt);
  // With the state set to active, the missing unit file is the only reason left for the nullopt
  // below.
  active("active");
  EXPECT_EQ(daemon::unit_is_active(home.path / ".zarn"), std::nullopt);
  // Without a unit file systemctl is not asked.
  EXPECT_FALSE(fs::exists(state.string() + ".calls"));
}

TEST_F(UnitFile, NoHomeReadsAsNothing) {
  write(unit(), "ExecStart=/opt/zarnd\n");
  // The unit file written above still exists, so the nullopt results come from HOME being unset
  // and not from a missing file.
  EnvVar no_home{"HOME", std::nullopt};
  EXPECT_EQ(daemon::read_unit(), std::nullopt);
  EXPECT_EQ(daemon::installed_unit_exec("/x"), std::nullopt);
  EXPECT_EQ(daemon::unit_is_active("/x"), std::nullopt);
}

TEST_F(UnitFile, NotUtf8ReadsAsNothing) {
  // The byte 0xFF cannot occur in UTF-8. One such byte makes the whole unit read as nothing, even
  // though the key itself is plain ASCII.
  write(unit(), "ExecStart=/opt/\xff/zarnd\n");
  EXPECT_EQ(daemon::read_unit(), std::nullopt);
}

TEST_F(UnitFile, ReadsEnvironmentAndExecStart) {
  write(unit(), "[Service]\nEnvironment=\"ZARN_CONFIG_DIR=/home/u/.zarn/\"\nExecStart=/opt/zarn/zarnd\n");
  // The directory is reported as written, with its trailing slash. The tolerance for slashes
  // belongs to the comparison in installed_unit_exec, which is why /home/u//.zarn matches on the
  // next line.
  EXPECT_EQ(daemon::read_unit(), (daemon::UnitInfo{"/home/u/.zarn/", "/opt/zarn/zarnd"}));
  EXPECT_EQ(daemon::installed_unit_exec("/home/u//.zarn"), "/opt/zarn/zarnd");
  EXPECT_EQ(daemon::installed_unit_exec("/home/u/.zarn2"), std::nullopt);
}

TEST_F(UnitFile, ActiveUnitIsTheSupervisorOfItsDirectoryOnly) {
  write(unit(), "Environment=ZARN_CONFIG_DIR=/home/u/.zarn/\nExecStart=/opt/zarn/zarnd\n");
  active("active");
  auto sup = daemon::unit_is_active("/home/u//.zarn");
  ASSERT_TRUE(sup);
  EXPECT_EQ(sup->unit, unit());
  EXPECT_EQ(sup->program, "/opt/zarn/zarnd");
  EXPECT_EQ(daemon::debug_form(*sup),
            "Systemd { unit: \"" + unit().string() + "\", program: Some(\"/opt/zarn/zarnd\") }");
  EXPECT_EQ(daemon::unit_is_active("/home/u/.zarn2"), std::nullopt);
  // Two calls of unit_is_active leave two records, so systemctl was asked for /home/u/.zarn2 as
  // well, although that directory does not belong to the unit.
  EXPECT_EQ(read(state.string() + ".calls"), "--user is-active zarn.service\n--user is-active zarn.service\n");
}

TEST_F(UnitFile, ActiveUnitWithoutConfigDirServesTheHomeDefault) {
  write(unit(), "[Service]\n");
  active("active");
  // A unit that names no config directory is taken to serve .zarn under HOME. It still counts as a
  // supervisor without an ExecStart; its program is then None.
  auto sup = daemon::unit_is_active(home.path / ".zarn");
  ASSERT_TRUE(sup);
  EXPECT_EQ(daemon::debug_form(*sup), "Systemd { unit: \"" + unit().string() + "\", program: None }");
  EXPECT_EQ(daemon::unit_is_active(home.path / "other"), std::nullopt);
}

TEST_F(UnitFile, InactiveOrMissingSystemctlIsNoSupervisor) {
  write(unit(), "Environment=ZARN_CONFIG_DIR=/c\n");
  active("failed");
  EXPECT_EQ(daemon::unit_is_active("/c"), std::nullopt);
  // PATH now holds just the test's own directory, which has no systemctl in it. The state is set
  // back to active, so the nullopt can only come from the program not being found.
  EnvVar no_path{"PATH", bin.path.string()};
  active("active");
  EXPECT_EQ(daemon::unit_is_active("/c"), std::nullopt);
}

TEST_F(UnitFile, HangingSystemctlCountsAsInactiveWithinItsLimit) {
  write(unit(), "Environment=ZARN_CONFIG_DIR=/c\n");
  active("hang");
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(daemon::unit_is_active("/c"), std::nullopt);
  // The two extra seconds leave room for starting and ending the process on a busy machine; the
  // call itself must give up at systemctl_limit.
  EXPECT_LT(std::chrono::steady_clock::now() - began, daemon::systemctl_limit + 2s);
}

// ---------------------------------------------------------------- shipped programs

TEST(LocateProgram, ExactNameFirstThenSortedPlatformSuffixes) {
  TempDir dir;
  auto touch = [&](std::string_view name) { write(dir.path / name, ""); };
  // Other programs share the "zarn" prefix. Without this list zarn-desktop-x86_64-linux would look
  // like the tool with a platform suffix.
  static constexpr std::string_view tool_excluded[] = {"zarn-desktop", "zarnd"};
  touch("zarn-desktop");
  touch("zarn-desktop-x86_64-linux");
  touch("zarnd");
  touch("zarnd-x86_64-unknown-linux-gnu");
  touch("zarn-onlyone");
  touch("zarn-bad!-part");
  // None of the files so far qualifies: the zarn-desktop names are excluded, zarnd has no dash
  // after "zarn", onlyone is a suffix of a single part, and bad!-part contains a character that
  // platform suffixes do not have.
  EXPECT_EQ(locate_program_in(dir.path, "zarn", tool_excluded), std::nullopt);
  touch("zarn-x86_64-unknown-linux-gnu");
  touch("zarn-aarch64-apple-darwin.exe");
  // Two suffixed names now qualify, and the first in sorted order wins: aarch64 comes before
  // x86_64, whatever machine the test runs on. An .exe ending is accepted too.
  EXPECT_EQ(locate_program_in(dir.path, "zarn", tool_excluded), dir.path / "zarn-aarch64-apple-darwin.exe");
  fs::create_directories(dir.path / "zarn-a-b-directory");
  touch("zarn");
  // The exact name beats every suffixed candidate, so adding it changes the answer without
  // removing anything.
  EXPECT_EQ(locate_program_in(dir.path, "zarn", tool_excluded), dir.path / "zarn");
  EXPECT_EQ(locate_program_in(dir.path, "zarnd", {}), dir.path / "zarnd");
  EXPECT_EQ(locate_program_in(dir.path / "missing", "zarnd", {}), std::nullopt);
}

TEST(LocateProgram, FindsTheStandInsBesideTheRunningProgram) {
  auto own = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(daemon_autostart::daemon_program(), own / "zarnd");
  EXPECT_EQ(daemon_autostart::shipped_tool(), own / "zarn");
  EXPECT_EQ(daemon_autostart::shipped_daemon_path(), fs::canonical(own / "zarnd").string());
}

TEST(StablePath, HomebrewOptAndBundles) {
  using daemon_autostart::homebrew_opt_path;
  // The Cellar path contains the version, so it stops working after an upgrade, while opt/zarn is
  // a link Homebrew moves along. The rewrite turns Cellar/zarn/0.3.11/bin/zarnd into
  // opt/zarn/bin/zarnd; a path that ends at the version has nothing to carry over and gives
  // nullopt.
  EXPECT_EQ(homebrew_opt_path("/home/linuxbrew/.linuxbrew/Cellar/zarn/0.3.11/bin/zarnd"),
            fs::path("/home/linuxbrew/.linuxbrew/opt/zarn/bin/zarnd"));
  EXPECT_EQ(homebrew_opt_path("/opt/Cellar/zarn/0.3.11"), std::nullopt);
  EXPECT_EQ(homebrew_opt_path("/usr/bin/zarnd"), std::nullopt);
  // A path that does not exist comes back unchanged instead of as an error.
  EXPECT_EQ(daemon_autostart::stable_executable_path("zarnd-not-here"), fs::path("zarnd-not-here"));

  TempDir root;
  auto real = root.path / "Cellar" / "zarn" / "0.3.11" / "bin" / "zarnd";
  write(real, "");
  fs::create_directories(root.path / "opt");
  // Lays out the link as Homebrew does, so the rewritten path leads to the same file as the Cellar
  // path.
  fs::create_directory_symlink(root.path / "Cellar" / "zarn" / "0.3.11", root.path / "opt" / "zarn");
  // The temporary directory may itself be reached through a symlink, so the expected path is built
  // from its resolved form.
  auto canonical_root = fs::canonical(root.path);
  EXPECT_EQ(daemon_autostart::stable_executable_path(real), canonical_root / "opt" / "zarn" / "bin" / "zarnd");

  // Being somewhere inside an .app is not enough: the path must go through Contents/MacOS, and
  // Contents/Resources is refused.
  EXPECT_TRUE(daemon_autostart::is_app_bundle_path("/Applications/zarn.app/Contents/MacOS/zarnd"));
  EXPECT_FALSE(daemon_autostart::is_app_bundle_path("/Applications/zarn.app/Contents/Resources/zarnd"));
  EXPECT_FALSE(daemon_autostart::is_app_bundle_path("/usr/lib/zarn/zarnd"));
}

// ---------------------------------------------------------------- the tool

struct CliCase {
  std::string_view name;
  std::vector<std::string> args;
  std::string_view body;  // the stand-in tool's script
  std::string_view want;  // empty: success
  friend void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }
};

class DaemonCli : public ::testing::TestWithParam<CliCase> {
 protected:
  TempDir dir;
};

TEST_P(DaemonCli, ErrorTexts) {
  const auto& c = GetParam();
  auto tool = script(dir.path, "zarn", c.body);
  // The limit of one second is part of the cases: the hanging script sleeps far beyond it, and the
  // leftover child holds the output for three seconds, so success there shows that the call does
  // not wait for the output to close.
  auto got = daemon_autostart::run_daemon_cli_with(tool, c.args, dir.path, 1s);
  if (c.want.empty()) EXPECT_TRUE(got) << got.error();
  else EXPECT_EQ(got, std::unexpected(std::string(c.want)));
}

// The error text is taken from stderr if anything remains after trimming, then from stdout, and
// only then built from the exit status. With a blank stderr and exit 4 the result is "only
// stdout", without the status. The byte \377 is not valid UTF-8 and turns into the replacement
// character U+FFFD. In the hanging case exec puts sleep in the shell's place, so stopping the tool
// stops the sleep as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, DaemonCli,
    ::testing::Values(
        CliCase{"Success", {"uninstall"}, "echo ok", ""},
        CliCase{"ExitThreeWithNoOutput", {"uninstall"}, "exit 3", "zarn daemon uninstall failed: exit status: 3"},
        CliCase{"StderrTextTrimmed", {"install", "--allow-bundled"}, "echo out; printf '  no systemd here\\n\\n' >&2; exit 1",
                "no systemd here"},
        CliCase{"StdoutWhenStderrIsBlank", {"uninstall"}, "echo '  only stdout '; echo '   ' >&2; exit 4", "only stdout"},
        CliCase{"BadBytesReplaced", {"uninstall"}, "printf 'bad \\377 byte' >&2; exit 1", "bad \xEF\xBF\xBD byte"},
        CliCase{"KilledBySignal", {"uninstall"}, "kill -TERM $$", "zarn daemon uninstall failed: signal: 15 (SIGTERM)"},
        CliCase{"Hangs", {"install", "--allow-bundled"}, "exec sleep 30",
                "zarn daemon install --allow-bundled timed out after 1s"},
        // The tool's own exit counts even when a child it left keeps the output open.
        CliCase{"LeftoverChildHoldsOutput", {"uninstall"}, "sleep 3 & exit 0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DaemonCliRun, CannotStart) {
  TempDir dir;
  const std::string args[] = {"uninstall"};
  // A tool that never started has no exit status or output, so this message has its own wording
  // and carries the system's error text.
  EXPECT_EQ(daemon_autostart::run_daemon_cli_with(dir.path / "none", args, dir.path, 1s),
            std::unexpected(std::string("failed to run zarn daemon uninstall: No such file or directory")));
}

TEST(DaemonCliRun, PassesArgumentsAndConfigDir) {
  TempDir dir;
  // Writes each argument followed by a bar, which makes argument boundaries visible. The file
  // lands in the directory named by ZARN_CONFIG_DIR, so finding it there also proves that the
  // variable was passed.
  auto tool = script(dir.path, "zarn", "printf '%s|' \"$@\" > \"$ZARN_CONFIG_DIR/args\"");
  auto config = dir.path / "conf";
  fs::create_directories(config);
  const std::string args[] = {"install", "--allow-bundled"};
  ASSERT_TRUE(daemon_autostart::run_daemon_cli_with(tool, args, config, 5s));
  // The leading "daemon" is put in front by run_daemon_cli_with; callers pass only what follows
  // it.
  EXPECT_EQ(read(config / "args"), "daemon|install|--allow-bundled|");
}

TEST(DaemonCliRun, ToolInheritsOnlyTheStandardStreams) {
  TempDir dir;
  // Held open across the run as a descriptor a child would normally inherit. Without it the list
  // could look right merely because there was nothing to pass on.
  zarn::testing::InheritableFd held;
  auto list = dir.path / "fds";
  EnvVar out("ZARN_FD_LIST_OUT", list.string());
  const std::string args[] = {"uninstall"};
  ASSERT_TRUE(daemon_autostart::run_daemon_cli_with(ZARN_FD_LIST, args, dir.path, 30s));
  EXPECT_EQ(read(list), zarn::testing::only_standard_streams);
}

TEST(DaemonCliRun, OutputPastTheBoundStopsTheTool) {
  TempDir dir;
  auto tool = script(dir.path, "zarn", "while :; do echo 0123456789; done");
  const std::string args[] = {"install", "--allow-bundled"};
  // The script never stops writing, and the time limit of 300 seconds is far away, so the bound of
  // 4096 bytes has to be what ends it.
  EXPECT_EQ(daemon_autostart::run_daemon_cli_with(tool, args, dir.path, 300s, 4096),
            std::unexpected(std::string(
                "zarn daemon install --allow-bundled was stopped: its output passed the limit of 4096 bytes")));
}

// The stand-in tool beside the test program, as the desktop runs it.
class StandInTool : public ::testing::Test {
 protected:
  TempDir home, config;
  EnvVar home_var{"HOME", home.path.string()};
  fs::path unit() const { return home.path / ".config" / "systemd" / "user" / "zarn.service"; }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    std::vector<fs::path> files;
    // Needs at least one earlier run of the tool, since the iterator throws if zarn-calls does not
    // exist. Directory order is unspecified, so the files are sorted by name before reading to
    // give the calls a fixed order.
    for (const auto& e : fs::directory_iterator(config.path / "zarn-calls")) files.push_back(e.path());
    std::ranges::sort(files);
    for (const auto& f : files) out.push_back(read(f));
    return out;
  }
};

TEST_F(StandInTool, InstallWritesTheUnitAndUninstallRemovesIt) {
  const std::string install[] = {"install", "--allow-bundled"};
  ASSERT_TRUE(daemon_autostart::run_daemon_cli(install, config.path));
  auto info = daemon::read_unit();
  ASSERT_TRUE(info);
  // Reading the unit back through the desktop's own parser checks that what the tool writes is
  // what the desktop understands.
  EXPECT_EQ(info->target_dir, config.path.string());
  EXPECT_EQ(info->exec_start, daemon_autostart::daemon_program().string());
  EXPECT_EQ(daemon::installed_unit_exec(config.path), daemon_autostart::daemon_program().string());

  const std::string uninstall[] = {"uninstall"};
  ASSERT_TRUE(daemon_autostart::run_daemon_cli(uninstall, config.path));
  EXPECT_FALSE(fs::exists(unit()));

  auto recorded = calls();
  ASSERT_EQ(recorded.size(), 2u);
  // A record lists the arguments first, one per line, and then the environment. In the uninstall
  // record "env " follows directly, which shows that no further argument was passed.
  EXPECT_TRUE(recorded[0].starts_with("arg daemon\narg install\narg --allow-bundled\n")) << recorded[0];
  EXPECT_NE(recorded[0].find("env ZARN_CONFIG_DIR=" + config.path.string() + "\n"), std::string::npos);
  EXPECT_NE(recorded[0].find("env HOME=" + home.path.string() + "\n"), std::string::npos);
  EXPECT_TRUE(recorded[1].starts_with("arg daemon\narg uninstall\nenv "));
}

TEST_F(StandInTool, InstallWithoutBundledPermissionFails) {
  const std::string install[] = {"install"};
  EXPECT_EQ(daemon_autostart::run_daemon_cli(install, config.path),
            std::unexpected(std::string("zarn daemon install: refusing to run the bundled zarnd without --allow-bundled")));
  // A refused install must leave nothing behind that would later read as an installed unit.
  EXPECT_FALSE(fs::exists(unit()));
}

TEST_F(StandInTool, VersionAndPluginCommands) {
  auto tool = *daemon_autostart::shipped_tool();
  // Goes through run_program directly, so no "daemon" is put in front and the result keeps the
  // exit status and both outputs apart.
  auto run = [&](std::vector<std::string> args) {
    ProgramRun r{tool, std::move(args)};
    r.env.emplace_back("ZARN_CONFIG_DIR", config.path.string());
    r.limit = 10s;
    return run_program(r);
  };
  auto version = run({"--version"});
  ASSERT_TRUE(version);
  EXPECT_EQ(version->out, "zarn 0.3.11\n");
  auto install = run({"plugin", "install", "--source", home.path.string()});
  ASSERT_TRUE(install && install->success());
  auto missing = run({"plugin", "install", "--source", (home.path / "none").string()});
  // A run that ends with a failing status still yields a result; an empty one would mean there was
  // no run to report. That is why success() is checked separately.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->success());
  EXPECT_EQ(missing->err, "zarn plugin install: source " + (home.path / "none").string() + " is not a directory\n");
  auto update = run({"plugin", "update"});
  ASSERT_TRUE(update && update->success());
  // All four runs above were recorded, including --version and the install that failed.
  EXPECT_EQ(calls().size(), 4u);
}

}  // namespace
}  // namespace zarn::desktop
