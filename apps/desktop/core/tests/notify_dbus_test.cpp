// Notifications end to end: the notifier's entry points, the D-Bus backend
// and a fake notification server on a private session bus, all served on
// this thread's default main context (the test's "main thread").
#include <zarn/desktop/notify.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include <zarn/desktop/state.hpp>
#include <zarn/testing/env_var.hpp>

#include "fake_app.hpp"
#include "fake_bus_services.hpp"
#include "logs.hpp"
#include "session_bus.hpp"

namespace zarn::desktop::notify {
namespace {

using namespace std::chrono_literals;
using testing::FakeNotificationService;
using testing::iterate_until;

// The sender is the same in every message, so titles are equal and tests tell messages apart by
// chat and content.
domain::Message bus_message(std::string chat, std::string content) {
  domain::Message m;
  m.chat_id = {std::move(chat)};
  m.sender_handle = "ann/dev";
  m.content = std::move(content);
  return m;
}

// The subject is built from the id, so the item "1" appears as "task 1" in a notification.
domain::WorkItem bus_item(std::string id, domain::WorkStatus status) {
  domain::WorkItem w;
  w.id = id;
  w.subject = "task " + id;
  w.status = status;
  return w;
}

// Work item notifications carry this key in their title, as "zarn — work/main".
const domain::PeerKey bus_peer{"work/main"};

class Notifications : public ::testing::Test {
 protected:
  // First in, last out: the backend, the servers and the bus end on it.
  testing::TestMainContext main_context;
  testing::SessionBus bus;
  testing::Logs logs;
  testing::FakeApp app;
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>(nullptr);
  std::unique_ptr<DbusNotifications> backend;
  // Handed to notify_inbound as the time of arrival, so the tests cross the three-second gate by
  // adding to it and never sleep.
  Clock::time_point t0{100s};
  // Counts the markers sent so far in this test, because the server's list keeps those of earlier
  // received calls.
  long markers = 0;

  void SetUp() override {
    app.state().manage(state);
    use_backend({});
  }
  // Also used within a test to swap the backend. The hook below looks up the member on each call,
  // so it reaches the new one without being tied to the old.
  void use_backend(DbusNotifications::Options options) {
    options.context = main_context.get();
    backend = std::make_unique<DbusNotifications>(std::move(options));
    // This closes the path under test: an entry point decides whether to notify, the app hands
    // over title and body, and the backend sends them over the bus.
    app.on_notification = [this](const std::string& title, const std::string& body) { backend->show(title, body); };
  }

  // What the server received up to now: a marker goes out last and, as the
  // calls keep their order, every earlier one has arrived with it.
  std::vector<std::pair<std::string, std::string>> received(const FakeNotificationService& server) {
    // The marker goes straight to the backend, past the notifier, so no gate can hold it back.
    backend->show("marker", "end");
    ++markers;
    EXPECT_TRUE(iterate_until([&] {
      return std::count_if(server.calls().begin(), server.calls().end(),
                           [](const auto& c) { return c.summary == "marker"; }) == markers;
    }));
    // Returns everything since the server started, not just what is new. A second call waits for
    // two markers and gives the earlier notifications again.
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& c : server.calls())
      if (c.summary != "marker") out.emplace_back(c.summary, c.body);
    return out;
  }
};

TEST_F(Notifications, GateLetsTheSecondThroughAtThreeSecondsNotBefore) {
  FakeNotificationService server;
  notify_inbound(app, bus_peer, bus_message("c", "one"), t0);
  notify_inbound(app, bus_peer, bus_message("c", "two"), t0 + 2999ms);
  // The gap is measured from "one", the last message let through. If the suppressed "two" had
  // restarted it, only 1 ms would have passed and this message would be held back as well.
  notify_inbound(app, bus_peer, bus_message("c", "three"), t0 + 3000ms);
  // The gate is kept per chat, so another chat passes at the same moment.
  notify_inbound(app, bus_peer, bus_message("d", "other chat"), t0 + 3000ms);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(received(server), (std::vector<P>{{"zarn — message from ann/dev", "one"},
                                              {"zarn — message from ann/dev", "three"},
                                              {"zarn — message from ann/dev", "other chat"}}));
  const auto& first = server.calls().front();
  EXPECT_EQ(first.app_name, "zarn");
  // The notification names the application's icon and its launcher.
  EXPECT_EQ(first.icon, "com.kestova.zarn");
  EXPECT_EQ(first.desktop_entry, "com.kestova.zarn");
  // An id of 0 asks for a new notification instead of replacing one, and the timeout of -1 leaves
  // the duration to the server.
  EXPECT_EQ(first.replaces_id, 0u);
  EXPECT_EQ(first.expire_timeout, -1);
}

TEST_F(Notifications, ActiveChatIsSuppressedOnlyWhileTheWindowHasFocus) {
  FakeNotificationService server;
  state->notifier().set_active_chat("c");
  // Suppression needs both the active chat and the focus: "c" is held back while "d" passes at the
  // same time.
  app.focused = true;
  notify_inbound(app, bus_peer, bus_message("c", "looking at it"), t0);
  notify_inbound(app, bus_peer, bus_message("d", "elsewhere"), t0);
  app.focused = false;
  // Only one second after the suppressed message, yet it goes through. A message held back for the
  // active chat therefore does not start the three-second gate.
  notify_inbound(app, bus_peer, bus_message("c", "window in the background"), t0 + 1s);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(received(server), (std::vector<P>{{"zarn — message from ann/dev", "elsewhere"},
                                              {"zarn — message from ann/dev", "window in the background"}}));
}

TEST_F(Notifications, WorkItemsBaselineThenChangesCollapsedPastTwo) {
  FakeNotificationService server;
  using domain::WorkStatus;
  std::vector<domain::WorkItem> list;
  for (auto id : {"1", "2", "3", "4", "5"}) list.push_back(bus_item(id, WorkStatus::Pending));
  notify_tasks(app, bus_peer, {"room"}, list);
  // The first list only sets the baseline. The marker inside received proves that nothing was
  // sent, as opposed to not having arrived yet.
  EXPECT_TRUE(received(server).empty());

  list[0].status = WorkStatus::InProgress;
  notify_tasks(app, bus_peer, {"room"}, list);
  // All five items change at once: two are named and the other 5 - 2 = 3 are summed up in one
  // line.
  for (auto& i : list) i.status = WorkStatus::Completed;
  notify_tasks(app, bus_peer, {"room"}, list);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(received(server), (std::vector<P>{{"zarn — work/main", "▶ Started: task 1"},
                                              {"zarn — work/main", "✓ Done: task 1"},
                                              {"zarn — work/main", "✓ Done: task 2"},
                                              {"zarn — work/main", "+3 more task updates"}}));
}

TEST_F(Notifications, HealthNoticesOnceEach) {
  FakeNotificationService server;
  notify_daemon_health(app, HealthNotice::stop_blocked());
  notify_daemon_health(app, HealthNotice::stop_blocked());
  notify_daemon_health(app, HealthNotice::foreign_daemon("0.3.9"));
  notify_daemon_health(app, HealthNotice::foreign_daemon("0.3.10"));
  // This version has been announced before, with another one in between, so the notifier must
  // remember more than the last version. Five calls therefore give three notifications.
  notify_daemon_health(app, HealthNotice::foreign_daemon("0.3.9"));
  auto got = received(server);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].first, "zarn — daemon");
  EXPECT_EQ(got[0].second,
            "Couldn't stop zarn — a background service keeps it alive. Run `zarn daemon uninstall` to remove it.");
  EXPECT_NE(got[1].second.find("(v0.3.9)"), std::string::npos);
  EXPECT_NE(got[2].second.find("(v0.3.10)"), std::string::npos);
}

// A server that reads markup sees the remote text escaped, so it shows as
// text; one that does not gets it unchanged. The title is never markup.
TEST_F(Notifications, RemoteTextReachesAMarkupServerEscaped) {
  FakeNotificationService server;
  auto m = bus_message("c", "<b>bold</b> & <a href='x'>link</a>");
  m.sender_handle = "<i>eve</i>";
  notify_inbound(app, bus_peer, m, t0);
  auto got = received(server);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first, "zarn — message from <i>eve</i>");
  // The angle brackets and the ampersand are escaped, while the single quotes stay as they are.
  EXPECT_EQ(got[0].second, "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;a href='x'&gt;link&lt;/a&gt;");
  // Two notifications went out, the message and the marker, but the server was asked for its
  // capabilities just once.
  EXPECT_EQ(server.capability_requests(), 1);
}

TEST_F(Notifications, PlainTextServerGetsTheTextUnchanged) {
  // This server's capability list lacks body-markup, so the text must not be escaped.
  FakeNotificationService server({"body"});
  notify_inbound(app, bus_peer, bus_message("c", "1 < 2 & 3 > 2"), t0);
  // A different chat, since a second message for "c" at the same time would be held back by the
  // gate.
  notify_inbound(app, bus_peer, bus_message("d", "a & b"), t0);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(received(server), (std::vector<P>{{"zarn — message from ann/dev", "1 < 2 & 3 > 2"},
                                              {"zarn — message from ann/dev", "a & b"}}));
  // The capabilities are asked once.
  EXPECT_EQ(server.capability_requests(), 1);
}

TEST_F(Notifications, AbsentServiceIsLoggedAndNothingWaits) {
  notify_daemon_health(app, HealthNotice::stop_blocked());
  // The call returned at once; the failure comes back on the main context.
  EXPECT_TRUE(iterate_until([&] { return logs.count("notification show failed") == 1; }));
  EXPECT_NE(logs.text().find("[zarn_desktop::notify][WARN] notification show failed error=\""), std::string::npos);
  // A server that appears later is used.
  FakeNotificationService server;
  // A different notice is needed here, because stop_blocked has had its one showing even though it
  // failed. The single result below also shows that the failed one is not sent again.
  notify_daemon_health(app, HealthNotice::foreign_daemon("0.3.9"));
  EXPECT_EQ(received(server).size(), 1u);
}

TEST_F(Notifications, HangingServiceNeverHoldsUpTheMainContext) {
  // The second argument makes the server hold back its answers, and held counts the calls it is
  // sitting on.
  FakeNotificationService server({"body-markup"}, true);
  // Long enough that the first call is still waiting during the checks below, so no timeout can be
  // mistaken for an answer.
  use_backend({.timeout = 30s});
  notify_inbound(app, bus_peer, bus_message("c", "stuck"), t0);
  // The server holds the call; meanwhile the main context keeps serving.
  ASSERT_TRUE(iterate_until([&] { return server.held() == 1; }));
  bool other_work_ran = false;
  // A source of its own is attached to the test's context; g_idle_add would use the global default
  // one.
  GSource* other_work = g_idle_source_new();
  g_source_set_callback(
      other_work,
      [](gpointer flag) {
        *static_cast<bool*>(flag) = true;
        // The cast gives the lambda the gboolean return type that the callback's signature asks
        // for.
        return gboolean(G_SOURCE_REMOVE);
      },
      &other_work_ran, nullptr);
  g_source_attach(other_work, main_context.get());
  // Attaching took a reference of its own, so the one from creation can be dropped.
  g_source_unref(other_work);
  EXPECT_TRUE(iterate_until([&] { return other_work_ran; }));
  EXPECT_EQ(logs.count("notification show failed"), 0u);
  // Later pop-ups are sent on without waiting for the first answer.
  notify_inbound(app, bus_peer, bus_message("d", "next"), t0);
  // Two held calls at once prove that the second was sent while the first was still unanswered.
  EXPECT_TRUE(iterate_until([&] { return server.held() == 2; }));
}

TEST_F(Notifications, HangingServiceTimesOutWithAWarning) {
  FakeNotificationService server({"body-markup"}, true);
  use_backend({.timeout = 200ms});
  notify_inbound(app, bus_peer, bus_message("c", "stuck"), t0);
  EXPECT_TRUE(iterate_until([&] { return logs.count("notification show failed") == 1; }));
  // The failure comes from the backend's own timeout, since the server still has not answered. A
  // count of one shows that the call was not tried again.
  EXPECT_EQ(server.held(), 1u);
}

TEST_F(Notifications, NoSessionBusIsLogged) {
  // The address changes after SetUp has built the backend, so this relies on the backend
  // connecting no earlier than its first show.
  zarn::testing::EnvVar no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarn-test-bus");
  notify_daemon_health(app, HealthNotice::stop_blocked());
  notify_daemon_health(app, HealthNotice::foreign_daemon("1"));
  // Each notification reports its own failure, so the two different notices give two warnings.
  EXPECT_TRUE(iterate_until([&] { return logs.count("notification show failed") == 2; }));
}

}  // namespace
}  // namespace zarn::desktop::notify
