#pragma once

// Test support: the stand-in sign-in server, a blocking loopback HTTP client
// that plays the browser, a clock the tests drive, captured log records and
// a runner for one sign-in on its own thread.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <zarn/auth/clock.hpp>
#include <zarn/auth/log.hpp>
#include <zarn/auth/progress.hpp>
#include <zarn/json/node.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

extern char** environ;

namespace zarn::auth::testing {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;

// How long a test waits for something that should happen at once.
inline constexpr auto patience = 20s;

using zarn::testing::EnvVar;
using zarn::testing::TempDir;

inline std::string read_file(const fs::path& file) { return zarn::testing::read(file); }
inline void write_file(const fs::path& file, std::string_view text) { zarn::testing::write(file, text); }

// Waits for `done` to hold, up to `limit`.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = patience) {
  return zarn::testing::wait_until(done, limit);
}

// One request the stand-in received.
struct Recorded {
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;
};

// The stand-in sign-in server on a port of its own, with a script file and a
// record of every request.
class StandIn {
 public:
  explicit StandIn(std::vector<std::string> extra = {}) {
    m_script = m_dir.path / "script";
    m_record = m_dir.path / "record";
    write_file(m_script, "");
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = {ZARN_STANDIN_SIGNIN, "--script", m_script, "--record", m_record};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the stand-in");
    std::string line;
    char c;
    pollfd p{out[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    auto at = line.find("http://");
    if (at == std::string::npos) throw std::runtime_error("the stand-in did not start: " + line);
    m_base = line.substr(at);
  }
  ~StandIn() {
    ::kill(m_pid, SIGTERM);
    int status;
    ::waitpid(m_pid, &status, 0);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  const std::string& base() const { return m_base; }
  std::uint16_t port() const { return static_cast<std::uint16_t>(std::stoi(m_base.substr(m_base.rfind(':') + 1))); }
  void script(std::string_view text) const { write_file(m_script, text); }

  std::vector<Recorded> requests() const {
    std::vector<Recorded> out;
    std::istringstream lines(read_file(m_record));
    std::string line;
    while (std::getline(lines, line)) {
      auto node = json::parse_value(line);
      if (!node) continue;
      auto text = [&](const char* key) {
        const auto* v = node->find(key);
        return v && v->kind() == json::Node::Kind::string ? v->as_string() : std::string();
      };
      out.push_back({text("method"), text("target"), text("content_type"), text("body")});
    }
    return out;
  }
  // Requests whose target begins with `prefix`.
  std::vector<Recorded> requests_to(std::string_view prefix) const {
    std::vector<Recorded> out;
    for (auto& r : requests())
      if (r.target.starts_with(prefix)) out.push_back(r);
    return out;
  }

 private:
  TempDir m_dir;
  fs::path m_script;
  fs::path m_record;
  pid_t m_pid = -1;
  std::string m_base;
};

struct RawResponse {
  int status = 0;
  std::string head;
  std::string body;
  std::string header(std::string_view name) const {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string key = line.substr(0, colon);
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
    }
    return {};
  }
};

// A blocking TCP connection to 127.0.0.1:port.
class Connection {
 public:
  explicit Connection(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Connection() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return m_connected; }
  void send(std::string_view bytes) const {
    while (!bytes.empty()) {
      auto n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void close_write() const { ::shutdown(m_fd, SHUT_WR); }
  // Everything until the peer closes (or `limit` passes); none on time-out.
  std::optional<std::string> read_all(std::chrono::milliseconds limit = patience) const {
    std::string out;
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[4096];
      auto n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) return out;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
};

inline RawResponse parse_response(const std::string& raw) {
  RawResponse r;
  auto end = raw.find("\r\n\r\n");
  r.head = raw.substr(0, end);
  if (end != std::string::npos) r.body = raw.substr(end + 4);
  if (raw.starts_with("HTTP/1.1 ")) r.status = std::stoi(raw.substr(9, 3));
  return r;
}

// Sends raw bytes and reads the whole answer; status 0 when none came.
inline RawResponse http_exchange(std::uint16_t port, std::string_view request) {
  Connection c(port);
  if (!c.connected()) return {};
  c.send(request);
  auto raw = c.read_all();
  return raw ? parse_response(*raw) : RawResponse{};
}

// The port and the target of an http://127.0.0.1:PORT/... address.
inline std::pair<std::uint16_t, std::string> split_local(std::string_view url) {
  auto rest = url.substr(std::string_view("http://127.0.0.1:").size());
  auto slash = rest.find('/');
  return {static_cast<std::uint16_t>(std::stoi(std::string(rest.substr(0, slash)))), std::string(rest.substr(slash))};
}

// A browser's GET of a local address.
inline RawResponse browse(std::string_view url) {
  auto [port, target] = split_local(url);
  return http_exchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

inline bool port_refuses(std::uint16_t port) {
  Connection c(port);
  return !c.connected();
}

// Time the tests drive: with `auto_advance` every wait passes at once and
// moves now on by its length; without it every wait lasts until release()
// (or until it is cancelled).
class TestClock final : public Clock {
 public:
  explicit TestClock(bool auto_advance) : m_auto(auto_advance) {}
  time_point now() const override {
    std::lock_guard lock(m_mutex);
    return m_now;
  }
  asio::awaitable<void> sleep_for(duration wait) override {
    auto ex = co_await asio::this_coro::executor;
    auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    {
      std::lock_guard lock(m_mutex);
      m_sleeps.push_back(wait);
      if (m_auto) m_now += wait;
      else m_parked.push_back({timer, ex, wait});
    }
    if (m_auto) {
      co_await asio::post(ex, asio::use_awaitable);
      co_return;
    }
    co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    std::lock_guard lock(m_mutex);
    std::erase_if(m_parked, [&](const Parked& p) { return p.timer == timer; });
  }
  // Ends every parked wait, moving now on by the longest of them.
  void release() {
    std::lock_guard lock(m_mutex);
    duration longest{};
    for (auto& p : m_parked) {
      longest = std::max(longest, p.wait);
      asio::post(p.ex, [t = p.timer] { t->cancel(); });
    }
    m_now += longest;
  }
  std::vector<duration> sleeps() const {
    std::lock_guard lock(m_mutex);
    return m_sleeps;
  }
  std::size_t parked() const {
    std::lock_guard lock(m_mutex);
    return m_parked.size();
  }
  duration elapsed() const { return now() - time_point{}; }

 private:
  struct Parked {
    std::shared_ptr<asio::steady_timer> timer;
    asio::any_io_executor ex;
    duration wait;
  };
  mutable std::mutex m_mutex;
  bool m_auto;
  time_point m_now{};
  std::vector<duration> m_sleeps;
  std::vector<Parked> m_parked;
};

struct LogRecord {
  LogLevel level;
  std::string message;
  std::vector<LogField> fields;
  // "message name=value ..." for searching.
  std::string line() const {
    std::string out = message;
    for (const auto& f : fields) {
      out += " " + f.name + "=";
      if (auto* text = std::get_if<std::string>(&f.value)) out += *text;
      else out += std::to_string(std::get<std::uint64_t>(f.value));
    }
    return out;
  }
  std::string field(std::string_view name) const {
    for (const auto& f : fields)
      if (f.name == name) {
        if (auto* text = std::get_if<std::string>(&f.value)) return *text;
        return std::to_string(std::get<std::uint64_t>(f.value));
      }
    return "<absent>";
  }
};

// Collects the records of zarn_auth while it lives.
class CapturedLog {
 public:
  CapturedLog() {
    set_log_sink([this](LogLevel level, std::string_view target, std::string_view message, std::vector<LogField> f) {
      std::lock_guard lock(m_mutex);
      if (target == log_target) m_records.push_back({level, std::string(message), std::move(f)});
    });
  }
  ~CapturedLog() { set_log_sink({}); }
  std::vector<LogRecord> records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& r : records()) out.push_back(r.line());
    return out;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<LogRecord> m_records;
};

// Progress values as they arrive, for a test thread to wait on.
class ProgressLog {
 public:
  ProgressFn callback() {
    return [this](SignInProgress p) {
      std::lock_guard lock(m_mutex);
      m_steps.push_back(std::move(p));
      m_changed.notify_all();
    };
  }
  std::vector<SignInProgress> steps() const {
    std::lock_guard lock(m_mutex);
    return m_steps;
  }
  // The step at `index` once it has arrived.
  std::optional<SignInProgress> wait_for(std::size_t index, std::chrono::milliseconds limit = patience) {
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, limit, [&] { return m_steps.size() > index; })) return std::nullopt;
    return m_steps[index];
  }
  // Names of the steps, for comparing sequences.
  std::vector<std::string> names() const {
    static constexpr const char* names[] = {"BrowserUrl", "WaitingForBrowser", "DeviceCode", "Minting", "SignedIn"};
    std::vector<std::string> out;
    for (const auto& s : steps()) out.push_back(names[s.step.index()]);
    return out;
  }

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<SignInProgress> m_steps;
};

// Runs one awaitable on an io_context of its own thread.
template <class T>
class Running {
 public:
  explicit Running(asio::awaitable<T> task) {
    m_future = asio::co_spawn(m_io, std::move(task), asio::use_future);
    m_thread = std::thread([this] { m_io.run(); });
  }
  ~Running() {
    if (m_thread.joinable()) {
      m_io.stop();
      m_thread.join();
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The result, once the task has ended within `limit`.
  std::optional<T> result(std::chrono::milliseconds limit = patience) {
    if (m_future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    auto value = m_future.get();
    m_io.stop();
    m_thread.join();
    return value;
  }
  asio::io_context& io() { return m_io; }

 private:
  asio::io_context m_io;
  std::future<T> m_future;
  std::thread m_thread;
};

template <class T>
std::optional<T> run_now(asio::awaitable<T> task) {
  Running<T> running(std::move(task));
  return running.result();
}

}  // namespace zarn::auth::testing
