/*
 * Turns a line of JSON into a typed event and an event back into JSON. Event::deserialize takes
 * the whole line and EventKind::deserialize the value under its kind member, where the tag selects
 * one alternative of a variant and that alternative's own field table names the remaining keys.
 * Event::serialize goes the other way and appends to the caller's string. The tables are constants
 * and the functions are static, so no state passes from one line to the next. A new kind has to be
 * added in three places: its struct, the variant and the list in variants().
 */
#pragma once

// The daemon's event stream: one `Event` per line. An event names the peer it concerns
// and what happened, one of 21 kinds tagged by the kind object's own member "kind".
// Written for the page in one normalised form: tag first, members in declaration order.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <zarn/domain/activity.hpp>
#include <zarn/domain/chat.hpp>
#include <zarn/domain/ids.hpp>
#include <zarn/domain/message.hpp>
#include <zarn/domain/peer.hpp>
#include <zarn/domain/permission.hpp>
#include <zarn/domain/plan.hpp>
#include <zarn/domain/roomboard.hpp>
#include <zarn/domain/roommsg.hpp>
#include <zarn/domain/status.hpp>
#include <zarn/domain/workitem.hpp>
#include <zarn/json/reader.hpp>
#include <zarn/json/record.hpp>
#include <zarn/json/tagged.hpp>

namespace zarn::domain {

// The variants live in this scope: several share their names with the records they
// carry (`EventKind::RoomBoard` carries a `domain::RoomBoard`).
struct EventKind {
  // Carries the full status, as PeerUpdated does, so one piece of code can insert or replace a row
  // from either event.
  struct PeerAdded {
    PeerStatus status;
    static constexpr json::TypeInfo info = json::type_info("PeerAdded", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("status", &PeerAdded::status,
                                    json::doc("The new peer's full, key-redacted status (renders the row without a fetch)."))};
    }
    bool operator==(const PeerAdded&) const = default;
  };
  // Has no field table because the tag says it all: the kind object is just
  // {"kind":"peer_removed"}, and the peer is named one level up in Event. A member added here
  // would also need info and fields().
  struct PeerRemoved {
    bool operator==(const PeerRemoved&) const = default;
  };
  // Reuses the whole ChatRoom, whose four keys are all required. A sender that knows only id and
  // title must still write task_id and updated_at as empty strings, and a receiver should not
  // overwrite known values with those blanks.
  struct ChatAdded {
    ChatRoom chat;
    static constexpr json::TypeInfo info = json::type_info("ChatAdded", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("chat", &ChatAdded::chat,
                                    json::doc("The room; only its id and title are meaningful here (the rest\n"
                                              " arrives with the next room-list fetch)."))};
    }
    bool operator==(const ChatAdded&) const = default;
  };
  // Names the room alone. It concerns the event's peer, so another peer in the same room may still
  // be a member.
  struct ChatRemoved {
    ChatId chat_id;
    static constexpr json::TypeInfo info = json::type_info("ChatRemoved", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("chat_id", &ChatRemoved::chat_id, json::doc("The room's id."))};
    }
    bool operator==(const ChatRemoved&) const = default;
  };
  // The room id stands beside the participant because Participant itself does not say which chat
  // it belongs to.
  struct ParticipantAdded {
    ChatId chat_id;
    Participant participant;
    static constexpr json::TypeInfo info = json::type_info("ParticipantAdded", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("chat_id", &ParticipantAdded::chat_id, json::doc("The room the change is for.")),
          json::field("participant", &ParticipantAdded::participant, json::doc("The participant who joined.")),
      };
    }
    bool operator==(const ParticipantAdded&) const = default;
  };
  struct ParticipantRemoved {
    ChatId chat_id;
    // Plain text here, while Participant::id is an IdentityId, so matching the two means comparing
    // the identifier's text.
    std::string participant_id;
    static constexpr json::TypeInfo info = json::type_info("ParticipantRemoved", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("chat_id", &ParticipantRemoved::chat_id, json::doc("The room the change is for.")),
          json::field("participant_id", &ParticipantRemoved::participant_id,
                      json::doc("The id of the participant who left.")),
      };
    }
    bool operator==(const ParticipantRemoved&) const = default;
  };
  // Shares its name with the enum it carries. Inside this scope the bare name means this struct,
  // hence the full qualification of the member's type and initial value. The initialiser only
  // affects values built in code: the key is not marked defaulted, so it must be present in the
  // JSON.
  struct PeerState {
    ::zarn::domain::PeerState state = ::zarn::domain::PeerState::Starting;
    static constexpr json::TypeInfo info = json::type_info("PeerState", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("state", &PeerState::state, json::doc("The new worker state."))};
    }
    bool operator==(const PeerState&) const = default;
  };
  // Replacement is whole: a value missing from the new status is gone and must not be kept from
  // the old row.
  struct PeerUpdated {
    PeerStatus status;
    static constexpr json::TypeInfo info = json::type_info("PeerUpdated", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("status", &PeerUpdated::status,
                                    json::doc("The peer's full current key-redacted status; the page replaces the\n"
                                              " row wholesale without a fetch."))};
    }
    bool operator==(const PeerUpdated&) const = default;
  };
  // Carries an absolute time and not a difference, so a later event makes up for one that was
  // lost.
  struct PeerActivity {
    // A 64-bit count of milliseconds, with double as its shown type. Whole numbers up to 2^53 fit
    // a double exactly, so a stamp such as 1700000000000 keeps its last digit.
    std::int64_t last_activity_at{};
    static constexpr json::TypeInfo info = json::type_info("PeerActivity", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("last_activity_at", &PeerActivity::last_activity_at, json::shown<double>,
                                    json::doc("Epoch-ms of the message that triggered the event; stamped as the\n"
                                              " peer's last activity."))};
    }
    bool operator==(const PeerActivity&) const = default;
  };
  // Message has no twin among the kinds, so it can be named without qualification. A kind added
  // under that name would change what this member's type refers to.
  struct Inbound {
    Message message;
    static constexpr json::TypeInfo info = json::type_info("Inbound", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("message", &Inbound::message, json::doc("The message as it was enqueued."))};
    }
    bool operator==(const Inbound&) const = default;
  };
  // One text for the `message` of `Warning` and of `Error`.
  static constexpr json::Doc detail_doc = json::doc("Human-readable detail, already redacted.");
  // Has the same shape as Error, so the tag alone tells a problem the peer survives from one it
  // does not. Code that passes on only the text loses that difference.
  struct Warning {
    std::string message;
    static constexpr json::TypeInfo info = json::type_info("Warning", "zarn_domain::event");
    static constexpr auto fields() { return json::Pack{json::field("message", &Warning::message, detail_doc)}; }
    bool operator==(const Warning&) const = default;
  };
  struct Error {
    std::string message;
    static constexpr json::TypeInfo info = json::type_info("Error", "zarn_domain::event");
    static constexpr auto fields() { return json::Pack{json::field("message", &Error::message, detail_doc)}; }
    bool operator==(const Error&) const = default;
  };
  // Its room key is named room, while the board, plan and message kinds use chat_id, so a handler
  // shared between them cannot look up one name.
  struct WorkItems {
    ChatId room;
    // The list is complete for this peer and room. An empty one therefore means that no items are
    // left, and the receiver has to clear the lane and not skip the event.
    std::vector<WorkItem> items;
    static constexpr json::TypeInfo info = json::type_info("WorkItems", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("room", &WorkItems::room, json::doc("The room (chat) this list belongs to.")),
          json::field("items", &WorkItems::items, json::doc("The room's full current list for this peer.")),
      };
    }
    bool operator==(const WorkItems&) const = default;
  };
  // The board does not stand for a change to merge: the receiver drops its old board for chat_id
  // and keeps this one. The member's type is qualified because the bare name means this struct.
  struct RoomBoard {
    ChatId chat_id;
    ::zarn::domain::RoomBoard board;
    static constexpr json::TypeInfo info = json::type_info("RoomBoard", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("chat_id", &RoomBoard::chat_id, json::doc("The room whose board changed.")),
          json::field("board", &RoomBoard::board, json::doc("The room's full current board.")),
      };
    }
    bool operator==(const RoomBoard&) const = default;
  };
  // Sent whole even if only one node of the plan moved, so a receiver needs no earlier event to
  // make sense of it.
  struct RoomPlan {
    ChatId chat_id;
    ::zarn::domain::RoomPlan plan;
    static constexpr json::TypeInfo info = json::type_info("RoomPlan", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("chat_id", &RoomPlan::chat_id, json::doc("The room whose plan changed.")),
          json::field("plan", &RoomPlan::plan, json::doc("The room's full current plan record.")),
      };
    }
    bool operator==(const RoomPlan&) const = default;
  };
  // Unlike the board and plan kinds this is one addition and not a snapshot, so a receiver adds it
  // to the room's messages and must not replace them.
  struct RoomMessage {
    ChatId chat_id;
    ::zarn::domain::RoomMessage message;
    static constexpr json::TypeInfo info = json::type_info("RoomMessage", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("chat_id", &RoomMessage::chat_id, json::doc("The room the message arrived in.")),
          json::field("message", &RoomMessage::message, json::doc("The new message.")),
      };
    }
    bool operator==(const RoomMessage&) const = default;
  };
  // Names no account of its own. The profile has to be taken from the event's peer, so the kind
  // object must not be separated from its Event before that is read.
  struct RoomOrg {
    ::zarn::domain::RoomOrg org;
    static constexpr json::TypeInfo info = json::type_info("RoomOrg", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("org", &RoomOrg::org, json::doc("The account's full current organisation."))};
    }
    bool operator==(const RoomOrg&) const = default;
  };
  // Has two possible keys, and only session is described as present in each case. A receiver that
  // files reports by room must handle the empty id first, or unrelated sessions would collect
  // under one blank room.
  struct Activity {
    SessionId session;
    ChatId room;
    ActivityReport activity;
    static constexpr json::TypeInfo info = json::type_info("Activity", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("session", &Activity::session, json::doc("The owning host session.")),
          json::field("room", &Activity::room,
                      json::doc("The session's bound room; empty when the session is parked or one process\n"
                                " backs several rooms and the report cannot be narrowed to one.")),
          json::field("activity", &Activity::activity,
                      json::doc("The report as the daemon's edge translator produced it, unchanged.")),
      };
    }
    bool operator==(const Activity&) const = default;
  };
  // Uses the same record type as RuntimePermissionResolved, so a receiver can keep one entry per
  // request and let the later event replace the pending one.
  struct RuntimePermissionRequested {
    RuntimePermissionRecord record;
    static constexpr json::TypeInfo info = json::type_info("RuntimePermissionRequested", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{json::field("record", &RuntimePermissionRequested::record,
                                    json::doc("The pending lifecycle record, in provider-neutral form."))};
    }
    bool operator==(const RuntimePermissionRequested&) const = default;
  };
  // Brings the whole record and not just the decision, so it can be shown even by a receiver that
  // did not see the request.
  struct RuntimePermissionResolved {
    RuntimePermissionRecord record;
    static constexpr json::TypeInfo info = json::type_info("RuntimePermissionResolved", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("record", &RuntimePermissionResolved::record, json::doc("The resolved lifecycle record."))};
    }
    bool operator==(const RuntimePermissionResolved&) const = default;
  };
  // Carries no numbers: the receiver has to fetch the counters itself. Several changes may be
  // folded into one marker, so it must not be counted as a single change.
  struct StatsChanged {
    std::string profile;
    static constexpr json::TypeInfo info = json::type_info("StatsChanged", "zarn_domain::event");
    static constexpr auto fields() {
      return json::Pack{
          json::field("profile", &StatsChanged::profile, json::doc("The account profile whose counters changed."))};
    }
    bool operator==(const StatsChanged&) const = default;
  };

  // The structs stand above because a variant needs complete types. A default-built EventKind
  // holds the first alternative, PeerAdded with a default status, so it is no sign of an empty
  // event, and putting another type first would change that. Code that relies on index() depends
  // on this order too.
  std::variant<PeerAdded, PeerRemoved, ChatAdded, ChatRemoved, ParticipantAdded, ParticipantRemoved, PeerState,
               PeerUpdated, PeerActivity, Inbound, Warning, Error, WorkItems, RoomBoard, RoomPlan, RoomMessage, RoomOrg,
               Activity, RuntimePermissionRequested, RuntimePermissionResolved, StatsChanged>
      value;

  static constexpr json::TypeInfo info = json::type_info("EventKind", "zarn_domain::event",
                                                         json::doc("What happened, for one peer."));
  // The link between tag text and alternative. The 21 entries follow the order of the variant,
  // which makes it easy to check that none was forgotten.
  static constexpr auto variants() {
    // The names pass through snake_case, so ParticipantAdded is tagged participant_added. The tag
    // shares an object with the alternative's own members, so no alternative may have a key called
    // kind. Participant has one, but it sits a level deeper, under participant, and does not
    // clash.
    return json::tagged(
        json::tag("kind"), json::VariantNaming{json::Naming::snake_case},
        json::alt<PeerAdded>("PeerAdded", json::doc("A peer was added to the registry (provisioned and started).")),
        json::alt<PeerRemoved>("PeerRemoved",
                               json::doc("A peer was removed from the registry (stopped and deleted); the peer is\n"
                                         " the event's `peer`.")),
        json::alt<ChatAdded>("ChatAdded", json::doc("The peer was added to (or created) a chat room.")),
        json::alt<ChatRemoved>("ChatRemoved", json::doc("The peer was removed from a chat room.")),
        json::alt<ParticipantAdded>("ParticipantAdded", json::doc("A participant joined a room the peer is in.")),
        json::alt<ParticipantRemoved>("ParticipantRemoved", json::doc("A participant left a room the peer is in.")),
        json::alt<PeerState>("PeerState", json::doc("The peer's worker state changed.")),
        json::alt<PeerUpdated>(
            "PeerUpdated",
            json::doc("The peer's record changed in place, e.g. a live session bind (`invite`,\n"
                      " `attach --room`) re-pointed a session to another room without a worker respawn.")),
        json::alt<PeerActivity>(
            "PeerActivity",
            json::doc("A message flowed through the peer's worker, inbound or outbound. Debounced at the\n"
                      " source to about one per peer in 30 seconds, and lossy: a missed one only delays\n"
                      " the recency display until the next reload.")),
        json::alt<Inbound>("Inbound", json::doc("A message was newly enqueued for the peer.")),
        json::alt<Warning>("Warning",
                           json::doc("A non-fatal warning (e.g. host delivery failed; the message stays queued).")),
        json::alt<Error>("Error", json::doc("A fatal error for the peer.")),
        json::alt<WorkItems>(
            "WorkItems",
            json::doc("A room's work-item list changed. Room-scoped: the lane is keyed by `room`\n"
                      " (one room = one host session = one lane), never by `peer` alone; last write wins.")),
        json::alt<RoomBoard>("RoomBoard",
                             json::doc("A room's shared task board changed; replaced wholesale, keyed by `chat_id`.")),
        json::alt<RoomPlan>(
            "RoomPlan",
            json::doc("A room's plan changed (attached document, cached body or live node overlay);\n"
                      " replaced wholesale, keyed by `chat_id`, never by `peer`.")),
        json::alt<RoomMessage>(
            "RoomMessage",
            json::doc("A new message arrived in a room the human is in. `peer` is the `human/<profile>`\n"
                      " sentinel and never a key.")),
        json::alt<RoomOrg>(
            "RoomOrg",
            json::doc("The human's local room organisation changed for the account whose\n"
                      " `human/<profile>` sentinel is `peer`. A snapshot; last write wins.")),
        json::alt<Activity>(
            "Activity",
            json::doc("A bound coding-agent session reported activity (a turn, a tool call, a notification\n"
                      " or lifecycle). `peer` is the session's resolved owner. Frequent and lossy: the\n"
                      " stored activity log is the recovery path.")),
        json::alt<RuntimePermissionRequested>(
            "RuntimePermissionRequested",
            json::doc("A daemon-owned runtime asked for permission to continue an action.")),
        json::alt<RuntimePermissionResolved>(
            "RuntimePermissionResolved", json::doc("A runtime permission request reached a terminal decision.")),
        json::alt<StatsChanged>(
            "StatsChanged",
            json::doc("The account's usage counters changed; a dirty marker (at most one per profile a\n"
                      " second). Keyed by `profile`, never by `peer`.")));
  }

  // The value of an event's member "kind", from the line's text. Failures carry the
  // line and column. Any thread.
  [[nodiscard]] static json::Status deserialize(json::TextReader& r, EventKind& out);

  // Compares which alternative is held first, then its contents. Two PeerRemoved values are
  // therefore equal whichever peers they came from; compare whole events to tell them apart.
  bool operator==(const EventKind&) const = default;
};

// Peer and kind belong together: several kinds leave out whom they concern, while others are keyed
// by a room or profile inside the kind and use peer only as a sentinel. A handler should look at
// the kind before it uses peer as a key.
struct Event {
  PeerKey peer;
  EventKind kind;

  static constexpr json::TypeInfo info = json::type_info(
      "Event", "zarn_domain::event", json::doc("One per-peer event, as the daemon's peer manager publishes it."));
  // Gives two nested levels that both use the word kind. Removing the peer work/main reads as
  // {"peer":"work/main","kind":{"kind":"peer_removed"}}: the outer kind holds the object, the
  // inner one the tag. Both outer keys are required. As serialize appends, a caller that reuses
  // its string has to clear it between events and add the line feed itself.
  static constexpr auto fields() {
    return json::Pack{
        json::field("peer", &Event::peer,
                    json::doc("The peer this event concerns (`profile/scope`), or the `human/<profile>`\n"
                              " sentinel for kinds without a natural peer.")),
        json::field("kind", &Event::kind, json::doc("What happened.")),
    };
  }

  // One line of the event stream, without its line feed. A line that fails is to be
  // dropped by the caller; the next line reads on its own. Any thread.
  [[nodiscard]] static json::Result<Event> deserialize(std::string_view line);
  // Appends the page form: compact, tag first, members in declaration order. Any thread.
  static void serialize(const Event& event, std::string& out);

  bool operator==(const Event&) const = default;
};

}  // namespace zarn::domain

// Only the two outer types are named here; the alternatives are reached through
// EventKind::variants(). The names are fully qualified because these lines stand outside the
// namespace.
ZARN_JSON_EXTERN(zarn::domain::EventKind);
ZARN_JSON_EXTERN(zarn::domain::Event);
