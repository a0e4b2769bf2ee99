/*
 * Moves peers out of the live map and back. Archiving pairs a summary row with the whole peer at
 * the front of s.archives and drops it from s.peers; restoring reverses that under the
 * profile/scope key and brings the peer up again. Both moves are announced through s.emit.
 * Adoption instead brings up a peer under an agent key that the caller supplies.
 */
#include <zarn/contract/archive.hpp>

#include "state.hpp"

namespace zarnd {

namespace {

// Archives and adoption.

std::string archive(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto opts = a.get<contract::ArchiveOpts>("opts");
  auto& p = s.peer(t);
  auto key = s.key_of(t);
  if (p.status.running && !opts.force) fail(409, "`" + key + "` is running; stop it first or force the archive");
  const auto& v = p.status.peer;
  // v refers into p, so the row has to be filled before p is moved away below.
  domain::PeerArchive row{s.next_id("ar-"), opts.reason, now_ms(), v.profile,  v.scope,
                          v.cwd,            v.handle,    v.agent_id, v.agent_name, opts.remote_presence};
  // Written before the move, so that even a forced archive stores the peer as stopped.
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

// Callers dereference the result at once and so rely on fail not returning. Inserting into or
// erasing from s.archives invalidates the iterator.
std::vector<State::ArchivedPeer>::iterator archived(State& s, const std::string& id) {
  auto it = std::find_if(s.archives.begin(), s.archives.end(), [&](const auto& a) { return a.row.id == id; });
  if (it == s.archives.end()) fail(404, "no archive `" + id + "`");
  return it;
}

// Idempotent: an archive that is already gone is purged all the same.
std::string purge_archive(State& s, std::string_view body) {
  Args a(body);
  auto id = a.get<std::string>("id");
  std::erase_if(s.archives, [&](const auto& archive) { return archive.row.id == id; });
  return ok();
}

std::string restore_archive(State& s, std::string_view body) {
  Args a(body);
  auto it = archived(s, a.get<std::string>("id"));
  auto key = it->row.profile + "/" + it->row.scope;
  // Checked first, because the move below would overwrite a live peer under the same key.
  if (s.peers.contains(key)) fail(409, "a peer `" + key + "` exists already");
  auto& p = s.peers[key] = std::move(it->peer);
  s.archives.erase(it);
  // This event still carries the Stopped state saved by archive; set_state then takes the peer to
  // Connected.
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

}  // namespace

void add_archive_routes(Routes& routes) {
  enter(routes, {
      {"POST /v1/archive", archive},
      {"GET /v1/archives", archives},
      {"POST /v1/purgeArchive", purge_archive},
      {"POST /v1/restoreArchive", restore_archive},
      {"POST /v1/adopt", adopt},
  });
}

}  // namespace zarnd
