#pragma once

// A private session bus (and, when asked, a private X display) for one test,
// or for a whole test program.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zarn::desktop::testing {

// Starts `argv` with its standard output on a pipe and reads one line from it.
// The child is sent SIGTERM when this process ends, however it ends (a crash,
// exit() inside a library, a kill by ctest's time limit), so that no display
// or bus outlives its test program. Call from the main thread: the signal
// follows the thread that started the child.
inline std::string spawn_and_read_line(std::vector<std::string> argv, pid_t& pid) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(fds[1], 1) < 0) ::_exit(127);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string line;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(fds[0]);
  return line;
}

class SessionBus {
 public:
  SessionBus() {
    m_address = spawn_and_read_line(
        {"dbus-daemon", "--config-file=" ZARN_TEST_BUS_CONFIG, "--nofork", "--nopidfile", "--print-address=1"}, m_pid);
    if (m_address.empty()) throw std::runtime_error("dbus-daemon did not start");
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_old = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
  }
  ~SessionBus() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    if (m_old.empty()) ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else ::setenv("DBUS_SESSION_BUS_ADDRESS", m_old.c_str(), 1);
  }
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;
  const std::string& address() const { return m_address; }

 private:
  pid_t m_pid = 0;
  std::string m_address;
  std::string m_old;
};

class XDisplay {
 public:
  XDisplay() {
    // One Xvfb of ours starts at a time, machine-wide (with-display.sh takes the
    // same lock): two probing for a free display at once can take each other's
    // display socket, and a program then cannot open its display.
    int lock = ::open("/tmp/zarn-xvfb-start.lock", O_CREAT | O_WRONLY | O_APPEND | O_CLOEXEC, 0666);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    struct Unlock {
      int fd;
      ~Unlock() {
        if (fd >= 0) ::close(fd);
      }
    } unlock{lock};
    // -noreset: the server does not start over each time its last client
    // leaves, as it would between the tests' window probes.
    auto number = spawn_and_read_line(
        {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0", "1280x800x24"}, m_pid);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    m_display = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) m_old = old;
    ::setenv("DISPLAY", m_display.c_str(), 1);
  }
  ~XDisplay() {
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    if (m_old.empty()) ::unsetenv("DISPLAY");
    else ::setenv("DISPLAY", m_old.c_str(), 1);
  }
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;
  const std::string& display() const { return m_display; }
  // Whether the server still runs, for the report of a program that could
  // not open its display; not reaped here, so its id stays ours.
  bool running() const {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

 private:
  pid_t m_pid = 0;
  std::string m_display;
  std::string m_old;
};

// The display and session bus of the whole test program, started by the first
// test that asks and ended with the program. For tests that open them in this
// process: GTK opens its display once per process and GLib keeps one shared
// session connection, so a later test could not move to a fresh pair.
inline XDisplay& program_display() {
  static XDisplay display;
  return display;
}
inline SessionBus& program_bus() {
  static SessionBus bus;
  return bus;
}

}  // namespace zarn::desktop::testing
