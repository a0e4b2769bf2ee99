/*
 * Checks the typed events against the application they are emitted through: the set that collect()
 * registers, the mistakes that end the process with code 101, the exact JSON text of payloads, and
 * ordering under threads. An event goes through emit(), which needs its type in the registry
 * mounted on the app, and ends in the list FakeApp records, which the tests compare. A default
 * FakeApp comes with the registry mounted, so tests of a missing or partial one build it with
 * Unmounted.
 */
#include <zarn/desktop/events.hpp>

#include <gtest/gtest.h>

#include <thread>

#include "fake_app.hpp"

namespace zarn::desktop::events {
namespace {

TEST(Collection, SevenEventsInOrder) {
  auto events = collect();
  std::vector<std::string> names;
  for (const auto& e : events.entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"daemon-event", "conn-event", "log-line", "open-chat", "resync-event",
                                             "daemon-health-event", "sign-in-event"}));
}

// The clash is in the name alone: LogLine asks for the name that collect() has given to ConnEvent.
// The block runs in a child process, and the text is matched against what that child writes to
// stderr.
TEST(CollectionDeath, SecondEventOfOneNameStopsStartUp) {
  EXPECT_EXIT(
      {
        auto events = collect();
        events.add<LogLine>("conn-event");
      },
      ::testing::ExitedWithCode(101), "Another event with name conn-event is already registered!");
}

TEST(EmitDeath, BeforeMountStops) {
  EXPECT_EXIT(
      {
        testing::FakeApp app{testing::FakeApp::Unmounted{}};
        (void)emit(app, LogLine{"x"});
      },
      ::testing::ExitedWithCode(101), "the event registry is missing from the shell's state");
}

// A registry is mounted here but holds ConnEvent only, so the lookup of LogLine fails and not the
// search for the registry.
TEST(EmitDeath, UnregisteredTypeStops) {
  EXPECT_EXIT(
      {
        testing::FakeApp app{testing::FakeApp::Unmounted{}};
        Collection some;
        some.add<ConnEvent>(ConnEvent::name);
        mount(app, some);
        (void)emit(app, LogLine{"x"});
      },
      ::testing::ExitedWithCode(101), "Event log-line not found in registry!");
}

// Each event is a type of its own, so a case wraps its emit call in a function to fit one table.
// PrintTo makes gtest name the case in its output.
struct PayloadCase {
  std::string_view name;
  std::function<void(App&)> emit;
  std::string event;
  std::string payload;
  friend void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.name; }
};

const PayloadCase payload_cases[] = {
    {"conn_online", [](App& a) { (void)emit(a, ConnEvent{ipc::ConnStatus::online("0.3.11")}); }, "conn-event",
     R"({"state":"Online","version":"0.3.11"})"},
    {"conn_offline", [](App& a) { (void)emit(a, ConnEvent{ipc::ConnStatus::offline()}); }, "conn-event",
     R"({"state":"Offline"})"},
    {"resync_is_null", [](App& a) { (void)emit(a, ResyncEvent{}); }, "resync-event", "null"},
    {"log_line_escaped", [](App& a) { (void)emit(a, LogLine{"say \"hi\"\\\n\t\x01"}); }, "log-line",
     R"("say \"hi\"\\\n\t\u0001")"},
    {"health_foreign", [](App& a) { (void)emit(a, DaemonHealthEvent{DaemonHealth::foreign_daemon("0.2.0")}); },
     "daemon-health-event", R"({"kind":"foreignDaemon","runningVersion":"0.2.0"})"},
    {"health_stop_blocked", [](App& a) { (void)emit(a, DaemonHealthEvent{DaemonHealth::stop_blocked()}); },
     "daemon-health-event", R"({"kind":"stopBlocked"})"},
    {"sign_in_minting", [](App& a) { (void)emit(a, SignInEvent{SignInEvent::Minting{}}); }, "sign-in-event",
     R"({"kind":"minting"})"},
    {"sign_in_device_code",
     [](App& a) { (void)emit(a, SignInEvent{SignInEvent::DeviceCode{"https://v", "AB-CD"}}); }, "sign-in-event",
     R"({"kind":"deviceCode","verification_url":"https://v","user_code":"AB-CD"})"},
    {"sign_in_browser_not_opened",
     [](App& a) { (void)emit(a, SignInEvent{SignInEvent::BrowserUrl{"https://a", false}}); }, "sign-in-event",
     R"({"kind":"browserUrl","url":"https://a","opened":false})"},
    {"sign_in_signed_in", [](App& a) { (void)emit(a, SignInEvent{SignInEvent::SignedIn{"@me"}}); }, "sign-in-event",
     R"({"kind":"signedIn","handle":"@me"})"},
};

class Payloads : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(Payloads, GoOutUnderTheirNameInTheirJsonForm) {
  const auto& c = GetParam();
  testing::FakeApp app;
  // The app's constructor has mounted once already; this second mount keeps the first registry, as
  // Mount.TwiceKeepsOneRegistry checks.
  mount(app, collect());
  c.emit(app);
  EXPECT_EQ(app.emitted(), (std::vector<std::pair<std::string, std::string>>{{c.event, c.payload}}));
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, Payloads, ::testing::ValuesIn(payload_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Four threads emit 200 lines each, 800 in all. They may interleave freely, but within one thread
// the numbers must rise without a gap.
TEST(Emit, FromWorkerThreadsKeepsEachEmittersOrder) {
  testing::FakeApp app;
  mount(app, collect());
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&app, t] {
      for (int i = 0; i < 200; ++i) (void)emit(app, LogLine{std::to_string(t) + ":" + std::to_string(i)});
    });
  for (auto& w : workers) w.join();
  auto got = app.emitted("log-line");
  ASSERT_EQ(got.size(), 800u);
  std::vector<int> next(4, 0);
  for (const auto& [name, payload] : got) {
    // The payload is a JSON string, so the quotes come off first: "2:17" with its quotes gives
    // thread 2 and number 17, which must equal next[2] before that counter moves on.
    auto text = payload.substr(1, payload.size() - 2);
    int t = std::stoi(text.substr(0, text.find(':')));
    EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[t]++) << payload;
  }
}

TEST(Mount, TwiceKeepsOneRegistry) {
  testing::FakeApp app;
  mount(app, collect());
  auto* first = &registry(app);
  mount(app, collect());
  EXPECT_EQ(&registry(app), first);
  EXPECT_EQ(first->find(typeid(OpenChat)), "open-chat");
}

}  // namespace
}  // namespace zarn::desktop::events
