/*
 * Models coding-agent activity as plain values with JSON descriptions. An ActivityKind holds one
 * of eight variants; an ActivityReport adds who sent it, when and from where; an ActivityLogEntry
 * wraps a report with the peer, session and room it was attributed to. ActivityQuery travels the
 * other way, as the filter for reading such entries. Most texts use the empty string for
 * "unknown", and the defaulted marker makes a missing key read as that same value, so the two
 * cases cannot be told apart afterwards.
 */
#pragma once

// What a local coding-agent session does, in provider-neutral terms: the reports its
// provider's adapter sends, the daemon's attributed log entries and the log's query.
// The desktop reads, carries and writes these; it interprets none of their values.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>

#include <zarn/json/node.hpp>
#include <zarn/json/reader.hpp>
#include <zarn/json/record.hpp>
#include <zarn/json/tagged.hpp>

namespace zarn::domain {

// Tagged by its own member "kind": {"kind":"tool_call_ended","tool_name":"Bash",…}.
struct ActivityKind {
  struct TurnStarted {
    std::string prompt_preview;
    static constexpr json::TypeInfo info = json::type_info("TurnStarted", "zarn_domain::activity");
    static constexpr auto fields() {
      // Since the key may be missing, a turn without a preview still reads, with an empty text.
      return json::Pack{json::field("prompt_preview", &TurnStarted::prompt_preview, json::defaulted,
                                    json::doc("Capped preview of the prompt; empty when there is none."))};
    }
    bool operator==(const TurnStarted&) const = default;
  };
  // Has no data, so it needs neither info nor fields(); the tag alone carries the meaning, as in
  // {"kind":"turn_ended"}. The comparison is still required, because comparing the variant
  // compares its alternatives.
  struct TurnEnded {
    bool operator==(const TurnEnded&) const = default;
  };
  // Pairs with a later ToolCallEnded through tool_call_id. Two calls without an id both hold "",
  // so equal ids prove a pair only when they are not empty.
  struct ToolCallStarted {
    std::string tool_call_id;
    std::string tool_name;
    std::string tool_input;
    static constexpr json::TypeInfo info = json::type_info("ToolCallStarted", "zarn_domain::activity");
    static constexpr auto fields() {
      using T = ToolCallStarted;
      // tool_name is the one required key. The input is kept as text and not as a JSON tree, so a
      // preview cut off by the cap is still a valid string here.
      return json::Pack{
          json::field("tool_call_id", &T::tool_call_id, json::defaulted,
                      json::doc("Provider's tool-call id; pairs this start exactly with its `ToolCallEnded`.\n"
                                " Empty when the provider has none (pairing is then best-effort).")),
          json::field("tool_name", &T::tool_name, json::doc("Tool name, verbatim.")),
          json::field("tool_input", &T::tool_input, json::defaulted,
                      json::doc("Raw tool input (JSON text held as a string), capped by the sender.")),
      };
    }
    bool operator==(const ToolCallStarted&) const = default;
  };
  // Repeats the three members of the start, so an end can be understood even when its start was
  // not seen.
  struct ToolCallEnded {
    std::string tool_call_id;
    std::string tool_name;
    std::string tool_input;
    // Has three states. Testing the optional tells whether the outcome is known, not whether the
    // call succeeded: a failed call holds false and still tests as true, so the inner value must
    // be checked as well.
    std::optional<bool> ok;
    std::string output_preview;
    static constexpr json::TypeInfo info = json::type_info("ToolCallEnded", "zarn_domain::activity");
    static constexpr auto fields() {
      using T = ToolCallEnded;
      return json::Pack{
          json::field("tool_call_id", &T::tool_call_id, json::defaulted,
                      json::doc("Provider's tool-call id, as on the matching `ToolCallStarted`.")),
          json::field("tool_name", &T::tool_name, json::doc("Tool name, verbatim.")),
          json::field("tool_input", &T::tool_input, json::defaulted,
                      json::doc("Raw tool input (JSON text held as a string), capped by the sender.")),
          json::field("ok", &T::ok, json::defaulted,
                      json::doc("Whether the call succeeded, only when the provider says so; `None` = unknown.")),
          json::field("output_preview", &T::output_preview, json::defaulted,
                      json::doc("Capped preview of the tool's response; empty when there is none.")),
      };
    }
    bool operator==(const ToolCallEnded&) const = default;
  };
  // Its message has no defaulted marker, so a notification without one fails to read, unlike the
  // session and compaction variants, whose single text may be missing.
  struct Notification {
    std::string message;
    static constexpr json::TypeInfo info = json::type_info("Notification", "zarn_domain::activity");
    static constexpr auto fields() {
      return json::Pack{json::field("message", &Notification::message,
                                    json::doc("The provider's message, verbatim and capped."))};
    }
    bool operator==(const Notification&) const = default;
  };
  // The source is free text from the provider. The values in its description are examples, so code
  // that compares against them must also cope with others.
  struct SessionStarted {
    std::string source;
    static constexpr json::TypeInfo info = json::type_info("SessionStarted", "zarn_domain::activity");
    static constexpr auto fields() {
      return json::Pack{json::field("source", &SessionStarted::source, json::defaulted,
                                    json::doc("Provider-specific source tag (e.g. `startup`, `resume`, `clear`)."))};
    }
    bool operator==(const SessionStarted&) const = default;
  };
  // A missing reason reads as empty and does not stop the end of the session from being reported.
  struct SessionEnded {
    std::string reason;
    static constexpr json::TypeInfo info = json::type_info("SessionEnded", "zarn_domain::activity");
    static constexpr auto fields() {
      return json::Pack{json::field("reason", &SessionEnded::reason, json::defaulted,
                                    json::doc("Provider-specific reason tag, verbatim."))};
    }
    bool operator==(const SessionEnded&) const = default;
  };
  // Same shape as SessionEnded, a single optional text; the tag is what keeps the two apart.
  struct Compaction {
    std::string trigger;
    static constexpr json::TypeInfo info = json::type_info("Compaction", "zarn_domain::activity");
    static constexpr auto fields() {
      return json::Pack{json::field("trigger", &Compaction::trigger, json::defaulted,
                                    json::doc("Provider-specific trigger tag (e.g. `manual`, `auto`)."))};
    }
    bool operator==(const Compaction&) const = default;
  };

  // Lists the alternatives in the same order as variants() below. A tag given as a number counts
  // along this order from 0, so 3 is ToolCallEnded; inserting an alternative in the middle would
  // shift the numbers after it, while adding one at the end leaves them as they are. A default
  // ActivityKind holds the first alternative, a TurnStarted with an empty preview, so it is not an
  // "unset" value.
  std::variant<TurnStarted, TurnEnded, ToolCallStarted, ToolCallEnded, Notification, SessionStarted, SessionEnded,
               Compaction>
      value;

  static constexpr json::TypeInfo info =
      json::type_info("ActivityKind", "zarn_domain::activity",
                      json::doc("What a coding-agent session did, in provider-neutral variants. Each\n"
                                " provider's adapter maps its own callback vocabulary onto these."));
  static constexpr auto variants() {
    // The names below are written in snake_case, so "ToolCallEnded" becomes tool_call_ended in the
    // kind member. Renaming one therefore changes the JSON, even though the C++ type keeps its
    // name. A new alternative needs an entry here as well as in the variant above.
    return json::tagged(
        json::tag("kind"), json::VariantNaming{json::Naming::snake_case},
        json::alt<TurnStarted>("TurnStarted",
                               json::doc("A reasoning turn began (a prompt was submitted, typed or injected).")),
        json::alt<TurnEnded>("TurnEnded", json::doc("The turn finished (the agent stopped responding).")),
        json::alt<ToolCallStarted>("ToolCallStarted", json::doc("A tool call is starting.")),
        json::alt<ToolCallEnded>(
            "ToolCallEnded",
            json::doc("A tool call finished. Some providers (Claude Code among them) send no end for a\n"
                      " failed tool: a start without an end is the failure signal, so whatever derives\n"
                      " state from these reports must tolerate unpaired starts.")),
        json::alt<Notification>("Notification",
                                json::doc("The session needs attention (a permission prompt, an idle reminder).")),
        json::alt<SessionStarted>("SessionStarted",
                                  json::doc("The session started, resumed, or was cleared into a fresh context.")),
        json::alt<SessionEnded>("SessionEnded", json::doc("The session ended.")),
        json::alt<Compaction>("Compaction", json::doc("The session is compacting its context.")));
  }

  // From JSON text (the activity log's answer): the tag must be a string.
  [[nodiscard]] static json::Status deserialize(json::TextReader& r, ActivityKind& out);
  // From a tree (inside an event): the tag may also be the variant's position, 0 to 7.
  [[nodiscard]] static json::Status deserialize_content(const json::Node& node, ActivityKind& out, json::Road road);

  // Compares which alternative is held before its contents, so a SessionEnded and a Compaction
  // holding the same text are unequal.
  bool operator==(const ActivityKind&) const = default;
};

// The envelope around one ActivityKind. Only provider, at_epoch_ms and kind must be present in the
// JSON; the other five members fall back to empty or zero.
struct ActivityReport {
  std::string provider;
  std::string agent_session_id;
  std::string agent_session_path;
  // The initialiser gives 0, the same value that a missing key leaves, which stands for an unknown
  // process.
  std::int32_t host_pid{};
  // Needs 64 bits: a signed 32-bit count of milliseconds runs out after about 25 days.
  std::int64_t at_epoch_ms{};
  std::string cwd;
  // The member and the tag inside it share a name, so the JSON nests them:
  // "kind":{"kind":"turn_ended"}.
  ActivityKind kind;
  // A sorted map makes the written order independent of insertion: adding b and then a still gives
  // a before b, so equal maps are written alike.
  std::map<std::string, std::string> meta;

  static constexpr json::TypeInfo info =
      json::type_info("ActivityReport", "zarn_domain::activity",
                      json::doc("One telemetry event from a local coding-agent session, stamped by its sender."));
  static constexpr auto fields() {
    using T = ActivityReport;
    return json::Pack{
        json::field("provider", &T::provider,
                    json::doc("Opaque provider tag (e.g. `claudecode`); nothing branches on it.")),
        json::field("agent_session_id", &T::agent_session_id, json::defaulted,
                    json::doc("The provider's session id: the primary key for attributing the report to a\n"
                              " host session. Empty when the provider has none.")),
        json::field("agent_session_path", &T::agent_session_path, json::defaulted,
                    json::doc("Path of the provider session's transcript, when known (seeds presence).")),
        json::field("host_pid", &T::host_pid, json::defaulted,
                    json::doc("The coding agent's process id, when known (`0` = unknown); the fallback\n"
                              " attribution key.")),
        json::field("at_epoch_ms", &T::at_epoch_ms, json::shown<double>,
                    json::doc("Wall clock stamped by the sender (unix epoch milliseconds).")),
        json::field("cwd", &T::cwd, json::defaulted, json::doc("Working directory of the session, when known.")),
        json::field("kind", &T::kind, json::doc("What happened.")),
        json::field("meta", &T::meta, json::defaulted,
                    json::doc("Provider extras the typed members don't carry, stringified and size-capped\n"
                              " by the sender. Ordered by key.")),
    };
  }
  bool operator==(const ActivityReport&) const = default;
};

// Adds the attribution around an unchanged report. peer_id and report are required, while session
// and room may be missing and then read as empty, so an entry can be tied to a peer without naming
// a session or a room.
struct ActivityLogEntry {
  std::string peer_id;
  std::string session;
  std::string room;
  ActivityReport report;

  static constexpr json::TypeInfo info = json::type_info(
      "ActivityLogEntry", "zarn_domain::activity", json::doc("One persisted activity event, as the daemon attributed it."));
  static constexpr auto fields() {
    using T = ActivityLogEntry;
    return json::Pack{
        json::field("peer_id", &T::peer_id, json::doc("The owning peer's local key (`profile/scope`).")),
        json::field("session", &T::session, json::defaulted,
                    json::doc("The owning host session; empty when attribution was peer-level only.")),
        json::field("room", &T::room, json::defaulted,
                    json::doc("The session's bound room at the time; empty when parked or not narrowable.")),
        json::field("report", &T::report, json::doc("The report, verbatim.")),
    };
  }
  bool operator==(const ActivityLogEntry&) const = default;
};

// Sent to the daemon exactly as read: its defaults (a `limit` of 0 meaning 100, the
// cap of 1000, newest first) are the daemon's to apply.
struct ActivityQuery {
  // An optional keeps "no filter" apart from a filter on the empty text: a missing key leaves it
  // unset, while "" is a set value. The same holds for session_uuid.
  std::optional<std::string> peer;
  std::optional<std::string> session_uuid;
  // Zero is both the initial value and what a missing key gives, so an unset limit and an explicit
  // 0 become the same query.
  std::uint32_t limit{};

  static constexpr json::TypeInfo info = json::type_info(
      "ActivityQuery", "zarn_domain::activity", json::doc("Filter for reading the activity log (newest first)."));
  static constexpr auto fields() {
    using T = ActivityQuery;
    // All three keys may be missing, so {} is a complete query that filters by nothing.
    return json::Pack{
        json::field("peer", &T::peer, json::defaulted, json::doc("Only this peer (`profile/scope`), when set.")),
        json::field("session_uuid", &T::session_uuid, json::defaulted,
                    json::doc("Only this provider session id (a UUID), when set.")),
        json::field("limit", &T::limit, json::defaulted,
                    json::doc("Most entries to return; `0` = the daemon's default (100), capped at 1000.")),
    };
  }
  bool operator==(const ActivityQuery&) const = default;
};

}  // namespace zarn::domain

// Lists the four outer types. The structs nested in ActivityKind have no line of their own here;
// they are reached through its variants().
ZARN_JSON_EXTERN(zarn::domain::ActivityKind);
ZARN_JSON_EXTERN(zarn::domain::ActivityReport);
ZARN_JSON_EXTERN(zarn::domain::ActivityLogEntry);
ZARN_JSON_EXTERN(zarn::domain::ActivityQuery);
