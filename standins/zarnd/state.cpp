/*
 * Holds the state operations and small helpers that the route handlers share. Lookups either
 * return a reference or pointer into the state's containers or throw a Failure through fail, which
 * carries the HTTP status. Peers are keyed by `profile/scope`, while rooms, boards and plans are
 * keyed by chat id. Operations such as new_room, post, set_state and bring_up change the state
 * first and then emit the event, so an event describes what is already stored.
 */
#include "state.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <utility>

namespace zarnd {

// Does not return, which is why lookups with a result can end in a call to it.
void fail(unsigned status, std::string message) { throw Failure{status, std::move(message)}; }

Reply error_reply(unsigned status, std::string_view message) {
  return {status, "{\"error\":" + json::serialize(std::string(message)) + "}"};
}

// A body that does not parse and one that parses to something else get the same 400.
void expect_null(std::string_view body) {
  auto node = json::parse_buffered(body);
  if (!node || !node->is_null()) fail(400, "invalid request body: expected null");
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Gives UTC in whole seconds, dropping the milliseconds: 1500 becomes 1970-01-01T00:00:01Z.
std::string rfc3339(std::int64_t ms) {
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// The first ten characters of the timestamp are the UTC date, so 0 gives 1970-01-01.
std::string day_of(std::int64_t ms) { return rfc3339(ms).substr(0, 10); }

domain::HostTransport transport_of(std::string_view text) {
  if (text == "acp") return domain::HostTransport::Acp;
  if (text == "codex-app-server") return domain::HostTransport::CodexAppServer;
  if (text == "pty") return domain::HostTransport::Pty;
  // Any other text, the empty one included, falls back to this transport.
  return domain::HostTransport::AttachInbox;
}

// Derives one status from all assignments. One completed and one pending give InProgress, since
// work has begun but is not finished; only pending ones give Pending. The early return matters
// because `all_done` would stay true for an empty list.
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
  // The serialized status is a JSON string, so its first and last characters are the quotes to
  // strip.
  return text.substr(1, text.size() - 2);
}

bool secret(std::string_view key) { return key == "user_key" || key == "api_key" || key == "agent_key"; }

std::string ok() { return "{}"; }

// Registering the same route twice ends the process, so a clash between route families shows at
// startup rather than as one handler hiding another.
void enter(Routes& routes, std::initializer_list<Routes::value_type> family) {
  for (const auto& route : family) {
    if (routes.insert(route).second) continue;
    std::fprintf(stderr, "zarnd: route %s entered twice\n", route.first.c_str());
    std::abort();
  }
}

// ---------------------------------------------------------------- state

Api::State::Account& Api::State::account(const std::string& profile) {
  auto it = accounts.find(profile);
  if (it == accounts.end()) fail(404, "no account for profile `" + profile + "`");
  return it->second;
}

// A handle takes precedence over profile and scope, may start with one `@`, and must belong to a
// known peer. A key built from profile and scope is not looked up here, so callers must check that
// it exists.
std::string Api::State::key_of(const contract::Target& t) {
  if (!t.handle.empty()) {
    std::string_view handle = t.handle;
    if (handle.starts_with('@')) handle.remove_prefix(1);
    for (const auto& [key, peer] : peers)
      if (peer.status.peer.handle == handle) return key;
    fail(404, "no peer with handle `" + std::string(handle) + "`");
  }
  return (t.profile.empty() ? "default" : t.profile) + "/" + (t.scope.empty() ? "default" : t.scope);
}

Api::State::Peer& Api::State::peer(const contract::Target& t) {
  auto key = key_of(t);
  auto it = peers.find(key);
  if (it == peers.end()) fail(404, "no peer `" + key + "`");
  return it->second;
}

// An unknown peer and a stopped one give the same 404. The key is returned with the pointer
// because events are emitted under it.
std::pair<std::string, Api::State::Peer*> Api::State::running(const contract::Target& t) {
  auto key = key_of(t);
  auto it = peers.find(key);
  if (it == peers.end() || !it->second.status.running) fail(404, "no running worker for `" + key + "`");
  return {key, &it->second};
}

Api::State::Room& Api::State::room(const std::string& chat_id) {
  auto it = rooms.find(chat_id);
  if (it == rooms.end()) fail(404, "no room `" + chat_id + "`");
  return it->second;
}

// Scans all peers, as they are not keyed by agent id. `key` may be null and is written only on a
// match.
Api::State::Peer* Api::State::peer_by_agent(const std::string& agent_id, std::string* key) {
  for (auto& [k, p] : peers) {
    if (p.status.peer.agent_id == agent_id) {
      if (key) *key = k;
      return &p;
    }
  }
  return nullptr;
}

domain::Participant Api::State::participant_for(const std::string& id, std::string role) {
  domain::Participant p;
  p.id = {id};
  p.role = std::move(role);
  p.status = "active";
  // Accounts are searched before peers, so an id found in both would be taken as a user.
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

Api::State::Room& Api::State::new_room(const std::string& owner, std::string task_id, std::string title, std::string by) {
  auto id = next_id("c-");
  Room r;
  r.chat = {{id}, std::move(title), std::move(task_id), rfc3339(now_ms())};
  r.owner = owner;
  // Throws for an unknown owner before the room is placed in `room_order` or `rooms`, so a failure
  // leaves no half-made room behind.
  r.participants.push_back(participant_for(owner, "owner"));
  room_order.push_back(id);
  // From here on `r` is moved from; the event and the result use the stored room.
  auto& placed = rooms[id] = std::move(r);
  emit(std::move(by), EventKind{EventKind::ChatAdded{placed.chat}});
  return placed;
}

// Appends the message to the room, then queues a copy in the inbox of each running agent that
// takes part. `by` is the key the room event is emitted under, while each Inbound event goes under
// the receiving peer's own key.
domain::RoomMessage Api::State::post(Room& r, const std::string& sender_id, const std::string& sender_name,
                                     const std::string& sender_type, const std::string& content,
                                     const std::string& by) {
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
  // An untitled room takes its title from the first 48 bytes of the message.
  if (r.chat.title.empty()) r.chat.title = content.substr(0, 48);
  r.chat.updated_at = m.inserted_at;
  emit(by, EventKind{EventKind::RoomMessage{r.chat.id, m}});
  for (const auto& p : r.participants) {
    // The sender does not get its own message back, and only agents have an inbox to fill.
    if (p.id.value == sender_id || p.kind != "agent") continue;
    std::string key;
    auto* peer = peer_by_agent(p.id.value, &key);
    // Agents that are not running are passed over; the message is not queued for them later,
    // though it stays in the room's history.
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

// The log line follows `running` alone; the event carries `state`. Callers must pass a pair that
// fits together.
void Api::State::set_state(const std::string& key, Peer& p, domain::PeerState state, bool running) {
  p.status.state = state;
  p.status.running = running;
  p.log.push_back(rfc3339(now_ms()) + " INFO worker " + (running ? "connected" : "stopped"));
  emit(key, EventKind{EventKind::PeerState{state}});
}

// Finds or creates the peer for a profile and scope, binds it to a room if one is given, and marks
// it running. Calling it again for a running peer without a room changes nothing.
std::pair<std::string, Api::State::Peer*> Api::State::bring_up(const contract::EnsureOpts& opts, std::string agent_key) {
  auto profile = opts.profile.empty() ? std::string("default") : opts.profile;
  auto scope = opts.scope;
  // Without a scope the last part of the working directory is used: `/tmp/proj` gives `proj`.
  if (scope.empty()) scope = opts.cwd.empty() ? std::string("default") : fs::path(opts.cwd).filename().string();
  // Needed for a directory such as `/tmp/proj/`, whose filename part is empty.
  if (scope.empty()) scope = "default";
  auto key = profile + "/" + scope;
  auto [it, added] = peers.try_emplace(key);
  auto& p = it->second;
  // Only a new peer takes its settings and `agent_key` from the arguments; an existing one keeps
  // what it has.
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

domain::HostSessionView& Api::State::bind(Peer& p, const std::string& room_id, std::string session,
                                          std::int32_t pid, bool force) {
  // Called only for its 404: the `rooms[room_id]` further down would otherwise create an empty
  // room for an unknown id.
  room(room_id);
  auto& sessions = p.status.peer.host_sessions;
  for (auto& s : sessions) {
    // Within one peer, a room is bound to one host session unless `force` is set. Binding the same
    // session again is allowed and refreshes it.
    if (s.room == room_id && s.binding == domain::SessionBinding::Bound && s.id != session && !force)
      fail(409, "room `" + room_id + "` is already bound to host session `" + s.id + "`");
  }
  // Comes after the conflict check, so a call without a session id cannot get around an existing
  // binding by being given a fresh one.
  if (session.empty()) session = next_id("hs-");
  auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == session; });
  if (it == sessions.end()) {
    sessions.emplace_back();
    // Taken again because emplace_back may move the elements. For the same reason the returned
    // reference holds only until the peer's session list next changes.
    it = std::prev(sessions.end());
    it->id = session;
  }
  it->room = room_id;
  it->host_pid = pid;
  it->presence = domain::SessionPresence::Live;
  it->binding = domain::SessionBinding::Bound;
  it->last_activity_at = now_ms();
  auto& r = rooms[room_id];
  // Binding also makes the agent a member of the room, once, however often it binds.
  if (!member(r, p.status.peer.agent_id)) r.participants.push_back(participant_for(p.status.peer.agent_id, "member"));
  return *it;
}

domain::HostSessionView& Api::State::session(Peer& p, const std::string& id) {
  for (auto& s : p.status.peer.host_sessions)
    if (s.id == id) return s;
  fail(404, "no host session `" + id + "`");
}

domain::ChatMessage Api::State::chat_message(const domain::RoomMessage& m) {
  // Filled by position, so the order here must follow the fields of ChatMessage.
  return {m.id, m.chat_id, m.content, {m.sender_id}, m.sender_name, m.sender_type, m.message_type, m.inserted_at};
}

// Sums the recorded days into one row per day, week or month. Both bounds are inclusive and an
// empty one is open. The days are filtered before grouping, so the first or last week or month may
// cover only part of its days.
std::vector<domain::UsageRow> Api::State::usage_rows(domain::UsageReportKind kind, const std::string& since,
                                                     const std::string& until) {
  std::map<std::string, domain::UsageRow> grouped;
  for (const auto& day : usage_days) {
    if (!since.empty() && day.period < since) continue;
    if (!until.empty() && day.period > until) continue;
    auto period = day.period;
    // Keeps the year and month: 2024-05-15 becomes 2024-05.
    if (kind == domain::UsageReportKind::Monthly) period = period.substr(0, 7);
    if (kind == domain::UsageReportKind::Weekly) {
      std::tm tm{};
      std::istringstream(day.period) >> std::get_time(&tm, "%Y-%m-%d");
      std::time_t t = ::timegm(&tm);
      // timegm has filled in tm_wday, where Sunday is 0; adding 6 modulo 7 gives the days since
      // Monday. Wednesday 2024-05-15 has tm_wday 3, so two days are taken off and the week is
      // named 2024-05-13.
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
      // Models are merged by name within a row: the first occurrence is copied whole and later
      // ones are added to it.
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
  // The map keeps the periods sorted, so rows come out oldest first.
  for (auto& [period, row] : grouped) rows.push_back(std::move(row));
  return rows;
}

// Builds a block from the last recorded day, taking a third of its tokens and cost as the block's
// usage. Returns nothing when no day is recorded.
std::optional<domain::BillingBlock> Api::State::active_block() {
  if (usage_days.empty()) return std::nullopt;
  auto now = now_ms();
  domain::BillingBlock b;
  // Starts two hours before the current full hour and lasts five hours. At 14:20 UTC the block
  // runs from 12:00 to 17:00, with 140 minutes gone and 160 left.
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
  // At least 120, because the start lies two full hours back, so the rates below never divide by
  // zero.
  auto minutes = static_cast<double>(now - b.start_ms) / minute_ms;
  // Cache tokens are left out of the burn rate and the projection.
  auto tokens = static_cast<double>(b.input_tokens + b.output_tokens);
  b.burn_rate = domain::UsageBurnRate{tokens / minutes, b.total_cost / (minutes / 60)};
  auto remaining = static_cast<std::uint64_t>((b.end_ms - now) / minute_ms);
  // Usage so far plus the rate over the minutes left: 1400 tokens in 140 minutes is 10 a minute,
  // so 160 more minutes project to 3000.
  b.projection = domain::UsageProjection{static_cast<std::uint64_t>(tokens + b.burn_rate->tokens_per_minute * remaining),
                                         b.total_cost + b.burn_rate->cost_per_hour * remaining / 60.0, remaining};
  return b;
}

domain::UsageTotals Api::State::totals_of(const std::vector<domain::UsageRow>& rows) {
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

domain::RoomTask& Api::State::create_task(domain::RoomBoard& board, std::string subject, std::string detail) {
  domain::RoomTask t;
  // Numbers come from the board's own counter, so the first task on a board from board_of is `#1`,
  // and uids are unique only within a board.
  t.uid = "#" + std::to_string(board.next_seq++);
  t.subject = std::move(subject);
  t.detail = std::move(detail);
  t.created_at = t.updated_at = now_ms();
  board.tasks.push_back(std::move(t));
  // The reference is good only until another task is added to the board.
  return board.tasks.back();
}

domain::TaskAssignment& Api::State::take(domain::RoomBoard&, domain::RoomTask& task, const std::string& key,
                                         const Peer& p, std::string linked) {
  for (auto& a : task.assignments) {
    // Taking a task again only replaces the link; the assignment's status and times stay as they
    // were.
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

domain::RoomTask& Api::State::task(domain::RoomBoard& board, const std::string& uid) {
  for (auto& t : board.tasks)
    if (t.uid == uid) return t;
  fail(404, "no task `" + uid + "` on the board of `" + board.chat_id.value + "`");
}

// Creates the board on first use and does not check that the room exists. An empty chat_id marks a
// board that the map has just made, so numbering is set to 1 once and never restarted.
domain::RoomBoard& Api::State::board_of(const std::string& chat_id) {
  auto& b = boards[chat_id];
  if (b.chat_id.value.empty()) {
    b.chat_id = {chat_id};
    b.next_seq = 1;
  }
  return b;
}

domain::RoomPlan& Api::State::plan_of(const std::string& chat_id) {
  auto& p = plans[chat_id];
  p.chat_id = {chat_id};
  return p;
}

void Api::State::plan_changed(const std::string& profile, domain::RoomPlan& p) {
  // Stamped before the event, so the copy sent out carries the new time.
  p.updated_at = now_ms();
  emit(human(profile), EventKind{EventKind::RoomPlan{p.chat_id, p}});
}

// Loads the plan's source file into its cache; `source` must be set. On failure it records
// last_error and returns false, leaving the earlier cache in place.
bool Api::State::read_plan(domain::RoomPlan& p) {
  std::error_code ec;
  // The error_code form reports a missing file through `ec` instead of throwing.
  auto size = fs::file_size(p.source->canonical, ec);
  if (ec) {
    p.last_error = "cannot read " + p.source->canonical + ": " + ec.message();
    return false;
  }
  // 1048576 bytes; a file of exactly this size is still read.
  constexpr std::uintmax_t limit = 1u << 20;
  if (size > limit) {
    p.last_error = "cannot read " + p.source->canonical + ": larger than 1 MiB";
    return false;
  }
  std::ifstream in(p.source->canonical, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Tests `in`, which fails when the file cannot be opened. `text` would be the wrong stream to
  // test, as inserting an empty file sets its failbit.
  if (!in) {
    p.last_error = "cannot read " + p.source->canonical;
    return false;
  }
  auto body = text.str();
  p.cache = domain::PlanContent{body, "markdown", now_ms(), body.size()};
  p.last_error.clear();
  return true;
}

// ---------------------------------------------------------------- shared by the families

std::string add_participant_as(State& s, State::Room& r, const std::string& id, const std::string& role,
                               const std::string& by) {
  if (State::member(r, id)) fail(409, "`" + id + "` is already a member of `" + r.chat.id.value + "`");
  // Throws 404 for an unknown id before the list changes, so no event is sent for a failed add.
  r.participants.push_back(s.participant_for(id, role));
  s.emit(by, EventKind{EventKind::ParticipantAdded{r.chat.id, r.participants.back()}});
  return envelope("participant", r.participants.back());
}

void remove_participant_as(State& s, State::Room& r, const std::string& id, const std::string& by) {
  // erase_if returns how many entries it removed; zero means the id was not a member, and no event
  // is sent.
  if (!std::erase_if(r.participants, [&](const auto& p) { return p.id.value == id; }))
    fail(404, "`" + id + "` is not a member of `" + r.chat.id.value + "`");
  s.emit(by, EventKind{EventKind::ParticipantRemoved{r.chat.id, id}});
}

std::vector<domain::Message> of_room(const State::Peer& p, const std::string& chat_id) {
  std::vector<domain::Message> out;
  // An empty chat_id selects the whole inbox. The messages are copied in the order they were
  // queued and stay in the inbox.
  for (const auto& m : p.inbox)
    if (chat_id.empty() || m.chat_id.value == chat_id) out.push_back(m);
  return out;
}

}  // namespace zarnd
