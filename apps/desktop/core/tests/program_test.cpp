// The desktop program as real processes, under a private X display and a
// private session bus.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <zarn/desktop/daemon.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "session_bus.hpp"

namespace zarn::desktop {
namespace {
using zarn::testing::read;

using namespace std::chrono_literals;
using testing::SessionBus;
using zarn::testing::EnvVar;
using zarn::testing::StandInDaemon;
using zarn::testing::TempDir;
using zarn::testing::wait_until;
using testing::XDisplay;
namespace fs = std::filesystem;


class Program {
 public:
  Program(std::vector<std::string> args, const fs::path& out) {
    args.insert(args.begin(), ZARN_DESKTOP_PROGRAM);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() {
    if (m_pid > 0 && !m_status) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  // The exit code once the process has ended within `limit`: a guard against a
  // program that never ends, generous for a sanitizer build on a busy machine.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 60s) {
    wait_until(
        [&] {
          int status = 0;
          if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
          return m_status.has_value();
        },
        limit);
    if (!m_status || !WIFEXITED(*m_status)) return std::nullopt;
    return WEXITSTATUS(*m_status);
  }
  bool running() {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
    return !m_status;
  }

 private:
  pid_t m_pid = 0;
  std::optional<int> m_status;
};

// True when a top-level window titled "zarn" is mapped and viewable.
bool window_viewable(const std::string& display) {
  std::string command = "xwininfo -display " + display + " -name zarn 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) text += buf;
  ::pclose(pipe);
  return text.find("Map State: IsViewable") != std::string::npos;
}

class DesktopProgram : public ::testing::Test {
 protected:
  XDisplay display;
  SessionBus bus;
  TempDir home, config, data;
  EnvVar home_var{"HOME", home.path.native()};
  EnvVar data_var{"XDG_DATA_HOME", data.path.native()};
  EnvVar at_bridge_var{"NO_AT_BRIDGE", "1"};
  EnvVar appimage_var{"APPIMAGE", std::nullopt};
  EnvVar appdir_var{"APPDIR", std::nullopt};
  EnvVar config_dir_var{"ZARN_CONFIG_DIR", std::nullopt};
  EnvVar xdg_config_var{"XDG_CONFIG_HOME", std::nullopt};
  fs::path login_entry() const { return home.path / ".config" / "autostart" / "com.kestova.zarn.tray.desktop"; }
  // A daemon that a desktop started outlives it; it is stopped here through
  // its socket, once the test's programs have ended.
  void TearDown() override {
    // What the programs said is the only trace of why a launch went wrong;
    // every failing assertion of these tests gets it here.
    if (HasFailure()) {
      std::cerr << "Xvfb " << display.display() << (display.running() ? " runs" : " has ended") << "\n";
      std::cerr << "desktop.log:\n" << read(log());
      for (auto& entry : fs::directory_iterator(config.path))
        if (entry.path().extension() == ".out" || entry.path().filename() == "out")
          std::cerr << entry.path().filename().string() << ":\n" << read(entry.path());
    }
    auto socket = config.path / "zarn.sock";
    if (!logged("spawned daemon")) return;
    wait_until([&] { return zarn::testing::accepts(socket); }, 5s);
    daemon::request_shutdown(socket);
    EXPECT_TRUE(daemon::wait_for_socket(socket, daemon::SocketState::Gone, std::chrono::seconds(5)));
  }
  fs::path log() const { return config.path / "logs" / "desktop.log"; }
  bool logged(std::string_view text) const { return read(log()).find(text) != std::string::npos; }
};

TEST_F(DesktopProgram, SecondLaunchHandsOverAndEndsWithZero) {
  // A unit file that cannot be read leaves the background state unknown: the
  // tray launch proceeds with its window hidden.
  fs::create_directories(home.path / ".config" / "systemd" / "user" / "zarn.service");
  auto out = config.path / "first.out";
  Program first({"--tray", "--config-dir", config.path.string()}, out);
  ASSERT_TRUE(wait_until([&] { return logged("--tray guard: service install state unknown"); }, 60s));
  EXPECT_FALSE(window_viewable(display.display()));

  TempDir other;
  Program tray_again({"--tray", "--config-dir", other.path.string()}, other.path / "out");
  EXPECT_EQ(tray_again.wait_exit(), 0);
  ASSERT_TRUE(wait_until([&] { return logged("single-instance: redundant --tray duplicate absorbed (no focus)"); }));
  EXPECT_FALSE(window_viewable(display.display()));

  Program manual({"--config-dir", other.path.string()}, other.path / "out");
  EXPECT_EQ(manual.wait_exit(), 0);
  ASSERT_TRUE(wait_until([&] { return window_viewable(display.display()); }, 60s));
  EXPECT_TRUE(logged("single-instance: manual second launch — focusing the existing window"));
  // The later launches wrote no log file of their own and left the first running.
  EXPECT_FALSE(fs::exists(other.path / "logs"));
  EXPECT_TRUE(first.running());
}

TEST_F(DesktopProgram, TrayLaunchWithBackgroundModeOffEndsWithoutDaemonContact) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  auto before = daemon.count("");
  auto out = config.path / "tray.out";
  Program tray({"--tray", "--config-dir", config.path.string()}, out);
  EXPECT_EQ(tray.wait_exit(), 0);
  EXPECT_TRUE(logged("--tray launch but background mode is off/unsupported — self-healing the stale login item and "
                     "exiting (no daemon, no tray, no window)"));
  EXPECT_EQ(daemon.count(""), before);
  EXPECT_FALSE(window_viewable(display.display()));
}

// A unit that serves another directory is not this desktop's background
// service: the login relaunch removes its stale entry and ends, starting no
// daemon.
TEST_F(DesktopProgram, TrayLaunchWithAnotherDirectorysUnitEndsWithoutADaemon) {
  zarn::testing::write(home.path / ".config" / "systemd" / "user" / "zarn.service",
                       "[Service]\nEnvironment=\"ZARN_CONFIG_DIR=/srv/other\"\nExecStart=" +
                           zarn::testing::standin_zarnd().string() + "\n");
  zarn::testing::write(login_entry(), "[Desktop Entry]\nExec=zarn-desktop --tray\n");
  auto out = config.path / "tray.out";
  Program tray({"--tray", "--config-dir", config.path.string()}, out);
  EXPECT_EQ(tray.wait_exit(), 0);
  EXPECT_TRUE(logged("--tray launch but background mode is off/unsupported — self-healing the stale login item and "
                     "exiting (no daemon, no tray, no window)"));
  EXPECT_FALSE(fs::exists(login_entry()));
  EXPECT_FALSE(logged("spawned daemon"));
  EXPECT_FALSE(zarn::testing::accepts(config.path / "zarn.sock"));
  EXPECT_FALSE(window_viewable(display.display()));
}

TEST_F(DesktopProgram, NormalLaunchShowsTheWindowAndReachesTheDaemon) {
  StandInDaemon daemon(config.path);
  daemon.start("0.3.11");
  Program desktop({"--config-dir", config.path.string()}, config.path / "out");
  ASSERT_TRUE(wait_until([&] { return window_viewable(display.display()); }, 60s));
  EXPECT_TRUE(wait_until([&] { return daemon.count("GET /v1/ping") >= 1 && daemon.count("GET /v1/events") >= 1; }));
  EXPECT_TRUE(fs::exists(data.path / "com.kestova.zarn" / "logs" / "zarn.log"));
  // No background service: the login item is reconciled away, then reported.
  EXPECT_TRUE(wait_until([&] { return logged("[INFO] login_item state at startup login_item_enabled=false\n"); }));
  EXPECT_TRUE(logged("[zarn_desktop::login_item][INFO] login_item: disabled (no background service for us)\n"));
}

// The whole start-up: no daemon runs, the desktop starts the stand-in zarnd
// that sits beside it and shows its window. What the page sees of the
// connection is checked in the page's own window test (tests/gui).
TEST_F(DesktopProgram, LaunchStartsTheShippedDaemonAndShowsTheWindow) {
  auto socket = config.path / "zarn.sock";
  ASSERT_FALSE(zarn::testing::accepts(socket));
  Program desktop({"--config-dir", config.path.string()}, config.path / "out");
  ASSERT_TRUE(wait_until([&] { return logged("[zarn_desktop::daemon][INFO] spawned daemon pid="); }, 60s));
  EXPECT_TRUE(wait_until([&] { return logged("[zarn_desktop][INFO] ensure_running verdict health=Healthy\n"); }));
  EXPECT_TRUE(wait_until([&] { return zarn::testing::accepts(socket); }, 60s));
  EXPECT_TRUE(wait_until([&] { return window_viewable(display.display()); }, 60s));
}

}  // namespace
}  // namespace zarn::desktop
