// A soak of the desktop, run by `make soak` and never by `make test`: the
// real program in its window, under a private display and session bus, whose
// page keeps calling commands through its own bridge as the page's code does,
// while the stand-in daemon in turns answers promptly, answers slowly, drops
// connections and restarts, and publishes events (room messages) all along.
// At the end every call has been answered exactly once, and the desktop
// process has not grown beyond the stated bounds in threads, open file
// descriptors or resident memory.
//
// ZARN_SOAK_SECONDS sets how long the daemon misbehaves (180 by default).
#include <zarn/desktop/commands.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/ipc/call.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "../fake_bus_services.hpp"
#include "../gui/page_window.hpp"
#include "web_view.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zarn::desktop {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::testing::pump_until;
using testing::Screen;
using Clock = std::chrono::steady_clock;

// The bounds: what the desktop process may have grown by between the end of
// the warm-up and the end of the soak, once every call is answered.
constexpr long thread_bound = 2;
constexpr long fd_bound = 8;
constexpr long rss_bound_kib = 32 * 1024;

// The page's calls: five every 100 ms.
constexpr int calls_per_tick = 5;
constexpr int tick_ms = 100;

long entries_in(const fs::path& dir) {
  long n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

long rss_kib_of(const fs::path& proc) {
  std::ifstream status(proc / "status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  return -1;
}

// The names of the process's threads, each with how many bear it.
std::map<std::string, long> thread_names() {
  std::map<std::string, long> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator("/proc/self/task", ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::ifstream comm(it->path() / "comm");
    std::string name;
    std::getline(comm, name);
    ++out[name];
  }
  return out;
}

// "name +n" for each name borne by more threads in `after` than in `before`.
std::string threads_added(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
  std::string out;
  for (const auto& [name, n] : after) {
    auto was = before.contains(name) ? before.at(name) : 0;
    if (n > was) out += (out.empty() ? "" : ", ") + name + " +" + std::to_string(n - was);
  }
  return out.empty() ? "none" : out;
}

struct Usage {
  long threads, fds, rss_kib, web_rss_kib;
  std::map<std::string, long> names;
};

// The web view's script engine in this process (it reads the page's
// messages) runs its collector's markers and its compiler on threads of its
// own, a marker per core but one and a compiler worker, that start at a
// collection or compile and end after 10 s without work: whether they are
// there when counted is chance (a 240 s soak once counted 41 -> 49 threads,
// 7 markers and a compiler worker). They are not counted against the bound.
constexpr std::string_view engine_threads[] = {"HeapHelper", "JITWorker"};

long threads_counted(const std::map<std::string, long>& names) {
  long n = 0;
  for (const auto& [name, count] : names)
    if (std::ranges::find(engine_threads, name) == std::end(engine_threads)) n += count;
  return n;
}

Usage usage_now() {
  long web = 0;
  for (pid_t pid : shell::testing::web_processes()) web += rss_kib_of("/proc/" + std::to_string(pid));
  auto names = thread_names();
  return {threads_counted(names), entries_in("/proc/self/fd"), rss_kib_of("/proc/self"), web, std::move(names)};
}

// The core's side of the bridge: every call that reaches the command handler,
// and how often its answer left for the page.
class Tap {
 public:
  std::size_t take() {
    std::lock_guard lock(m_mutex);
    m_answers.push_back(0);
    return m_answers.size() - 1;
  }
  void answered(std::size_t index) {
    std::lock_guard lock(m_mutex);
    ++m_answers[index];
  }
  struct Count {
    std::size_t taken = 0, unanswered = 0, twice = 0;
  };
  Count count() const {
    std::lock_guard lock(m_mutex);
    Count c;
    c.taken = m_answers.size();
    for (int n : m_answers) {
      c.unanswered += n == 0;
      c.twice += n > 1;
    }
    return c;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<int> m_answers;
};

// Passes the answer on to the shell's own reply, counting it.
class TappedResponder : public ipc::Responder {
 public:
  TappedResponder(ipc::Reply inner, Tap& tap, std::size_t index) : m_inner(std::move(inner)), m_tap(tap), m_index(index) {}
  void resolve(std::string json) override {
    m_tap.answered(m_index);
    m_inner.resolve(std::move(json));
  }
  void reject(std::string json) override {
    m_tap.answered(m_index);
    m_inner.reject(std::move(json));
  }

 private:
  ipc::Reply m_inner;
  Tap& m_tap;
  std::size_t m_index;
};

// The page's side: calls made through the page's bridge as its bindings make
// them, each answer counted by the call's number, and the events the page
// hears. start() and stop() turn the calling on and off.
std::string page_driver(std::size_t capacity) {
  return "const b = window.__ZARN_IPC__;"
         "const s = window.__soak = { issued: 0, answers: new Uint8Array(" + std::to_string(capacity) + "),"
         "  rejected: 0, events: 0, timer: null };"
         "const calls = [['accounts', {}], ['list_peers', {}], ['whoami', { profile: 'work' }],"
         "  ['rooms', { profile: 'work' }], ['connection_status', {}], ['daemon_health', {}]];"
         "const some = (n) => {"
         "  for (let k = 0; k < n && s.issued < s.answers.length; ++k) {"
         "    const i = s.issued++;"
         "    const [cmd, args] = calls[i % calls.length];"
         "    b.invoke(cmd, args).then(() => { s.answers[i]++; }, () => { s.answers[i]++; s.rejected++; });"
         "  }"
         "};"
         "s.start = () => { if (!s.timer) s.timer = setInterval(() => some(" + std::to_string(calls_per_tick) + "), " +
         std::to_string(tick_ms) + "); };"
         "s.stop = () => { clearInterval(s.timer); s.timer = null; };"
         "s.unanswered = () => { let n = 0; for (let i = 0; i < s.issued; ++i) n += s.answers[i] === 0; return n; };"
         "s.twice = () => { let n = 0; for (let i = 0; i < s.issued; ++i) n += s.answers[i] > 1; return n; };"
         "for (const event of ['daemon-event', 'conn-event', 'resync-event', 'daemon-health-event']) {"
         "  const id = b.transformCallback(() => { s.events++; }, false);"
         "  await b.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });"
         "}"
         "return true;";
}

// The daemon's moods, in turn.
const char* const moods[] = {
    "",                                        // prompt
    "on POST *\npause 1500\nsend {}\n",        // slow, and its answers unreadable
    "on POST *\ndrop\n",                       // drops every call's connection
    "on GET /v1/ping\npause 3000\nsend {}\n",  // a slow health check
};

// The world around the desktop, on a thread of its own, which must outlive
// the daemon it starts: the daemon, its moods and restarts, and a room
// message every half second. Runs the misbehaving phases once told to, for
// `seconds`, then lets the daemon behave until finish().
class Weather {
 public:
  Weather(fs::path config, long seconds) : m_config(std::move(config)), m_seconds(seconds) {
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_started.has_value(); });
  }
  ~Weather() {
    finish();
    m_thread.join();
  }
  // The daemon started and the room the messages go to found; or why not.
  [[nodiscard]] const std::string& start_error() const { return *m_started; }
  void misbehave() { set([&] { m_misbehaving = true; }); }
  [[nodiscard]] bool calm() {
    std::lock_guard lock(m_mutex);
    return m_calm;
  }
  void finish() { set([&] { m_finish = true; }); }
  std::atomic<int> restarts{0};
  std::atomic<long> messages{0};
  // What went wrong after the start, if anything. Read once finished.
  [[nodiscard]] std::string error() {
    std::lock_guard lock(m_mutex);
    return m_error;
  }

 private:
  template <class F>
  void set(F change) {
    {
      std::lock_guard lock(m_mutex);
      change();
    }
    m_changed.notify_all();
  }

  bool finishing() {
    std::lock_guard lock(m_mutex);
    return m_finish;
  }

  // Waits until `until` or finish(); false on finish.
  bool wait_until(Clock::time_point until) {
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_until(lock, until, [&] { return m_finish; });
  }

  void run() {
    zarn::testing::StandInDaemon daemon(m_config);
    const zarn::testing::StandInOptions options{.version = "", .demo = true, .record = false};
    std::string chat;
    try {
      daemon.start(options);
      std::string rooms = zarn::testing::daemon_post(daemon.socket(), "/v1/rooms", R"({"profile":"work"})");
      auto title = rooms.find("\"Launch plan\"");
      if (title == std::string::npos) throw std::runtime_error("no room in " + rooms);
      auto id_at = rooms.rfind("\"id\":\"", title) + 6;
      chat = rooms.substr(id_at, rooms.find('"', id_at) - id_at);
    } catch (const std::exception& e) {
      set([&] { m_started = e.what(); });
      return;
    }
    set([&] { m_started = ""; });
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [&] { return m_misbehaving || m_finish; });
    }
    auto message = [&] {
      (void)zarn::testing::daemon_post(daemon.socket(), "/v1/roomSend",
                                       R"({"profile":"work","chat_id":")" + chat + R"(","content":"soak )" +
                                           std::to_string(messages++) + R"(","mentions":[]})");
    };
    try {
      auto end = Clock::now() + std::chrono::seconds(m_seconds);
      for (std::size_t phase = 0; Clock::now() < end && !finishing(); ++phase) {
        daemon.script(moods[phase % std::size(moods)]);
        // Every fifth phase the daemon restarts, with its events stream.
        if (phase % 5 == 4) {
          daemon.stop();
          daemon.start(options);
          ++restarts;
        }
        auto phase_end = std::min(Clock::now() + 4s, end);
        while (Clock::now() < phase_end) {
          message();
          if (!wait_until(Clock::now() + 500ms)) break;
        }
      }
      daemon.script("");
    } catch (const std::exception& e) {
      set([&] { m_error = e.what(); });
    }
    set([&] { m_calm = true; });
    // Messages go on while the desktop settles; the daemon lives until the end.
    while (wait_until(Clock::now() + 500ms)) message();
    daemon.stop();
  }

  fs::path m_config;
  long m_seconds;
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<std::string> m_started;
  std::string m_error;
  bool m_misbehaving = false, m_calm = false, m_finish = false;
};

class Soak : public testing::DesktopInWindow {
 protected:
  zarn::testing::TempDir world;
  std::vector<std::unique_ptr<zarn::testing::EnvVar>> env;

  void SetUp() override {
    DesktopInWindow::SetUp();
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    set("PATH", std::string(ZARN_STANDIN_TEST_BIN) + ":" + path);
    set("ZARN_STANDIN_SYSTEMCTL", (world.path / "systemctl").string());
    for (const char* name : {"ZARN_STANDIN_EMPTY", "ZARN_STANDIN_VERSION", "ZARN_STANDIN_RECORD", "ZARN_NOTIFY",
                             "ZARN_NOTIFY_TASKS", "SSH_CONNECTION", "SSH_TTY", "WAYLAND_DISPLAY"})
      set(name, std::nullopt);
  }
  void set(const char* name, std::optional<std::string> value) {
    env.push_back(std::make_unique<zarn::testing::EnvVar>(name, std::move(value)));
  }
};

TEST_F(Soak, PageCallsAreAnsweredOnceAndTheDesktopDoesNotGrow) {
  long seconds = 180;
  if (const char* s = std::getenv("ZARN_SOAK_SECONDS"); s && std::atol(s) > 0) seconds = std::atol(s);
  const std::string online = "daemon v" + std::string(desktop_version);

  testing::FakeNotificationService notifications;
  Weather weather(config.path, seconds);
  ASSERT_EQ(weather.start_error(), "");
  Tap tap;

  RunHooks hooks;
  hooks.started = [&](shell::Shell& shell, commands::Dispatcher& dispatcher) {
    // Every call the page makes reaches the commands through the tap.
    shell.set_invoke_handler([&dispatcher, &tap](ipc::Call& call) {
      auto index = tap.take();
      call.reply = ipc::Reply(std::make_unique<TappedResponder>(std::move(call.reply), tap, index), call.command);
      return dispatcher.invoke(call);
    });
    shell.post([&] {
      [&] {
        WebKitWebView* view = shell.window("main")->native_web_view();
        Screen page(view);
        ASSERT_TRUE(testing::page_loaded(view));
        ASSERT_TRUE(page.text_becomes("[data-testid=footer-daemon]", online)) << page.body();
        auto js = [&](const std::string& body) { return page.js(body); };
        auto number = [&](const std::string& expression) { return std::atol(js("return " + expression + ";").c_str()); };
        // Room for every call at most, warm-up and soak.
        ASSERT_EQ(js(page_driver(static_cast<std::size_t>(seconds + 30) * (1000 / tick_ms) * calls_per_tick)), "true");
        auto all_answered = [&](std::chrono::seconds limit) {
          return pump_until([&] { return number("window.__soak.unanswered()") == 0; }, limit);
        };
        auto pump_for = [&](std::chrono::seconds span) {
          auto until = Clock::now() + span;
          pump_until([&] { return Clock::now() >= until; }, span + 5s);
        };

        // The warm-up: pools, connections and caches reach their working size.
        js("window.__soak.start(); return true;");
        pump_for(20s);
        js("window.__soak.stop(); return true;");
        ASSERT_TRUE(all_answered(60s)) << "calls of the warm-up left unanswered";
        Usage before = usage_now();

        weather.misbehave();
        js("window.__soak.start(); return true;");
        ASSERT_TRUE(pump_until([&] { return weather.calm(); }, std::chrono::seconds(seconds + 60)));
        js("window.__soak.stop(); return true;");

        // Every call answered once; slow answers take at most the client's limit.
        ASSERT_TRUE(all_answered(60s)) << number("window.__soak.unanswered()") << " calls left unanswered";
        // The health loop sees the daemon back once it behaves.
        EXPECT_TRUE(page.text_becomes("[data-testid=footer-daemon]", online, 30s)) << page.body();
        ASSERT_TRUE(pump_until([&] { return tap.count().unanswered == 0; }, 30s))
            << tap.count().unanswered << " calls the core took left unanswered";
        Usage after = usage_now();

        long issued = number("window.__soak.issued");
        auto core = tap.count();
        std::printf("soak: %ld s, %ld page calls (%ld rejected), %zu calls taken by the core, %d daemon restarts, "
                    "%ld room messages, %ld events heard, %zu notifications\n",
                    seconds, issued, number("window.__soak.rejected"), core.taken, weather.restarts.load(),
                    weather.messages.load(), number("window.__soak.events"), notifications.calls().size());
        std::printf("soak: threads (the script engine's aside) %ld -> %ld (bound +%ld), fds %ld -> %ld (bound +%ld), rss %ld -> %ld KiB "
                    "(bound +%ld); web process rss %ld -> %ld KiB\n",
                    before.threads, after.threads, thread_bound, before.fds, after.fds, fd_bound, before.rss_kib,
                    after.rss_kib, rss_bound_kib, before.web_rss_kib, after.web_rss_kib);
        std::printf("soak: threads added, by name: %s\n", threads_added(before.names, after.names).c_str());
        EXPECT_EQ(number("window.__soak.twice()"), 0) << "page calls answered more than once";
        EXPECT_EQ(core.twice, 0u) << "calls answered more than once by the core";
        // The page's own calls come on top of the soak's.
        EXPECT_GE(core.taken, static_cast<std::size_t>(issued));
        EXPECT_LE(after.threads, before.threads + thread_bound);
        EXPECT_LE(after.fds, before.fds + fd_bound);
        EXPECT_LE(after.rss_kib, before.rss_kib + rss_bound_kib);
        EXPECT_GT(number("window.__soak.events"), 0);
        EXPECT_GT(notifications.calls().size(), 0u);
        EXPECT_GT(weather.restarts.load(), 0);
      }();
      shell.quit();
    });
  };
  EXPECT_EQ(run_desktop(hooks), 0);
  weather.finish();
  EXPECT_EQ(weather.error(), "") << "the daemon's turns stopped";
}

}  // namespace
}  // namespace zarn::desktop
