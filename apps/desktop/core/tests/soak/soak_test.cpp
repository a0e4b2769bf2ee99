// A soak of the desktop core, run by `make soak` and never by `make test`:
// the real dispatcher, client and connection supervisor against the stand-in
// daemon, which in turns answers promptly, answers slowly, drops connections
// and restarts, and publishes events (room messages) all along, while page
// calls keep coming. At the end every call has been answered exactly once,
// and the process has not grown beyond the stated bounds in threads, open
// file descriptors or resident memory.
//
// ZARN_SOAK_SECONDS sets how long the daemon misbehaves (180 by default).
#include <zarn/client/client.hpp>
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/conn.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/ipc/call.hpp>
#include <zarn/json/node.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "../pool_app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The bounds: what the process may have grown by between the end of the
// warm-up and the end of the soak, once every call is answered.
constexpr long thread_bound = 2;
constexpr long fd_bound = 8;
constexpr long rss_bound_kib = 32 * 1024;

long threads_now() {
  long n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

long fds_now() {
  long n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

long rss_kib_now() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return -1;
}

struct Usage {
  long threads, fds, rss_kib;
};
Usage usage_now() { return {threads_now(), fds_now(), rss_kib_now()}; }

// The page side: counts the answers of each call, keeps nothing else. Sized
// before the first call, so that answers never race a growing table.
struct Ledger {
  explicit Ledger(std::size_t capacity) : answers(std::make_unique<std::atomic<int>[]>(capacity)), size(capacity) {}
  std::unique_ptr<std::atomic<int>[]> answers;
  std::size_t size;
  std::atomic<long> rejected{0};
  [[nodiscard]] bool all_answered(std::size_t issued) const {
    for (std::size_t i = 0; i < issued; ++i)
      if (answers[i] == 0) return false;
    return true;
  }
  [[nodiscard]] std::size_t answered_twice(std::size_t issued) const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < issued; ++i) n += answers[i] > 1;
    return n;
  }
};

class CountingResponder : public ipc::Responder {
 public:
  CountingResponder(Ledger& ledger, std::size_t index) : m_ledger(ledger), m_index(index) {}
  void resolve(std::string) override { ++m_ledger.answers[m_index]; }
  void reject(std::string) override {
    ++m_ledger.answers[m_index];
    ++m_ledger.rejected;
  }

 private:
  Ledger& m_ledger;
  std::size_t m_index;
};

// The core as the program runs it, whose page events are only counted.
class SoakApp : public testing::PoolApp {
 public:
  std::atomic<long> events{0}, notifications{0};
  std::expected<void, std::string> emit(std::string_view, std::string) override {
    ++events;
    return {};
  }
  void show_notification(std::string, std::string) override { ++notifications; }
};

// The daemon's moods, in turn.
const char* const moods[] = {
    "",                                    // prompt
    "on POST *\npause 1500\nsend {}\n",    // slow, and its answers unreadable
    "on POST *\ndrop\n",                   // drops every call's connection
    "on GET /v1/ping\npause 3000\nsend {}\n",  // a slow health check
};

TEST(Soak, CallsAreAnsweredOnceAndTheCoreDoesNotGrow) {
  long seconds = 180;
  if (const char* s = std::getenv("ZARN_SOAK_SECONDS"); s && std::atol(s) > 0) seconds = std::atol(s);

  zarn::testing::TempDir config;
  zarn::testing::StandInDaemon daemon(config.path);
  daemon.start(zarn::testing::StandInOptions{.version = "", .demo = true, .record = false});
  auto socket = daemon.socket();

  SoakApp app;
  Runtime runtime(4, 4);
  app.runtime = &runtime;
  auto state = std::make_shared<state::AppState>(std::make_shared<client::Client>(socket, 10s));
  app.state().manage(state);
  commands::Dispatcher dispatcher(app, [&runtime](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); });
  commands::register_all(dispatcher);
  conn::spawn_supervisor(app, runtime, socket, state->conn_status_sender(), state->conn_cancel());

  // The room that messages go to, from the demo data set.
  std::string rooms = zarn::testing::daemon_post(socket, "/v1/rooms", R"({"profile":"work"})");
  auto title = rooms.find("\"Launch plan\"");
  ASSERT_NE(title, std::string::npos) << rooms;
  auto id_at = rooms.rfind("\"id\":\"", title) + 6;
  std::string chat = rooms.substr(id_at, rooms.find('"', id_at) - id_at);

  // At most 50 calls a second.
  Ledger ledger(static_cast<std::size_t>(seconds + 30) * 50);
  std::atomic<bool> calling{true};
  const std::pair<const char*, const char*> calls[] = {
      {"accounts", "{}"},           {"list_peers", "{}"},         {"whoami", R"({"profile":"work"})"},
      {"rooms", R"({"profile":"work"})"}, {"connection_status", "{}"}, {"daemon_health", "{}"},
  };
  // Calls arrive from the page on the main thread, here this one.
  std::size_t issued = 0;
  auto call_some = [&](std::size_t n) {
    for (std::size_t i = 0; i < n && issued < ledger.size; ++i, ++issued) {
      const auto& [name, args] = calls[issued % std::size(calls)];
      ipc::Call call;
      call.command = name;
      call.window = "main";
      call.payload = json::parse_value(args).value();
      call.reply = ipc::Reply(std::make_unique<CountingResponder>(ledger, issued), call.command);
      ASSERT_TRUE(dispatcher.invoke(call)) << name;
    }
  };
  // Events all along: a room message every half second.
  std::thread events([&] {
    for (int n = 0; calling; ++n) {
      (void)zarn::testing::daemon_post(socket, "/v1/roomSend",
                                       R"({"profile":"work","chat_id":")" + chat + R"(","content":"soak )" +
                                           std::to_string(n) + R"(","mentions":[]})");
      std::this_thread::sleep_for(500ms);
    }
  });

  // The warm-up: pools, connections and caches reach their working size.
  auto warm_until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < warm_until) {
    call_some(5);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(zarn::testing::wait_until([&] { return ledger.all_answered(issued); }, 60s));
  Usage before = usage_now();

  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int restarts = 0;
  for (std::size_t phase = 0; std::chrono::steady_clock::now() < end; ++phase) {
    const char* mood = moods[phase % std::size(moods)];
    daemon.script(mood);
    // Every fifth phase the daemon restarts, with its events stream.
    if (phase % 5 == 4) {
      daemon.stop();
      daemon.start(zarn::testing::StandInOptions{.version = "", .demo = true, .record = false});
      ++restarts;
    }
    auto phase_end = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < phase_end) {
      call_some(5);
      std::this_thread::sleep_for(100ms);
    }
  }
  daemon.script("");
  calling = false;
  events.join();

  // Every call answered once; slow answers take at most the client's limit.
  ASSERT_TRUE(zarn::testing::wait_until([&] { return ledger.all_answered(issued); }, 60s))
      << "calls left unanswered";
  // The health loop sees the daemon back once it behaves.
  ASSERT_TRUE(zarn::testing::wait_until(
      [&] { return state->conn_status().state() == ipc::ConnStatus::State::Online; }, 30s));
  EXPECT_EQ(ledger.answered_twice(issued), 0u) << "calls answered more than once";
  Usage after = usage_now();

  std::printf("soak: %ld s, %zu calls (%ld rejected), %d daemon restarts, %ld events, %ld notifications\n", seconds,
              issued, ledger.rejected.load(), restarts, app.events.load(), app.notifications.load());
  std::printf("soak: threads %ld -> %ld (bound +%ld), fds %ld -> %ld (bound +%ld), rss %ld -> %ld KiB (bound +%ld)\n",
              before.threads, after.threads, thread_bound, before.fds, after.fds, fd_bound, before.rss_kib,
              after.rss_kib, rss_bound_kib);
  EXPECT_LE(after.threads, before.threads + thread_bound);
  EXPECT_LE(after.fds, before.fds + fd_bound);
  EXPECT_LE(after.rss_kib, before.rss_kib + rss_bound_kib);
  EXPECT_GT(app.events.load(), 0);
  EXPECT_GT(app.notifications.load(), 0);

  state->conn_cancel().cancel();
  runtime.stop();
}

}  // namespace
}  // namespace zarn::desktop
