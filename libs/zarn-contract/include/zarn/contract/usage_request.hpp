/*
 * Holds the parameters of two usage reports, one by kind and one by session. Both use optional
 * texts marked in fields() so that the input may leave them out and an absent one is not written.
 * An absent bound and an empty one therefore stay different values on the way through.
 */
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <zarn/domain/usage.hpp>
#include <zarn/json/record.hpp>

namespace zarn::contract {

// Optional texts keep absent apart from empty: an empty string is sent as one.
// The daemon parses the dates and resolves the selector.

struct UsageReportRequest {
  // The initial value serves requests built in C++; JSON input must still name a kind, because its
  // entry in fields() is not marked json::defaulted.
  domain::UsageReportKind kind = domain::UsageReportKind::Daily;
  std::optional<std::string> since;
  std::optional<std::string> until;

  static constexpr json::TypeInfo info = json::type_info(
      "UsageReportRequest", "zarn_contract",
      json::doc("Parameters of the usage report. Bounds are inclusive dates `YYYY-MM-DD` (or `YYYYMMDD`)."));
  static constexpr auto fields() {
    using R = UsageReportRequest;
    // With kind Daily and only since set to "2024-01-31", the written object has kind and since
    // but no until member.
    return json::Pack{
        json::field("kind", &R::kind),
        json::field("since", &R::since, json::defaulted, json::omit_absent),
        json::field("until", &R::until, json::defaulted, json::omit_absent),
    };
  }
  bool operator==(const UsageReportRequest&) const = default;
};

// No member is required, so an empty object reads as a request without bounds, agent or session.
struct UsageSessionsRequest {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::optional<std::string> agent;
  std::optional<std::string> session_id;

  static constexpr json::TypeInfo info = json::type_info(
      "UsageSessionsRequest", "zarn_contract",
      json::doc("Parameters of the per-session usage report. `agent` selects one agent: an exact Tavlo "
                "`agent_id`, an exact peer key (`profile/scope`), a bare scope or a handle; the daemon resolves "
                "it to exactly one identity and refuses an ambiguous selector. `session_id` restricts the report "
                "to one session UUID. Bounds are inclusive dates `YYYY-MM-DD` (or `YYYYMMDD`)."));
  static constexpr auto fields() {
    using R = UsageSessionsRequest;
    return json::Pack{
        json::field("since", &R::since, json::defaulted, json::omit_absent),
        json::field("until", &R::until, json::defaulted, json::omit_absent),
        json::field("agent", &R::agent, json::defaulted, json::omit_absent),
        json::field("session_id", &R::session_id, json::defaulted, json::omit_absent),
    };
  }
  // An absent agent and an empty one compare unequal, as std::optional keeps the two states apart.
  bool operator==(const UsageSessionsRequest&) const = default;
};

}  // namespace zarn::contract

ZARN_JSON_EXTERN(zarn::contract::UsageReportRequest);
ZARN_JSON_EXTERN(zarn::contract::UsageSessionsRequest);
