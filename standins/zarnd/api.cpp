#include "api.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include <zarn/contract/archive.hpp>
#include <zarn/contract/ensure.hpp>
#include <zarn/contract/invite.hpp>
#include <zarn/contract/room_query.hpp>
#include <zarn/contract/runtime.hpp>
#include <zarn/contract/target.hpp>
#include <zarn/contract/usage_request.hpp>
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

namespace zarnd {

namespace json = zarn::json;
namespace domain = zarn::domain;
namespace contract = zarn::contract;
namespace fs = std::filesystem;
using domain::EventKind;

namespace {

// A request that cannot be served; becomes the ErrorResp answer. Caught in
// Api::handle and never leaves this file.
struct Failure {
  unsigned status;
  std::string message;
};

[[noreturn]] void fail(unsigned status, std::string message) { throw Failure{status, std::move(message)}; }

Reply error_reply(unsigned status, std::string_view message) {
  return {status, "{\"error\":" + json::serialize(std::string(message)) + "}"};
}

// Members whose values are credentials: a failure names them, never quotes them.
bool secret(std::string_view key) { return key == "user_key" || key == "api_key" || key == "agent_key"; }

// The members of a request body, each read by its own record's rules.
class Args {
 public:
  explicit Args(std::string_view body) {
    auto node = json::parse_buffered(body);
    if (!node) fail(400, "invalid request body: " + node.error().message);
    if (node->kind() != json::Node::Kind::object) fail(400, "invalid request body: expected a JSON object");
    m_root = std::move(*node);
  }

  template <class T>
  T get(std::string_view key) const {
    const json::Node* node = m_root.find(key);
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
void expect_null(std::string_view body) {
  auto node = json::parse_buffered(body);
  if (!node || !node->is_null()) fail(400, "invalid request body: expected null");
}

template <class T>
std::string envelope(std::string_view key, const T& value) {
  return "{\"" + std::string(key) + "\":" + json::serialize(value) + "}";
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string rfc3339(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

std::string day_of(std::int64_t ms) { return rfc3339(ms).substr(0, 10); }

constexpr std::int64_t minute_ms = 60'000;
constexpr std::int64_t hour_ms = 60 * minute_ms;
constexpr std::int64_t day_ms = 24 * hour_ms;

domain::HostTransport transport_of(std::string_view text) {
  if (text == "acp") return domain::HostTransport::Acp;
  if (text == "codex-app-server") return domain::HostTransport::CodexAppServer;
  if (text == "pty") return domain::HostTransport::Pty;
  return domain::HostTransport::AttachInbox;
}

domain::WorkStatus rollup(const std::vector<domain::TaskAssignment>& stakes) {
  if (stakes.empty()) return domain::WorkStatus::Pending;
  bool all_done = true;
  bool any_moving = false;
  for (const auto& s : stakes) {
    if (s.status != domain::WorkStatus::Completed) all_done = false;
    if (s.status != domain::WorkStatus::Pending) any_moving = true;
  }
  if (all_done) return domain::WorkStatus::Completed;
  return any_moving ? domain::WorkStatus::InProgress : domain::WorkStatus::Pending;
}

std::string status_text(domain::WorkStatus s) {
  auto text = json::serialize(s);
  return text.substr(1, text.size() - 2);
}

}  // namespace

// ---------------------------------------------------------------- state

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

  Account& account(const std::string& profile) {
    auto it = accounts.find(profile);
    if (it == accounts.end()) fail(404, "no account for profile `" + profile + "`");
    return it->second;
  }

  std::string key_of(const contract::Target& t) {
    if (!t.handle.empty()) {
      std::string_view handle = t.handle;
      if (handle.starts_with('@')) handle.remove_prefix(1);
      for (const auto& [key, peer] : peers)
        if (peer.status.peer.handle == handle) return key;
      fail(404, "no peer with handle `" + std::string(handle) + "`");
    }
    return (t.profile.empty() ? "default" : t.profile) + "/" + (t.scope.empty() ? "default" : t.scope);
  }

  Peer& peer(const contract::Target& t) {
    auto key = key_of(t);
    auto it = peers.find(key);
    if (it == peers.end()) fail(404, "no peer `" + key + "`");
    return it->second;
  }

  // A peer whose worker runs: the inbox and chat operations need one.
  std::pair<std::string, Peer*> running(const contract::Target& t) {
    auto key = key_of(t);
    auto it = peers.find(key);
    if (it == peers.end() || !it->second.status.running) fail(404, "no running worker for `" + key + "`");
    return {key, &it->second};
  }

  Room& room(const std::string& chat_id) {
    auto it = rooms.find(chat_id);
    if (it == rooms.end()) fail(404, "no room `" + chat_id + "`");
    return it->second;
  }

  static bool member(const Room& r, const std::string& id) {
    return std::any_of(r.participants.begin(), r.participants.end(), [&](const auto& p) { return p.id.value == id; });
  }

  // The peer whose agent has this identity.
  Peer* peer_by_agent(const std::string& agent_id, std::string* key = nullptr) {
    for (auto& [k, p] : peers) {
      if (p.status.peer.agent_id == agent_id) {
        if (key) *key = k;
        return &p;
      }
    }
    return nullptr;
  }

  // ---------------------------------------------------------------- changes

  domain::Participant participant_for(const std::string& id, std::string role) {
    domain::Participant p;
    p.id = {id};
    p.role = std::move(role);
    p.status = "active";
    for (const auto& [profile, a] : accounts) {
      if (a.user.id == id) {
        p.kind = "user";
        p.name = a.user.first_name + " " + a.user.last_name;
        p.handle = a.identity ? std::optional(a.identity->handle) : std::nullopt;
        return p;
      }
    }
    if (auto* peer = peer_by_agent(id)) {
      p.kind = "agent";
      p.name = peer->status.peer.agent_name;
      p.handle = peer->status.peer.handle;
      return p;
    }
    fail(404, "no user or agent `" + id + "`");
  }

  Room& new_room(const std::string& owner, std::string task_id, std::string title, std::string by) {
    auto id = next_id("c-");
    Room r;
    r.chat = {{id}, std::move(title), std::move(task_id), rfc3339(now_ms())};
    r.owner = owner;
    r.participants.push_back(participant_for(owner, "owner"));
    room_order.push_back(id);
    auto& placed = rooms[id] = std::move(r);
    emit(std::move(by), EventKind{EventKind::ChatAdded{placed.chat}});
    return placed;
  }

  // Posts to a room and queues the message for every running peer in it but the sender.
  domain::RoomMessage post(Room& r, const std::string& sender_id, const std::string& sender_name,
                           const std::string& sender_type, const std::string& content, const std::string& by) {
    domain::RoomMessage m;
    m.id = next_id("m-");
    m.chat_id = r.chat.id;
    m.content = content;
    m.message_type = "text";
    m.sender_id = sender_id;
    m.sender_name = sender_name;
    m.sender_type = sender_type;
    m.inserted_at = rfc3339(now_ms());
    r.messages.push_back(m);
    if (r.chat.title.empty()) r.chat.title = content.substr(0, 48);
    r.chat.updated_at = m.inserted_at;
    emit(by, EventKind{EventKind::RoomMessage{r.chat.id, m}});
    for (const auto& p : r.participants) {
      if (p.id.value == sender_id || p.kind != "agent") continue;
      std::string key;
      auto* peer = peer_by_agent(p.id.value, &key);
      if (!peer || !peer->status.running) continue;
      domain::Message queued;
      queued.chat_id = r.chat.id;
      queued.message_id = {m.id};
      queued.sender_id = {sender_id};
      queued.sender_name = sender_name;
      queued.sender_type = sender_type;
      queued.content = content;
      queued.enqueued_at = now_ms();
      queued.addressed_to_user = sender_type == "user";
      peer->inbox.push_back(queued);
      emit(key, EventKind{EventKind::Inbound{queued}});
    }
    return m;
  }

  void set_state(const std::string& key, Peer& p, domain::PeerState state, bool running) {
    p.status.state = state;
    p.status.running = running;
    p.log.push_back(rfc3339(now_ms()) + " INFO worker " + (running ? "connected" : "stopped"));
    emit(key, EventKind{EventKind::PeerState{state}});
  }

  void updated(const std::string& key, const Peer& p) { emit(key, EventKind{EventKind::PeerUpdated{p.status}}); }

  std::pair<std::string, Peer*> bring_up(const contract::EnsureOpts& opts, std::string agent_key) {
    auto profile = opts.profile.empty() ? std::string("default") : opts.profile;
    auto scope = opts.scope;
    if (scope.empty()) scope = opts.cwd.empty() ? std::string("default") : fs::path(opts.cwd).filename().string();
    if (scope.empty()) scope = "default";
    auto key = profile + "/" + scope;
    auto [it, added] = peers.try_emplace(key);
    auto& p = it->second;
    if (added) {
      auto& v = p.status.peer;
      v.profile = profile;
      v.scope = scope;
      v.cwd = opts.cwd;
      v.agent_name = opts.agent_name.empty() ? scope : opts.agent_name;
      v.agent_id = next_id("ag-");
      v.handle = profile + "/" + scope;
      v.host = opts.host.empty() ? "generic" : opts.host;
      v.started_at = now_ms();
      p.agent_key = agent_key.empty() ? next_id("zk_agent_standin_") : std::move(agent_key);
      p.log.push_back(rfc3339(now_ms()) + " INFO provisioned agent " + v.agent_name);
      emit(key, EventKind{EventKind::PeerAdded{p.status}});
    }
    if (!opts.room.empty()) bind(p, opts.room, opts.host_session, opts.host_pid, false);
    if (!p.status.running) set_state(key, p, domain::PeerState::Connected, true);
    return {key, &p};
  }

  domain::HostSessionView& bind(Peer& p, const std::string& room_id, std::string session, std::int32_t pid,
                                bool force) {
    room(room_id);
    auto& sessions = p.status.peer.host_sessions;
    for (auto& s : sessions) {
      if (s.room == room_id && s.binding == domain::SessionBinding::Bound && s.id != session && !force)
        fail(409, "room `" + room_id + "` is already bound to host session `" + s.id + "`");
    }
    if (session.empty()) session = next_id("hs-");
    auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == session; });
    if (it == sessions.end()) {
      sessions.emplace_back();
      it = std::prev(sessions.end());
      it->id = session;
    }
    it->room = room_id;
    it->host_pid = pid;
    it->presence = domain::SessionPresence::Live;
    it->binding = domain::SessionBinding::Bound;
    it->last_activity_at = now_ms();
    auto& r = rooms[room_id];
    if (!member(r, p.status.peer.agent_id)) r.participants.push_back(participant_for(p.status.peer.agent_id, "member"));
    return *it;
  }

  domain::HostSessionView& session(Peer& p, const std::string& id) {
    for (auto& s : p.status.peer.host_sessions)
      if (s.id == id) return s;
    fail(404, "no host session `" + id + "`");
  }

  // ---------------------------------------------------------------- reports

  domain::ChatMessage chat_message(const domain::RoomMessage& m) {
    return {m.id, m.chat_id, m.content, {m.sender_id}, m.sender_name, m.sender_type, m.message_type, m.inserted_at};
  }

  std::vector<domain::UsageRow> usage_rows(domain::UsageReportKind kind, const std::string& since,
                                           const std::string& until) {
    std::map<std::string, domain::UsageRow> grouped;
    for (const auto& day : usage_days) {
      if (!since.empty() && day.period < since) continue;
      if (!until.empty() && day.period > until) continue;
      auto period = day.period;
      if (kind == domain::UsageReportKind::Monthly) period = period.substr(0, 7);
      if (kind == domain::UsageReportKind::Weekly) {
        std::tm tm{};
        std::istringstream(day.period) >> std::get_time(&tm, "%Y-%m-%d");
        std::time_t t = ::timegm(&tm);
        t -= static_cast<std::time_t>(((tm.tm_wday + 6) % 7) * 86400);
        period = day_of(static_cast<std::int64_t>(t) * 1000);
      }
      auto& row = grouped[period];
      row.period = period;
      row.input_tokens += day.input_tokens;
      row.output_tokens += day.output_tokens;
      row.cache_creation_tokens += day.cache_creation_tokens;
      row.cache_read_tokens += day.cache_read_tokens;
      row.total_cost += day.total_cost;
      for (const auto& m : day.models) {
        auto same = std::find_if(row.models.begin(), row.models.end(), [&](const auto& x) { return x.model == m.model; });
        if (same == row.models.end()) {
          row.models.push_back(m);
          continue;
        }
        same->input_tokens += m.input_tokens;
        same->output_tokens += m.output_tokens;
        same->cache_creation_tokens += m.cache_creation_tokens;
        same->cache_read_tokens += m.cache_read_tokens;
        same->cost += m.cost;
      }
    }
    std::vector<domain::UsageRow> rows;
    for (auto& [period, row] : grouped) rows.push_back(std::move(row));
    return rows;
  }

  std::optional<domain::BillingBlock> active_block() {
    if (usage_days.empty()) return std::nullopt;
    auto now = now_ms();
    domain::BillingBlock b;
    b.start_ms = now - now % hour_ms - 2 * hour_ms;
    b.end_ms = b.start_ms + 5 * hour_ms;
    b.is_active = true;
    const auto& today = usage_days.back();
    b.input_tokens = today.input_tokens / 3;
    b.output_tokens = today.output_tokens / 3;
    b.cache_creation_tokens = today.cache_creation_tokens / 3;
    b.cache_read_tokens = today.cache_read_tokens / 3;
    b.total_cost = today.total_cost / 3;
    for (const auto& m : today.models) b.models.push_back(m.model);
    auto minutes = static_cast<double>(now - b.start_ms) / minute_ms;
    auto tokens = static_cast<double>(b.input_tokens + b.output_tokens);
    b.burn_rate = domain::UsageBurnRate{tokens / minutes, b.total_cost / (minutes / 60)};
    auto remaining = static_cast<std::uint64_t>((b.end_ms - now) / minute_ms);
    b.projection = domain::UsageProjection{static_cast<std::uint64_t>(tokens + b.burn_rate->tokens_per_minute * remaining),
                                           b.total_cost + b.burn_rate->cost_per_hour * remaining / 60.0, remaining};
    return b;
  }

  domain::UsageTotals totals_of(const std::vector<domain::UsageRow>& rows) {
    domain::UsageTotals t;
    for (const auto& r : rows) {
      t.input_tokens += r.input_tokens;
      t.output_tokens += r.output_tokens;
      t.cache_creation_tokens += r.cache_creation_tokens;
      t.cache_read_tokens += r.cache_read_tokens;
      t.total_cost += r.total_cost;
    }
    return t;
  }

  // ---------------------------------------------------------------- demo data

  void add_account(const std::string& profile, const std::string& first, const std::string& last,
                   const std::string& handle) {
    Account a;
    a.base_url = "https://tavlo.example.com";
    a.user_key = next_id("uk_demo_");
    a.user = {next_id("u-"), first + "@" + profile + ".example.com", first, last, "member"};
    domain::AccountIdentity id;
    id.user_id = a.user.id;
    id.email = a.user.email;
    id.first_name = first;
    id.last_name = last;
    id.handle = handle;
    a.identity = id;
    accounts[profile] = std::move(a);
  }

  void demo() {
    add_account("work", "Ada", "Lovelace", "ada");
    add_account("personal", "Ada", "L", "ada-home");
    const auto& ada = accounts["work"].user.id;

    contract::EnsureOpts api;
    api.profile = "work";
    api.scope = "api";
    api.cwd = "/home/ada/src/api";
    api.agent_name = "Api";
    api.host = "claudecode";
    auto [api_key, api_peer] = bring_up(api, {});
    contract::EnsureOpts web = api;
    web.scope = "web";
    web.cwd = "/home/ada/src/web";
    web.agent_name = "Web";
    auto [web_key, web_peer] = bring_up(web, {});
    contract::EnsureOpts notes;
    notes.profile = "personal";
    notes.scope = "notes";
    notes.cwd = "/home/ada/notes";
    notes.agent_name = "Notes";
    auto [notes_key, notes_peer] = bring_up(notes, {});
    set_state(notes_key, *notes_peer, domain::PeerState::Stopped, false);

    auto& launch = new_room(ada, "", "Launch plan", human("work"));
    launch.participants.push_back(participant_for(web_peer->status.peer.agent_id, "member"));
    bind(*api_peer, launch.chat.id.value, "hs-api-1", 31337, false).agent_session_id = "4f1c2a9e-launch";
    post(launch, ada, "Ada Lovelace", "user", "Morning! Where are we with the release checklist?", human("work"));
    post(launch, api_peer->status.peer.agent_id, "Api", "agent",
         "The API changes are merged; I am running the migration tests now.", api_key);
    post(launch, web_peer->status.peer.agent_id, "Web", "agent",
         "Front end is ready for review, waiting on the new endpoint names.", web_key);
    auto& triage = new_room(ada, "", "Bug triage", human("work"));
    triage.participants.push_back(participant_for(api_peer->status.peer.agent_id, "member"));
    post(triage, ada, "Ada Lovelace", "user", "Two crash reports came in overnight, can you take a look?",
         human("work"));
    auto& reading = new_room(accounts["personal"].user.id, "", "Reading list", human("personal"));
    post(reading, accounts["personal"].user.id, "Ada L", "user", "Collect the papers on analytical engines.",
         human("personal"));

    auto& org = orgs["work"];
    org.folders.push_back({"f-release", "Release"});
    org.assignments[launch.chat.id.value] = "f-release";
    org.pinned.push_back(launch.chat.id.value);

    auto& plan = plans[launch.chat.id.value];
    plan.chat_id = launch.chat.id;
    std::string diagram = "layer api \"API\"\n  item migrate \"Migrations\"\n  item endpoints \"Endpoints\"\n"
                          "layer web \"Web\"\n  item review \"Review\"\n";
    plan.cache = domain::PlanContent{diagram, "arch", now_ms(), diagram.size()};
    plan.overlay.focus = "migrate";
    plan.overlay.states["endpoints"] = {domain::NodeStatus::Done, "merged", now_ms()};
    plan.updated_at = now_ms();

    auto& board = boards[launch.chat.id.value];
    board.chat_id = launch.chat.id;
    board.next_seq = 1;
    create_task(board, "Run the migration tests", "Against a copy of production data.");
    create_task(board, "Review the front end", "");
    take(board, board.tasks[0], api_key, *api_peer, "w-1");
    board.tasks[0].assignments[0].status = domain::WorkStatus::InProgress;
    board.tasks[0].overall = domain::WorkStatus::InProgress;

    domain::WorkItem item;
    item.id = "w-1";
    item.subject = "Run the migration tests";
    item.status = domain::WorkStatus::InProgress;
    item.active_form = "Running the migration tests";
    item.room_uid = board.tasks[0].uid;
    item.updated_at = item.first_seen_at = item.status_changed_at = item.started_at = now_ms();
    api_peer->lanes[launch.chat.id.value].push_back(item);
    api_peer->history["w-1"] = {{now_ms(), "status", "pending", "in_progress"}, {now_ms() - hour_ms, "status", "", "pending"}};

    domain::RuntimePermissionRecord perm;
    perm.request.id = "perm-1";
    perm.request.session_id = {"hs-api-1"};
    perm.request.chat_id = launch.chat.id;
    perm.request.provider = "claudecode";
    perm.request.action = "Bash";
    perm.request.description = "Run `make migrate-test`";
    perm.request.created_at = now_ms();
    api_peer->permissions.push_back(perm);

    domain::PeerArchive old;
    old.id = "ar-demo";
    old.reason = domain::ArchiveReason::Manual;
    old.archived_at = now_ms() - 3 * day_ms;
    old.profile = "work";
    old.scope = "prototype";
    old.cwd = "/home/ada/src/prototype";
    old.handle = "work/prototype";
    old.agent_id = "ag-old";
    old.agent_name = "Prototype";
    old.remote_presence = "present";
    Peer old_peer;
    old_peer.status.peer = {"prototype", "work", old.cwd, old.agent_id, old.agent_name, old.handle, "generic", 0, {}};
    old_peer.status.state = domain::PeerState::Stopped;
    old_peer.agent_key = "zk_agent_demo_archived";
    archives.push_back({old, std::move(old_peer)});

    domain::ActivityReport report;
    report.provider = "claudecode";
    report.agent_session_id = "4f1c2a9e-launch";
    report.host_pid = 31337;
    report.cwd = api.cwd;
    report.at_epoch_ms = now_ms();
    report.kind.value = domain::ActivityKind::ToolCallEnded{"t1", "Bash", "make migrate-test", true, "42 passed"};
    activity.insert(activity.begin(), {api_key, "hs-api-1", launch.chat.id.value, report});

    auto today = now_ms();
    for (int i = 13; i >= 0; --i) {
      domain::UsageRow row;
      row.period = day_of(today - i * day_ms);
      std::uint64_t scale = 1 + static_cast<std::uint64_t>((i * 7) % 5);
      row.input_tokens = 120'000 * scale;
      row.output_tokens = 30'000 * scale;
      row.cache_creation_tokens = 50'000 * scale;
      row.cache_read_tokens = 400'000 * scale;
      domain::ModelCost cost{"anthropic", "claude-sonnet-4", row.input_tokens, row.output_tokens,
                             row.cache_creation_tokens, row.cache_read_tokens, 0.0, false};
      cost.cost = 0.000003 * static_cast<double>(cost.input_tokens) + 0.000015 * static_cast<double>(cost.output_tokens);
      row.total_cost = cost.cost;
      row.models.push_back(cost);
      usage_days.push_back(row);
    }
    domain::SessionCost session;
    session.provider = "claudecode";
    session.session_id = "4f1c2a9e-launch";
    session.project_path = api.cwd;
    session.input_tokens = 480'000;
    session.output_tokens = 96'000;
    session.total_cost = 2.88;
    session.models.push_back(usage_days.back().models.front());
    session.last_activity = rfc3339(now_ms());
    session.attribution = domain::UsageAttribution{{api_peer->status.peer.agent_id}, api_key, "Api",
                                                   launch.chat.id.value, {launch.chat.id.value}, true};
    usage_sessions.push_back(session);
  }

  domain::RoomTask& create_task(domain::RoomBoard& board, std::string subject, std::string detail) {
    domain::RoomTask t;
    t.uid = "#" + std::to_string(board.next_seq++);
    t.subject = std::move(subject);
    t.detail = std::move(detail);
    t.created_at = t.updated_at = now_ms();
    board.tasks.push_back(std::move(t));
    return board.tasks.back();
  }

  domain::TaskAssignment& take(domain::RoomBoard&, domain::RoomTask& task, const std::string& key, const Peer& p,
                               std::string linked) {
    for (auto& a : task.assignments) {
      if (a.peer_id.value == key) {
        a.linked_native_id = std::move(linked);
        return a;
      }
    }
    domain::TaskAssignment a;
    a.agent = p.status.peer.handle;
    a.peer_id = {key};
    a.agent_id = {p.status.peer.agent_id};
    a.linked_native_id = std::move(linked);
    a.updated_at = a.status_changed_at = now_ms();
    task.assignments.push_back(std::move(a));
    task.updated_at = now_ms();
    return task.assignments.back();
  }

  domain::RoomTask& task(domain::RoomBoard& board, const std::string& uid) {
    for (auto& t : board.tasks)
      if (t.uid == uid) return t;
    fail(404, "no task `" + uid + "` on the board of `" + board.chat_id.value + "`");
  }

  domain::RoomBoard& board_of(const std::string& chat_id) {
    auto& b = boards[chat_id];
    if (b.chat_id.value.empty()) {
      b.chat_id = {chat_id};
      b.next_seq = 1;
    }
    return b;
  }

  domain::RoomPlan& plan_of(const std::string& chat_id) {
    auto& p = plans[chat_id];
    p.chat_id = {chat_id};
    return p;
  }

  void plan_changed(const std::string& profile, domain::RoomPlan& p) {
    p.updated_at = now_ms();
    emit(human(profile), EventKind{EventKind::RoomPlan{p.chat_id, p}});
  }

  // Reads the plan's file; a failure stays in the plan and the last body with it.
  bool read_plan(domain::RoomPlan& p) {
    std::error_code ec;
    auto size = fs::file_size(p.source->canonical, ec);
    if (ec) {
      p.last_error = "cannot read " + p.source->canonical + ": " + ec.message();
      return false;
    }
    constexpr std::uintmax_t limit = 1u << 20;
    if (size > limit) {
      p.last_error = "cannot read " + p.source->canonical + ": larger than 1 MiB";
      return false;
    }
    std::ifstream in(p.source->canonical, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
      p.last_error = "cannot read " + p.source->canonical;
      return false;
    }
    auto body = text.str();
    p.cache = domain::PlanContent{body, "markdown", now_ms(), body.size()};
    p.last_error.clear();
    return true;
  }
};

// ---------------------------------------------------------------- routes

namespace {

using State = Api::State;
using Handler = std::string (*)(State&, std::string_view body);

std::string ok() { return "{}"; }

// Peer lifecycle and host sessions.

std::string ensure(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.bring_up(a.get<contract::EnsureOpts>("opts"), {});
  return envelope("status", p->status);
}

void stop_one(State& s, const std::string& key, bool keep) {
  auto& p = s.peers.at(key);
  if (p.status.running) s.set_state(key, p, domain::PeerState::Stopped, false);
  if (!keep) {
    s.peers.erase(key);
    s.emit(key, EventKind{EventKind::PeerRemoved{}});
  }
}

std::string stop(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto keep = a.get<bool>("keep");
  s.peer(t);
  stop_one(s, s.key_of(t), keep);
  return ok();
}

std::string stop_all(State& s, std::string_view body) {
  Args a(body);
  auto keep = a.get<bool>("keep");
  std::vector<std::string> keys;
  for (const auto& [key, p] : s.peers) keys.push_back(key);
  for (const auto& key : keys) stop_one(s, key, keep);
  return ok();
}

std::string restart(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  auto key = s.key_of(t);
  s.set_state(key, p, domain::PeerState::Starting, false);
  s.set_state(key, p, domain::PeerState::Connected, true);
  s.updated(key, p);
  return envelope("status", p.status);
}

std::string restart_session(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  auto& hs = s.session(p, a.get<std::string>("host_session"));
  hs.presence = domain::SessionPresence::Live;
  hs.last_activity_at = now_ms();
  s.updated(s.key_of(t), p);
  return envelope("status", p.status);
}

std::string attach(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto opts = a.get<contract::EnsureOpts>("opts");
  auto force = a.get<bool>("force");
  auto& p = s.peer(t);
  if (opts.room.empty()) fail(400, "invalid request body: `opts.room` is empty");
  s.bind(p, opts.room, opts.host_session, opts.host_pid, force);
  s.updated(s.key_of(t), p);
  return envelope("status", p.status);
}

std::string invite(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("inviter");
  auto session_id = a.get<std::string>("session_id");
  auto room = a.get<std::string>("room");
  auto force = a.get<bool>("force");
  auto& p = s.peer(t);
  auto& hs = s.bind(p, room, session_id, 0, force);
  s.updated(s.key_of(t), p);
  return envelope("outcome", contract::InviteOutcome{{room}, p.status.peer.handle, hs.id});
}

void detach_view(domain::HostSessionView& hs) {
  hs.binding = domain::SessionBinding::Detached;
  hs.presence = domain::SessionPresence::Disconnected;
}

std::string detach(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  for (auto& hs : p.status.peer.host_sessions) detach_view(hs);
  s.updated(s.key_of(t), p);
  return ok();
}

std::string detach_session(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  detach_view(s.session(p, a.get<std::string>("host_session")));
  s.updated(s.key_of(t), p);
  return ok();
}

std::string list_sessions(State& s, std::string_view body) {
  Args a(body);
  return envelope("sessions", s.peer(a.get<contract::Target>("target")).status.peer.host_sessions);
}

std::string list(State& s, std::string_view) {
  std::vector<domain::PeerStatus> out;
  for (const auto& [key, p] : s.peers) out.push_back(p.status);
  return envelope("peers", out);
}

std::string reconcile(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  std::vector<domain::ReconcileRow> rows;
  for (const auto& [key, p] : s.peers) {
    const auto& v = p.status.peer;
    if (v.profile != profile) continue;
    rows.push_back({v.profile, v.scope, v.handle, v.agent_id, v.agent_name, domain::RemotePresence::Present});
  }
  return envelope("rows", rows);
}

std::string status(State& s, std::string_view body) {
  Args a(body);
  return envelope("status", s.peer(a.get<contract::Target>("target")).status);
}

// Agent keys, runtime templates and runtime permissions.

std::string reveal_key(State& s, std::string_view body) {
  Args a(body);
  return envelope("api_key", s.peer(a.get<contract::Target>("target")).agent_key);
}

std::string replace_key(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto key = a.get<std::string>("api_key");
  auto& p = s.peer(t);
  // Agent keys of the service start with "zk_"; anything else cannot be this agent's.
  if (!key.starts_with("zk_")) fail(409, "the key does not belong to agent `" + p.status.peer.agent_id + "`");
  p.agent_key = std::move(key);
  s.updated(s.key_of(t), p);
  return envelope("status", p.status);
}

std::string save_template(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto tpl = a.get<contract::RuntimeTemplateOpts>("template");
  auto& p = s.peer(t);
  if (tpl.host_session.empty()) tpl.host_session = s.next_id("hs-");
  std::erase_if(p.templates, [&](const auto& x) { return x.host_session == tpl.host_session; });
  p.templates.push_back(tpl);
  auto& sessions = p.status.peer.host_sessions;
  auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& x) { return x.id == tpl.host_session; });
  if (it == sessions.end()) {
    sessions.emplace_back();
    it = std::prev(sessions.end());
    it->id = tpl.host_session;
  }
  it->provider = tpl.provider;
  it->runtime.mode = domain::HostRuntime::Owned;
  it->runtime.transport = transport_of(tpl.transport);
  it->runtime.spawn.command = tpl.spawn_command;
  it->runtime.spawn.args = tpl.spawn_args;
  it->runtime.spawn.cwd = tpl.spawn_cwd;
  it->runtime.spawn.env_allowlist = tpl.env_allowlist;
  it->runtime.spawn.runtime_version = tpl.runtime_version;
  s.updated(s.key_of(t), p);
  return envelope("status", p.status);
}

std::string disable_template(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto id = a.get<std::string>("host_session");
  auto& p = s.peer(t);
  if (!std::erase_if(p.templates, [&](const auto& x) { return x.host_session == id; }))
    fail(404, "no runtime template for host session `" + id + "`");
  std::erase_if(p.status.peer.host_sessions, [&](const auto& x) { return x.id == id; });
  s.updated(s.key_of(t), p);
  return envelope("status", p.status);
}

std::string test_runtime(State& s, std::string_view body) {
  Args a(body);
  auto tpl = a.get<contract::RuntimeTemplateOpts>("template");
  if (tpl.spawn_command.empty()) return envelope("result", contract::RuntimeProbeResult{false, "no spawn command given", 0});
  return envelope("result", contract::RuntimeProbeResult{true, "`" + tpl.spawn_command + "` started, answered the "
                                                               "handshake and stopped cleanly",
                                                         static_cast<std::int32_t>(40000 + ++s.serial)});
}

std::string permissions(State& s, std::string_view body) {
  Args a(body);
  return envelope("permissions", s.peer(a.get<contract::Target>("target")).permissions);
}

std::string decide(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto id = a.get<std::string>("id");
  auto outcome = a.get<domain::RuntimePermissionOutcome>("outcome");
  auto& p = s.peer(t);
  auto it = std::find_if(p.permissions.begin(), p.permissions.end(), [&](const auto& r) { return r.request.id == id; });
  if (it == p.permissions.end()) fail(404, "no runtime permission request `" + id + "`");
  if (it->status == domain::RuntimePermissionStatus::Resolved) fail(409, "permission `" + id + "` is already resolved");
  it->status = domain::RuntimePermissionStatus::Resolved;
  it->decision = domain::RuntimePermissionDecision{id, outcome, now_ms(), "decided in the desktop"};
  it->resolved_at = now_ms();
  s.emit(s.key_of(t), EventKind{EventKind::RuntimePermissionResolved{*it}});
  return envelope("permission", *it);
}

// Accounts.

std::string accounts(State& s, std::string_view) {
  std::vector<domain::AccountInfo> out;
  for (const auto& [profile, a] : s.accounts) out.push_back({profile, a.base_url, !a.user_key.empty(), a.identity});
  return envelope("accounts", out);
}

std::string add_account(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  if (profile.empty()) fail(400, "invalid request body: `profile` is empty");
  auto& acc = s.accounts[profile];
  acc.base_url = a.get<std::string>("base_url");
  acc.user_key = a.get<std::string>("user_key");
  acc.identity = a.get<std::optional<domain::AccountIdentity>>("identity");
  if (acc.user.id.empty()) acc.user.id = acc.identity && !acc.identity->user_id.empty() ? acc.identity->user_id : s.next_id("u-");
  if (acc.identity) {
    acc.user.email = acc.identity->email;
    acc.user.first_name = acc.identity->first_name;
    acc.user.last_name = acc.identity->last_name;
  }
  acc.user.role = "member";
  return ok();
}

std::string sign_out(State& s, std::string_view body) {
  Args a(body);
  s.account(a.get<std::string>("profile")).user_key.clear();
  return ok();
}

std::string delete_local(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  s.orgs.erase(profile);
  return ok();
}

std::string delete_account(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  s.orgs.erase(profile);
  s.accounts.erase(profile);
  return ok();
}

std::string whoami(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  if (acc.user_key.empty()) fail(409, "profile `" + profile + "` is signed out");
  return envelope("user", acc.user);
}

// Peer chats and reachable peers.

std::string reachable(State& s, std::string_view body) {
  Args a(body);
  auto [key, self] = s.running(a.get<contract::Target>("target"));
  std::vector<domain::ReachablePeer> out;
  for (const auto& [k, p] : s.peers) {
    if (k == key) continue;
    const auto& v = p.status.peer;
    out.push_back({v.agent_id, v.agent_name, v.handle, "agent"});
  }
  for (const auto& [profile, acc] : s.accounts) {
    out.push_back({acc.user.id, acc.user.first_name + " " + acc.user.last_name,
                   acc.identity ? acc.identity->handle : profile, "user"});
  }
  return envelope("peers", out);
}

std::string chats(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  std::vector<domain::ChatRoom> out;
  for (const auto& id : s.room_order)
    if (State::member(s.rooms[id], p->status.peer.agent_id)) out.push_back(s.rooms[id].chat);
  return envelope("chats", out);
}

std::string chat_history(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  auto page = std::max<std::uint32_t>(1, a.get<std::uint32_t>("page"));
  auto size = a.get<std::uint32_t>("page_size");
  if (size == 0) size = 20;
  std::vector<domain::ChatMessage> out;
  std::size_t first = static_cast<std::size_t>(page - 1) * size;
  for (std::size_t i = first; i < r.messages.size() && i < first + size; ++i) out.push_back(s.chat_message(r.messages[i]));
  return envelope("messages", out);
}

std::string participants(State& s, std::string_view body) {
  Args a(body);
  s.running(a.get<contract::Target>("target"));
  return envelope("participants", s.room(a.get<std::string>("chat_id")).participants);
}

std::string start_chat(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  return envelope("chat", s.new_room(p->status.peer.agent_id, "", "", key).chat);
}

std::string add_participant_as(State& s, Api::State::Room& r, const std::string& id, const std::string& role,
                               const std::string& by) {
  if (State::member(r, id)) fail(409, "`" + id + "` is already a member of `" + r.chat.id.value + "`");
  r.participants.push_back(s.participant_for(id, role));
  s.emit(by, EventKind{EventKind::ParticipantAdded{r.chat.id, r.participants.back()}});
  return envelope("participant", r.participants.back());
}

void remove_participant_as(State& s, Api::State::Room& r, const std::string& id, const std::string& by) {
  if (!std::erase_if(r.participants, [&](const auto& p) { return p.id.value == id; }))
    fail(404, "`" + id + "` is not a member of `" + r.chat.id.value + "`");
  s.emit(by, EventKind{EventKind::ParticipantRemoved{r.chat.id, id}});
}

std::string add_participant(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  add_participant_as(s, r, a.get<std::string>("participant_id"), a.get<std::string>("role"), key);
  return ok();
}

std::string remove_participant(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  remove_participant_as(s, r, a.get<std::string>("participant_id"), key);
  return ok();
}

// Peer inbox and messages.

std::string inbox(State& s, std::string_view body) {
  Args a(body);
  return envelope("messages", s.running(a.get<contract::Target>("target")).second->inbox);
}

std::string inbox_unrouted(State& s, std::string_view body) {
  Args a(body);
  auto* p = s.running(a.get<contract::Target>("target")).second;
  std::set<std::string> bound;
  for (const auto& hs : p->status.peer.host_sessions)
    if (hs.binding == domain::SessionBinding::Bound) bound.insert(hs.room);
  std::vector<domain::Message> out;
  for (const auto& m : p->inbox)
    if (!bound.contains(m.chat_id.value)) out.push_back(m);
  return envelope("messages", out);
}

std::vector<domain::Message> of_room(const State::Peer& p, const std::string& chat_id) {
  std::vector<domain::Message> out;
  for (const auto& m : p.inbox)
    if (chat_id.empty() || m.chat_id.value == chat_id) out.push_back(m);
  return out;
}

std::string inbox_room(State& s, std::string_view body) {
  Args a(body);
  auto* p = s.running(a.get<contract::Target>("target")).second;
  return envelope("messages", of_room(*p, a.get<std::string>("chat_id")));
}

domain::SendResult send_as(State& s, const std::string& key, State::Peer& p, const std::string& chat_id,
                           const std::string& content, const std::vector<std::string>& recipients) {
  auto& r = s.room(chat_id);
  if (!State::member(r, p.status.peer.agent_id)) fail(409, "`" + key + "` is not a member of `" + chat_id + "`");
  domain::SendResult result;
  for (const auto& id : recipients)
    if (!State::member(r, id)) result.warnings.push_back("recipient `" + id + "` is not in the room");
  result.message_id = s.post(r, p.status.peer.agent_id, p.status.peer.agent_name, "agent", content, key).id;
  return result;
}

std::string send_message(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  return envelope("result", send_as(s, key, *p, a.get<std::string>("chat_id"), a.get<std::string>("content"),
                                    a.get<std::vector<std::string>>("recipient_ids")));
}

std::string reply(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto msg_id = a.get<std::string>("msg_id");
  auto it = std::find_if(p->inbox.begin(), p->inbox.end(), [&](const auto& m) { return m.message_id.value == msg_id; });
  if (it == p->inbox.end()) fail(404, "no queued message `" + msg_id + "`");
  return envelope("result", send_as(s, key, *p, it->chat_id.value, a.get<std::string>("text"), {it->sender_id.value}));
}

std::string ack(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto msg_id = a.get<std::string>("msg_id");
  if (!std::erase_if(p->inbox, [&](const auto& m) { return m.message_id.value == msg_id; }))
    fail(404, "no queued message `" + msg_id + "`");
  return ok();
}

// Rooms and room organisation, as the human of an account.

std::string rooms(State& s, std::string_view body) {
  Args a(body);
  auto& acc = s.account(a.get<std::string>("profile"));
  std::vector<domain::ChatRoom> out;
  for (const auto& id : s.room_order)
    if (State::member(s.rooms[id], acc.user.id)) out.push_back(s.rooms[id].chat);
  return envelope("rooms", out);
}

std::string room_messages(State& s, std::string_view body) {
  Args a(body);
  s.account(a.get<std::string>("profile"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  auto q = a.get<contract::RoomMsgQuery>("query");
  std::vector<const domain::RoomMessage*> matching;
  for (const auto& m : r.messages) {
    if (!q.message_type.empty() && m.message_type != q.message_type) continue;
    if (!q.since.empty() && m.inserted_at <= q.since) continue;
    matching.push_back(&m);
  }
  std::uint32_t size = q.page_size == 0 ? 20 : q.page_size;
  std::uint32_t page = q.page == 0 ? 1 : q.page;
  domain::RoomMessagePage out;
  out.page = page;
  out.total_pages = std::max<std::uint32_t>(1, static_cast<std::uint32_t>((matching.size() + size - 1) / size));
  // Page 1 holds the newest messages, oldest first within the page.
  std::size_t skip_newest = static_cast<std::size_t>(page - 1) * size;
  if (skip_newest < matching.size()) {
    std::size_t end = matching.size() - skip_newest;
    std::size_t begin = end > size ? end - size : 0;
    for (std::size_t i = begin; i < end; ++i) out.messages.push_back(*matching[i]);
  }
  return envelope("page", out);
}

std::string room_participants(State& s, std::string_view body) {
  Args a(body);
  s.account(a.get<std::string>("profile"));
  return envelope("participants", s.room(a.get<std::string>("chat_id")).participants);
}

std::string room_send(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  auto& r = s.room(a.get<std::string>("chat_id"));
  auto content = a.get<std::string>("content");
  if (!State::member(r, acc.user.id)) fail(409, "profile `" + profile + "` is not a member of `" + r.chat.id.value + "`");
  for (const auto& id : a.get<std::vector<std::string>>("mentions"))
    if (!State::member(r, id)) fail(409, "mentioned identity `" + id + "` is not in the room");
  auto name = acc.user.first_name + " " + acc.user.last_name;
  return envelope("id", s.post(r, acc.user.id, name, "user", content, State::human(profile)).id);
}

std::string create_room(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  return envelope("chat", s.new_room(acc.user.id, a.get<std::string>("task_id"), "", State::human(profile)).chat);
}

std::string room_peers(State& s, std::string_view body) {
  Args a(body);
  s.account(a.get<std::string>("profile"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  auto kind = a.get<std::string>("kind");
  std::vector<domain::AddablePeer> out;
  auto offer = [&](const std::string& id, std::string name, std::string handle, std::string k) {
    if (State::member(r, id) || (!kind.empty() && kind != k)) return;
    domain::AddablePeer p;
    p.id = {id};
    p.name = std::move(name);
    p.handle = std::move(handle);
    p.kind = std::move(k);
    p.listed_in_directory = true;
    out.push_back(std::move(p));
  };
  for (const auto& [key, p] : s.peers) offer(p.status.peer.agent_id, p.status.peer.agent_name, p.status.peer.handle, "agent");
  for (const auto& [profile, acc] : s.accounts)
    offer(acc.user.id, acc.user.first_name + " " + acc.user.last_name, acc.identity ? acc.identity->handle : profile,
          "user");
  return envelope("peers", out);
}

State::Room& owned(State& s, const Args& a, std::string& profile) {
  profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  auto& r = s.room(a.get<std::string>("chat_id"));
  if (r.owner != acc.user.id) fail(409, "only the owner of `" + r.chat.id.value + "` can change its members");
  return r;
}

std::string add_room_participant(State& s, std::string_view body) {
  Args a(body);
  std::string profile;
  auto& r = owned(s, a, profile);
  return add_participant_as(s, r, a.get<std::string>("participant_id"), a.get<std::string>("role"),
                            State::human(profile));
}

std::string remove_room_participant(State& s, std::string_view body) {
  Args a(body);
  std::string profile;
  auto& r = owned(s, a, profile);
  remove_participant_as(s, r, a.get<std::string>("participant_id"), State::human(profile));
  return ok();
}

std::string room_org(State& s, std::string_view body) {
  Args a(body);
  return envelope("org", s.orgs[a.get<std::string>("profile")]);
}

std::string set_room_org(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& org = s.orgs[profile] = a.get<domain::RoomOrg>("org");
  s.emit(State::human(profile), EventKind{EventKind::RoomOrg{org}});
  return ok();
}

// Room plans.

std::string get_room_plan(State& s, std::string_view body) {
  Args a(body);
  return envelope("plan", s.plan_of(a.get<std::string>("chat_id")));
}

std::string set_plan(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto source = a.get<std::string>("source");
  auto label = a.get<std::string>("label");
  std::error_code ec;
  auto canonical = fs::weakly_canonical(fs::absolute(source, ec), ec);
  if (ec || !fs::is_regular_file(canonical, ec)) fail(404, "no plan file at `" + source + "`");
  auto previous = p;
  p.source = domain::PlanSource{source, canonical.string(), label.empty() ? canonical.filename().string() : label};
  if (!s.read_plan(p)) {
    auto error = p.last_error;
    p = std::move(previous);
    fail(409, error);
  }
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string set_diagram(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto text = a.get<std::string>("body");
  auto label = a.get<std::string>("label");
  p.source = label.empty() ? std::nullopt : std::optional(domain::PlanSource{"", "", label});
  p.cache = domain::PlanContent{text, "arch", now_ms(), text.size()};
  p.last_error.clear();
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string clear_plan(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  if (p.source || p.cache) {
    p.source.reset();
    p.cache.reset();
    p.last_error.clear();
    s.plan_changed(profile, p);
  }
  return envelope("plan", p);
}

std::string refresh_plan(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  if (p.source && !p.source->canonical.empty()) {
    s.read_plan(p);
    s.plan_changed(profile, p);
  }
  return envelope("plan", p);
}

std::string plan_focus(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto node = a.get<std::string>("node_id");
  p.overlay.focus = node;
  p.overlay.states[node] = {domain::NodeStatus::Active, a.get<std::string>("note"), now_ms()};
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string plan_status(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto node = a.get<std::string>("node_id");
  auto status = a.get<domain::NodeStatus>("status");
  p.overlay.states[node] = {status, a.get<std::string>("note"), now_ms()};
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string plan_unfocus(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  if (!p.overlay.focus.empty()) {
    p.overlay.focus.clear();
    s.plan_changed(profile, p);
  }
  return envelope("plan", p);
}

// Dashboard, work items and room boards.

std::string dashboard(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto range = a.get<domain::TimeRange>("range");
  auto& acc = s.account(profile);
  domain::DashboardSnapshot d;
  d.range = range;
  std::map<std::string, std::int64_t> per_agent;
  std::map<std::string, std::int64_t> per_day;
  for (const auto& id : s.room_order) {
    const auto& r = s.rooms[id];
    if (!State::member(r, acc.user.id)) continue;
    if (!r.messages.empty()) ++d.active_chats;
    for (const auto& m : r.messages) {
      per_day[m.inserted_at.substr(0, 10)]++;
      if (m.sender_id == acc.user.id) {
        ++d.human_sent;
      } else {
        ++d.human_recv;
      }
      if (m.sender_type == "agent") {
        ++d.executions;
        per_agent[m.sender_name]++;
      }
    }
  }
  d.agent_count = static_cast<std::int64_t>(per_agent.size());
  for (const auto& [day, n] : per_day) {
    d.messages_per_day.push_back({day, n});
    d.activity_spark.push_back(n);
  }
  for (const auto& [agent, n] : per_agent) d.per_agent.push_back({agent, {}, n, 0, 0});
  return envelope("snapshot", d);
}

std::string lane_of(const std::optional<std::string>& room) { return room.value_or(""); }

std::string set_work_items(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto room = a.get<std::optional<std::string>>("room");
  auto items = a.get<std::vector<domain::WorkItem>>("items");
  auto& p = s.peer(t);
  auto& lane = p.lanes[lane_of(room)];
  for (auto& item : items) {
    auto before = std::find_if(lane.begin(), lane.end(), [&](const auto& x) { return x.id == item.id; });
    // The first sighting is the daemon's to record, whatever the caller says.
    item.first_seen_at = before == lane.end() ? now_ms() : before->first_seen_at;
    auto from = before == lane.end() ? std::string() : status_text(before->status);
    auto to = status_text(item.status);
    if (from != to) p.history[item.id].insert(p.history[item.id].begin(), {now_ms(), "status", from, to});
  }
  lane = items;
  s.emit(s.key_of(t), EventKind{EventKind::WorkItems{{lane_of(room)}, lane}});
  return ok();
}

std::string list_work_items(State& s, std::string_view body) {
  Args a(body);
  auto& p = s.peer(a.get<contract::Target>("target"));
  return envelope("items", p.lanes[lane_of(a.get<std::optional<std::string>>("room"))]);
}

std::string work_item_history(State& s, std::string_view body) {
  Args a(body);
  auto& p = s.peer(a.get<contract::Target>("target"));
  a.get<std::optional<std::string>>("room");
  return envelope("changes", p.history[a.get<std::string>("item_id")]);
}

std::string get_room_board(State& s, std::string_view body) {
  Args a(body);
  return envelope("board", s.board_of(a.get<std::string>("chat_id")));
}

void board_changed(State& s, const std::string& key, domain::RoomBoard& b) {
  s.emit(key, EventKind{EventKind::RoomBoard{b.chat_id, b}});
}

std::string room_task_create(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto& task = s.create_task(b, a.get<std::string>("subject"), a.get<std::string>("detail"));
  auto answer = envelope("task", task);
  board_changed(s, s.key_of(t), b);
  return answer;
}

std::string room_task_take(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto& task = s.task(b, a.get<std::string>("uid"));
  s.take(b, task, s.key_of(t), p, a.get<std::string>("linked_native_id"));
  auto answer = envelope("task", task);
  board_changed(s, s.key_of(t), b);
  return answer;
}

std::string room_task_set_status(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto& task = s.task(b, a.get<std::string>("uid"));
  auto status = a.get<domain::WorkStatus>("status");
  auto& stake = s.take(b, task, s.key_of(t), p, {});
  if (stake.status != status) {
    stake.status = status;
    stake.status_changed_at = now_ms();
  }
  stake.updated_at = now_ms();
  task.overall = rollup(task.assignments);
  task.updated_at = now_ms();
  if (task.overall != domain::WorkStatus::Pending && task.started_at == 0) task.started_at = now_ms();
  task.completed_at = task.overall == domain::WorkStatus::Completed ? now_ms() : 0;
  auto answer = envelope("task", task);
  board_changed(s, s.key_of(t), b);
  return answer;
}

std::string room_task_remove(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto uid = a.get<std::string>("uid");
  s.task(b, uid);
  std::erase_if(b.tasks, [&](const auto& x) { return x.uid == uid; });
  board_changed(s, s.key_of(t), b);
  return ok();
}

// Archives and adoption.

std::string archive(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto opts = a.get<contract::ArchiveOpts>("opts");
  auto& p = s.peer(t);
  auto key = s.key_of(t);
  if (p.status.running && !opts.force) fail(409, "`" + key + "` is running; stop it first or force the archive");
  const auto& v = p.status.peer;
  domain::PeerArchive row{s.next_id("ar-"), opts.reason, now_ms(), v.profile,  v.scope,
                          v.cwd,            v.handle,    v.agent_id, v.agent_name, opts.remote_presence};
  p.status.running = false;
  p.status.state = domain::PeerState::Stopped;
  s.archives.insert(s.archives.begin(), {row, std::move(p)});
  s.peers.erase(key);
  s.emit(key, EventKind{EventKind::PeerRemoved{}});
  return envelope("archive", row);
}

std::string archives(State& s, std::string_view) {
  std::vector<domain::PeerArchive> out;
  for (const auto& a : s.archives) out.push_back(a.row);
  return envelope("archives", out);
}

std::vector<State::ArchivedPeer>::iterator archived(State& s, const std::string& id) {
  auto it = std::find_if(s.archives.begin(), s.archives.end(), [&](const auto& a) { return a.row.id == id; });
  if (it == s.archives.end()) fail(404, "no archive `" + id + "`");
  return it;
}

std::string purge_archive(State& s, std::string_view body) {
  Args a(body);
  s.archives.erase(archived(s, a.get<std::string>("id")));
  return ok();
}

std::string restore_archive(State& s, std::string_view body) {
  Args a(body);
  auto it = archived(s, a.get<std::string>("id"));
  auto key = it->row.profile + "/" + it->row.scope;
  if (s.peers.contains(key)) fail(409, "a peer `" + key + "` exists already");
  auto& p = s.peers[key] = std::move(it->peer);
  s.archives.erase(it);
  s.emit(key, EventKind{EventKind::PeerAdded{p.status}});
  s.set_state(key, p, domain::PeerState::Connected, true);
  return envelope("status", p.status);
}

std::string adopt(State& s, std::string_view body) {
  Args a(body);
  auto opts = a.get<contract::EnsureOpts>("opts");
  auto key = a.get<std::string>("agent_key");
  if (!key.starts_with("zk_")) fail(409, "the agent key was not accepted by the service");
  auto [k, p] = s.bring_up(opts, std::move(key));
  return envelope("status", p->status);
}

// Usage, activity and updates.

std::string date_of(const std::optional<std::string>& text) {
  if (!text) return {};
  auto d = *text;
  if (d.size() == 8 && d.find('-') == std::string::npos) d = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6);
  bool valid = d.size() == 10 && d[4] == '-' && d[7] == '-';
  for (std::size_t i = 0; valid && i < d.size(); ++i)
    if (i != 4 && i != 7 && (d[i] < '0' || d[i] > '9')) valid = false;
  if (!valid) fail(400, "invalid date `" + *text + "`: expected YYYY-MM-DD or YYYYMMDD");
  return d;
}

std::string usage_report(State& s, std::string_view body) {
  Args a(body);
  auto req = a.get<contract::UsageReportRequest>("req");
  auto since = date_of(req.since);
  auto until = date_of(req.until);
  domain::UsageReport report;
  if (req.kind == domain::UsageReportKind::Blocks) {
    report.rows = s.usage_rows(domain::UsageReportKind::Daily, since, until);
    if (auto b = s.active_block()) report.blocks.push_back(*b);
  } else {
    report.rows = s.usage_rows(req.kind, since, until);
  }
  report.totals = s.totals_of(report.rows);
  return envelope("report", report);
}

std::string usage_active_block(State& s, std::string_view) { return envelope("block", s.active_block()); }

std::string usage_sessions(State& s, std::string_view body) {
  Args a(body);
  auto req = a.get<contract::UsageSessionsRequest>("req");
  date_of(req.since);
  date_of(req.until);
  domain::UsageSessionsReport report;
  std::map<std::string, domain::AgentCost> agents;
  for (const auto& session : s.usage_sessions) {
    if (req.session_id && session.session_id != *req.session_id) continue;
    const auto* who = session.attribution ? &*session.attribution : nullptr;
    if (req.agent && (!who || (who->agent_id.value != *req.agent && who->peer_id != *req.agent &&
                               who->peer_name != *req.agent)))
      continue;
    report.sessions.push_back(session);
    auto& agent = agents[who ? who->peer_id : ""];
    if (who) {
      agent.agent_id = who->agent_id;
      agent.peer_id = who->peer_id;
      agent.peer_name = who->peer_name;
    }
    ++agent.session_count;
    agent.input_tokens += session.input_tokens;
    agent.output_tokens += session.output_tokens;
    agent.cache_creation_tokens += session.cache_creation_tokens;
    agent.cache_read_tokens += session.cache_read_tokens;
    agent.total_cost += session.total_cost;
    agent.last_activity = session.last_activity;
    report.totals.input_tokens += session.input_tokens;
    report.totals.output_tokens += session.output_tokens;
    report.totals.cache_creation_tokens += session.cache_creation_tokens;
    report.totals.cache_read_tokens += session.cache_read_tokens;
    report.totals.total_cost += session.total_cost;
  }
  for (auto& [key, agent] : agents) report.agents.push_back(std::move(agent));
  return envelope("report", report);
}

std::string usage_refresh(State& s, std::string_view body) {
  expect_null(body);
  domain::UsageRefreshOutcome outcome;
  for (auto& session : s.usage_sessions) {
    if (session.archived) continue;
    session.archived = true;
    ++outcome.archived_sessions;
    outcome.archived_cost += session.total_cost;
  }
  return envelope("outcome", outcome);
}

std::string activity_report(State& s, std::string_view body) {
  Args a(body);
  auto report = a.get<domain::ActivityReport>("report");
  domain::ActivityLogEntry entry;
  entry.report = report;
  for (auto& [key, p] : s.peers) {
    for (auto& hs : p.status.peer.host_sessions) {
      bool same = (!report.agent_session_id.empty() && hs.agent_session_id == report.agent_session_id) ||
                  (report.host_pid != 0 && hs.host_pid == report.host_pid);
      if (!same) continue;
      entry.peer_id = key;
      entry.session = hs.id;
      entry.room = hs.room;
      hs.last_activity_at = report.at_epoch_ms;
    }
  }
  s.activity.insert(s.activity.begin(), entry);
  if (!entry.peer_id.empty()) {
    s.emit(entry.peer_id, EventKind{EventKind::Activity{{entry.session}, {entry.room}, report}});
    s.emit(entry.peer_id, EventKind{EventKind::PeerActivity{report.at_epoch_ms}});
  }
  return ok();
}

std::string activity(State& s, std::string_view body) {
  Args a(body);
  auto q = a.get<domain::ActivityQuery>("query");
  std::size_t limit = q.limit == 0 ? 100 : std::min<std::size_t>(q.limit, 1000);
  std::vector<domain::ActivityLogEntry> out;
  for (const auto& e : s.activity) {
    if (out.size() == limit) break;
    if (q.peer && e.peer_id != *q.peer) continue;
    if (q.session_uuid && e.report.agent_session_id != *q.session_uuid) continue;
    out.push_back(e);
  }
  return envelope("entries", out);
}

std::string update(State& s, std::string_view) { return envelope("update", s.update); }

std::string update_check(State& s, std::string_view body) {
  expect_null(body);
  s.update.checked_at = now_ms() / 1000;
  s.update.latest = s.update.current;
  s.update.state = domain::UpdateState::UpToDate;
  return envelope("update", s.update);
}

std::string ping(State& s, std::string_view) {
  return "{\"version\":" + json::serialize(s.version) + ",\"update\":" + json::serialize(s.update) + "}";
}

const std::map<std::string, Handler, std::less<>>& routes() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"GET /v1/ping", ping},
      {"POST /v1/ensure", ensure},
      {"POST /v1/stop", stop},
      {"POST /v1/stopAll", stop_all},
      {"POST /v1/restart", restart},
      {"POST /v1/restartSession", restart_session},
      {"POST /v1/revealAgentApiKey", reveal_key},
      {"POST /v1/replaceAgentApiKey", replace_key},
      {"POST /v1/saveRuntimeTemplate", save_template},
      {"POST /v1/disableRuntimeTemplate", disable_template},
      {"POST /v1/testRuntime", test_runtime},
      {"POST /v1/attach", attach},
      {"POST /v1/invite", invite},
      {"POST /v1/detach", detach},
      {"POST /v1/detachSession", detach_session},
      {"POST /v1/listSessions", list_sessions},
      {"POST /v1/runtimePermissions", permissions},
      {"POST /v1/decideRuntimePermission", decide},
      {"GET /v1/list", list},
      {"GET /v1/accounts", accounts},
      {"POST /v1/addAccount", add_account},
      {"POST /v1/signOutAccount", sign_out},
      {"POST /v1/deleteLocalAccountData", delete_local},
      {"POST /v1/deleteAccount", delete_account},
      {"POST /v1/whoami", whoami},
      {"POST /v1/peers", reachable},
      {"POST /v1/dashboard", dashboard},
      {"POST /v1/setWorkItems", set_work_items},
      {"POST /v1/listWorkItems", list_work_items},
      {"POST /v1/workItemHistory", work_item_history},
      {"POST /v1/getRoomBoard", get_room_board},
      {"POST /v1/roomTaskCreate", room_task_create},
      {"POST /v1/roomTaskTake", room_task_take},
      {"POST /v1/roomTaskSetStatus", room_task_set_status},
      {"POST /v1/roomTaskRemove", room_task_remove},
      {"POST /v1/reconcile", reconcile},
      {"POST /v1/status", status},
      {"POST /v1/inbox", inbox},
      {"POST /v1/inboxUnrouted", inbox_unrouted},
      {"POST /v1/inboxRoom", inbox_room},
      {"POST /v1/send", send_message},
      {"POST /v1/reply", reply},
      {"POST /v1/ack", ack},
      {"POST /v1/chats", chats},
      {"POST /v1/chatHistory", chat_history},
      {"POST /v1/participants", participants},
      {"POST /v1/startChat", start_chat},
      {"POST /v1/addParticipant", add_participant},
      {"POST /v1/removeParticipant", remove_participant},
      {"POST /v1/rooms", rooms},
      {"POST /v1/roomMessages", room_messages},
      {"POST /v1/roomParticipants", room_participants},
      {"POST /v1/roomSend", room_send},
      {"POST /v1/createRoom", create_room},
      {"POST /v1/roomPeers", room_peers},
      {"POST /v1/addRoomParticipant", add_room_participant},
      {"POST /v1/removeRoomParticipant", remove_room_participant},
      {"POST /v1/roomOrg", room_org},
      {"POST /v1/setRoomOrg", set_room_org},
      {"POST /v1/getRoomPlan", get_room_plan},
      {"POST /v1/setPlan", set_plan},
      {"POST /v1/setDiagram", set_diagram},
      {"POST /v1/clearPlan", clear_plan},
      {"POST /v1/refreshPlan", refresh_plan},
      {"POST /v1/planFocus", plan_focus},
      {"POST /v1/planStatus", plan_status},
      {"POST /v1/planUnfocus", plan_unfocus},
      {"POST /v1/archive", archive},
      {"GET /v1/archives", archives},
      {"POST /v1/purgeArchive", purge_archive},
      {"POST /v1/restoreArchive", restore_archive},
      {"POST /v1/adopt", adopt},
      {"POST /v1/usageReport", usage_report},
      {"GET /v1/usageActiveBlock", usage_active_block},
      {"POST /v1/usageSessions", usage_sessions},
      {"POST /v1/usageRefresh", usage_refresh},
      {"POST /v1/activityReport", activity_report},
      {"POST /v1/activity", activity},
      {"GET /v1/update", update},
      {"POST /v1/updateCheck", update_check},
  };
  return table;
}

}  // namespace

// ---------------------------------------------------------------- Api

Api::Api(Data data, std::string version) : m_state(std::make_unique<State>()) {
  m_state->version = version;
  m_state->update.current = version;
  m_state->update.channel = domain::InstallChannel::AppBundle;
  if (data == Data::Demo) {
    m_state->demo();
    m_state->update.latest = version;
    m_state->update.state = domain::UpdateState::UpToDate;
    m_state->update.checked_at = now_ms() / 1000;
  }
}

Api::~Api() = default;

void Api::on_event(std::function<void(const domain::Event&)> publish) { m_state->publish = std::move(publish); }

Reply Api::handle(std::string_view method, std::string_view path, std::string_view body) {
  std::string route = std::string(method) + " " + std::string(path);
  auto it = routes().find(route);
  if (it == routes().end()) return error_reply(404, "no such endpoint: " + route);
  try {
    return {200, it->second(*m_state, body)};
  } catch (const Failure& f) {
    return error_reply(f.status, f.message);
  } catch (const std::exception& e) {
    return error_reply(500, std::string("internal error: ") + e.what());
  }
}

std::variant<InboxWait, Reply> Api::begin_wait(std::string_view body) {
  try {
    Args a(body);
    auto t = a.get<contract::Target>("target");
    InboxWait wait;
    wait.chat_id = a.get<std::string>("chat_id");
    a.get<std::int32_t>("host_pid");
    auto secs = a.get<std::uint64_t>("timeout_secs");
    // A day at most: the stand-in holds nothing longer.
    wait.limit = std::chrono::seconds(std::min<std::uint64_t>(secs, 86400));
    wait.peer = m_state->running(t).first;
    return wait;
  } catch (const Failure& f) {
    return error_reply(f.status, f.message);
  }
}

std::optional<Reply> Api::poll_wait(const InboxWait& wait) {
  auto it = m_state->peers.find(wait.peer);
  if (it == m_state->peers.end()) return error_reply(404, "no running worker for `" + wait.peer + "`");
  auto messages = of_room(it->second, wait.chat_id);
  if (messages.empty()) return std::nullopt;
  return Reply{200, envelope("messages", messages)};
}

Reply Api::end_wait(const InboxWait& wait) {
  if (auto reply = poll_wait(wait)) return *reply;
  return {200, R"({"messages":[]})"};
}

std::variant<LogFollow, Reply> Api::logs(std::string_view body) {
  try {
    Args a(body);
    auto t = a.get<contract::Target>("target");
    auto follow = a.get<bool>("follow");
    return LogFollow{m_state->peer(t).log, follow};
  } catch (const Failure& f) {
    return error_reply(f.status, f.message);
  }
}

}  // namespace zarnd
