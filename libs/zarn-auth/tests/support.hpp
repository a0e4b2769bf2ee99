#pragma once

// Test support: the stand-in sign-in server and the loopback client that
// plays the browser (from zarn-testing), a clock the tests drive, captured
// log records, and the coroutine runners of zarn-testing.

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
#include <zarn/testing/run.hpp>
#include <zarn/testing/running.hpp>
#include <zarn/testing/signin.hpp>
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

using zarn::testing::browse;
using zarn::testing::Connection;
using zarn::testing::http_exchange;
using zarn::testing::parse_response;
using zarn::testing::port_refuses;
using zarn::testing::RawResponse;
using zarn::testing::Recorded;
using zarn::testing::split_local;
using StandIn = zarn::testing::SignInStandIn;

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

using zarn::testing::run;
using zarn::testing::Running;

}  // namespace zarn::auth::testing
