#pragma once

// Runs the stand-in daemon on a configuration directory, with a chosen version.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "session_bus.hpp"

extern char** environ;

namespace zarn::desktop::testing {

namespace fs = std::filesystem;

inline bool accepts(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/zarn-core-test-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

class StandInDaemon {
 public:
  explicit StandInDaemon(fs::path dir) : m_dir(std::move(dir)) {}
  ~StandInDaemon() { stop(); }
  StandInDaemon(const StandInDaemon&) = delete;
  StandInDaemon& operator=(const StandInDaemon&) = delete;

  void start(const std::string& version) {
    // Every raw request is kept, for the tests that read them.
    std::vector<std::string> env_text{"ZARN_CONFIG_DIR=" + m_dir.string(), "ZARN_STANDIN_VERSION=" + version,
                                      "ZARN_STANDIN_RECORD=1"};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      std::string_view v(*e);
      if (!v.starts_with("ZARN_CONFIG_DIR=") && !v.starts_with("ZARN_STANDIN_")) env.push_back(*e);
    }
    for (auto& t : env_text) env.push_back(t.data());
    env.push_back(nullptr);
    char program[] = ZARN_STANDIN_ZARND;
    char* argv[] = {program, nullptr};
    // The daemon's output goes to a file, so that a daemon left behind by a crashed
    // test cannot hold the test runner's pipe open.
    std::string out = (m_dir / "zarnd.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int rc = ::posix_spawn(&m_pid, program, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the stand-in daemon");
    if (!wait_until([&] { return accepts(socket()); })) throw std::runtime_error("the stand-in daemon did not listen");
  }

  void stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
  }

  // Waits for the daemon to end by itself; its wait status.
  int wait() {
    int status = -1;
    if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) m_pid = 0;
    return status;
  }

  fs::path socket() const { return m_dir / "zarn.sock"; }

  void script(std::string_view text) const {
    auto temp = m_dir / "zarnd.script.new";
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, m_dir / "zarnd.script");
  }

  // The raw text of every recorded request, in arrival order.
  std::vector<std::string> requests() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_dir / "zarnd-requests", ec)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  // How many recorded requests begin with `start` ("GET /v1/ping").
  std::size_t count(std::string_view start) const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_dir / "zarnd-requests", ec)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::string head(start.size(), '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      if (head == start) ++n;
    }
    return n;
  }

 private:
  fs::path m_dir;
  pid_t m_pid = 0;
};

}  // namespace zarn::desktop::testing
