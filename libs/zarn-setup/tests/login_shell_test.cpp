/*
 * Runs the login-shell PATH capture against fake shells and checks the cell that remembers its
 * result. The capture tests write a small script under a chosen file name, let
 * capture_login_shell_path start it, and compare both the returned text and the arguments the
 * script noted. The LoginPathCell tests replace the shell with a counting function, so they can
 * tell a remembered answer from a new run. Tests that depend on PATH hold an EnvVar for as long as
 * the calls that read it.
 */
#include <zarn/setup/cli.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support.hpp"

namespace zarn::setup {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

struct ShellCase {
  std::string name;
  // The fake shell's file name and what it does after noting its arguments.
  std::string file;
  std::string body;
  std::optional<std::string> want;
  // The first argument the shell must receive; it follows from the file name, so "bash" wants
  // "-lic" but "bashful" wants "-c".
  std::string flag;
  // Prints the name alone, which keeps the parameter's description readable and the same from
  // build to build.
  friend void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }
};

class FakeLoginShell : public ::testing::TestWithParam<ShellCase> {};

TEST_P(FakeLoginShell, Captures) {
  const auto& c = GetParam();
  TempDir dir;
  auto shell = dir.path / "shells" / c.file;
  auto args = dir.path / "args";
  // The arguments are noted one per line before the body runs, so they can be checked even for the
  // cases whose body fails or hangs.
  testing::script(shell, "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args.native() + "'\n" + c.body);
  EXPECT_EQ(capture_login_shell_path(shell.native(), 2s), c.want);
  // The command arrives as one argument with its quotes intact: the shell expands PATH itself,
  // after its start-up files have run.
  EXPECT_EQ(testing::read(args), c.flag + "\nprintf %s \"$PATH\"\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, FakeLoginShell,
    ::testing::Values(
        ShellCase{"Bash", "bash", R"(printf '\n/login/bin:/usr/bin\r\n\n')", "/login/bin:/usr/bin", "-lic"},
        ShellCase{"Zsh", "zsh", "printf '/z/bin'", "/z/bin", "-lic"},
        ShellCase{"Fish", "fish", "printf '/f/bin'", "/f/bin", "-c"},
        ShellCase{"OtherName", "bashful", "printf '/o/bin'", "/o/bin", "-c"},
        // Only line breaks are trimmed; other white space stays.
        ShellCase{"SpacesKept", "dash", "printf ' /s/bin \\n'", " /s/bin ", "-c"},
        ShellCase{"OnlyLineBreaks", "bash", R"(printf '\n\r\n')", std::nullopt, "-lic"},
        ShellCase{"Failing", "zsh", "printf '/x'; exit 1", std::nullopt, "-lic"},
        ShellCase{"NotUtf8", "sh", R"(printf '/x\377')", std::nullopt, "-c"},
        ShellCase{"Hanging", "bash", "printf '/late'; exec sleep 300", std::nullopt, "-lic"}),
    [](const auto& info) { return info.param.name; });

TEST(LoginShell, DefaultShellIsBinSh) {
  // The made-up last entry marks this environment: seeing it in the answer proves that the default
  // shell inherited PATH from here.
  testing::EnvVar path("PATH", "/usr/bin:/bin:/zarn-login-test");
  EXPECT_EQ(capture_login_shell_path(std::nullopt), "/usr/bin:/bin:/zarn-login-test");
  EXPECT_EQ(capture_login_shell_path(std::string()), "/usr/bin:/bin:/zarn-login-test");
  // A shell that cannot be started gives nothing; falling back to the process's PATH is left to
  // LoginPathCell.
  EXPECT_EQ(capture_login_shell_path("/nonexistent/bash"), std::nullopt);
}

// A login shell whose start-up files print without end costs a bounded
// amount of memory, and the process's PATH serves instead.
TEST(LoginShell, OutputPastTheBoundGivesNothing) {
  TempDir dir;
  auto shell = dir.path / "bash";
  auto pid_file = dir.path / "pid";
  testing::script(shell, "echo $$ > '" + pid_file.native() + "'; while :; do printf '/bin:'; done");
  // The limit of 300 seconds is far off, so the empty answer has to come from passing 8192 bytes
  // and not from a time-out.
  EXPECT_EQ(capture_login_shell_path(shell.native(), 300s, 8192), std::nullopt);
  // Ended, not left printing.
  auto pid = std::stol(testing::read(pid_file));
  auto state = testing::process_state(pid);
  EXPECT_TRUE(state == 0 || state == 'Z') << state;

  testing::script(shell, "printf '/a:/b'");
  // The bound is inclusive: "/a:/b" is exactly 5 bytes and is still returned whole.
  EXPECT_EQ(capture_login_shell_path(shell.native(), 300s, 5), "/a:/b");
}

TEST(LoginShell, Flags) {
  EXPECT_EQ(login_shell_flag("/usr/local/bin/zsh"), "-lic");
  EXPECT_EQ(login_shell_flag("bash"), "-lic");
  // The last path component must match in full; a name that merely begins with "bash" gets the
  // plain flag.
  EXPECT_EQ(login_shell_flag("/bin/bash5"), "-c");
  EXPECT_EQ(login_shell_flag("/usr/bin/fish"), "-c");
  EXPECT_EQ(login_shell_flag("/bin/sh"), "-c");
}

TEST(LoginPathCell, CapturesOnceWhileOthersWait) {
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  LoginPathCell cell([&]() -> std::optional<std::string> {
    // Counted before the wait, so a second capture would show in the count even while the first is
    // still held.
    ++runs;
    while (!release) std::this_thread::yield();
    return "/captured";
  });
  std::vector<std::thread> users;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i)
    users.emplace_back([&] {
      if (cell.terminal_path() == "/captured") ++answered;
    });
  // Users may ask before or after this point. Either way they must get the one captured answer, so
  // the count stays at 1 with four threads.
  release = true;
  for (auto& t : users) t.join();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(answered, 4);
  EXPECT_EQ(cell.captured(), "/captured");
  EXPECT_EQ(runs, 1);
}

TEST(LoginPathCell, AForgottenCaptureRunsAgain) {
  int runs = 0;
  LoginPathCell cell([&] { return std::optional<std::string>("/run" + std::to_string(++runs)); });
  EXPECT_EQ(cell.captured(), "/run1");
  EXPECT_EQ(cell.captured(), "/run1");
  cell.forget();
  EXPECT_EQ(cell.terminal_path(), "/run2");
  EXPECT_EQ(runs, 2);
}

TEST(LoginPathCell, NothingCapturedFallsBackToTheProcessPathEachTime) {
  int runs = 0;
  LoginPathCell cell([&] {
    ++runs;
    // An empty result counts as captured too: three calls below leave the count at 1, while PATH
    // itself is read anew on each call.
    return std::optional<std::string>();
  });
  {
    testing::EnvVar path("PATH", "/first");
    EXPECT_EQ(cell.terminal_path(), "/first");
  }
  {
    testing::EnvVar path("PATH", "/second");
    EXPECT_EQ(cell.terminal_path(), "/second");
  }
  {
    testing::EnvVar path("PATH", std::nullopt);
    EXPECT_EQ(cell.terminal_path(), std::nullopt);
  }
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace zarn::setup
