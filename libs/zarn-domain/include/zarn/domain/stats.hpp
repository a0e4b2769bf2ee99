/*
 * Models the dashboard answer as one tree of value types: `DashboardSnapshot` at the root, holding
 * number lists, named counts, time series, a matrix and per-agent rows. A caller turns a window
 * name into a `TimeRange` with one of the two readers, and the snapshot carries the window it was
 * computed for. Several types hold parallel vectors that belong together by index alone; no code
 * here checks their lengths. Display names and identity keys travel side by side, and joins belong
 * on the keys.
 */
#pragma once

// The analytics dashboard of one account profile over one time window, as the
// daemon computes it. Keys are the member names; counts stay i64 on the wire and
// are described as i32 (the two human volumes as f64).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/domain/ids.hpp>
#include <zarn/json/node.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

// Shared by the types below, so that all of them are described under one module name.
inline constexpr std::string_view stats_module = "zarn_domain::stats";

// Each window has a wire name of its own; no rule derives them.
enum class TimeRange { Today, Yesterday, D7, D30, M3, M6, M12 };
// The argument carries no value; its type alone picks this overload. Since `TimeRange` is its
// template argument, an unqualified call also searches this namespace and finds the function.
constexpr auto enum_def(std::type_identity<TimeRange>) {
  // A variant has its label first and its wire name second: `TimeRange::D7` is labelled "D7" but
  // travels as "7d", and `TimeRange::M12` as "12m". A window added to the enum needs a variant
  // here with its wire name spelled out.
  return json::enumeration<TimeRange>(
      json::type_info("TimeRange", stats_module,
                      json::doc("The dashboard time window (mirrors the desktop `TimeRange`; `custom` is not a\n"
                                " backend window in v1 — the desktop falls back to 30d).")),
      json::variant(TimeRange::Today, "Today", json::wire("today")),
      json::variant(TimeRange::Yesterday, "Yesterday", json::wire("yesterday")),
      json::variant(TimeRange::D7, "D7", json::wire("7d")), json::variant(TimeRange::D30, "D30", json::wire("30d")),
      json::variant(TimeRange::M3, "M3", json::wire("3m")), json::variant(TimeRange::M6, "M6", json::wire("6m")),
      json::variant(TimeRange::M12, "M12", json::wire("12m")));
}

// Matches a window name byte for byte; the daemon's text and the page's argument
// are both read through it. Fails with the unknown-variant text listing the seven.
// Any thread.
[[nodiscard]] json::Result<TimeRange> time_range_from_name(std::string_view name);

// Reads the `range` argument of a command call: the wire name, or an object whose
// one member is named by it and holds null. Any thread.
[[nodiscard]] json::Result<TimeRange> time_range_from_command(const json::Node& value);

// One type serves bars keyed by day, tool or agent, so what `name` means depends on the list that
// holds the row.
struct NamedCount {
  std::string name;
  // Described as i32 but held in 64 bits: a count above 2147483647 is still kept whole here,
  // though it lies outside the described range.
  std::int64_t value{};
  // Without a value, the row stands for something other than an identity, or came without the key.
  // Test it before joining, and don't fall back on equal names as proof of the same agent.
  std::optional<IdentityId> key;

  static constexpr json::TypeInfo info = json::type_info(
      "NamedCount", stats_module, json::doc("A `{ name, value }` pair (per-day / per-tool / per-agent bars + lists)."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("name", &NamedCount::name),
        json::field("value", &NamedCount::value, json::shown<std::int32_t>),
        json::field("key", &NamedCount::key, json::defaulted,
                    json::doc("Stable identity key when this row represents an **agent** (e.g. per-agent\n"
                              " tool-call latency) — the join/dedup key. `None` for non-identity rows\n"
                              " (per-day, per-tool). Display is `name`; identity is `key`. Additive.")),
    };
  }
  bool operator==(const NamedCount&) const = default;
};

// Completed below, in the order the module gives its records.
struct TimeSeriesPoint;

// Column `i` of the series is `series[i]` together with `values[i]` of every point. With `series`
// {"A", "B"} and a point whose `values` are {3, 5}, B counted 5 in that bucket. Sorting or
// dropping a series therefore means changing every point in the same way.
struct TimeSeries {
  std::vector<std::string> series;
  // Either empty or as long as `series`. Check for empty before indexing, since a series by
  // message type has no keys.
  std::vector<IdentityId> series_keys;
  // The element type is only declared at this point. `std::vector` allows that as long as the type
  // is complete before any of the vector's members are used, so `TimeSeriesPoint` must be defined
  // before code that builds or reads a `TimeSeries`.
  std::vector<TimeSeriesPoint> points;

  static constexpr json::TypeInfo info = json::type_info(
      "TimeSeries", stats_module,
      json::doc("A multi-series time series: `series` are the series keys (agent names / message\n"
                " types); each `points` entry is one x-bucket with `values` aligned to `series`."));
  // A function rather than a constant: its body is compiled as if the class were complete, so it
  // can name all the members.
  static constexpr auto fields() {
    return json::Pack{
        json::field("series", &TimeSeries::series),
        json::field("series_keys", &TimeSeries::series_keys, json::defaulted,
                    json::doc("Stable identity keys parallel to `series`, present when the series are\n"
                              " **agents** (`messages_per_agent`) so the desktop colors/joins by id, not name.\n"
                              " Empty for non-identity series (`messages_per_type`). Additive.")),
        json::field("points", &TimeSeries::points),
    };
  }
  bool operator==(const TimeSeries&) const = default;
};

// One x position of a chart. It doesn't know its series, so it can be read only next to the
// `TimeSeries` that holds it.
struct TimeSeriesPoint {
  std::string label;
  // Expected to have the length of `TimeSeries::series`; a series with nothing in the bucket needs
  // a 0 here, or later counts would shift to the wrong series.
  std::vector<std::int64_t> values;

  static constexpr json::TypeInfo info = json::type_info("TimeSeriesPoint", stats_module);
  static constexpr auto fields() {
    return json::Pack{
        json::field("label", &TimeSeriesPoint::label, json::doc("X-axis label (e.g. the day bucket `2026-06-04`).")),
        json::field("values", &TimeSeriesPoint::values, json::shown<std::vector<std::int32_t>>,
                    json::doc("One count per series, in `TimeSeries.series` order.")),
    };
  }
  bool operator==(const TimeSeriesPoint&) const = default;
};

// With two `rows` and three `cols`, `cells` holds two inner vectors of three counts, and
// `cells[1][2]` is the second agent's count for the third tool. Reordering `rows` means moving
// `row_keys` and the outer vector of `cells` along with it.
struct Heatmap {
  std::vector<std::string> rows;
  // Empty when the daemon gave no keys, so its length must be tested before `row_keys[r]` is read.
  std::vector<IdentityId> row_keys;
  std::vector<std::string> cols;
  // The outer index is the agent and the inner one the tool. The type doesn't force inner vectors
  // of equal length.
  std::vector<std::vector<std::int64_t>> cells;

  static constexpr json::TypeInfo info =
      json::type_info("Heatmap", stats_module, json::doc("An agents × tools count matrix (`cells[row][col]`)."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("rows", &Heatmap::rows),
        json::field("row_keys", &Heatmap::row_keys, json::defaulted,
                    json::doc("Stable identity keys parallel to `rows` (the agent ids) for stable row keys.\n"
                              " Empty if unavailable. Additive. `rows` stay display names.")),
        json::field("cols", &Heatmap::cols),
        json::field("cells", &Heatmap::cells, json::shown<std::vector<std::vector<std::int32_t>>>),
    };
  }
  bool operator==(const Heatmap&) const = default;
};

// The three counts are separate figures for one agent; the row doesn't say which window they
// cover, which is in the snapshot's `range`.
struct AgentStatRow {
  std::string agent;
  // An empty id means "not known", not an identity of its own: two rows with empty ids aren't the
  // same agent.
  IdentityId agent_id;
  std::int64_t messages{};
  std::int64_t tool_calls{};
  std::int64_t errors{};

  static constexpr json::TypeInfo info =
      json::type_info("AgentStatRow", stats_module, json::doc("One per-agent summary row."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("agent", &AgentStatRow::agent, json::doc("Display name (mutable; never a key).")),
        json::field("agent_id", &AgentStatRow::agent_id, json::defaulted,
                    json::doc("Stable Tavlo identity (the key). Additive — old daemons default to `\"\"`,\n"
                              " and the desktop falls back to matching by name until they upgrade.")),
        json::field("messages", &AgentStatRow::messages, json::shown<std::int32_t>),
        json::field("tool_calls", &AgentStatRow::tool_calls, json::shown<std::int32_t>),
        json::field("errors", &AgentStatRow::errors, json::shown<std::int32_t>),
    };
  }
  bool operator==(const AgentStatRow&) const = default;
};

// Every member is always written; the two untracked lists as null while absent.
struct DashboardSnapshot {
  // Echoes the window of the answer. A fresh object says `Today`, so this value alone doesn't show
  // that a snapshot was read.
  TimeRange range = TimeRange::Today;
  std::int64_t executions{};
  std::int64_t agent_count{};
  std::int64_t active_chats{};
  // Bare totals without day labels; the position in the vector is all that orders them.
  std::vector<std::int64_t> activity_spark;
  std::vector<NamedCount> messages_per_day;
  // Same shape as `messages_per_type` but split by agent, so this is the one whose `series_keys`
  // may be filled.
  TimeSeries messages_per_agent;
  TimeSeries messages_per_type;
  std::vector<NamedCount> tool_volume;
  // Here `value` is an average in milliseconds, not a count, although the row type is the same as
  // in `tool_volume`.
  std::vector<NamedCount> tool_call_latency;
  Heatmap who_calls_what;
  std::vector<AgentStatRow> per_agent;
  // Whole numbers up to 2^53 (9007199254740992) are exact in a double, which is what makes the
  // description as a double workable for this count.
  std::int64_t human_sent{};
  std::int64_t human_recv{};
  // No value means "not tracked", while an empty list would mean tracked with nothing found. Keep
  // the two apart when passing it on.
  std::optional<std::vector<NamedCount>> response_latency;
  std::optional<std::vector<NamedCount>> slowest_responses;

  static constexpr json::TypeInfo info = json::type_info(
      "DashboardSnapshot", stats_module,
      json::doc("The whole dashboard answer for `(profile, range)`. Fields the store can't supply\n"
                " yet are `None` (G1: response latency + slowest responses) → \"not tracked yet\"."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("range", &DashboardSnapshot::range),
        json::field("executions", &DashboardSnapshot::executions, json::shown<std::int32_t>,
                    json::doc("Total agent messages in the window (the \"Executions\" KPI).")),
        json::field("agent_count", &DashboardSnapshot::agent_count, json::shown<std::int32_t>,
                    json::doc("Distinct agents seen in the window.")),
        json::field("active_chats", &DashboardSnapshot::active_chats, json::shown<std::int32_t>,
                    json::doc("Rooms with any activity in the window.")),
        json::field("activity_spark", &DashboardSnapshot::activity_spark, json::shown<std::vector<std::int32_t>>,
                    json::doc("Per-day message totals (the Activity sparkline).")),
        json::field("messages_per_day", &DashboardSnapshot::messages_per_day),
        json::field("messages_per_agent", &DashboardSnapshot::messages_per_agent),
        json::field("messages_per_type", &DashboardSnapshot::messages_per_type),
        json::field("tool_volume", &DashboardSnapshot::tool_volume),
        json::field("tool_call_latency", &DashboardSnapshot::tool_call_latency,
                    json::doc("Per-agent average tool-call latency in ms (G2 — id-paired call↔result).")),
        json::field("who_calls_what", &DashboardSnapshot::who_calls_what),
        json::field("per_agent", &DashboardSnapshot::per_agent),
        json::field("human_sent", &DashboardSnapshot::human_sent, json::shown<double>,
                    json::doc("The account human's own messages in the window (\"You: sent X\").\n"
                              " An i64 described as a double: a monotonic volume can outgrow the i32\n"
                              " range over a long window.")),
        json::field("human_recv", &DashboardSnapshot::human_recv, json::shown<double>,
                    json::doc("Messages the human received (any non-human author in the human's rooms) in the\n"
                              " window (\"received Y\"). Excluded from Activity to avoid double-counting local\n"
                              " agents (doc 23 D3).\n"
                              " An i64 described as a double, like `human_sent`.")),
        json::field("response_latency", &DashboardSnapshot::response_latency,
                    json::doc("G1 — deferred until execution-timing instrumentation; `None` in v1.")),
        json::field("slowest_responses", &DashboardSnapshot::slowest_responses,
                    json::doc("G1 — deferred; `None` in v1.")),
    };
  }
  // Compares member by member through all nested vectors, so the same rows in another order count
  // as a different snapshot.
  bool operator==(const DashboardSnapshot&) const = default;
};

}  // namespace zarn::domain

// Placed after the namespace closes, hence the full names. Each enum and record defined above has
// its line here.
ZARN_JSON_EXTERN(zarn::domain::TimeRange);
ZARN_JSON_EXTERN(zarn::domain::NamedCount);
ZARN_JSON_EXTERN(zarn::domain::TimeSeries);
ZARN_JSON_EXTERN(zarn::domain::TimeSeriesPoint);
ZARN_JSON_EXTERN(zarn::domain::Heatmap);
ZARN_JSON_EXTERN(zarn::domain::AgentStatRow);
ZARN_JSON_EXTERN(zarn::domain::DashboardSnapshot);
