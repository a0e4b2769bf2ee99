#pragma once

// What the stand-in daemon's route families share: the state its API keeps,
// the reading of request bodies and the answers. api.cpp dispatches; each
// routes_*.cpp holds one family of /v1/ routes and enters them in the table
// with its add_*_routes. A new route goes beside its family's others.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/contract/ensure.hpp>
#include <zarn/contract/runtime_template.hpp>
#include <zarn/contract/target.hpp>
#include <zarn/domain/account.hpp>
#include <zarn/domain/activity.hpp>
#include <zarn/domain/archive.hpp>
#include <zarn/domain/chat.hpp>
#include <zarn/domain/discovery.hpp>
#include <zarn/domain/message.hpp>
#include <zarn/domain/permission.hpp>
#include <zarn/domain/plan.hpp>
#include <zarn/domain/result.hpp>
#include <zarn/domain/roomboard.hpp>
#include <zarn/domain/roommsg.hpp>
#include <zarn/domain/stats.hpp>
#include <zarn/domain/status.hpp>
#include <zarn/domain/update.hpp>
#include <zarn/domain/usage.hpp>
#include <zarn/domain/workitem.hpp>
#include <zarn/json/node.hpp>
#include <zarn/json/record.hpp>

#include "api.hpp"

namespace zarnd {

namespace json = zarn::json;
namespace domain = zarn::domain;
namespace contract = zarn::contract;
namespace fs = std::filesystem;
using domain::EventKind;

// A request that cannot be served; becomes the ErrorResp answer. Thrown by
// the routes, caught in Api::handle; never leaves the API.
struct Failure {
  unsigned status;
  std::string message;
};

[[noreturn]] void fail(unsigned status, std::string message);

Reply error_reply(unsigned status, std::string_view message);

// Members whose values are credentials: a failure names them, never quotes them.
bool secret(std::string_view key);

// The members of a request body, each read by its own record's rules.
template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

class Args {
 public:
  explicit Args(std::string_view body) {
    auto node = json::parse_buffered(body);
    if (!node) fail(400, "invalid request body: " + node.error().message);
    if (node->kind() != json::Node::Kind::object) fail(400, "invalid request body: expected a JSON object");
    m_root = std::move(*node);
  }

  [[nodiscard]] bool has(std::string_view key) const { return m_root.find(key) != nullptr; }

  // A missing member of an optional type reads as none.
  template <class T>
  T get(std::string_view key) const {
    const json::Node* node = m_root.find(key);
    if constexpr (is_optional<T>) {
      if (!node) return T();
    }
    if (!node) fail(400, "invalid request body: missing field `" + std::string(key) + "`");
    auto value = json::deserialize<T>(json::to_json(*node));
    if (!value) {
      if (secret(key)) fail(400, "invalid request body: `" + std::string(key) + "` does not read as a string");
      fail(400, "invalid request body: `" + std::string(key) + "`: " + value.error().message);
    }
    return std::move(*value);
  }

 private:
  json::Node m_root;
};

// Bodies that must be the JSON literal null.
void expect_null(std::string_view body);

template <class T>
std::string envelope(std::string_view key, const T& value) {
  return "{\"" + std::string(key) + "\":" + json::serialize(value) + "}";
}

// The empty answer of a change.
std::string ok();

std::int64_t now_ms();
std::string rfc3339(std::int64_t ms);
std::string day_of(std::int64_t ms);

inline constexpr std::int64_t minute_ms = 60'000;
inline constexpr std::int64_t hour_ms = 60 * minute_ms;
inline constexpr std::int64_t day_ms = 24 * hour_ms;

domain::HostTransport transport_of(std::string_view text);
domain::WorkStatus rollup(const std::vector<domain::TaskAssignment>& stakes);
std::string status_text(domain::WorkStatus s);

struct Api::State {
  struct Account {
    std::string base_url;
    std::string user_key;  // kept, never answered
    std::optional<domain::AccountIdentity> identity;
    domain::UserProfile user;
  };
  struct Peer {
    domain::PeerStatus status;
    std::string agent_key;  // answered only by revealAgentApiKey
    std::vector<contract::RuntimeTemplateOpts> templates;
    std::vector<domain::RuntimePermissionRecord> permissions;
    std::vector<domain::Message> inbox;
    std::map<std::string, std::vector<domain::WorkItem>> lanes;
    std::map<std::string, std::vector<domain::TaskChange>> history;
    std::vector<std::string> log;
  };
  struct Room {
    domain::ChatRoom chat;
    std::string owner;  // identity id of the owner
    std::vector<domain::Participant> participants;
    std::vector<domain::RoomMessage> messages;
  };
  struct ArchivedPeer {
    domain::PeerArchive row;
    Peer peer;
  };

  std::string version;
  std::function<void(const domain::Event&)> publish;
  std::map<std::string, Account> accounts;
  std::map<std::string, Peer> peers;
  std::vector<std::string> room_order;  // creation order
  std::map<std::string, Room> rooms;
  std::map<std::string, domain::RoomOrg> orgs;
  std::map<std::string, domain::RoomPlan> plans;
  std::map<std::string, domain::RoomBoard> boards;
  std::vector<ArchivedPeer> archives;  // newest first
  std::vector<domain::ActivityLogEntry> activity;  // newest first
  std::vector<domain::UsageRow> usage_days;
  std::vector<domain::SessionCost> usage_sessions;
  domain::UpdateStatus update;
  std::uint64_t serial = 0;

  std::string next_id(std::string_view prefix) { return std::string(prefix) + std::to_string(++serial); }

  void emit(std::string peer, EventKind kind) {
    if (publish) publish(domain::Event{{std::move(peer)}, std::move(kind)});
  }

  static std::string human(std::string_view profile) { return "human/" + std::string(profile); }

  // ---------------------------------------------------------------- lookups

  Account& account(const std::string& profile);

  std::string key_of(const contract::Target& t);

  Peer& peer(const contract::Target& t);

  // A peer whose worker runs: the inbox and chat operations need one.
  std::pair<std::string, Peer*> running(const contract::Target& t);

  Room& room(const std::string& chat_id);

  static bool member(const Room& r, const std::string& id) {
    return std::any_of(r.participants.begin(), r.participants.end(), [&](const auto& p) { return p.id.value == id; });
  }

  // The peer whose agent has this identity.
  Peer* peer_by_agent(const std::string& agent_id, std::string* key = nullptr);

  // ---------------------------------------------------------------- changes

  domain::Participant participant_for(const std::string& id, std::string role);

  Room& new_room(const std::string& owner, std::string task_id, std::string title, std::string by);

  // Posts to a room and queues the message for every running peer in it but the sender.
  domain::RoomMessage post(Room& r, const std::string& sender_id, const std::string& sender_name,
                           const std::string& sender_type, const std::string& content, const std::string& by);

  void set_state(const std::string& key, Peer& p, domain::PeerState state, bool running);

  void updated(const std::string& key, const Peer& p) { emit(key, EventKind{EventKind::PeerUpdated{p.status}}); }

  std::pair<std::string, Peer*> bring_up(const contract::EnsureOpts& opts, std::string agent_key);

  domain::HostSessionView& bind(Peer& p, const std::string& room_id, std::string session, std::int32_t pid,
                                bool force);

  domain::HostSessionView& session(Peer& p, const std::string& id);

  // ---------------------------------------------------------------- reports

  domain::ChatMessage chat_message(const domain::RoomMessage& m);

  std::vector<domain::UsageRow> usage_rows(domain::UsageReportKind kind, const std::string& since,
                                           const std::string& until);

  std::optional<domain::BillingBlock> active_block();

  domain::UsageTotals totals_of(const std::vector<domain::UsageRow>& rows);

  // ---------------------------------------------------------------- demo data

  void add_account(const std::string& profile, const std::string& first, const std::string& last,
                   const std::string& handle);

  void demo();

  domain::RoomTask& create_task(domain::RoomBoard& board, std::string subject, std::string detail);

  domain::TaskAssignment& take(domain::RoomBoard&, domain::RoomTask& task, const std::string& key, const Peer& p,
                               std::string linked);

  domain::RoomTask& task(domain::RoomBoard& board, const std::string& uid);

  domain::RoomBoard& board_of(const std::string& chat_id);

  domain::RoomPlan& plan_of(const std::string& chat_id);

  void plan_changed(const std::string& profile, domain::RoomPlan& p);

  // Reads the plan's file; a failure stays in the plan and the last body with it.
  bool read_plan(domain::RoomPlan& p);
};

using State = Api::State;

// Room membership changes, made by a peer or by the human of an account.
std::string add_participant_as(State& s, State::Room& r, const std::string& id, const std::string& role,
                               const std::string& by);
void remove_participant_as(State& s, State::Room& r, const std::string& id, const std::string& by);

// A peer's queued messages of one room, or of all rooms for an empty id.
std::vector<domain::Message> of_room(const State::Peer& p, const std::string& chat_id);

// A route's handler: the body in, the answer's body out; a Failure otherwise.
using Handler = std::string (*)(State&, std::string_view body);
// "METHOD /v1/path" to its handler.
using Routes = std::map<std::string, Handler, std::less<>>;

// Enters a family's routes; a route entered twice ends the stand-in at start.
void enter(Routes& routes, std::initializer_list<Routes::value_type> family);

// Peer lifecycle, host sessions, agent keys, runtime templates and permissions.
void add_peer_routes(Routes& routes);
void add_account_routes(Routes& routes);
// Peer chats, reachable peers, the inbox and messages.
void add_message_routes(Routes& routes);
// Rooms, their organisation and their plans.
void add_room_routes(Routes& routes);
// The dashboard, work items and room boards.
void add_board_routes(Routes& routes);
// Archives and adoption.
void add_archive_routes(Routes& routes);
// Usage, activity, updates and the ping.
void add_usage_routes(Routes& routes);

}  // namespace zarnd
