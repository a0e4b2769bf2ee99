#include <zarn/ipc/error.hpp>

#include <zarn/ipc/conn.hpp>
#include <zarn/ipc/events.hpp>

#include <gtest/gtest.h>

namespace zarn::ipc {
namespace {

struct ErrorCase {
  IpcError error;
  std::string_view want;
};

TEST(IpcErrorTest, JsonForms) {
  const ErrorCase cases[] = {
      {IpcError::not_found(), R"({"kind":"NotFound"})"},
      {{IpcError::Kind::NotFound, "dropped"}, R"({"kind":"NotFound"})"},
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

struct ConnCase {
  ConnStatus status;
  std::string_view want;
};

TEST(ConnStatusTest, JsonForms) {
  const ConnCase cases[] = {
      {ConnStatus::offline(), R"({"state":"Offline"})"},
      {ConnStatus::connecting(), R"({"state":"Connecting"})"},
      {ConnStatus::online("0.3.11"), R"({"state":"Online","version":"0.3.11"})"},
      {ConnStatus{}, R"({"state":"Connecting"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status.to_json(), c.want);
}

TEST(ConnStatusTest, OnlineWithAnotherVersionIsANewValue) {
  EXPECT_EQ(ConnStatus::online("0.3.11"), ConnStatus::online("0.3.11"));
  EXPECT_NE(ConnStatus::online("0.3.11"), ConnStatus::online("0.3.12"));
  EXPECT_NE(ConnStatus::offline(), ConnStatus::connecting());
}

struct EventCase {
  std::string_view name;
  std::string json;
  std::string_view want_name;
  std::string_view want;
};

TEST(EventPayloadTest, JsonForms) {
  using namespace events;
  const EventCase cases[] = {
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
  EXPECT_EQ(names.size(), 7u);
}

}  // namespace
}  // namespace zarn::ipc
