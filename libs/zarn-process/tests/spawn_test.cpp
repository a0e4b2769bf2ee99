/*
 * Runs real programs through run_program, which waits for a child and captures its output under
 * size and time bounds, and launch, which hands back a child to wait for, reap later or drop. The
 * children report on themselves through their output, /proc or a file, and the tests compare that
 * with what the parent set up. Tests about ending processes have a shell write a pid to a file,
 * then poll until that process is gone. Descriptors, signal state, PATH and the working directory
 * are changed before a child starts, because a child takes them over at that moment.
 */
#include <zarn/process/spawn.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>

#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/in_dir.hpp>
#include <zarn/testing/inheritable_fd.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

namespace zarn::process {
namespace {

using namespace std::chrono_literals;
using testing::EnvVar;
using testing::script;
using testing::TempDir;

// Gone, or a zombie until its new parent collects it.
bool ended(long pid) {
  auto state = testing::process_state(pid);
  return state == 0 || state == 'Z';
}

long read_pid(const fs::path& file) {
  std::string text;
  EXPECT_TRUE(testing::wait_until([&] {
    text = testing::read(file);
    // The shell's redirection creates the file before echo fills it, so only the trailing newline
    // shows that the pid is complete.
    return text.ends_with('\n');
  }));
  return std::atol(text.c_str());
}

// ---------------------------------------------------------------- what a child starts with

TEST(Spawn, BoundedRunSeesOnlyItsStandardStreams) {
  testing::InheritableFd held;
  // A descriptor below 3 would pass for a standard stream, and a leak would go unnoticed.
  ASSERT_GE(held.fd(), 3);
  for (auto input : {ProgramRun::Input::Null, ProgramRun::Input::Inherit}) {
    ProgramRun run{ZARN_FD_LIST};
    run.input = input;
    auto ran = run_program(run);
    ASSERT_TRUE(ran) << ran.error().reason;
    EXPECT_TRUE(ran->success());
    EXPECT_EQ(ran->out, testing::only_standard_streams);
  }
}

TEST(Spawn, LaunchedChildSeesOnlyItsStandardStreams) {
  testing::InheritableFd held;
  TempDir dir;
  auto list = dir.path / "fds";
  ProgramRun run{ZARN_FD_LIST};
  // Output is inherited here, not captured, so the program is told to write its list to a file.
  run.env.emplace_back("ZARN_FD_LIST_OUT", list.string());
  run.output = ProgramRun::Output::Inherit;
  auto child = launch(run);
  ASSERT_TRUE(child) << child.error().reason;
  auto status = child->wait_within(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(testing::read(list), testing::only_standard_streams);
}

// Puts the calling thread's signal state back after a test that changes it.
class SignalState {
 public:
  // A null new action or mask turns these calls into pure queries, so construct this before
  // changing any signal.
  SignalState() {
    ::sigaction(SIGHUP, nullptr, &m_hup);
    ::sigaction(SIGPIPE, nullptr, &m_pipe);
    ::pthread_sigmask(SIG_SETMASK, nullptr, &m_mask);
  }
  ~SignalState() {
    ::sigaction(SIGHUP, &m_hup, nullptr);
    ::sigaction(SIGPIPE, &m_pipe, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
  }
  SignalState(const SignalState&) = delete;
  SignalState& operator=(const SignalState&) = delete;

 private:
  struct sigaction m_hup {
  }, m_pipe{};
  sigset_t m_mask{};
};

std::string status_line(const std::string& status, std::string_view key) {
  auto at = status.find(std::string(key) + ":\t");
  if (at == std::string::npos) return "missing";
  auto end = status.find('\n', at);
  // The 2 skips the colon and tab: for "SigIgn" the value starts 8 characters after the match and
  // runs to the newline.
  return status.substr(at + key.size() + 2, end - at - key.size() - 2);
}

// The C library's own signals (between 31 and SIGRTMIN) can only be set
// through the kernel; some service managers start us with them ignored.
struct KernelAction {
  void* handler;
  unsigned long flags;
  void* restorer;
  unsigned long mask[2];
};

class ReservedSignalIgnored {
 public:
  ReservedSignalIgnored() {
    KernelAction ignore{};
    ignore.handler = reinterpret_cast<void*>(SIG_IGN);
    ::syscall(SYS_rt_sigaction, m_sig, &ignore, &m_old, NSIG / 8);
  }
  // With glibc NSIG is 65, so NSIG / 8 gives 8, the mask size in bytes that the kernel insists on.
  ~ReservedSignalIgnored() { ::syscall(SYS_rt_sigaction, m_sig, &m_old, nullptr, NSIG / 8); }
  ReservedSignalIgnored(const ReservedSignalIgnored&) = delete;
  ReservedSignalIgnored& operator=(const ReservedSignalIgnored&) = delete;

 private:
  // With glibc SIGRTMIN is 34, which makes this signal 33, one that the library's own sigaction
  // refuses.
  int m_sig = SIGRTMIN - 1;
  KernelAction m_old{};
};

TEST(Spawn, ChildStartsWithDefaultSignals) {
  SignalState restore;
  ReservedSignalIgnored reserved;
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
  sigset_t usr;
  sigemptyset(&usr);
  sigaddset(&usr, SIGUSR1);
  ::pthread_sigmask(SIG_BLOCK, &usr, nullptr);

  auto ran = run_program({"/bin/cat", {"/proc/self/status"}});
  ASSERT_TRUE(ran) << ran.error().reason;
  // Signal n is bit n - 1, and ignored signals survive exec. Were signals 1, 13 and 33 passed on,
  // this would read 0000000100001001; the blocked SIGUSR1 (10) would show as 200 in SigBlk.
  EXPECT_EQ(status_line(ran->out, "SigIgn"), "0000000000000000");
  EXPECT_EQ(status_line(ran->out, "SigBlk"), "0000000000000000");

  TempDir dir;
  auto status = dir.path / "status";
  ProgramRun started{"/bin/sh", {"-c", "cat /proc/self/status > '" + status.native() + "'"}};
  auto child = launch(started);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait_within(30s));
  EXPECT_EQ(status_line(testing::read(status), "SigIgn"), "0000000000000000");
  EXPECT_EQ(status_line(testing::read(status), "SigBlk"), "0000000000000000");
}

TEST(Spawn, ChildLeadsAGroupOfItsOwn) {
  auto ran = run_program({"/bin/cat", {"/proc/self/stat"}});
  ASSERT_TRUE(ran) << ran.error().reason;
  // pid (comm) state ppid pgrp ...
  long pid = std::atol(ran->out.c_str());
  char state = 0;
  long ppid = 0, pgrp = 0;
  // The command name may itself hold spaces or parentheses, so fields are counted from the last
  // closing one.
  auto after = ran->out.rfind(')');
  ASSERT_NE(after, std::string::npos);
  ASSERT_EQ(std::sscanf(ran->out.c_str() + after + 1, " %c %ld %ld", &state, &ppid, &pgrp), 3) << ran->out;
  EXPECT_EQ(ppid, static_cast<long>(::getpid()));
  // Leading its own group lets the child and its descendants be signalled together without
  // touching the test process.
  EXPECT_EQ(pgrp, pid);
  EXPECT_NE(pgrp, static_cast<long>(::getpgrp()));
}

// ---------------------------------------------------------------- bounds

TEST(Spawn, OutputPastTheBoundEndsTheRunAndItsGroup) {
  TempDir dir;
  auto pid_file = dir.path / "grandchild";
  // The pid is written before the endless output begins, so the file is there however soon the run
  // is ended. The background sleep stays in the shell's group.
  ProgramRun run{"/bin/sh",
                 {"-c", "sleep 300 & echo $! > '" + pid_file.native() + "'; while :; do echo 0123456789; done"}};
  run.max_output = 64 * 1024;
  run.limit = 300s;
  auto ran = run_program(run);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ProgramFailure::Kind::Overflow);
  EXPECT_EQ(ran.error().reason, "its output passed the limit of 65536 bytes");
  // Output is kept up to exactly the bound. Lines are 11 bytes, so with stderr empty, 65536 bytes
  // hold 5957 whole lines and 9 bytes of the next.
  EXPECT_EQ(ran.error().out.size() + ran.error().err.size(), 64u * 1024);
  EXPECT_TRUE(ran.error().out.starts_with("0123456789\n"));
  auto grandchild = read_pid(pid_file);
  EXPECT_TRUE(testing::wait_until([&] { return ended(grandchild); }));
}

TEST(Spawn, BothStreamsShareTheBound) {
  // Each stream stays under 1000 bytes by itself; only their sum of 1200 passes the bound.
  ProgramRun run{"/bin/sh", {"-c", "head -c 600 /dev/zero; head -c 600 /dev/zero >&2"}};
  run.max_output = 1000;
  auto ran = run_program(run);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ProgramFailure::Kind::Overflow);
  EXPECT_EQ(ran.error().out.size() + ran.error().err.size(), 1000u);

  // Output that exactly reaches the bound still counts as fitting.
  run.max_output = 1200;
  auto fits = run_program(run);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->out.size() + fits->err.size(), 1200u);
}

TEST(Spawn, TimeOutEndsTheWholeGroup) {
  TempDir dir;
  auto pid_file = dir.path / "grandchild";
  // With exec the shell becomes a second sleep, so the group holds two processes that would both
  // outlast the limit.
  ProgramRun run{"/bin/sh", {"-c", "sleep 300 & echo $! > '" + pid_file.native() + "'; exec sleep 300"}};
  // Room for the shell to write the pid file under load.
  run.limit = 3s;
  auto ran = run_program(run);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ProgramFailure::Kind::Timeout);
  auto grandchild = read_pid(pid_file);
  EXPECT_TRUE(testing::wait_until([&] { return ended(grandchild); }));
}

// A bounded run dies with whoever waits for it: a desktop that is killed
// leaves no run behind.
TEST(Spawn, BoundedRunEndsWithItsStarter) {
  TempDir dir;
  auto pid_file = dir.path / "child";
  pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    // $$ stays valid after exec, so the recorded pid is that of the sleep. The forked copy leaves
    // through _exit so that it never goes on to run the remaining tests.
    ProgramRun run{"/bin/sh", {"-c", "echo $$ > '" + pid_file.native() + "'; exec sleep 300"}};
    run.limit = 300s;
    (void)run_program(run);
    ::_exit(0);
  }
  // Waiting for the pid first makes sure the run is under way when its starter is killed. SIGKILL
  // leaves the starter no chance to clean up.
  auto child = read_pid(pid_file);
  ASSERT_GT(child, 0);
  ::kill(starter, SIGKILL);
  ::waitpid(starter, nullptr, 0);
  EXPECT_TRUE(testing::wait_until([&] { return ended(child); }));
}

// ---------------------------------------------------------------- finding the program

TEST(Spawn, BareNameSkipsRelativePathEntries) {
  TempDir dir;
  fs::create_directories(dir.path / "bin");
  script(dir.path / "bin" / "probe-me", "echo found");
  script(dir.path / "probe-me", "echo from the working directory");
  testing::InDir here(dir.path);
  {
    // An empty entry traditionally means the working directory, so each of these three entries
    // would find a script if relative ones were followed.
    EnvVar path("PATH", ":.:bin");
    auto ran = run_program({"probe-me", {}});
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().kind, ProgramFailure::Kind::Start);
    EXPECT_EQ(ran.error().error_number, ENOENT);
  }
  {
    // The relative entries come first, so "found" proves that they were passed over and the search
    // went on to the absolute one.
    EnvVar path("PATH", ".::" + (dir.path / "bin").string());
    auto ran = run_program({"probe-me", {}});
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran->out, "found\n");
  }
}

TEST(Spawn, StartFailures) {
  TempDir dir;
  testing::write(dir.path / "plain", "not a program");
  struct Case {
    fs::path program;
    int error_number;
  };
  for (const auto& c : {Case{"/nonexistent/zarn", ENOENT}, Case{dir.path / "plain", EACCES}}) {
    auto ran = run_program({c.program, {}});
    ASSERT_FALSE(ran) << c.program;
    EXPECT_EQ(ran.error().kind, ProgramFailure::Kind::Start);
    EXPECT_EQ(ran.error().error_number, c.error_number) << c.program;
    auto started = launch({c.program, {}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().error_number, c.error_number);
  }
  // The length of 11 covers the 9 characters of /bin/true, the NUL and the x; without it the
  // string would end at the NUL and name a real program.
  auto nul = run_program({fs::path(std::string("/bin/true\0x", 11)), {}});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().reason, "file name contained an unexpected NUL byte");
}

// ---------------------------------------------------------------- launched children

TEST(Spawn, LaunchedChildIsWaitedForOrReaped) {
  auto sleeper = launch({"/bin/sleep", {"300"}});
  ASSERT_TRUE(sleeper);
  auto pid = sleeper->pid();
  // A wait that runs out yields no status and leaves the child running, and the same handle can be
  // waited on again.
  EXPECT_EQ(sleeper->wait_within(50ms), std::nullopt);
  ::kill(pid, SIGTERM);
  auto status = sleeper->wait_within(30s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFSIGNALED(*status));
  // State 0 rather than 'Z' shows that the wait also collected the child.
  EXPECT_EQ(testing::process_state(pid), 0);

  auto quick = launch({"/bin/sh", {"-c", "exit 4"}});
  ASSERT_TRUE(quick);
  // Taken now because reap_later clears the handle's pid to -1.
  pid = quick->pid();
  // -1 means the callback has not run, -2 that it ran without a status. The callback holds a
  // reference to this variable, so the test has to see it run before returning.
  std::atomic<int> seen{-1};
  quick->reap_later([&](std::optional<int> st) { seen = st.value_or(-2); });
  EXPECT_EQ(quick->pid(), -1);
  ASSERT_TRUE(testing::wait_until([&] { return seen.load() != -1; }));
  EXPECT_EQ(exit_status_text(seen.load()), "exit status: 4");
  EXPECT_EQ(testing::process_state(pid), 0);

  // Dropped: still collected, never a zombie of ours.
  pid_t dropped = 0;
  {
    auto child = launch({"/bin/true", {}});
    ASSERT_TRUE(child);
    dropped = child->pid();
  }
  // A zombie would be this process's own to collect, so ended() would be too lenient here.
  EXPECT_TRUE(testing::wait_until([&] { return testing::process_state(dropped) == 0; }));
}

TEST(Spawn, ExitStatusText) {
  // A raw wait status keeps the exit code in its second byte, so 3 << 8 is exit code 3, while a
  // bare 9 in the low bits is a signal.
  EXPECT_EQ(exit_status_text(3 << 8), "exit status: 3");
  EXPECT_EQ(exit_status_text(9), "signal: 9 (SIGKILL)");
}

}  // namespace
}  // namespace zarn::process
