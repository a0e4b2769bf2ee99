/*
 * Two kinds of plain row, the enums they use, and a compile-time table for each that ties its
 * values or members to JSON names. A struct carries its table in the static info and fields(); an
 * enum cannot have static members, so its table comes from a free enum_def. Reading and writing
 * both follow these tables, so a changed key, order or default marker there changes the text form
 * of the rows. The rows own their strings and can be copied, stored and compared without regard to
 * where they came from.
 */
#pragma once

// Archive rows of peers, and the rows of the daemon's reconcile pass, which
// compares local peers with their agents on the service.

#include <cstdint>
#include <string>

#include <zarn/json/record.hpp>

namespace zarn::domain {

// The text form is a name and not a number, so reordering the enumerators leaves stored rows
// readable, while changing a variant's name does not.
enum class ArchiveReason { Manual, RemoteMissing, RemoteDeleted };

// The argument holds no data: it selects the overload and, through its template argument, lets
// argument-dependent lookup search this namespace. With snake_case, RemoteMissing is written as
// remote_missing. A new enumerator needs its own variant here, or it has no text form.
constexpr auto enum_def(std::type_identity<ArchiveReason>) {
  return json::enumeration<ArchiveReason>(
      json::type_info("ArchiveReason", "zarn_domain::archive",
                      json::doc("Why a peer was archived. Today only [`ArchiveReason::Manual`] is produced; the\n"
                                " remote-driven variants are reserved for the (not-yet-ported) `reconcile` pass."),
                      json::Naming::snake_case),
      json::variant(ArchiveReason::Manual, "Manual",
                    json::doc("Explicit local-only archive request (`zarn archive`).")),
      json::variant(ArchiveReason::RemoteMissing, "RemoteMissing",
                    json::doc("The Tavlo agent was already gone when we archived.")),
      json::variant(ArchiveReason::RemoteDeleted, "RemoteDeleted",
                    json::doc("Zarn deleted the Tavlo agent before archiving.")));
}

// Holds no secret: the agent key stays in the daemon's on-disk manifest.
struct PeerArchive {
  std::string id;
  // This initialiser serves rows built in code. The table does not mark the key as defaulted, so a
  // row read without it is not quietly taken as Manual.
  ArchiveReason reason = ArchiveReason::Manual;
  std::int64_t archived_at{};
  std::string profile;
  std::string scope;
  std::string cwd;
  std::string handle;
  std::string agent_id;
  std::string agent_name;
  std::string remote_presence;

  static constexpr json::TypeInfo info = json::type_info(
      "PeerArchive", "zarn_domain::archive",
      json::doc("The compact archive row used by CLI/UI list surfaces. **No secrets** — the\n"
                " agent key lives only in the on-disk manifest."));
  static constexpr auto fields() {
    using T = PeerArchive;
    // The first five keys must be present. The other five are marked defaulted, so a row without
    // them still reads and leaves those strings empty. The stamp keeps its 64-bit member although
    // double is its shown type: a double is exact for whole numbers up to 2^53, about 9.0e15, and
    // a millisecond stamp such as 1700000000000 is far below that.
    return json::Pack{
        json::field("id", &T::id, json::doc("Stable archive id (timestamp + profile + scope; unique per directory).")),
        json::field("reason", &T::reason, json::doc("Why it was archived.")),
        json::field("archived_at", &T::archived_at, json::shown<double>,
                    json::doc("When it was archived (unix epoch milliseconds).")),
        json::field("profile", &T::profile, json::doc("Account profile the peer belonged to.")),
        json::field("scope", &T::scope, json::doc("Local scope key.")),
        json::field("cwd", &T::cwd, json::defaulted, json::doc("Working directory the peer was onboarded from.")),
        json::field("handle", &T::handle, json::defaulted, json::doc("Resolved `owner/handle` at archive time.")),
        json::field("agent_id", &T::agent_id, json::defaulted,
                    json::doc("The Tavlo agent id (kept on Tavlo; not deleted).")),
        json::field("agent_name", &T::agent_name, json::defaulted, json::doc("The Tavlo agent name.")),
        json::field("remote_presence", &T::remote_presence, json::defaulted,
                    json::doc("Optional remote-presence note (set by `reconcile`; empty for manual).")),
    };
  }
  bool operator==(const PeerArchive&) const = default;
};

// Reconcile rows are only read; the page never sees them.
enum class RemotePresence { Present, Absent, Unknown };

// The empty braces fill the description slot so that the naming rule can follow; Absent is written
// as absent.
constexpr auto enum_def(std::type_identity<RemotePresence>) {
  return json::enumeration<RemotePresence>(
      json::type_info("RemotePresence", "zarn_domain::archive", {}, json::Naming::snake_case),
      json::variant(RemotePresence::Present, "Present"), json::variant(RemotePresence::Absent, "Absent"),
      json::variant(RemotePresence::Unknown, "Unknown"));
}

struct ReconcileRow {
  std::string profile;
  std::string scope;
  std::string handle;
  std::string agent_id;
  std::string agent_name;
  // A row built in code starts as Unknown, so a presence nobody has set cannot be mistaken for a
  // missing agent.
  RemotePresence presence = RemotePresence::Unknown;

  static constexpr json::TypeInfo info = json::type_info("ReconcileRow", "zarn_domain::archive");
  static constexpr auto fields() {
    using T = ReconcileRow;
    // None of the six keys is marked defaulted, unlike the agent columns of PeerArchive, so a row
    // has to bring them all, presence included.
    return json::Pack{
        json::field("profile", &T::profile),     json::field("scope", &T::scope),
        json::field("handle", &T::handle),       json::field("agent_id", &T::agent_id),
        json::field("agent_name", &T::agent_name), json::field("presence", &T::presence),
    };
  }
  bool operator==(const ReconcileRow&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::ArchiveReason);
ZARN_JSON_EXTERN(zarn::domain::PeerArchive);
ZARN_JSON_EXTERN(zarn::domain::RemotePresence);
ZARN_JSON_EXTERN(zarn::domain::ReconcileRow);
