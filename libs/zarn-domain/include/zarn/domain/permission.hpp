/*
 * Models a permission request from the moment it is raised until it is settled. A
 * RuntimePermissionRequest says what is asked, a RuntimePermissionDecision says how it ended, and
 * a RuntimePermissionRecord holds the request with its status and, once there is one, the
 * decision. The decision names its request by id, since it also has to make sense when carried
 * alone. These are plain values: building or changing one moves no other part along.
 */
#pragma once

// Permission requests of daemon-owned runtimes, their lifecycle records and the
// operator's decisions. The desktop carries them; the daemon keeps them consistent.

#include <cstdint>
#include <optional>
#include <string>

#include <zarn/domain/ids.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

enum class RuntimePermissionStatus { Pending, Resolved };

// These variants carry no docs of their own. Their JSON names come from the snake_case rule,
// giving pending and resolved.
constexpr auto enum_def(std::type_identity<RuntimePermissionStatus>) {
  return json::enumeration<RuntimePermissionStatus>(
      json::type_info("RuntimePermissionStatus", "zarn_domain::permission",
                      json::doc("Whether a permission request is still awaiting a decision."),
                      json::Naming::snake_case),
      json::variant(RuntimePermissionStatus::Pending, "Pending"),
      json::variant(RuntimePermissionStatus::Resolved, "Resolved"));
}

// Two of the six outcomes permit the action, and the other four do not. Cancelled and Expired end
// a request without an allow or deny choice, so code that tests just for the two deny values would
// miss them.
enum class RuntimePermissionOutcome { AllowOnce, AllowAlways, DenyOnce, DenyAlways, Cancelled, Expired };

// Two-word names gain an underscore in JSON: AllowOnce becomes allow_once and DenyAlways becomes
// deny_always.
constexpr auto enum_def(std::type_identity<RuntimePermissionOutcome>) {
  using O = RuntimePermissionOutcome;
  return json::enumeration<O>(
      json::type_info("RuntimePermissionOutcome", "zarn_domain::permission", json::doc("A terminal permission outcome."),
                      json::Naming::snake_case),
      json::variant(O::AllowOnce, "AllowOnce"), json::variant(O::AllowAlways, "AllowAlways"),
      json::variant(O::DenyOnce, "DenyOnce"), json::variant(O::DenyAlways, "DenyAlways"),
      json::variant(O::Cancelled, "Cancelled"), json::variant(O::Expired, "Expired"));
}

struct RuntimePermissionRequest {
  std::string id;
  SessionId session_id;
  ChatId chat_id;
  std::string agent_session_id;
  std::string turn_id;
  // Optional, so a turn without a queued message is told apart from one with an id. The
  // neighbouring agent_session_id and turn_id use empty text for the same purpose, so the two
  // kinds of absence need different tests.
  std::optional<MessageId> source_message_id;
  std::string provider;
  std::string action;
  std::string description;
  // Opaque: neither parsed nor checked, so text that is not JSON passes unchanged.
  std::string metadata_json;
  std::int64_t created_at{};
  // An empty value means no expiry was supplied. Do not replace it with 0, which would read as a
  // moment in 1970 and make the request look long expired.
  std::optional<std::int64_t> expires_at;

  static constexpr json::TypeInfo info = json::type_info(
      "RuntimePermissionRequest", "zarn_domain::permission",
      json::doc("A runtime request that needs an operator decision before the adapter can continue."));
  static constexpr auto fields() {
    using T = RuntimePermissionRequest;
    // Fields without the defaulted mark have to be present: a request lacking id, session_id,
    // chat_id, action or created_at is an error, while the others fall back to empty. The times
    // are 64-bit integers here but doubles to the page, which is exact up to 2^53;
    // 1,700,000,000,000 ms lies far below that.
    return json::Pack{
        json::field("id", &T::id, json::doc("Provider/native request id, stable enough for the adapter to correlate.")),
        json::field("session_id", &T::session_id, json::doc("Local host session that raised the request.")),
        json::field("chat_id", &T::chat_id, json::doc("Room owned by `session_id`.")),
        json::field("agent_session_id", &T::agent_session_id, json::defaulted,
                    json::doc("Provider session/thread id when available.")),
        json::field("turn_id", &T::turn_id, json::defaulted,
                    json::doc("Stable id for the runtime turn that raised the request.")),
        json::field("source_message_id", &T::source_message_id, json::defaulted,
                    json::doc("Queued Tavlo message that triggered the turn, when applicable.")),
        json::field("provider", &T::provider, json::defaulted,
                    json::doc("Provider name (`codex`, `claudecode`, `openclaw`, ...).")),
        json::field("action", &T::action, json::doc("Permission category (`exec_command`, `apply_patch`, ...).")),
        json::field("description", &T::description, json::defaulted, json::doc("Human-readable, redacted summary.")),
        json::field("metadata_json", &T::metadata_json, json::defaulted,
                    json::doc("Provider-native metadata encoded as JSON text. Kept as a string so the public\n"
                              " domain contract stays easy to describe for the generated bindings and does not\n"
                              " expose arbitrary untyped values to every layer.")),
        json::field("created_at", &T::created_at, json::shown<double>,
                    json::doc("Epoch-ms when the request entered the shared lifecycle.")),
        // Written as null when absent, so the page's bindings must see it as nullable.
        json::field("expires_at", &T::expires_at, json::defaulted, json::shown<std::optional<double>>,
                    json::doc("Epoch-ms expiry, when the adapter/provider supplied one.")),
    };
  }
  // An empty expires_at equals another empty one, but differs from one that holds 0.
  bool operator==(const RuntimePermissionRequest&) const = default;
};

struct RuntimePermissionDecision {
  std::string id;
  // The explicit default matters. Plain value-initialisation would pick the first enumerator,
  // AllowOnce, so a decision built without an outcome would grant the action; this way it grants
  // nothing.
  RuntimePermissionOutcome outcome = RuntimePermissionOutcome::Cancelled;
  std::int64_t decided_at{};
  std::string reason;

  static constexpr json::TypeInfo info =
      json::type_info("RuntimePermissionDecision", "zarn_domain::permission",
                      json::doc("The operator/manager decision for a runtime permission request."));
  static constexpr auto fields() {
    using T = RuntimePermissionDecision;
    // The outcome is required in JSON, so the C++ default of Cancelled does not stand in for a
    // missing one. Leaving out reason gives empty text.
    return json::Pack{
        json::field("id", &T::id, json::doc("Request id this resolves.")),
        json::field("outcome", &T::outcome, json::doc("Terminal outcome.")),
        json::field("decided_at", &T::decided_at, json::shown<double>, json::doc("Epoch-ms when the decision was made.")),
        json::field("reason", &T::reason, json::defaulted, json::doc("Optional reason for audit/UI display.")),
    };
  }
  bool operator==(const RuntimePermissionDecision&) const = default;
};

// The id appears twice once a decision exists, in request.id and in decision->id, and the two are
// meant to match. Keep them together when copying or rebuilding a record.
struct RuntimePermissionRecord {
  RuntimePermissionRequest request;
  RuntimePermissionStatus status = RuntimePermissionStatus::Pending;
  // Test this before reading it, whatever status says: the two are separate members, and reading
  // JSON fills them separately.
  std::optional<RuntimePermissionDecision> decision;
  // Separate from decision->decided_at, which tells when the choice was made. Neither is derived
  // from the other here, so do not assume the two times are equal.
  std::optional<std::int64_t> resolved_at;

  static constexpr json::TypeInfo info =
      json::type_info("RuntimePermissionRecord", "zarn_domain::permission",
                      json::doc("Manager-owned lifecycle record for a runtime permission request."));
  static constexpr auto fields() {
    using T = RuntimePermissionRecord;
    return json::Pack{
        json::field("request", &T::request),
        json::field("status", &T::status),
        json::field("decision", &T::decision, json::defaulted),
        // Written as null when absent, so the page's bindings must see it as nullable.
        json::field("resolved_at", &T::resolved_at, json::defaulted, json::shown<std::optional<double>>),
    };
  }
  bool operator==(const RuntimePermissionRecord&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::RuntimePermissionStatus);
ZARN_JSON_EXTERN(zarn::domain::RuntimePermissionOutcome);
ZARN_JSON_EXTERN(zarn::domain::RuntimePermissionRequest);
ZARN_JSON_EXTERN(zarn::domain::RuntimePermissionDecision);
ZARN_JSON_EXTERN(zarn::domain::RuntimePermissionRecord);
