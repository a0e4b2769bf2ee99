/*
 * Describes a running peer at three nested levels: `PeerStatus` wraps a `PeerView` with worker
 * state, and the view holds one `HostSessionView` per session. Two enums answer separate questions
 * about a session, whether its process lives and whether anything is attached to its room slot.
 * Their defaults are the values for "no information", so a view built without a process probe
 * claims nothing. The types hold and describe data; the probing happens elsewhere.
 */
#pragma once

// Peer and host-session views as the daemon reports them. None of them carries a
// credential: keys the daemon adds are skipped on reading and never written on.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zarn/domain/host_session.hpp>
#include <zarn/domain/peer.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

// Independent of `SessionBinding`. A session whose process has exited but whose session id is
// still linked is `Disconnected` and `Bound` at once.
enum class SessionPresence { Live, Disconnected, Unknown };

// Unlike the dashboard windows, these variants give no wire names; the snake_case rule derives
// them from the labels, so `Live` travels as "live". Changing a label therefore changes the wire
// text too.
constexpr auto enum_def(std::type_identity<SessionPresence>) {
  return json::enumeration<SessionPresence>(
      json::type_info("SessionPresence", "zarn_domain::status",
                      json::doc("Liveness of a host session's bound coding-agent process (runtime PID probe).\n"
                                " Labels match the prototype's attachment-presence labels — the computed subset\n"
                                " only (no dead `idle`/`stale`, which the prototype declared but never set)."),
                      json::Naming::snake_case),
      json::variant(SessionPresence::Live, "Live", json::doc("A monitored host PID is alive.")),
      json::variant(SessionPresence::Disconnected, "Disconnected",
                    json::doc("A host PID was bound but has exited — reattachable/resumable.")),
      json::variant(SessionPresence::Unknown, "Unknown",
                    json::doc("No host PID / no liveness signal (never bound, or a handoff gap).")));
}

// `Bound` needs only one of the two links, so it doesn't prove that a process is running; that
// answer is in `SessionPresence`.
enum class SessionBinding { Bound, Detached };

constexpr auto enum_def(std::type_identity<SessionBinding>) {
  return json::enumeration<SessionBinding>(
      json::type_info("SessionBinding", "zarn_domain::status",
                      json::doc("Whether a coding-agent session is associated with this room slot at all.\n"
                                " Labels match the prototype's attachment-binding labels — the computed subset\n"
                                " (no dead `conflict`; a real conflict is an attach-time error, not a resting state)."),
                      json::Naming::snake_case),
      json::variant(SessionBinding::Bound, "Bound",
                    json::doc("A provider session id and/or a live host PID is linked to this slot.")),
      json::variant(SessionBinding::Detached, "Detached",
                    json::doc("The room slot exists but nothing is attached (no PID, no session id).")));
}

// One room slot and whatever coding-agent session is attached to it. The strings use empty and
// `host_pid` uses 0 for "none", while `last_activity_at` is a true optional.
struct HostSessionView {
  std::string id;
  std::string room;
  std::string provider;
  // A different id from `id`: `id` names the slot and stays, this one names the provider's own
  // session and is empty when there is none.
  std::string agent_session_id;
  // A number above 0 says only which process was bound. It may have exited since, so read
  // `presence` for liveness.
  std::int32_t host_pid{};
  // Marked `defaulted`, so a view sent without runtime settings still reads and gets a
  // default-built configuration.
  HostRuntimeConfig runtime;
  // Starts at `Unknown` rather than `Disconnected`, because the latter claims that a process was
  // bound and has exited.
  SessionPresence presence = SessionPresence::Unknown;
  // `Detached` is also what an unprobed view reports, so together with `Unknown` it can mean "not
  // looked at" as well as "nothing attached".
  SessionBinding binding = SessionBinding::Detached;
  // Absent and 0 differ: absent says no message has passed since the worker started, while 0 would
  // be a real stamp in 1970. After a worker restart a value can go back to absent.
  std::optional<std::int64_t> last_activity_at;

  static constexpr json::TypeInfo info = json::type_info(
      "HostSessionView", "zarn_domain::status",
      json::doc("A control/API view of one host session under a peer, with its computed liveness.\n"
                " (`zarn sessions`; the desktop's per-session view.) `presence`/`binding` are derived\n"
                " in the manager (where the PID probe lives); a pure [`PeerView::of`] projection emits\n"
                " the no-info values (`Unknown`/`Detached`)."));
  static constexpr auto fields() {
    using T = HostSessionView;
    // The short alias keeps the member pointers readable; it exists only inside this function.
    return json::Pack{
        json::field("id", &T::id, json::doc("Stable host-session id (`--host-session`).")),
        json::field("room", &T::room, json::doc("The chat room this session owns.")),
        json::field("provider", &T::provider,
                    json::doc("Coding-agent session provider (e.g. `claudecode`); empty = none.")),
        json::field("agent_session_id", &T::agent_session_id,
                    json::doc("The coding-agent session UUID (`agent_session_id`, e.g. the Claude Code\n"
                              " session id); empty = none. The stable, window-unique id `zarn invite` takes.")),
        json::field("host_pid", &T::host_pid, json::doc("Monitored coding-agent PID (`0` = none).")),
        json::field("runtime", &T::runtime, json::defaulted,
                    json::doc("Runtime ownership/transport/spawn settings for this session.")),
        json::field("presence", &T::presence,
                    json::doc("Is the bound coding-agent process alive right now? (Upgrades the old `alive`.)")),
        json::field("binding", &T::binding,
                    json::doc("Is a coding-agent session associated with this room slot at all?")),
        json::field("last_activity_at", &T::last_activity_at, json::defaulted,
                    json::shown<std::optional<double>>,
                    json::doc("Epoch-ms of the worker's last inbound or outbound message, or `None` if that\n"
                              " path hasn't been exercised since the worker came up (drives the connectivity\n"
                              " glyph's hollow→solid confidence fill). In-memory only: a fresh/restarted\n"
                              " worker reads `None` until the first message round-trips; never persisted.")),
    };
  }
  bool operator==(const HostSessionView&) const = default;
};

// A peer seen from outside, with its sessions nested by value, so copying a view copies them all.
// A member added here is exposed to readers of the view only once it is also listed in `fields()`,
// and the agent's key must stay out of both.
struct PeerView {
  std::string scope;
  std::string profile;
  std::string cwd;
  std::string agent_id;
  std::string agent_name;
  std::string handle;
  std::string host;
  // Described as a double because i64 stamps can exceed the i32 range; the C++ side keeps the
  // exact integer.
  std::int64_t started_at{};
  // One peer may own several sessions, each for its own room. An empty list is a valid peer
  // without sessions.
  std::vector<HostSessionView> host_sessions;

  static constexpr json::TypeInfo info = json::type_info(
      "PeerView", "zarn_domain::status",
      json::doc("The control/API view of a peer — deliberately omits the agent API key."));
  static constexpr auto fields() {
    using T = PeerView;
    return json::Pack{
        json::field("scope", &T::scope),
        json::field("profile", &T::profile),
        json::field("cwd", &T::cwd),
        json::field("agent_id", &T::agent_id),
        json::field("agent_name", &T::agent_name),
        json::field("handle", &T::handle),
        json::field("host", &T::host),
        json::field("started_at", &T::started_at, json::shown<double>),
        json::field("host_sessions", &T::host_sessions,
                    json::doc("The peer's host sessions (room ↔ PID + mailbox). One Tavlo identity, many\n"
                              " windows. `presence`/`binding` are the no-info values (`Unknown`/`Detached`) in a\n"
                              " pure projection; the manager fills them from the live PID probe in status views.")),
    };
  }
  bool operator==(const PeerView&) const = default;
};

// Joins what is stored about a peer with what its worker is doing now.
struct PeerStatus {
  PeerView peer;
  // The latest state that was reported, which can outlive the worker. Use `running` to learn
  // whether one is registered.
  PeerState state = PeerState::Starting;
  // Starts false next to `Starting`, so a fresh object describes a peer that has no worker yet.
  bool running = false;
  // A plain string without an optional, so "no warning" can only be the empty string. A warning
  // doesn't by itself mean that `state` is a failure.
  std::string warning;

  static constexpr json::TypeInfo info =
      json::type_info("PeerStatus", "zarn_domain::status",
                      json::doc("A peer's persisted record (key-redacted) plus its live worker state."));
  static constexpr auto fields() {
    using T = PeerStatus;
    return json::Pack{
        json::field("peer", &T::peer, json::doc("The control-view of the peer (no agent API key).")),
        json::field("state", &T::state, json::doc("Latest worker state.")),
        json::field("running", &T::running, json::doc("Whether a worker is currently registered.")),
        json::field("warning", &T::warning, json::doc("Latest non-fatal warning, if any.")),
    };
  }
  bool operator==(const PeerStatus&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::SessionPresence);
ZARN_JSON_EXTERN(zarn::domain::SessionBinding);
ZARN_JSON_EXTERN(zarn::domain::HostSessionView);
ZARN_JSON_EXTERN(zarn::domain::PeerView);
ZARN_JSON_EXTERN(zarn::domain::PeerStatus);
