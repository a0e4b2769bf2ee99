// The tray's decisions and its wiring, with a fake native tray.
#include <zarn/desktop/tray.hpp>

#include <gtest/gtest.h>

#include <future>

#include <zarn/testing/cases.hpp>
#include <zarn/testing/wait.hpp>

#include <zarn/desktop/setup.hpp>
#include <zarn/desktop/state.hpp>

#include "fake_app.hpp"
#include "logs.hpp"

namespace zarn::desktop::tray {
namespace {

using namespace std::chrono_literals;
using daemon::StopOutcome;
using ipc::ConnStatus;
using testing::FakeApp;
using zarn::testing::wait_until;

// One row of the table that turns a connection status into what the tray shows. `want` is compared
// as a whole, so a row pins the icon state, tooltip, status line and both enabled flags together.
struct ViewCase {
  std::string name;
  ConnStatus status;
  bool cli_managed;
  TrayView want;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case's name for a
  // parameter instead of its raw bytes.
  friend void PrintTo(const ViewCase& c, std::ostream* os) { *os << c.name; }
};
class View : public ::testing::TestWithParam<ViewCase> {};
// The app version is fixed at 0.3.11, so for an online status the daemon's version in the row
// decides between Connected and Mismatch.
TEST_P(View, FromStatus) {
  const auto& c = GetParam();
  EXPECT_EQ(tray_view(c.status, "0.3.11", c.cli_managed), c.want);
}
// The two booleans closing each view say whether start and stop can be clicked; they are opposites
// in every row. A CLI-managed daemon only adds a suffix to the status line: tooltip, state and
// flags match the row without it. The version compare trims nothing, so "0.3.11 " with its
// trailing space is a mismatch, and the space shows up in both texts.
INSTANTIATE_TEST_SUITE_P(
    Table, View,
    ::testing::Values(
        ViewCase{"Connecting", ConnStatus::connecting(), false,
                 {TrayState::Offline, "zarn — daemon offline", "Daemon offline — start it to connect", true, false}},
        ViewCase{"Offline", ConnStatus::offline(), false,
                 {TrayState::Offline, "zarn — daemon offline", "Daemon offline — start it to connect", true, false}},
        ViewCase{"Connected", ConnStatus::online("0.3.11"), false,
                 {TrayState::Connected, "zarn — Tavlo bridge", "Connected — daemon v0.3.11", false, true}},
        ViewCase{"Mismatch", ConnStatus::online("0.3.9"), false,
                 {TrayState::Mismatch, "zarn — version mismatch: daemon 0.3.9, app 0.3.11 (relaunch to fix)",
                  "Version mismatch — daemon v0.3.9, app v0.3.11; restart the daemon", false, true}},
        ViewCase{"VersionMustMatchByteForByte", ConnStatus::online("0.3.11 "), false,
                 {TrayState::Mismatch, "zarn — version mismatch: daemon 0.3.11 , app 0.3.11 (relaunch to fix)",
                  "Version mismatch — daemon v0.3.11 , app v0.3.11; restart the daemon", false, true}},
        ViewCase{"OfflineCliManaged", ConnStatus::offline(), true,
                 {TrayState::Offline, "zarn — daemon offline", "Daemon offline — start it to connect · CLI-managed",
                  true, false}},
        ViewCase{"ConnectedCliManaged", ConnStatus::online("0.3.11"), true,
                 {TrayState::Connected, "zarn — Tavlo bridge", "Connected — daemon v0.3.11 · CLI-managed", false,
                  true}},
        ViewCase{"MismatchCliManaged", ConnStatus::online("1.0.0"), true,
                 {TrayState::Mismatch, "zarn — version mismatch: daemon 1.0.0, app 0.3.11 (relaunch to fix)",
                  "Version mismatch — daemon v1.0.0, app v0.3.11; restart the daemon · CLI-managed", false, true}}),
    zarn::testing::case_name);

// The empty entries at positions 1, 3 and 6 count towards the eight, so the indices used below
// depend on them.
TEST(Menu, EightItemsInOrder) {
  auto offline = tray_view(ConnStatus::offline(), "0.3.11", false);
  EXPECT_EQ(menu_items(offline), (std::vector<MenuItem>{{"status", "Daemon offline — start it to connect", false},
                                                        {},
                                                        {"show", "Show zarn", true},
                                                        {},
                                                        {"start-daemon", "Start daemon", true},
                                                        {"stop-daemon", "Stop daemon", false},
                                                        {},
                                                        {"quit", "Quit zarn", true}}));
  // Index 0 is the status line, which stays disabled when online too; 4 is start-daemon and 5 is
  // stop-daemon, whose flags swap compared with the offline menu.
  auto online = menu_items(tray_view(ConnStatus::online("0.3.11"), "0.3.11", false));
  EXPECT_FALSE(online[0].enabled);
  EXPECT_FALSE(online[4].enabled);
  EXPECT_TRUE(online[5].enabled);
}

// One stop outcome, with whether the daemon is supervised, and what must follow. An empty
// `published` means the health must be left as it was, which differs from publishing a healthy
// one.
struct StopCase {
  std::string name;
  StopOutcome outcome;
  bool supervised;
  std::optional<DaemonHealth> published;
  bool announced;
  bool warned;
  friend void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }
};
class Stop : public ::testing::TestWithParam<StopCase> {};
// Checks each row twice: first the decision returned by `stop_response`, then the effects when
// `handle_stop_outcome` carries it out on a fake application.
TEST_P(Stop, OutcomeLeadsTo) {
  const auto& c = GetParam();
  auto response = stop_response(c.outcome, c.supervised);
  EXPECT_EQ(response.publish, c.published);
  EXPECT_EQ(response.announce_stop_blocked, c.announced);
  EXPECT_EQ(response.warning.has_value(), c.warned);

  // Acted on: the health stored and emitted, the notice raised, the warning logged.
  testing::Logs logs;
  FakeApp app;
  auto state = std::make_shared<state::AppState>(nullptr);
  // Starts from a health that no row publishes, so an untouched state can be told apart from one
  // that was overwritten, even with `healthy`.
  state->set_daemon_health(DaemonHealth::foreign_daemon("0.3.9"));
  app.state().manage(state);
  handle_stop_outcome(app, c.outcome, c.supervised);
  // A row that publishes nothing must still show the starting health, hence the fallback to the
  // same foreign-daemon value.
  EXPECT_EQ(state->daemon_health(), c.published.value_or(DaemonHealth::foreign_daemon("0.3.9")));
  EXPECT_EQ(app.emitted("daemon-health-event").size(), c.published ? 1u : 0u);
  EXPECT_EQ(app.notifications().size(), c.announced ? 1u : 0u);
  // The whole log line is matched, level and target included, so rewording the warning means
  // changing this text as well.
  EXPECT_EQ(logs.count("[zarn_desktop::tray][WARN] daemon didn't stop in time — it may be busy, wedged, or an older "
                       "build; try again, or check ~/.zarn/logs\n"),
            c.warned ? 1u : 0u);
}
// All four outcomes, each with and without supervision. Supervision changes the result only for
// NotRunning, where nothing is published instead of `healthy`, and for Stopped, where the stop
// counts as blocked and is announced. StillRunning only warns, and Supervised is blocked whatever
// the flag says.
INSTANTIATE_TEST_SUITE_P(
    Table, Stop,
    ::testing::Values(StopCase{"NotRunning", StopOutcome::NotRunning, false, DaemonHealth::healthy(), false, false},
                      StopCase{"NotRunningSupervised", StopOutcome::NotRunning, true, std::nullopt, false, false},
                      StopCase{"Stopped", StopOutcome::Stopped, false, DaemonHealth::healthy(), false, false},
                      StopCase{"StoppedSupervised", StopOutcome::Stopped, true, DaemonHealth::stop_blocked(), true,
                               false},
                      StopCase{"StillRunning", StopOutcome::StillRunning, false, std::nullopt, false, true},
                      StopCase{"StillRunningSupervised", StopOutcome::StillRunning, true, std::nullopt, false, true},
                      StopCase{"Supervised", StopOutcome::Supervised, false, DaemonHealth::stop_blocked(), true, false},
                      StopCase{"SupervisedSupervised", StopOutcome::Supervised, true, DaemonHealth::stop_blocked(),
                               true, false}),
    zarn::testing::case_name);

// The two calls must share one application and state, since the second has to know that the notice
// was already raised. The health event has no such limit and goes out each time.
TEST(Stop, SecondBlockedStopPublishesAgainButNotifiesOnce) {
  FakeApp app;
  app.state().manage(std::make_shared<state::AppState>(nullptr));
  handle_stop_outcome(app, StopOutcome::Supervised, true);
  handle_stop_outcome(app, StopOutcome::Supervised, true);
  EXPECT_EQ(app.emitted("daemon-health-event").size(), 2u);
  EXPECT_EQ(app.notifications().size(), 1u);
}

// Pixels are four bytes, red, green, blue, alpha, and are changed in place. For the last one,
// green and blue become 30 × 153 / 255 = 18, while red becomes 198, brighter than the 153 that
// plain scaling of 255 would give. Its alpha of 7 shows that only fully transparent pixels are
// skipped, not faint ones.
TEST(Drift, RecoloursByLuminanceAndKeepsTransparentPixels) {
  std::vector<std::uint8_t> pixels{
      255, 255, 255, 255,  // white: L = 255
      10,  20,  30,  0,    // transparent: untouched
      0,   0,   0,   128,  // black: stays black, alpha kept
      100, 200, 50,  7,    // L = 29.9 + 117.4 + 5.7 = 153.0
  };
  drift_recolour(pixels);
  EXPECT_EQ(pixels, (std::vector<std::uint8_t>{255, 30, 30, 255, 10, 20, 30, 0, 0, 0, 0, 128, 198, 18, 18, 7}));
}

// A native tray that records what it is asked, from any thread.
class FakeBackend : public TrayBackend {
 public:
  // Held jointly by the test and the backend, because `setup` takes ownership of the backend and
  // may destroy it while the test still needs to read what happened. The mutex guards the call
  // list against status updates arriving from another thread.
  struct Record {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::optional<TrayView> built;
    std::vector<MenuItem> items;
    Click click;
    // A non-empty text makes `build` fail with exactly that text; `fail_prepare` does the same for
    // `prepare`.
    std::string fail;
    std::string fail_prepare;
    // Whether the caller is inside the application's blocking work.
    std::function<bool()> off_main;
  };
  explicit FakeBackend(std::shared_ptr<Record> r) : m_r(std::move(r)) {}
  // Recording the destruction lets tests see when the backend goes, and that nothing is asked of
  // it afterwards.
  ~FakeBackend() override {
    std::lock_guard g(m_r->mutex);
    m_r->calls.push_back("destroyed");
  }
  std::expected<void, std::string> prepare() override {
    std::lock_guard g(m_r->mutex);
    // The call is recorded before the failure check, so a failed `prepare` still leaves its entry.
    // Without an `off_main` function the call counts as made on the main thread.
    m_r->calls.push_back(m_r->off_main && m_r->off_main() ? "prepare off main" : "prepare on main");
    if (!m_r->fail_prepare.empty()) return std::unexpected(m_r->fail_prepare);
    return {};
  }
  std::expected<void, std::string> build(std::string_view id, const TrayView& view, const std::vector<MenuItem>& items,
                                         Click on_click) override {
    std::lock_guard g(m_r->mutex);
    // Returns before anything is recorded, so a failed build leaves no "build" entry, no view and
    // no click handler.
    if (!m_r->fail.empty()) return std::unexpected(m_r->fail);
    m_r->calls.push_back("build " + std::string(id));
    m_r->built = view;
    m_r->items = items;
    // Kept so that a test can play the user by calling `record->click` with an item's id.
    m_r->click = std::move(on_click);
    return {};
  }
  // The state is written as its enum number, so the expected "icon 0" for connected and "icon 2"
  // for offline depend on the order of `TrayState`.
  void set_icon(TrayState state) override { add("icon " + std::to_string(static_cast<int>(state))); }
  void set_tooltip(const std::string& text) override { add("tooltip " + text); }
  void set_label(std::string_view item, const std::string& label) override {
    add("label " + std::string(item) + " " + label);
  }
  void set_enabled(std::string_view item, bool enabled) override {
    add("enabled " + std::string(item) + " " + (enabled ? "1" : "0"));
  }

 private:
  // Takes the record's mutex, which is not recursive, so a caller must not already hold it.
  void add(std::string call) {
    std::lock_guard g(m_r->mutex);
    m_r->calls.push_back(std::move(call));
  }
  std::shared_ptr<Record> m_r;
};

// Marks the time its blocking work runs, which the program runs off the main thread.
class MarkingApp : public FakeApp {
 public:
  std::atomic<bool> in_blocking = false;
  // The work runs at once on the calling thread, so the flag is true exactly while it runs, and
  // `FakeBackend::prepare` can tell whether it was called from inside it.
  void blocking(std::move_only_function<void()> work) override {
    in_blocking = true;
    work();
    in_blocking = false;
  }
};

// Wires a real `setup` to a fake backend, fake daemon functions and a marking application. A test
// drives it by sending statuses or clicking items, then reads back the recorded calls.
class TrayWiring : public ::testing::Test {
 protected:
  testing::Logs logs;
  MarkingApp app;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(nullptr);
  std::shared_ptr<FakeBackend::Record> record = std::make_shared<FakeBackend::Record>();
  std::vector<std::string> daemon_calls;
  std::mutex daemon_mutex;
  std::atomic<StopOutcome> stop_outcome = StopOutcome::Stopped;
  std::atomic<bool> supervised = false;
  std::vector<std::thread> threads;

  void SetUp() override {
    app.state().manage(state);
    record->off_main = [this] { return app.in_blocking.load(); };
  }
  void TearDown() override {
    // Threads left over must be joined before the members they use are destroyed, and destroying a
    // joinable `std::thread` ends the process. A test that joins them itself has to clear the
    // list, since joining twice throws.
    for (auto& t : threads) t.join();
  }

  // The functions record their arguments under `daemon_mutex`, because the menu work runs on other
  // threads. `ensure_running` returns a blocked health on purpose: it differs from the starting
  // `healthy`, so a verdict that was wrongly published would show.
  TrayDeps deps() {
    TrayDeps d;
    d.ensure_running = [this](const fs::path& config, const fs::path& socket) {
      std::lock_guard g(daemon_mutex);
      daemon_calls.push_back("ensure " + config.string() + " " + socket.string());
      return DaemonHealth::stop_blocked();
    };
    d.stop_daemon = [this](const fs::path& socket) {
      std::lock_guard g(daemon_mutex);
      daemon_calls.push_back("stop " + socket.string());
      return stop_outcome.load();
    };
    d.supervised = [this](const fs::path& config) {
      std::lock_guard g(daemon_mutex);
      daemon_calls.push_back("supervised " + config.string());
      return supervised.load();
    };
    // Threads of their own, joined at the end of the test.
    d.detached = [this](std::move_only_function<void()> work) { threads.emplace_back(std::move(work)); };
    return d;
  }

  // What setup hands its caller; the fake application runs it all at once.
  std::optional<TrayResult> attempt() {
    std::optional<TrayResult> result;
    setup(app, "/cfg/zarn.sock", state->watch_conn_status(), std::make_unique<FakeBackend>(record), deps(),
          [&](TrayResult r) { result = std::move(r); });
    return result;
  }

  // Unwraps two layers, whether the callback ran and whether it brought a tray. On failure it
  // records the expectation and returns null rather than ending the test, so callers go on with a
  // null tray.
  std::shared_ptr<Tray> build() {
    auto result = attempt();
    EXPECT_TRUE(result && *result);
    return result && *result ? **result : nullptr;
  }

  // Returns a copy made under the lock, as a status update may be adding calls at the same moment.
  std::vector<std::string> calls() {
    std::lock_guard g(record->mutex);
    return record->calls;
  }
  std::vector<std::string> daemon() {
    std::lock_guard g(daemon_mutex);
    return daemon_calls;
  }
};

TEST_F(TrayWiring, BuiltOfflineWithTheEightItems) {
  // Set before the build, because supervision is asked while the tray is being set up and shapes
  // its first view.
  supervised = true;
  auto tray = build();
  EXPECT_EQ(calls(), (std::vector<std::string>{"prepare off main", "build zarn-tray"}));
  EXPECT_EQ(record->built, tray_view(ConnStatus::connecting(), desktop_version, true));
  EXPECT_EQ(record->items, menu_items(*record->built));
  // The configuration directory handed over is the socket path's parent: "/cfg" for
  // "/cfg/zarn.sock".
  EXPECT_EQ(daemon(), std::vector<std::string>{"supervised /cfg"});
}

// Each publication makes five calls after the two from setup, so the totals awaited are 7, 12 and
// 17. Waiting after each send keeps the test from depending on what happens to statuses sent in
// quick succession.
TEST_F(TrayWiring, EveryPublicationIsAppliedEvenTheSameOne) {
  auto tray = build();
  auto sender = state->conn_status_sender();
  sender.send(ConnStatus::online(std::string(desktop_version)));
  const std::vector<std::string> connected{"icon 0", "tooltip zarn — Tavlo bridge",
                                           "label status Connected — daemon v0.3.11", "enabled start-daemon 0",
                                           "enabled stop-daemon 1"};
  ASSERT_TRUE(wait_until([&] { return calls().size() >= 7; }));
  sender.send(ConnStatus::online(std::string(desktop_version)));
  ASSERT_TRUE(wait_until([&] { return calls().size() >= 12; })) << ::testing::PrintToString(calls());
  sender.send(ConnStatus::offline());
  ASSERT_TRUE(wait_until([&] { return calls().size() >= 17; }));
  auto got = calls();
  // After "prepare off main" and "build zarn-tray".
  EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.begin() + 7), connected);
  EXPECT_EQ(std::vector<std::string>(got.begin() + 7, got.begin() + 12), connected);
  // Index 12 is the first call of the third batch and 16 its last, so the offline update starts
  // with the icon and ends with the stop item.
  EXPECT_EQ(got[12], "icon 2");
  EXPECT_EQ(got[16], "enabled stop-daemon 0");
}

TEST_F(TrayWiring, TheTrayGoesWithItsRefresher) {
  auto tray = build();
  // The call list is read straight after the reset, so destroying the tray has to be finished,
  // backend included, by the time `reset` returns.
  tray.reset();
  EXPECT_EQ(calls().back(), "destroyed");
  // A later status reaches nothing.
  state->conn_status_sender().send(ConnStatus::offline());
  EXPECT_EQ(calls().back(), "destroyed");
}

TEST_F(TrayWiring, ShowAndQuit) {
  auto tray = build();
  record->click("show");
  EXPECT_EQ(app.window_calls, (std::vector<std::string>{"show", "focus"}));
  // The status line and an unknown id must do nothing; the exit code is checked before quit is
  // clicked so that a stray exit would be seen.
  record->click("status");
  record->click("unknown");
  EXPECT_EQ(app.exit_code, std::nullopt);
  record->click("quit");
  EXPECT_EQ(app.exit_code, 0);
  // With the window gone, show must neither fail nor record anything, so the count stays at the
  // two calls made earlier.
  app.has_window = false;
  record->click("show");
  EXPECT_EQ(app.window_calls.size(), 2u);
}

// Two clicks give two threads and two "ensure" calls; they are not merged into one. The
// "supervised" entry ahead of them comes from building the tray.
TEST_F(TrayWiring, StartRunsEnsureOnItsOwnThreadAndDropsTheVerdict) {
  auto tray = build();
  record->click("start-daemon");
  record->click("start-daemon");
  ASSERT_EQ(threads.size(), 2u);
  for (auto& t : threads) t.join();
  threads.clear();
  EXPECT_EQ(daemon(), (std::vector<std::string>{"supervised /cfg", "ensure /cfg /cfg/zarn.sock",
                                                "ensure /cfg /cfg/zarn.sock"}));
  EXPECT_EQ(state->daemon_health(), DaemonHealth::healthy());
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(TrayWiring, StopLogsTheOutcomeAndActsOnIt) {
  auto tray = build();
  stop_outcome = StopOutcome::Stopped;
  // Changed after the build, so the blocked health below can only come from asking again. The
  // expected order shows that this happens after the stop has returned, not before.
  supervised = true;
  record->click("stop-daemon");
  for (auto& t : threads) t.join();
  threads.clear();
  EXPECT_EQ(daemon(), (std::vector<std::string>{"supervised /cfg", "stop /cfg/zarn.sock", "supervised /cfg"}));
  EXPECT_EQ(state->daemon_health(), DaemonHealth::stop_blocked());
  EXPECT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(logs.count("[zarn_desktop::tray][INFO] stop daemon outcome=Stopped\n"), 1u);
}

TEST_F(TrayWiring, AStopThatOutlivesTheTrayTouchesNothing) {
  std::promise<void> release;
  auto d = deps();
  // Holds the stop open until the test releases it, so the tray is certain to be gone before an
  // outcome exists. The shared future can be copied along with the lambda that captures it.
  d.stop_daemon = [gate = release.get_future().share()](const fs::path&) {
    gate.wait();
    return StopOutcome::Supervised;
  };
  std::optional<TrayResult> result;
  setup(app, "/cfg/zarn.sock", state->watch_conn_status(), std::make_unique<FakeBackend>(record), std::move(d),
        [&](TrayResult r) { result = std::move(r); });
  ASSERT_TRUE(result && *result);
  record->click("stop-daemon");
  // Drops the test's hold on the tray while the stop is still waiting. The release must come next
  // and the join last, or the join would wait forever.
  result.reset();
  release.set_value();
  for (auto& t : threads) t.join();
  threads.clear();
  // A Supervised outcome would normally publish a blocked health and raise a notice, so the
  // absence of both shows that the late outcome was dropped.
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_TRUE(app.notifications().empty());
  EXPECT_EQ(state->daemon_health(), DaemonHealth::healthy());
}

TEST_F(TrayWiring, BuildFailureIsReturned) {
  record->fail = "no tray library could be loaded: x";
  auto result = attempt();
  // The first check is that the callback ran at all, the second that it carried an error instead
  // of a tray.
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "no tray library could be loaded: x");
}

TEST_F(TrayWiring, APrepareFailureIsReturnedAndNothingIsBuilt) {
  record->fail_prepare = "the tray needs the session bus: no address";
  auto result = attempt();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error(), "the tray needs the session bus: no address");
  // "destroyed" straight after "prepare off main" shows that `build` was never reached and that
  // the backend was released before `attempt` returned.
  EXPECT_EQ(calls(), (std::vector<std::string>{"prepare off main", "destroyed"}));
}

}  // namespace
}  // namespace zarn::desktop::tray
