#pragma once

// Runs the stand-in daemon on a temporary configuration directory for one test.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

extern char** environ;

namespace zarn::testing {

namespace fs = std::filesystem;

// Polls `condition` until it holds or `limit` passes.
template <class Fn>
bool wait_until(Fn condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline bool accepts(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// What the stand-in starts with, and whether it keeps every raw request.
struct StandInOptions {
  bool demo = false;
  bool record = true;
};

class StandIn {
 public:
  explicit StandIn(StandInOptions options = {}) {
    char dir[] = "/tmp/zarnd-test-XXXXXX";
    if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    m_dir = dir;
    std::string env_dir = "ZARN_CONFIG_DIR=" + m_dir.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      if (!entry.starts_with("ZARN_CONFIG_DIR=") && !entry.starts_with("ZARN_STANDIN_")) env.push_back(*e);
    }
    env.push_back(env_dir.data());
    std::string empty = "ZARN_STANDIN_EMPTY=1";
    std::string record = "ZARN_STANDIN_RECORD=1";
    if (!options.demo) env.push_back(empty.data());
    if (options.record) env.push_back(record.data());
    // A test that dies must not leave the daemon behind, nor holding the runner's output.
    std::string tied = "ZARN_STANDIN_EXIT_WITH_PARENT=1";
    env.push_back(tied.data());
    env.push_back(nullptr);
    char program[] = ZARN_STANDIN_ZARND;
    char* argv[] = {program, nullptr};
    auto log = (m_dir / "zarnd.log").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    int spawned = ::posix_spawn(&m_pid, program, &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start the stand-in daemon");
    if (!wait_until([&] { return accepts(socket()); })) throw std::runtime_error("the stand-in daemon did not listen");
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;
  ~StandIn() {
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }

  fs::path dir() const { return m_dir; }
  fs::path socket() const { return m_dir / "zarn.sock"; }

  // Replaces the script that the daemon reads for every request.
  void script(std::string_view text) const {
    auto temp = m_dir / "zarnd.script.new";
    std::ofstream(temp, std::ios::binary) << text;
    fs::rename(temp, m_dir / "zarnd.script");
  }

  std::size_t request_count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir / "zarnd-requests")) ++n;
    return n;
  }

  // The raw bytes of the n-th request (from 1).
  std::string request(std::size_t n) const {
    char name[32];
    std::snprintf(name, sizeof name, "%06zu.http", n);
    std::ifstream in(m_dir / "zarnd-requests" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path m_dir;
  pid_t m_pid = 0;
};

// Runs one coroutine to its end on a fresh io_context.
template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return future.get();
}

// The socket path as the host header spells it, written out independently.
inline std::string hex_host(const fs::path& socket) {
  std::string out;
  char two[3];
  for (unsigned char c : socket.native()) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out + ":0";
}

}  // namespace zarn::testing
