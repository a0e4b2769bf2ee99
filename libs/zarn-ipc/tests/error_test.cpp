/*
 * Pins the JSON text that errors, connection states and events take on their way to the page. The
 * JSON tests walk tables of a value and the exact text expected, so key order and letter case
 * count as well as content. from_control is checked separately for the kind it gives each
 * ControlError. Health is a local type that lets DaemonHealthEvent be tested with a record that
 * describes its own fields.
 */
#include <zarn/ipc/error.hpp>

#include <zarn/ipc/conn.hpp>
#include <zarn/ipc/events.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace zarn::ipc {
namespace {

struct ErrorCase {
  IpcError error;
  std::string_view want;
};

TEST(IpcErrorTest, JsonForms) {
  // An empty message is still written for internal, so leaving the message key out is particular
  // to NotFound here. The last row checks that quotes, backslashes and newlines are escaped.
  const ErrorCase cases[] = {
      {IpcError::not_found(), R"({"kind":"NotFound"})"},
      // A NotFound carries no text, even when the daemon gave one.
      {from_control({contract::ControlError::Kind::NotFound, "dropped"}), R"({"kind":"NotFound"})"},
      {IpcError::not_running("peer a/b has no running worker"),
       R"({"kind":"NotRunning","message":"peer a/b has no running worker"})"},
      {IpcError::daemon_offline("connect: No such file"), R"({"kind":"DaemonOffline","message":"connect: No such file"})"},
      {IpcError::startup("x"), R"({"kind":"Startup","message":"x"})"},
      {IpcError::host("x"), R"({"kind":"Host","message":"x"})"},
      {IpcError::conflict("Already bound."), R"({"kind":"Conflict","message":"Already bound."})"},
      {IpcError::upstream("HTTP 503 Service Unavailable"), R"({"kind":"Upstream","message":"HTTP 503 Service Unavailable"})"},
      {IpcError::internal(""), R"({"kind":"Internal","message":""})"},
      {IpcError::internal("quote \" back \\ nl \n"), R"({"kind":"Internal","message":"quote \" back \\ nl \n"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_json(), c.want);
}

struct FromControlCase {
  contract::ControlError from;
  IpcError want;
};

TEST(IpcErrorTest, FromEveryControlError) {
  using contract::ControlError;
  // Three kinds fold into one: provisioning, worker_startup and startup_timeout become startup.
  // transport becomes daemon_offline and host_adapter becomes host; the other rows keep their
  // kind. The table is written by hand, so a new ControlError kind needs a row of its own.
  const FromControlCase cases[] = {
      {ControlError::not_found(), IpcError::not_found()},
      {ControlError::not_running("peer a/b has no running worker"),
       IpcError::not_running("peer a/b has no running worker")},
      {ControlError::provisioning("p"), IpcError::startup("p")},
      {ControlError::worker_startup("w"), IpcError::startup("w")},
      {ControlError::startup_timeout("t"), IpcError::startup("t")},
      {ControlError::host_adapter("h"), IpcError::host("h")},
      {ControlError::conflict("c"), IpcError::conflict("c")},
      {ControlError::transport("dialing daemon: refused"), IpcError::daemon_offline("dialing daemon: refused")},
      {ControlError::upstream("HTTP 503 Service Unavailable"), IpcError::upstream("HTTP 503 Service Unavailable")},
      {ControlError::internal(""), IpcError::internal("")},
  };
  for (const auto& c : cases) EXPECT_EQ(from_control(c.from), c.want) << contract::describe(c.from);
  // The text is carried as is: nothing in front of it.
  EXPECT_EQ(from_control(ControlError::not_running("x has no running worker")).to_json(),
            R"({"kind":"NotRunning","message":"x has no running worker"})");
}

struct ConnCase {
  ConnStatus status;
  std::string_view want;
};

TEST(ConnStatusTest, JsonForms) {
  // Only Online carries a version. A default-constructed status counts as Connecting, not Offline.
  const ConnCase cases[] = {
      {ConnStatus::offline(), R"({"state":"Offline"})"},
      {ConnStatus::connecting(), R"({"state":"Connecting"})"},
      {ConnStatus::online("0.3.11"), R"({"state":"Online","version":"0.3.11"})"},
      {ConnStatus{}, R"({"state":"Connecting"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status.to_json(), c.want);
}

// Equality covers the version, so going from 0.3.11 to 0.3.12 counts as a change even though both
// are Online.
TEST(ConnStatusTest, OnlineWithAnotherVersionIsANewValue) {
  EXPECT_EQ(ConnStatus::online("0.3.11"), ConnStatus::online("0.3.11"));
  EXPECT_NE(ConnStatus::online("0.3.11"), ConnStatus::online("0.3.12"));
  EXPECT_NE(ConnStatus::offline(), ConnStatus::connecting());
}

// json holds the finished to_json result, computed while the table is built, so one table can
// cover events of unrelated types.
struct EventCase {
  std::string_view name;
  std::string json;
  std::string_view want_name;
  std::string_view want;
};

// A stand-in for the desktop's health record: tagged by "kind".
struct Health {
  struct Fine {};
  struct Foreign {
    std::string running_version;
    static constexpr json::TypeInfo info = json::type_info("Foreign", "test");
    // The JSON key is spelled out here and differs from the member name: running_version is
    // written as runningVersion.
    static constexpr auto fields() { return json::Pack{json::field("runningVersion", &Foreign::running_version)}; }
  };
  std::variant<Fine, Foreign> value;
  static constexpr json::TypeInfo info = json::type_info("Health", "test");
  // The names given here pass through camel_case naming, so Foreign is written as foreign. With
  // running_version 0.3.9 the result is {"kind":"foreign","runningVersion":"0.3.9"}, the tag
  // sitting beside the fields rather than around them.
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case, json::Naming::camel_case},
                        json::alt<Fine>("Fine"), json::alt<Foreign>("Foreign"));
  }
};

// Uses EXPECT because a fatal ASSERT only works in a function returning void. A line that does not
// parse fails the test and yields a default Event, so the rest of the table is still built and
// checked.
domain::Event event_from(std::string_view line) {
  auto event = domain::Event::deserialize(line);
  EXPECT_TRUE(event) << line;
  return event ? std::move(*event) : domain::Event{};
}

TEST(EventPayloadTest, JsonForms) {
  using namespace events;
  // The first row gives kind before peer, and state before the inner kind, and both pairs come out
  // reordered. The second gives kind as a two-element array and gets back an object with kind and
  // message. ResyncEvent has no data and is written as null; LogLine is a bare JSON string in
  // which the control character 0x01 must be escaped.
  const EventCase cases[] = {
      // The Event object itself, in its page form: tag first, members in order.
      {DaemonEvent::name,
       DaemonEvent{event_from(R"({"kind":{"state":"connected","kind":"peer_state"},"peer":"work/api"})")}.to_json(),
       "daemon-event", R"({"peer":"work/api","kind":{"kind":"peer_state","state":"connected"}})"},
      {DaemonEvent::name, DaemonEvent{event_from(R"({"peer":"work/api","kind":["error","auth \"401\"\n"]})")}.to_json(),
       "daemon-event", R"({"peer":"work/api","kind":{"kind":"error","message":"auth \"401\"\n"}})"},
      {DaemonEvent::name, DaemonEvent{event_from(R"({"peer":"human/work","kind":{"kind":"peer_removed"}})")}.to_json(),
       "daemon-event", R"({"peer":"human/work","kind":{"kind":"peer_removed"}})"},
      {DaemonHealthEvent<Health>::name, DaemonHealthEvent<Health>{Health{Health::Fine{}}}.to_json(),
       "daemon-health-event", R"({"kind":"fine"})"},
      {DaemonHealthEvent<Health>::name, DaemonHealthEvent<Health>{Health{Health::Foreign{"0.3.9"}}}.to_json(),
       "daemon-health-event", R"({"kind":"foreign","runningVersion":"0.3.9"})"},
      {ConnEvent::name, ConnEvent{ConnStatus::online("1.2.3")}.to_json(), "conn-event",
       R"({"state":"Online","version":"1.2.3"})"},
      {LogLine::name, LogLine{"a \"quoted\" \\ line\t\x01"}.to_json(), "log-line", R"("a \"quoted\" \\ line\t\u0001")"},
      {ResyncEvent::name, ResyncEvent{}.to_json(), "resync-event", "null"},
      {OpenChat::name, OpenChat{"me/x", "c1"}.to_json(), "open-chat", R"({"peer_id":"me/x","chat_id":"c1"})"},
      {SignInEvent::name, SignInEvent{SignInEvent::BrowserUrl{"https://a/b?c=d", false}}.to_json(), "sign-in-event",
       R"({"kind":"browserUrl","url":"https://a/b?c=d","opened":false})"},
      {SignInEvent::name, SignInEvent{SignInEvent::WaitingForBrowser{}}.to_json(), "sign-in-event",
       R"({"kind":"waitingForBrowser"})"},
      {SignInEvent::name, SignInEvent{SignInEvent::DeviceCode{"https://v", "ABCD-EFGH"}}.to_json(), "sign-in-event",
       R"({"kind":"deviceCode","verification_url":"https://v","user_code":"ABCD-EFGH"})"},
      {SignInEvent::name, SignInEvent{SignInEvent::Minting{}}.to_json(), "sign-in-event", R"({"kind":"minting"})"},
      {SignInEvent::name, SignInEvent{SignInEvent::SignedIn{"me/bot"}}.to_json(), "sign-in-event",
       R"({"kind":"signedIn","handle":"me/bot"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.name, c.want_name);
    EXPECT_EQ(c.json, c.want);
  }
  // With seven entries in the list and the seven distinct names below all found, the list holds
  // these and nothing else. A new event has to change both checks.
  EXPECT_EQ(names.size(), 7u);
  for (auto name : {DaemonEvent::name, ConnEvent::name, LogLine::name, OpenChat::name, ResyncEvent::name,
                    DaemonHealthEvent<Health>::name, SignInEvent::name})
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

}  // namespace
}  // namespace zarn::ipc
