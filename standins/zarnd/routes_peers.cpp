/*
 * Starts, stops and inspects peers, and manages the host sessions, agent key, runtime templates
 * and permission requests that belong to them. A typical handler reads its arguments, finds the
 * peer with s.peer, changes it in place, publishes the change with s.updated and answers with the
 * new status. Stopping and deciding a permission announce themselves by other calls, set_state or
 * emit. Host sessions sit inside the peer's status, so they travel with each status reply.
 */
#include <zarn/contract/invite.hpp>

#include "state.hpp"

namespace zarnd {

namespace {

// Peer lifecycle and host sessions.

std::string ensure(State& s, std::string_view body) {
  Args a(body);
  // No agent key is passed along here; adopt calls the same bring_up with one from the caller.
  auto [key, p] = s.bring_up(a.get<contract::EnsureOpts>("opts"), {});
  return envelope("status", p->status);
}

// The key must be present, since at throws otherwise: stop looks the peer up first, and stop_all
// takes its keys from the map. It must also not refer to the key stored in the map, because it is
// still used after the erase.
void stop_one(State& s, const std::string& key, bool keep) {
  auto& p = s.peers.at(key);
  // A peer that is already stopped gets no second state change, but is still removed when keep is
  // false.
  if (p.status.running) s.set_state(key, p, domain::PeerState::Stopped, false);
  if (!keep) {
    // Ends the life of p, so nothing below may use it.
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
  // The keys are copied first because stop_one may erase entries, which would break a loop over
  // the map and destroy the key it was handed.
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
  // Passing through Starting with running set to false lets the restart show as two state changes.
  // There is no check on the old state, so a stopped peer is started by this too.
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
  // Only presence and activity time change; a detached session keeps its Detached binding.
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
  // Rejected before bind, so a request without a room leaves the peer's sessions as they were.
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
  // The same binding step as attach. The request carries no host pid, so 0 is passed.
  auto& hs = s.bind(p, room, session_id, 0, force);
  s.updated(s.key_of(t), p);
  // The session id comes from the session that bind returned, not from the request.
  return envelope("outcome", contract::InviteOutcome{{room}, p.status.peer.handle, hs.id});
}

// The session stays in the list with its id and room. Dropping the Bound state is what makes
// inbox_unrouted stop counting its room as covered.
void detach_view(domain::HostSessionView& hs) {
  hs.binding = domain::SessionBinding::Detached;
  hs.presence = domain::SessionPresence::Disconnected;
}

std::string detach(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  for (auto& hs : p.status.peer.host_sessions) detach_view(hs);
  // One update after the loop covers all the sessions.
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
  // Built from the peers held in State, so a profile without peers yields an empty list and not an
  // error.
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

// Creates or replaces the template for one host session and copies its settings into the session
// view, so the two lists stay in step. The reply is the peer's status.
std::string save_template(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto tpl = a.get<contract::RuntimeTemplateOpts>("template");
  auto& p = s.peer(t);
  // The id has to be settled first, because both the template and the session below are matched by
  // it.
  if (tpl.host_session.empty()) tpl.host_session = s.next_id("hs-");
  // Removing and then appending keeps one template per session; a replaced template moves to the
  // end of the list.
  std::erase_if(p.templates, [&](const auto& x) { return x.host_session == tpl.host_session; });
  p.templates.push_back(tpl);
  auto& sessions = p.status.peer.host_sessions;
  auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& x) { return x.id == tpl.host_session; });
  if (it == sessions.end()) {
    // emplace_back can reallocate and invalidate it, so the iterator is taken afresh from the new
    // end.
    sessions.emplace_back();
    it = std::prev(sessions.end());
    it->id = tpl.host_session;
  }
  // An existing session is updated field by field, which leaves its room, binding and presence
  // alone.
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
  // The template decides: a session without one gets a 404 and is not removed by this route.
  if (!std::erase_if(p.templates, [&](const auto& x) { return x.host_session == id; }))
    fail(404, "no runtime template for host session `" + id + "`");
  // The session goes together with its template, bound or not.
  std::erase_if(p.status.peer.host_sessions, [&](const auto& x) { return x.id == id; });
  s.updated(s.key_of(t), p);
  return envelope("status", p.status);
}

std::string test_runtime(State& s, std::string_view body) {
  Args a(body);
  auto tpl = a.get<contract::RuntimeTemplateOpts>("template");
  // A missing command is reported as a normal result with a false flag, not as a request error.
  if (tpl.spawn_command.empty()) return envelope("result", contract::RuntimeProbeResult{false, "no spawn command given", 0});
  // Any command that is not empty gets a success result. Its last number uses the serial after
  // incrementing: a serial of 6 becomes 7 and gives 40007.
  return envelope("result", contract::RuntimeProbeResult{true, "`" + tpl.spawn_command + "` started, answered the "
                                                               "handshake and stopped cleanly",
                                                         static_cast<std::int32_t>(40000 + ++s.serial)});
}

std::string permissions(State& s, std::string_view body) {
  Args a(body);
  // Resolved requests are listed too, since decide marks them in place and does not remove them.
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
  // A request is decided once; a second decision gets 409 and the first one stands.
  if (it->status == domain::RuntimePermissionStatus::Resolved) fail(409, "permission `" + id + "` is already resolved");
  it->status = domain::RuntimePermissionStatus::Resolved;
  it->decision = domain::RuntimePermissionDecision{id, outcome, now_ms(), "decided in the desktop"};
  it->resolved_at = now_ms();
  // Emitted after all the fields are set, so the event and the reply show the same finished
  // record.
  s.emit(s.key_of(t), EventKind{EventKind::RuntimePermissionResolved{*it}});
  return envelope("permission", *it);
}

}  // namespace

void add_peer_routes(Routes& routes) {
  enter(routes, {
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
      {"POST /v1/reconcile", reconcile},
      {"POST /v1/status", status},
  });
}

}  // namespace zarnd
