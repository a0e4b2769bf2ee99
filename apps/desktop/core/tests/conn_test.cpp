#include <zarn/desktop/conn.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include <gtest/gtest.h>

#include <future>

#include <zarn/desktop/state.hpp>

#include "fake_app.hpp"

namespace zarn::desktop {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;
using zarn::testing::StandInDaemon;
using zarn::testing::TempDir;
using zarn::testing::wait_until;

// Intervals of 20 ms let several pings and subscriptions fit into a short wait. The request limit
// stays far above them, so a slow answer is not taken for a dead daemon; a test that needs the
// limit to expire lowers it.
conn::SupervisorTiming fast() {
  conn::SupervisorTiming t;
  t.request_timeout = 2s;
  t.health = {20ms, 20ms};
  t.resubscribe = 20ms;
  return t;
}

// Drops the event names and keeps the order of emission.
std::vector<std::string> payloads(const std::vector<std::pair<std::string, std::string>>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.second);
  return out;
}

// The directory is declared first and so destroyed last, after the daemon that works in it.
class Supervisor : public ::testing::Test {
 protected:
  TempDir dir;
  StandInDaemon daemon{dir.path};
  FakeApp app;
  Runtime runtime{2, 1};
  WatchSender<ipc::ConnStatus> cell{ipc::ConnStatus::connecting()};
  contract::CancellationToken root;

  // Also covers a test that a failed assertion ended before cancel_and_join. After a normal end it
  // cancels a second time and stops a runtime that is already joined, so both have to accept that.
  void TearDown() override {
    root.cancel();
    runtime.stop();
  }

  // Cancels the root and waits until every task of the runtime has ended.
  bool cancel_and_join() {
    // The supervisor goes on pinging and subscribing until the token is cancelled, so the join has
    // to come after this.
    root.cancel();
    auto joined = std::async(std::launch::async, [&] { runtime.join(); });
    return joined.wait_for(10s) == std::future_status::ready;
  }
};

TEST_F(Supervisor, StatusChangesArePublishedOnceEach) {
  daemon.start("1.0.0");
  conn::spawn_supervisor(app, runtime, daemon.socket(), cell, root, fast());
  // Connecting is the cell's first value, and it is emitted too, so the page gets a status before
  // any ping has been answered.
  const std::vector<std::string> online1{R"({"state":"Connecting"})", R"({"state":"Online","version":"1.0.0"})"};
  ASSERT_TRUE(wait_until([&] { return app.emitted("conn-event").size() >= 2; }));
  EXPECT_EQ(payloads(app.emitted("conn-event")), online1);
  EXPECT_EQ(cell.borrow(), ipc::ConnStatus::online("1.0.0"));
  // Further good pings change nothing.
  auto pings = daemon.count("GET /v1/ping");
  // Waits for three more pings, not for a length of time: that no event was added proves something
  // only after further pings have been made.
  ASSERT_TRUE(wait_until([&] { return daemon.count("GET /v1/ping") >= pings + 3; }));
  EXPECT_EQ(payloads(app.emitted("conn-event")), online1);

  daemon.stop();
  ASSERT_TRUE(wait_until([&] { return app.emitted("conn-event").size() >= 3; }));
  EXPECT_EQ(app.emitted("conn-event").back().second, R"({"state":"Offline"})");
  EXPECT_EQ(cell.borrow(), ipc::ConnStatus::offline());
  // A daemon that answers every ping with an error stays Offline without repeats.
  daemon.script("on GET /v1/ping\nstatus 500\nsend {\"error\":\"sick\"}\n");
  daemon.start("1.0.0");
  // Counted after the restart, so the three pings waited for all meet the failing daemon.
  pings = daemon.count("GET /v1/ping");
  ASSERT_TRUE(wait_until([&] { return daemon.count("GET /v1/ping") >= pings + 3; }));
  // Still Connecting, Online, Offline: a failed ping while already Offline is no change.
  EXPECT_EQ(app.emitted("conn-event").size(), 3u);
  daemon.stop();

  // Removed while the daemon is down, so the new one answers with its own ping from the start and
  // the next event is Online with version 2.0.0.
  std::filesystem::remove(dir.path / "zarnd.script");
  daemon.start("2.0.0");
  ASSERT_TRUE(wait_until([&] { return app.emitted("conn-event").size() >= 4; }));
  EXPECT_EQ(payloads(app.emitted("conn-event")),
            (std::vector<std::string>{R"({"state":"Connecting"})", R"({"state":"Online","version":"1.0.0"})",
                                      R"({"state":"Offline"})", R"({"state":"Online","version":"2.0.0"})"}));
  EXPECT_EQ(cell.borrow(), ipc::ConnStatus::online("2.0.0"));

  EXPECT_TRUE(cancel_and_join());
  // Taken after the join, when no task is left to emit. A supervisor still running would report
  // the restarted daemon as Online 3.0.0.
  auto after = app.emitted().size();
  daemon.stop();
  daemon.start("3.0.0");
  EXPECT_EQ(app.emitted().size(), after);
}

// The ping's update status is read by its own rules: a daemon whose ping
// carries a malformed one is not counted as up.
TEST_F(Supervisor, MalformedUpdateInThePingIsOffline) {
  // The version is readable, but the update object holds nothing besides current, and that alone
  // makes the ping count as failed.
  daemon.script("on GET /v1/ping\nsend {\"version\":\"1.0.0\",\"update\":{\"current\":\"1.0.0\"}}\n");
  daemon.start("1.0.0");
  conn::spawn_supervisor(app, runtime, daemon.socket(), cell, root, fast());
  ASSERT_TRUE(wait_until([&] { return app.emitted("conn-event").size() >= 2; }));
  EXPECT_EQ(payloads(app.emitted("conn-event")),
            (std::vector<std::string>{R"({"state":"Connecting"})", R"({"state":"Offline"})"}));
  // The stand-in's own ping carries a whole update status.
  std::filesystem::remove(dir.path / "zarnd.script");
  ASSERT_TRUE(wait_until([&] { return app.emitted("conn-event").size() >= 3; }));
  EXPECT_EQ(app.emitted("conn-event").back().second, R"({"state":"Online","version":"1.0.0"})");
  EXPECT_TRUE(cancel_and_join());
}

TEST_F(Supervisor, StartWithoutDaemonGivesConnectingThenOffline) {
  // No daemon was started, so nothing listens on this path and the first ping fails to connect.
  conn::spawn_supervisor(app, runtime, dir.path / "zarn.sock", cell, root, fast());
  ASSERT_TRUE(wait_until([&] { return app.emitted("conn-event").size() >= 2; }));
  EXPECT_EQ(payloads(app.emitted("conn-event")),
            (std::vector<std::string>{R"({"state":"Connecting"})", R"({"state":"Offline"})"}));
  EXPECT_TRUE(cancel_and_join());
}

// Events as the daemon sends them, and as the page receives them: the tag
// first, members in their declared order.
constexpr const char* sent1 = R"({"kind":{"state":"connected","kind":"peer_state"},"peer":"work/api"})";
// Differs from sent1 in member order only. The page therefore gets the event decoded and written
// anew, not the daemon's own bytes.
constexpr const char* event1 = R"({"peer":"work/api","kind":{"kind":"peer_state","state":"connected"}})";
constexpr const char* event2 = R"({"peer":"work/api","kind":{"kind":"peer_state","state":"degraded"}})";

// One event, then lines that do not decode (dropped), then the connection stays open.
std::string stream_script(std::string_view event) {
  return "on GET /v1/events\nframing chunked\nsend " + std::string(event) +
         "\\n\nsend not-an-event\\n\nsend {\"peer\":\"work/api\",\"kind\":{\"kind\":\"no_such_kind\"}}\\n\n"
         "send {\"peer\":\"work/api\",\"kind\":{\"kind\":\"peer_state\",\"state\":\"up\"}}\\n\nhold\n";
}

TEST_F(Supervisor, OneResyncAfterABreakWhateverTheFailedSubscriptions) {
  daemon.script(stream_script(sent1));
  daemon.start("1.0.0");
  conn::spawn_supervisor(app, runtime, daemon.socket(), cell, root, fast());
  // Status events are left out because they follow the pings, whose timing is not tied to the
  // stream's.
  auto stream = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& e : app.emitted())
      if (e.first != "conn-event") out.push_back(e);
    return out;
  };
  ASSERT_TRUE(wait_until([&] { return stream().size() >= 1; }));
  // The script sends four lines and only the first decodes, so one event is expected.
  EXPECT_EQ(stream(), (std::vector<std::pair<std::string, std::string>>{{"daemon-event", event1}}));

  // The stream breaks; the next subscriptions fail several times.
  daemon.stop();
  daemon.script("on GET /v1/events\nstatus 500\nsend {\"error\":\"no\"}\n");
  daemon.start("1.0.0");
  auto subscriptions = daemon.count("GET /v1/events");
  // Three further subscriptions must have failed before the next check, which shows that a failed
  // attempt emits no resync.
  ASSERT_TRUE(wait_until([&] { return daemon.count("GET /v1/events") >= subscriptions + 3; }));
  EXPECT_EQ(stream().size(), 1u);

  daemon.script(stream_script(event2));
  ASSERT_TRUE(wait_until([&] { return stream().size() >= 3; }));
  // The resync comes once a subscription succeeds, and before that subscription's first event, so
  // the page can reload before it applies new events.
  EXPECT_EQ(stream(), (std::vector<std::pair<std::string, std::string>>{
                          {"daemon-event", event1}, {"resync-event", "null"}, {"daemon-event", event2}}));
  EXPECT_TRUE(cancel_and_join());
  // Checked again after the join, when a late second resync could no longer be missed.
  EXPECT_EQ(stream().size(), 3u);
}

// A daemon that takes the subscription and never sends the answer's head: the wait
// is bounded by the request limit, the supervisor subscribes again, and the first
// event of the renewed feed follows the resync.
TEST_F(Supervisor, SilentEventStreamRecovers) {
  daemon.script("on GET /v1/events\nhang\n");
  daemon.start("1.0.0");
  auto timing = fast();
  // The test has to sit through this limit for the silent subscription, so it is cut from 2 s to
  // 300 ms.
  timing.request_timeout = 300ms;
  conn::spawn_supervisor(app, runtime, daemon.socket(), cell, root, timing);
  auto stream = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& e : app.emitted())
      if (e.first != "conn-event") out.push_back(e);
    return out;
  };
  // A second request shows that the first, which was never answered, was given up.
  ASSERT_TRUE(wait_until([&] { return daemon.count("GET /v1/events") >= 2; }));
  // Pings are answered as usual, so a stuck stream does not hold the status back from Online.
  ASSERT_TRUE(wait_until([&] { return cell.borrow() == ipc::ConnStatus::online("1.0.0"); }));
  EXPECT_TRUE(stream().empty());

  daemon.script(stream_script(sent1));
  ASSERT_TRUE(wait_until([&] { return stream().size() >= 2; }));
  // A resync is due even though no stream had delivered anything yet: a failed first subscription
  // counts as a break.
  EXPECT_EQ(stream(), (std::vector<std::pair<std::string, std::string>>{{"resync-event", "null"},
                                                                         {"daemon-event", event1}}));
  EXPECT_TRUE(cancel_and_join());
}

// The content becomes the body of the notification, which is what the test compares.
domain::Event inbound(std::string chat) {
  domain::Message m;
  m.chat_id = {std::move(chat)};
  m.sender_handle = "ann/dev";
  m.content = "hello";
  return {{"work/main"}, {domain::EventKind::Inbound{std::move(m)}}};
}

// The item id and the room are the same for every call, so two events describe one item in two
// states, which lets the notifier see a change.
domain::Event work_items(domain::WorkStatus status) {
  domain::WorkItem item;
  item.id = "1";
  item.subject = "build";
  item.status = status;
  return {{"work/main"}, {domain::EventKind::WorkItems{{"room"}, {item}}}};
}

// The event sink hands the page the event first, then the notifier.
class Forward : public ::testing::Test {
 protected:
  FakeApp app;
  std::vector<std::string> seen;
  // Records with each notification how many daemon events had been emitted by then, which makes
  // the order visible: "hello after 1 emits" is right, and a notifier that ran first would give 0.
  void manage_state() {
    app.state().manage(std::make_shared<state::AppState>(nullptr));
    app.on_notification = [this](const std::string&, const std::string& body) {
      seen.push_back(body + " after " + std::to_string(app.emitted("daemon-event").size()) + " emits");
    };
  }
};

TEST_F(Forward, InboundIsEmittedThenNotified) {
  manage_state();
  events::forward_daemon_event(app, inbound("c"));
  EXPECT_EQ(app.emitted("daemon-event").size(), 1u);
  EXPECT_EQ(seen, std::vector<std::string>{"hello after 1 emits"});
}

TEST_F(Forward, WorkItemsReachTheDiffer) {
  manage_state();
  events::forward_daemon_event(app, work_items(domain::WorkStatus::Pending));
  events::forward_daemon_event(app, work_items(domain::WorkStatus::Completed));
  EXPECT_EQ(app.emitted("daemon-event").size(), 2u);
  // The pending item causes no notification. The single entry comes from the change to completed,
  // after the second emit.
  EXPECT_EQ(seen, std::vector<std::string>{"✓ Done: build after 2 emits"});
}

TEST_F(Forward, WorkItemsWithTaskNotificationsOffAreOnlyEmitted) {
  // Set before the state is created, so it holds whether it is read then or later. The value shows
  // that case and surrounding blanks do not matter.
  zarn::testing::EnvVar off("ZARN_NOTIFY_TASKS", " OFF ");
  manage_state();
  events::forward_daemon_event(app, work_items(domain::WorkStatus::Pending));
  events::forward_daemon_event(app, work_items(domain::WorkStatus::Completed));
  EXPECT_EQ(app.emitted("daemon-event").size(), 2u);
  EXPECT_TRUE(seen.empty());
}

TEST_F(Forward, OtherKindsAreOnlyEmitted) {
  // No state is managed in this test, so a warning has to get through without one. The app's own
  // list is checked because the recording callback is not installed.
  events::forward_daemon_event(app, {{"work/main"}, {domain::EventKind::Warning{"careful"}}});
  EXPECT_EQ(app.emitted("daemon-event").size(), 1u);
  EXPECT_TRUE(app.notifications().empty());
}

}  // namespace
}  // namespace zarn::desktop
