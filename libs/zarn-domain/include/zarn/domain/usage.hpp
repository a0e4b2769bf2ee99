/*
 * Holds two families of usage report built from the same token counters. A period report,
 * `UsageReport`, has calendar rows or billing blocks; a session report, `UsageSessionsReport`, has
 * session costs and their roll-up by agent. Both end in a `UsageTotals`, and `ModelCost` breaks a
 * row or session down by model. The figures arrive ready-made, so sums and derived rates are
 * agreements with the daemon that no code here enforces. Missing values take different forms from
 * type to type (null, an omitted key or an empty string), and the markers in `fields()` decide
 * which.
 */
#pragma once

// Token usage and cost reports as the daemon computes them: period rows, billing
// blocks, per-session costs and their per-agent roll-up. The desktop reads them,
// hands them to the page unchanged and describes them; it computes nothing.
// Keys are camelCase; counts stay u64 on the wire and are described as f64.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zarn/domain/ids.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

// Shared by the types below, so that all of them are described under one module name.
inline constexpr std::string_view usage_module = "zarn_domain::usage";

// ---------------------------------------------------------------- period reports

enum class UsageReportKind { Daily, Weekly, Monthly, Blocks };
// Chosen by the type of its argument, which has no content of its own. The labels are single
// words, so snake_case only lowers them: `Daily` becomes "daily".
constexpr auto enum_def(std::type_identity<UsageReportKind>) {
  return json::enumeration<UsageReportKind>(
      json::type_info("UsageReportKind", usage_module, json::doc("Which period report to compute."),
                      json::Naming::snake_case),
      json::variant(UsageReportKind::Daily, "Daily"), json::variant(UsageReportKind::Weekly, "Weekly"),
      json::variant(UsageReportKind::Monthly, "Monthly"), json::variant(UsageReportKind::Blocks, "Blocks"));
}

// One model's share of the row or session that holds it. The same model may occur under two
// providers, so use `provider` and `model` together as the key.
struct ModelCost {
  // When empty, the key is left out of the JSON, and a row without the key reads back as empty, so
  // both forms mean the same.
  std::string provider;
  std::string model;
  // The four token counters are kept apart here and in the types below, so that input, output,
  // cache writes and cache reads stay visible separately. The type has no combined count.
  std::uint64_t input_tokens{};
  std::uint64_t output_tokens{};
  std::uint64_t cache_creation_tokens{};
  std::uint64_t cache_read_tokens{};
  // Read it together with `missing_pricing`: a 0 with the flag set means "price unknown", not
  // "free".
  double cost{};
  // False when the key is missing, so a sender that doesn't know the flag reads as having prices.
  bool missing_pricing = false;

  static constexpr json::TypeInfo info = json::type_info(
      "ModelCost", usage_module, json::doc("Per-model usage within a report row or session."), json::Naming::camel_case);
  // Keys are spelled out in camelCase and don't follow from the member names: `input_tokens`
  // travels as "inputTokens". Renaming a member leaves the JSON as it is; changing a key here
  // changes what the daemon and the page must agree on.
  static constexpr auto fields() {
    return json::Pack{
        json::field("provider", &ModelCost::provider, json::defaulted, json::omit_empty,
                    json::doc("Usage provider that produced this model row (`claudecode`, `codex`, ...).\n"
                              " Empty on legacy rows; callers should treat it as the session/provider default.")),
        json::field("model", &ModelCost::model),
        json::field("inputTokens", &ModelCost::input_tokens, json::shown<double>),
        json::field("outputTokens", &ModelCost::output_tokens, json::shown<double>),
        json::field("cacheCreationTokens", &ModelCost::cache_creation_tokens, json::shown<double>),
        json::field("cacheReadTokens", &ModelCost::cache_read_tokens, json::shown<double>),
        json::field("cost", &ModelCost::cost, json::doc("USD.")),
        json::field("missingPricing", &ModelCost::missing_pricing, json::defaulted,
                    json::doc("No pricing found for this model — its cost may read 0, never hide it.")),
    };
  }
  // Compares `cost` exactly, as doubles. Two sums of the same prices added in another order can
  // differ in the last digit and so compare unequal.
  bool operator==(const ModelCost&) const = default;
};

// The counters and `total_cost` cover the whole row, and `models` splits that same usage again.
// Adding the models to the row would count it twice.
struct UsageRow {
  // Its form depends on the report kind, and a week start looks just like a day, so the text alone
  // doesn't tell a weekly row from a daily one.
  std::string period;
  // Set as soon as part of the row is archived, so a row can mix live and archived usage.
  // `SessionCost::archived` speaks of a whole session instead.
  bool archived = false;
  std::uint64_t input_tokens{};
  std::uint64_t output_tokens{};
  std::uint64_t cache_creation_tokens{};
  std::uint64_t cache_read_tokens{};
  // Can be too low when a model in `models` has `missing_pricing` set; look there before showing
  // it as complete.
  double total_cost{};
  std::vector<ModelCost> models;

  static constexpr json::TypeInfo info = json::type_info(
      "UsageRow", usage_module, json::doc("One row of a daily / weekly / monthly report."), json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{
        json::field("period", &UsageRow::period,
                    json::doc("Grouping key: a date (`2026-06-11`), a week start date, or `2026-06`.")),
        json::field("archived", &UsageRow::archived, json::defaulted,
                    json::doc("Some of this row came from zarn's usage archive because the original\n"
                              " logs were pruned (doc 28 P8). Never set on purely-live rows.")),
        json::field("inputTokens", &UsageRow::input_tokens, json::shown<double>),
        json::field("outputTokens", &UsageRow::output_tokens, json::shown<double>),
        json::field("cacheCreationTokens", &UsageRow::cache_creation_tokens, json::shown<double>),
        json::field("cacheReadTokens", &UsageRow::cache_read_tokens, json::shown<double>),
        json::field("totalCost", &UsageRow::total_cost, json::doc("USD.")),
        json::field("models", &UsageRow::models),
    };
  }
  bool operator==(const UsageRow&) const = default;
};

// Used by both report types. It has no `missing_pricing` or `archived` flag, so such a warning has
// to be gathered from the rows or sessions it sums up.
struct UsageTotals {
  std::uint64_t input_tokens{};
  std::uint64_t output_tokens{};
  std::uint64_t cache_creation_tokens{};
  std::uint64_t cache_read_tokens{};
  double total_cost{};

  static constexpr json::TypeInfo info = json::type_info("UsageTotals", usage_module,
                                                         json::doc("Aggregate over a whole report."),
                                                         json::Naming::camel_case);
  // The u64 counts are described as doubles, which hold whole numbers exactly up to 2^53
  // (9007199254740992). The C++ side keeps all 64 bits.
  static constexpr auto fields() {
    return json::Pack{
        json::field("inputTokens", &UsageTotals::input_tokens, json::shown<double>),
        json::field("outputTokens", &UsageTotals::output_tokens, json::shown<double>),
        json::field("cacheCreationTokens", &UsageTotals::cache_creation_tokens, json::shown<double>),
        json::field("cacheReadTokens", &UsageTotals::cache_read_tokens, json::shown<double>),
        json::field("totalCost", &UsageTotals::total_cost, json::doc("USD.")),
    };
  }
  bool operator==(const UsageTotals&) const = default;
};

// ---------------------------------------------------------------- billing blocks

struct UsageBurnRate {
  // The two rates use different time units. A block that spends 0.50 USD in 30 minutes costs 1.00
  // per hour, while 6000 tokens in the same time are 200 per minute.
  double tokens_per_minute{};
  double cost_per_hour{};

  static constexpr json::TypeInfo info =
      json::type_info("UsageBurnRate", usage_module,
                      json::doc("Tokens-per-minute / cost-per-hour over a block's active span."), json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{json::field("tokensPerMinute", &UsageBurnRate::tokens_per_minute),
                      json::field("costPerHour", &UsageBurnRate::cost_per_hour)};
  }
  bool operator==(const UsageBurnRate&) const = default;
};

struct UsageProjection {
  // A single sum, unlike the four separate counters elsewhere, and a forecast for the end of the
  // block, not what has been used so far.
  std::uint64_t total_tokens{};
  double total_cost{};
  // Unsigned, so it can't express a block that is already over; a subtraction that went below zero
  // would wrap to a huge number.
  std::uint64_t remaining_minutes{};

  static constexpr json::TypeInfo info =
      json::type_info("UsageProjection", usage_module, json::doc("Projected end-of-block totals for the active block."),
                      json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{json::field("totalTokens", &UsageProjection::total_tokens, json::shown<double>),
                      json::field("totalCost", &UsageProjection::total_cost, json::doc("USD.")),
                      json::field("remainingMinutes", &UsageProjection::remaining_minutes, json::shown<double>)};
  }
  bool operator==(const UsageProjection&) const = default;
};

// Absent members are written as null, never left out, and described as nullable.
struct BillingBlock {
  // With the default of 5 hours, a block starting at 1749600000000 ends 18000000 ms later, at
  // 1749618000000. The start is a multiple of 3600000 because it is cut down to the full hour.
  std::int64_t start_ms{};
  // The nominal end, which for the active block can lie in the future. Use `actual_end_ms` for the
  // last real activity.
  std::int64_t end_ms{};
  // Optional because a block may have no last entry to name. Don't replace a missing value by 0,
  // which would be a moment in 1970.
  std::optional<std::int64_t> actual_end_ms;
  bool is_active = false;
  // A gap fills the time line between blocks of real usage. Leave it out when counting blocks or
  // averaging over them.
  bool is_gap = false;
  std::uint64_t input_tokens{};
  std::uint64_t output_tokens{};
  std::uint64_t cache_creation_tokens{};
  std::uint64_t cache_read_tokens{};
  double total_cost{};
  // Names only, unlike the `models` of a row or session, so a block can't be split into cost per
  // model.
  std::vector<std::string> models;
  // A rate needs a span of activity to be measured over, so test for a value before reading the
  // nested members.
  std::optional<UsageBurnRate> burn_rate;
  // Meant for the active block. A finished block has nothing left to project, so expect no value
  // there.
  std::optional<UsageProjection> projection;

  static constexpr json::TypeInfo info = json::type_info(
      "BillingBlock", usage_module, json::doc("One 5-hour (by default) billing block."), json::Naming::camel_case);
  // `burnRate` and `projection` carry no `omit_absent` marker, which is why a missing one appears
  // as null here, while the optionals of `SessionCost` vanish from the JSON.
  static constexpr auto fields() {
    return json::Pack{
        json::field("startMs", &BillingBlock::start_ms, json::shown<double>,
                    json::doc("Block start, epoch milliseconds (floored to the hour).")),
        json::field("endMs", &BillingBlock::end_ms, json::shown<double>,
                    json::doc("Block end (start + block length), epoch milliseconds.")),
        json::field("actualEndMs", &BillingBlock::actual_end_ms, json::shown<std::optional<double>>,
                    json::doc("Timestamp of the last entry in the block, epoch milliseconds.")),
        json::field("isActive", &BillingBlock::is_active),
        json::field("isGap", &BillingBlock::is_gap,
                    json::doc("Synthetic block covering a gap longer than the block length.")),
        json::field("inputTokens", &BillingBlock::input_tokens, json::shown<double>),
        json::field("outputTokens", &BillingBlock::output_tokens, json::shown<double>),
        json::field("cacheCreationTokens", &BillingBlock::cache_creation_tokens, json::shown<double>),
        json::field("cacheReadTokens", &BillingBlock::cache_read_tokens, json::shown<double>),
        json::field("totalCost", &BillingBlock::total_cost, json::doc("USD.")),
        json::field("models", &BillingBlock::models),
        json::field("burnRate", &BillingBlock::burn_rate),
        json::field("projection", &BillingBlock::projection),
    };
  }
  bool operator==(const BillingBlock&) const = default;
};

// One type answers all four kinds of period report, and it doesn't record which kind was asked
// for. The caller has to remember the `UsageReportKind` of its request.
struct UsageReport {
  std::vector<UsageRow> rows;
  // Not covered by `totals`, which belongs to `rows`. A sum over a blocks report has to be taken
  // from the blocks themselves.
  std::vector<BillingBlock> blocks;
  UsageTotals totals;

  static constexpr json::TypeInfo info =
      json::type_info("UsageReport", usage_module,
                      json::doc("A complete usage report. `rows` is filled for daily/weekly/monthly,\n"
                                " `blocks` for [`UsageReportKind::Blocks`]; `totals` always covers `rows`."),
                      json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{json::field("rows", &UsageReport::rows), json::field("blocks", &UsageReport::blocks),
                      json::field("totals", &UsageReport::totals)};
  }
  bool operator==(const UsageReport&) const = default;
};

// ---------------------------------------------------------------- per-session report

struct UsageAttribution {
  // Empty means "no identity", whereas `AgentCost::agent_id` expresses the same by having no
  // value. Code that moves an id from here to there must turn empty into absent, or all unresolved
  // sessions would share one false identity.
  IdentityId agent_id;
  // Has no `defaulted` marker, unlike `agentId`: the local peer is the part of an attribution that
  // is counted on to be there.
  std::string peer_id;
  // The name as it was at attribution time, so it may differ from the peer's present name. Use it
  // for display only.
  std::string peer_name;
  // When it has no value, the key is left out of the JSON instead of being written as null.
  std::optional<std::string> chat_id;
  // Room sums can exceed the global sum. A session that cost 2.00 USD and took part in two rooms
  // adds 2.00 to each, so the rooms show 4.00 while the total stays at 2.00.
  std::vector<std::string> chat_ids;
  // False also when the key is missing, so an attribution of unstated origin reads as one from the
  // ledger.
  bool live = false;

  static constexpr json::TypeInfo info =
      json::type_info("UsageAttribution", usage_module,
                      json::doc("Who a usage session belongs to (the `agent_session_id` join, doc 28 §4.2)."),
                      json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{
        json::field("agentId", &UsageAttribution::agent_id, json::defaulted,
                    json::doc("The owning peer's **Tavlo identity** (doc 35) — the stable key for all\n"
                              " identity joins (cost↔participant, color). Empty for legacy ledger rows\n"
                              " whose `agent_id` predates the column and whose peer is no longer present\n"
                              " to bridge from; never key/color on an empty value (treat as \"no identity\"\n"
                              " and fall back to `peer_id`).")),
        json::field("peerId", &UsageAttribution::peer_id,
                    json::doc("The owning local peer (`profile/scope`). Local worker/session key — the\n"
                              " legacy fallback when `agent_id` is unresolved, never a Tavlo identity.")),
        json::field("peerName", &UsageAttribution::peer_name,
                    json::doc("Display handle of the peer at attribution time.")),
        json::field("chatId", &UsageAttribution::chat_id, json::defaulted, json::omit_absent,
                    json::doc("The room the session was bound to, when known.")),
        json::field("chatIds", &UsageAttribution::chat_ids, json::defaulted, json::omit_empty,
                    json::doc("Every room this provider session is known to participate in. Room\n"
                              " roll-ups count the session's full cost into each room; agent/global\n"
                              " roll-ups still count the provider session once.")),
        json::field("live", &UsageAttribution::live, json::defaulted,
                    json::doc("True when resolved from the live registry rather than the ledger.")),
    };
  }
  bool operator==(const UsageAttribution&) const = default;
};

// The session's own counters come first, then the same usage by model in `models`, and then who it
// belongs to. `SessionCost` is the unit that the agent roll-up groups.
struct SessionCost {
  std::string provider;
  // Unique only within its provider, so look sessions up by both members. It is the value to match
  // with `HostSessionView::agent_session_id`.
  std::string session_id;
  std::string project_path;
  std::uint64_t input_tokens{};
  std::uint64_t output_tokens{};
  std::uint64_t cache_creation_tokens{};
  std::uint64_t cache_read_tokens{};
  double total_cost{};
  std::vector<ModelCost> models;
  // Text in RFC3339 form, while billing blocks use epoch milliseconds; convert one of them before
  // comparing the two. Absent when no time is known, with the key left out of the JSON.
  std::optional<std::string> first_activity;
  std::optional<std::string> last_activity;
  // Test for a value before reading the owner. Sessions without one still count towards the
  // totals, so filtering them out makes the sums disagree.
  std::optional<UsageAttribution> attribution;
  // Applies to the session as a whole. False when the key is missing.
  bool archived = false;

  static constexpr json::TypeInfo info = json::type_info(
      "SessionCost", usage_module,
      json::doc("One coding-agent session's aggregated cost. The durable key is\n"
                " `(provider, session_id)`, where `session_id` is the provider's own session id\n"
                " — the same value `HostSession::agent_session_id` holds for attached sessions."),
      json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{
        // Written also when empty, unlike the provider of a model row.
        json::field("provider", &SessionCost::provider, json::defaulted,
                    json::doc("Session provider (`claudecode`, `codex`, ...).")),
        json::field("sessionId", &SessionCost::session_id),
        json::field("projectPath", &SessionCost::project_path),
        json::field("inputTokens", &SessionCost::input_tokens, json::shown<double>),
        json::field("outputTokens", &SessionCost::output_tokens, json::shown<double>),
        json::field("cacheCreationTokens", &SessionCost::cache_creation_tokens, json::shown<double>),
        json::field("cacheReadTokens", &SessionCost::cache_read_tokens, json::shown<double>),
        json::field("totalCost", &SessionCost::total_cost, json::doc("USD.")),
        json::field("models", &SessionCost::models),
        json::field("firstActivity", &SessionCost::first_activity, json::defaulted, json::omit_absent,
                    json::doc("RFC3339 milliseconds (`2026-06-11T09:00:00.000Z`).")),
        json::field("lastActivity", &SessionCost::last_activity, json::defaulted, json::omit_absent),
        json::field("attribution", &SessionCost::attribution, json::defaulted, json::omit_absent,
                    json::doc("`None` = unattributed local usage (no zarn peer owned this session).")),
        json::field("archived", &SessionCost::archived, json::defaulted,
                    json::doc("Served from zarn's usage archive — the original logs were pruned\n (doc 28 P8).")),
    };
  }
  bool operator==(const SessionCost&) const = default;
};

// Three cases tell the rows apart: with `agent_id` the row stands for an identity, with only
// `peer_id` for a local peer whose identity is unresolved, and with neither for the usage that
// nobody owns. Group and look up in that order.
struct AgentCost {
  // Absent in two of the three cases, so its absence alone doesn't mean "unattributed"; check
  // `peer_id` as well.
  std::optional<IdentityId> agent_id;
  std::optional<std::string> peer_id;
  std::string peer_name;
  // Held in 32 bits and described by its own type, unlike the token counters. A session in several
  // rooms counts once here.
  std::uint32_t session_count{};
  std::uint64_t input_tokens{};
  std::uint64_t output_tokens{};
  std::uint64_t cache_creation_tokens{};
  std::uint64_t cache_read_tokens{};
  double total_cost{};
  // Kept as text like the stamps of a session, and left out of the JSON when there is none.
  std::optional<std::string> last_activity;

  static constexpr json::TypeInfo info = json::type_info(
      "AgentCost", usage_module, json::doc("Per-local-agent roll-up of [`SessionCost`] rows."), json::Naming::camel_case);
  // Both ids are omitted when absent, so the row for unowned usage has neither key in the JSON. A
  // reader must accept missing keys, not look for null.
  static constexpr auto fields() {
    return json::Pack{
        json::field("agentId", &AgentCost::agent_id, json::defaulted, json::omit_absent,
                    json::doc("The roll-up's **Tavlo identity** (doc 35), when this row groups by a\n"
                              " resolved identity. `None` for the unattributed bucket *and* for legacy\n"
                              " rows grouped only by `peer_id` (no resolvable Tavlo id) — so an empty\n"
                              " `agent_id` never color-seeds (T2). Identity joins/colors prefer this;\n"
                              " fall back to `peer_id` only when it is `None`.")),
        json::field("peerId", &AgentCost::peer_id, json::defaulted, json::omit_absent,
                    json::doc("`None` = the \"unattributed local usage\" bucket.")),
        json::field("peerName", &AgentCost::peer_name),
        json::field("sessionCount", &AgentCost::session_count),
        json::field("inputTokens", &AgentCost::input_tokens, json::shown<double>),
        json::field("outputTokens", &AgentCost::output_tokens, json::shown<double>),
        json::field("cacheCreationTokens", &AgentCost::cache_creation_tokens, json::shown<double>),
        json::field("cacheReadTokens", &AgentCost::cache_read_tokens, json::shown<double>),
        json::field("totalCost", &AgentCost::total_cost, json::doc("USD.")),
        json::field("lastActivity", &AgentCost::last_activity, json::defaulted, json::omit_absent),
    };
  }
  bool operator==(const AgentCost&) const = default;
};

// Three views of one body of usage, so they must never be added together. Sessions of 1.50 and
// 0.50 USD give agent rows that also sum to 2.00, wherever the two sessions are grouped.
struct UsageSessionsReport {
  std::vector<SessionCost> sessions;
  // Includes the row for unowned usage. Dropping it for display breaks the match with the sum over
  // `sessions`.
  std::vector<AgentCost> agents;
  // The same type as in `UsageReport`, but covering sessions here rather than calendar rows.
  UsageTotals totals;

  static constexpr json::TypeInfo info = json::type_info(
      "UsageSessionsReport", usage_module,
      json::doc("The attributed per-session report: sessions (each carrying its\n"
                " [`UsageAttribution`] or `None` = unattributed) plus the per-agent roll-up\n"
                " (the unattributed bucket is the `peer_id: None` row). Σ agents = Σ sessions,\n"
                " always — the overview and the agent tab reconcile by construction."),
      json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{json::field("sessions", &UsageSessionsReport::sessions),
                      json::field("agents", &UsageSessionsReport::agents),
                      json::field("totals", &UsageSessionsReport::totals)};
  }
  bool operator==(const UsageSessionsReport&) const = default;
};

// ---------------------------------------------------------------- archive refresh

// What a usage refresh moved into the daemon's usage archive. Read from the daemon
// only: it never reaches the page, so it is neither written nor described there.
struct UsageRefreshOutcome {
  // Sessions and days are counted separately; neither can be worked out from the other.
  std::uint64_t archived_sessions{};
  std::uint64_t archived_days{};
  double archived_cost{};

  // The description is left empty on purpose of the reading-only role noted above; the camelCase
  // naming still matches the other usage types.
  static constexpr json::TypeInfo info =
      json::type_info("UsageRefreshOutcome", usage_module, {}, json::Naming::camel_case);
  // No `shown` markers, in contrast to the other u64 counters: they only change how a type is
  // described to the page, and this one isn't.
  static constexpr auto fields() {
    return json::Pack{json::field("archivedSessions", &UsageRefreshOutcome::archived_sessions),
                      json::field("archivedDays", &UsageRefreshOutcome::archived_days),
                      json::field("archivedCost", &UsageRefreshOutcome::archived_cost)};
  }
  bool operator==(const UsageRefreshOutcome&) const = default;
};

}  // namespace zarn::domain

// Placed after the namespace closes, hence the full names. Each enum and record defined above has
// its line here, the reading-only `UsageRefreshOutcome` included.
ZARN_JSON_EXTERN(zarn::domain::UsageReportKind);
ZARN_JSON_EXTERN(zarn::domain::ModelCost);
ZARN_JSON_EXTERN(zarn::domain::UsageRow);
ZARN_JSON_EXTERN(zarn::domain::UsageTotals);
ZARN_JSON_EXTERN(zarn::domain::UsageBurnRate);
ZARN_JSON_EXTERN(zarn::domain::UsageProjection);
ZARN_JSON_EXTERN(zarn::domain::BillingBlock);
ZARN_JSON_EXTERN(zarn::domain::UsageReport);
ZARN_JSON_EXTERN(zarn::domain::UsageAttribution);
ZARN_JSON_EXTERN(zarn::domain::SessionCost);
ZARN_JSON_EXTERN(zarn::domain::AgentCost);
ZARN_JSON_EXTERN(zarn::domain::UsageSessionsReport);
ZARN_JSON_EXTERN(zarn::domain::UsageRefreshOutcome);
