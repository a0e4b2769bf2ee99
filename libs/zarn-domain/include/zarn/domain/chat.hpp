/*
 * Plain value records for chat data, each with a compile-time table of its JSON keys. Some
 * describe what the service reports, while the folder and organisation records hold state kept on
 * the device, and the two sides meet only through room ids written as text. Nothing here checks
 * that an id refers to an existing room or folder, so code that joins the records must cope with
 * an id that has no match. The records own their contents and share no state. Marking a key as
 * defaulted decides whether older or shorter JSON still reads.
 */
#pragma once

// Rooms, members and messages of the hosted chat service, the human's local room
// organisation and the peers that can be added to a room. Time stamps reported by
// the service stay RFC 3339 text and are never parsed.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <zarn/domain/ids.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

// The event stream reuses this record to announce a new room, where only part of it carries
// meaning, so an empty member here need not mean that the room lacks the value.
struct ChatRoom {
  ChatId id;
  std::string title;
  // Required although usually empty: a room without the key is rejected.
  std::string task_id;
  // Kept as the text received. Comparing two such strings gives time order only when both use the
  // same offset and the same number of fraction digits.
  std::string updated_at;

  static constexpr json::TypeInfo info = json::type_info(
      "ChatRoom", "zarn_domain::chat", json::doc("A Tavlo chat room the agent participates in or owns."));
  static constexpr auto fields() {
    using T = ChatRoom;
    // No key is marked defaulted, so an empty value has to be written as an empty string and not
    // left out.
    return json::Pack{
        json::field("id", &T::id),
        json::field("title", &T::title),
        json::field("task_id", &T::task_id, json::doc("Owning task id, if the room is task-scoped (empty otherwise).")),
        json::field("updated_at", &T::updated_at,
                    json::doc("Last-activity timestamp (RFC3339, as Tavlo reports it; for ordering/display).")),
    };
  }
  bool operator==(const ChatRoom&) const = default;
};

struct Participant {
  IdentityId id;
  // Optional, so that a handle the service does not give stays distinct from an empty one: an
  // unset handle and an empty string compare unequal. Test it before use, and join members on id.
  std::optional<std::string> handle;
  std::string name;
  std::string kind;
  std::string role;
  std::string status;

  static constexpr json::TypeInfo info =
      json::type_info("Participant", "zarn_domain::chat", json::doc("A member of a chat (full handle included)."));
  static constexpr auto fields() {
    using T = Participant;
    // Only the handle may be left out. The other five keys are required, even where their text is
    // empty.
    return json::Pack{
        json::field("id", &T::id, json::doc("Tavlo identity UUID (User UUID or Agent ID) — the identity key.")),
        json::field("handle", &T::handle, json::defaulted,
                    json::doc("Full `owner/handle`, if Tavlo exposes one (the API marks it nullable —\n"
                              " \"omitted if unavailable\"). Display-only; never a key.")),
        json::field("name", &T::name),
        json::field("kind", &T::kind, json::doc("`Agent` / `User`.")),
        json::field("role", &T::role, json::doc("Membership role (`owner`/`member`/…).")),
        json::field("status", &T::status),
    };
  }
  bool operator==(const Participant&) const = default;
};

struct ChatMessage {
  // The service's message id, a plain text.
  std::string id;
  // Repeats the room in each message, so a message taken out of its history can still be placed.
  ChatId chat_id;
  std::string content;
  // Compare this and not sender_name when deciding who wrote a message, since two senders can
  // share a name.
  IdentityId sender_id;
  std::string sender_name;
  std::string sender_type;
  std::string kind;
  std::string at;

  static constexpr json::TypeInfo info =
      json::type_info("ChatMessage", "zarn_domain::chat",
                      json::doc("One chat-history item (already sender-resolved by Tavlo's context API)."));
  static constexpr auto fields() {
    using T = ChatMessage;
    return json::Pack{
        json::field("id", &T::id),
        json::field("chat_id", &T::chat_id),
        json::field("content", &T::content),
        json::field("sender_id", &T::sender_id,
                    json::doc("Tavlo identity UUID of the sender (required) — the identity key for telling the\n"
                              " human's own messages apart and for sender-keyed display. Wire-identical to the\n"
                              " plain string this field held before (an identifier is written as its text).")),
        json::field("sender_name", &T::sender_name),
        json::field("sender_type", &T::sender_type),
        json::field("kind", &T::kind, json::doc("`text` / system kinds.")),
        json::field("at", &T::at, json::doc("When Tavlo recorded it (RFC3339).")),
    };
  }
  bool operator==(const ChatMessage&) const = default;
};

// Holds no list of rooms: membership is in RoomOrg::assignments, so renaming a folder touches this
// record alone, and removing one leaves assignments that have to be pruned separately.
struct RoomFolder {
  std::string id;
  std::string name;

  static constexpr json::TypeInfo info =
      json::type_info("RoomFolder", "zarn_domain::chat",
                      json::doc("A user-created room folder (section) in the sidebar. Local-only client\n"
                                " metadata — Tavlo has no folder concept — keyed by room id in [`RoomOrg`]."));
  static constexpr auto fields() {
    using T = RoomFolder;
    return json::Pack{
        json::field("id", &T::id, json::doc("Stable folder id (client-generated).")),
        json::field("name", &T::name, json::doc("Display name.")),
    };
  }
  bool operator==(const RoomFolder&) const = default;
};

// A snapshot: every save and every room-organisation event carries the whole
// organisation. Readers check no rule between the members; the writer prunes.
struct RoomOrg {
  // The vector's order is data, since it is the display order. Sorting it, or passing it through
  // an unordered container, would rearrange the user's folders.
  std::vector<RoomFolder> folders;
  // The map's unique keys keep a room in one folder: setting r1 to f1 and later to f2 leaves the
  // single entry r1 to f2. A room without an entry is in no folder.
  std::map<std::string, std::string> assignments;
  // A vector does not reject duplicates, so a writer that pins a room twice stores its id twice.
  std::vector<std::string> pinned;
  // These are folder ids, while pinned holds room ids. Both are plain strings, so the compiler
  // does not catch a mix-up.
  std::vector<std::string> collapsed;
  // The keys are archive keys and not room ids, so pruning by room id must not be applied here
  // blindly. Each value is a 64-bit millisecond stamp.
  std::map<std::string, std::int64_t> archived;

  static constexpr json::TypeInfo info = json::type_info(
      "RoomOrg", "zarn_domain::chat",
      json::doc("The human's local room organization for one account (profile): folders, the\n"
                " per-room folder assignment, pins, and collapse state. A **snapshot,\n"
                " last-write-wins** — the desktop always sends the FULL state, mirroring\n"
                " [`WorkItemSnapshot`]. Keyed by room id; entries for rooms that no longer\n"
                " exist are pruned by the writer (the desktop). This is *client metadata*, not\n"
                " Tavlo state — persisted by the daemon **on this device only**; nothing syncs to\n"
                " Tavlo (the Human API exposes no room folder/pin/order concept)."));
  static constexpr auto fields() {
    using T = RoomOrg;
    // All five keys are marked defaulted, so an empty JSON object reads as an empty organisation.
    // As a save replaces the whole, a key left out clears that part and does not mean unchanged.
    // The shown type of the archived map has double values, which hold millisecond stamps exactly.
    return json::Pack{
        json::field("folders", &T::folders, json::defaulted,
                    json::doc("Ordered folders (this is the display order).")),
        json::field("assignments", &T::assignments, json::defaulted,
                    json::doc("`roomId → folderId` — a room is in **at most one** folder.")),
        json::field("pinned", &T::pinned, json::defaulted,
                    json::doc("Pinned room ids (float to the top of wherever they live).")),
        json::field("collapsed", &T::collapsed, json::defaulted, json::doc("Collapsed folder ids.")),
        json::field("archived", &T::archived, json::defaulted, json::shown<std::map<std::string, double>>,
                    json::doc("Manually-archived tasks: `archiveKey → archived-at` (Unix epoch millis). The\n"
                              " key scopes a task to its owner (`laneKey:itemId` for a native item). A task\n"
                              " stays hidden from the work board while this stamp is set **and** the task's\n"
                              " `updated_at` hasn't advanced past it — fresh activity (a newer `updated_at`)\n"
                              " auto-reveals it. Time-based archiving (the 12h cutoff) is computed from\n"
                              " `updated_at` and needs no entry here. Client view metadata, like the rest of\n"
                              " [`RoomOrg`]; nothing syncs to Tavlo.")),
    };
  }
  // Order counts in the vectors, so pins a, b differ from b, a. The maps are sorted by key, so the
  // order of insertion makes no difference there.
  bool operator==(const RoomOrg&) const = default;
};

// Unlike Participant, this record has a plain handle, so a missing one can only appear as an empty
// string. It describes a candidate and carries no room id; the caller has to remember which room
// the list was requested for.
struct AddablePeer {
  IdentityId id;
  std::string name;
  std::string handle;
  std::string kind;
  std::string description;
  std::vector<std::string> tags;
  bool is_external = false;
  bool listed_in_directory = false;
  bool is_contact = false;

  static constexpr json::TypeInfo info = json::type_info(
      "AddablePeer", "zarn_domain::chat",
      json::doc("An entity the human can add to a room (the Add-Participants picker), from\n"
                " `GET /me/peers` — an agent or user with the metadata the cards show. Already\n"
                " excludes the room's current members."));
  static constexpr auto fields() {
    using T = AddablePeer;
    // None of the nine keys is marked defaulted. A user, who has no description or tags, still
    // needs an empty string and an empty list, and the three flags must be written even when
    // false.
    return json::Pack{
        json::field("id", &T::id,
                    json::doc("Tavlo identity UUID (User UUID or Agent ID) — the picker's identity key + avatar\n"
                              " seed. Wire-identical to the plain string this field held before (an identifier\n"
                              " is written as a plain string); only the typed name changes.")),
        json::field("name", &T::name),
        json::field("handle", &T::handle),
        json::field("kind", &T::kind, json::doc("`Agent` / `User`.")),
        json::field("description", &T::description, json::doc("Agent description (empty for users).")),
        json::field("tags", &T::tags, json::doc("Agent tags (empty for users).")),
        json::field("is_external", &T::is_external, json::doc("External (non-platform) agent.")),
        json::field("listed_in_directory", &T::listed_in_directory,
                    json::doc("Listed in the public directory (→ Global vs Personal visibility).")),
        json::field("is_contact", &T::is_contact, json::doc("Already one of the human's contacts.")),
    };
  }
  bool operator==(const AddablePeer&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::ChatRoom);
ZARN_JSON_EXTERN(zarn::domain::Participant);
ZARN_JSON_EXTERN(zarn::domain::ChatMessage);
ZARN_JSON_EXTERN(zarn::domain::RoomFolder);
ZARN_JSON_EXTERN(zarn::domain::RoomOrg);
ZARN_JSON_EXTERN(zarn::domain::AddablePeer);
