#include <zarn/testing/standin.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

#include <zarn/testing/files.hpp>
#include <zarn/testing/wait.hpp>

extern char** environ;

namespace zarn::testing {

namespace fs = std::filesystem;

fs::path standin_zarnd() { return ZARN_STANDIN_ZARND; }

bool accepts(const fs::path& socket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  // The file's existence is not enough: a socket file left behind by an ended process refuses the
  // connection, which gives false.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

StandInDaemon::StandInDaemon(StandInOptions options) : m_own_dir(true) {
  char dir[] = "/tmp/zarnd-test-XXXXXX";
  if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  m_dir = dir;
  start(options);
}

StandInDaemon::StandInDaemon(fs::path dir) : m_dir(std::move(dir)) {}

StandInDaemon::~StandInDaemon() {
  stop();
  if (m_own_dir) {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
  }
}

void StandInDaemon::start(std::string version) { start(StandInOptions{std::move(version), true, true}); }

void StandInDaemon::start(const StandInOptions& options) {
  if (m_pid > 0) throw std::runtime_error("the stand-in daemon already runs");
  std::vector<std::string> env_text{"ZARN_CONFIG_DIR=" + m_dir.string(), "ZARN_STANDIN_EXIT_WITH_PARENT=1"};
  if (!options.version.empty()) env_text.push_back("ZARN_STANDIN_VERSION=" + options.version);
  if (!options.demo) env_text.push_back("ZARN_STANDIN_EMPTY=1");
  if (options.record) env_text.push_back("ZARN_STANDIN_RECORD=1");
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (!entry.starts_with("ZARN_CONFIG_DIR=") && !entry.starts_with("ZARN_STANDIN_")) env.push_back(*e);
  }
  // env points into the strings of env_text, which therefore must be complete by now and outlive
  // the spawn.
  for (auto& t : env_text) env.push_back(t.data());
  env.push_back(nullptr);
  std::string program = standin_zarnd().string();
  char* argv[] = {program.data(), nullptr};
  std::string log = (m_dir / "zarnd.log").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_APPEND keeps the log of an earlier run when the daemon is started again on the same folder.
  // Descriptor 2 is then made a copy of 1, so this order matters.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // After a failed spawn the pid is unspecified; 0 makes stop() and wait() treat the daemon as
    // not running.
    m_pid = 0;
    throw std::runtime_error("cannot start the stand-in daemon");
  }
  if (!wait_until([&] { return accepts(socket()); })) throw std::runtime_error("the stand-in daemon did not listen");
}

void StandInDaemon::stop() {
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  // A signal may interrupt the wait, which is then repeated. Only after the child is reaped is the
  // pid forgotten, so no later call can signal a process that reuses the number.
  while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  m_pid = 0;
}

int StandInDaemon::wait() {
  if (m_pid <= 0) return -1;
  // This is the raw status from waitpid, to be taken apart with WIFEXITED, WEXITSTATUS and the
  // like; an exit code of 3 is not the value 3 here.
  int status = -1;
  while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  m_pid = 0;
  return status;
}

void StandInDaemon::script(std::string_view text) const {
  // The text goes to a second file in the same folder and is renamed over the script in one step,
  // so a reader finds either the old script or the new one, not a half-written one.
  auto temp = m_dir / "zarnd.script.new";
  write(temp, text);
  fs::rename(temp, m_dir / "zarnd.script");
}

namespace {

// The recorded request files, in arrival order (their names count up).
std::vector<fs::path> recorded(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With `ec` given, a folder that does not exist yet yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(dir / "zarnd-requests", ec)) files.push_back(entry.path());
  // A directory is listed in no particular order. The numbers are padded with zeros, so sorting by
  // name also sorts by number: 000009 comes before 000010.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

std::vector<std::string> StandInDaemon::requests() const {
  std::vector<std::string> out;
  for (const auto& file : recorded(m_dir)) out.push_back(read(file));
  return out;
}

std::size_t StandInDaemon::request_count() const { return recorded(m_dir).size(); }

std::string StandInDaemon::request(std::size_t n) const {
  char name[32];
  // Request 7 is the file "000007.http". A number not recorded yet gives an empty string, since
  // read() returns nothing for a file it cannot open.
  std::snprintf(name, sizeof name, "%06zu.http", n);
  return read(m_dir / "zarnd-requests" / name);
}

std::size_t StandInDaemon::count(std::string_view start) const {
  std::size_t n = 0;
  for (const auto& file : recorded(m_dir))
    if (read(file).starts_with(start)) ++n;
  return n;
}

std::string daemon_post(const fs::path& socket, std::string_view path, std::string_view body) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string request = "POST " + std::string(path) +
                          " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
    // The answer is read only when a single send took the whole request; otherwise the result
    // stays empty.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char chunk[4096];
      for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  // The status line is not looked at, so the body of an error answer is returned like any other.
  // An answer cut off before the blank line counts as none.
  auto head_end = answer.find("\r\n\r\n");
  return head_end == std::string::npos ? std::string() : answer.substr(head_end + 4);
}

}  // namespace zarn::testing
