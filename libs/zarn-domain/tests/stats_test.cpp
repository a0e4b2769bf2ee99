/*
 * Pins the JSON form, error texts and type descriptions of the dashboard statistics and their time
 * window. A fully filled snapshot built in code covers writing and round trips; a table of raw
 * JSON members is the base from which the read tests assemble valid, reordered, incomplete and
 * broken texts, with their expected columns computed from the text itself. Smaller tables cover
 * the nested records, and two more read the window once from JSON text and once from an already
 * parsed value, whose messages differ and have no position. The last tests compare registry
 * descriptions, including documentation and markers.
 */
#include <zarn/domain/stats.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/expect.hpp>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "golden_description.hpp"
#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::stats_test {
namespace {

using support::error_of;

constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();

// Builds a snapshot that exercises the edges of the types and not a plausible dashboard: a
// negative count, both i64 limits, a quoted tool name, empty identities, and series whose keys and
// values don't match in number. Some tests index into it, so the order of its rows matters.
DashboardSnapshot sample_snapshot() {
  DashboardSnapshot s;
  s.range = TimeRange::D30;
  s.executions = 12;
  s.agent_count = 2;
  s.active_chats = -1;
  s.activity_spark = {0, 5, i64_max};
  s.messages_per_day = {{"2026-06-04", 3, std::nullopt}};
  // Two series have one key, and the points hold one and three values. Nothing evens these out,
  // and the round trip has to return the same ragged shape.
  s.messages_per_agent = {{"alice", "bob"}, {IdentityId{"id-a"}}, {{"2026-06-04", {3}}, {"2026-06-05", {1, 2, 3}}}};
  s.messages_per_type = {{"text"}, {}, {}};
  s.tool_volume = {{"Read", 12, std::nullopt}, {"Edit \"x\"", 0, std::nullopt}};
  s.tool_call_latency = {{"alice", 40, IdentityId{"id-a"}}};
  s.who_calls_what = {{"alice", "bob"}, {IdentityId{"id-a"}, IdentityId{""}}, {"Read"}, {{1, 2}, {}}};
  s.per_agent = {{"alice", IdentityId{"id-a"}, 3, 1, 0}, {"old", IdentityId{""}, -5, 0, 0}};
  s.human_sent = i64_max;
  s.human_recv = std::numeric_limits<std::int64_t>::min();
  // An engaged but empty list is distinct from no list: this one is written as `[]`, whereas an
  // unset optional is written as null. The round trip fails if the two are merged.
  s.response_latency = std::vector<NamedCount>{};
  s.slowest_responses = std::vector<NamedCount>{{"slow", 9, IdentityId{"id-b"}}};
  return s;
}

// ---------------------------------------------------------------- round trips and writing

TEST(StatsRoundTrip, Snapshot) {
  // The default snapshot is the second input, so unset optionals are covered too; the sample has
  // both of its own filled.
  for (const auto& snapshot : {sample_snapshot(), DashboardSnapshot{}}) {
    auto once = json::serialize(snapshot);
    auto back = json::deserialize<DashboardSnapshot>(once);
    ASSERT_TRUE(back.has_value()) << back.error().message << " in " << once;
    // Equality of values and equality of bytes catch different faults: the first a member lost in
    // reading, the second a written form that changes on the next pass.
    EXPECT_EQ(*back, snapshot);
    EXPECT_EQ(json::serialize(*back), once);
  }
}

TEST(StatsWrite, EmptySnapshotWritesEveryMemberInDeclarationOrder) {
  EXPECT_EQ(json::serialize(DashboardSnapshot{}),
            R"({"range":"today","executions":0,"agent_count":0,"active_chats":0,"activity_spark":[],)"
            R"("messages_per_day":[],"messages_per_agent":{"series":[],"series_keys":[],"points":[]},)"
            R"("messages_per_type":{"series":[],"series_keys":[],"points":[]},"tool_volume":[],)"
            R"("tool_call_latency":[],"who_calls_what":{"rows":[],"row_keys":[],"cols":[],"cells":[]},)"
            R"("per_agent":[],"human_sent":0,"human_recv":0,"response_latency":null,"slowest_responses":null})");
}

TEST(StatsWrite, RecordsKeepEveryMember) {
  auto s = sample_snapshot();
  EXPECT_EQ(json::serialize(s.tool_volume), R"([{"name":"Read","value":12,"key":null},)"
                                            R"({"name":"Edit \"x\"","value":0,"key":null}])");
  // The second row has no identity. It is written as an empty string and not as null, because
  // `agent_id` is a plain value with a default, unlike the optional `key` of a named count.
  EXPECT_EQ(json::serialize(s.per_agent[1]), R"({"agent":"old","agent_id":"","messages":-5,"tool_calls":0,"errors":0})");
  // Ragged shapes are the daemon's business and pass through as they are.
  EXPECT_EQ(json::serialize(s.who_calls_what),
            R"({"rows":["alice","bob"],"row_keys":["id-a",""],"cols":["Read"],"cells":[[1,2],[]]})");
  EXPECT_EQ(json::serialize(s.messages_per_agent.points[1]), R"({"label":"2026-06-05","values":[1,2,3]})");
}

// ---------------------------------------------------------------- reading a snapshot

using Member = std::pair<std::string_view, std::string_view>;

// One entry per snapshot member, in declaration order, each with its value as raw JSON. The array
// form is built from the values alone, so a new member must be added at its proper place here.
// Several values use a shorter form on purpose of coverage: `tool_volume` holds a two-element
// array, `messages_per_type` has no `series_keys`, and the agent row has no `agent_id`.
const Member full_members[] = {
    {"range", R"("30d")"},
    {"executions", "12"},
    {"agent_count", "2"},
    {"active_chats", "1"},
    {"activity_spark", "[1,-2]"},
    {"messages_per_day", R"([{"name":"2026-06-04","value":3}])"},
    {"messages_per_agent", R"({"series":["alice"],"series_keys":["id-a"],"points":[{"label":"d","values":[3]}]})"},
    {"messages_per_type", R"({"series":["text","tool"],"points":[{"label":"d","values":[1]}]})"},
    {"tool_volume", R"([["Read",12]])"},
    {"tool_call_latency", R"([{"name":"alice","value":40,"key":"id-a"}])"},
    {"who_calls_what", R"({"rows":["alice"],"cols":["Read"],"cells":[[1,2],[3]]})"},
    {"per_agent", R"([{"agent":"alice","messages":3,"tool_calls":1,"errors":0}])"},
    {"human_sent", "9223372036854775807"},
    {"human_recv", "-5"},
    {"response_latency", "[]"},
    {"slowest_responses", "null"},
};

// The full snapshot with members replaced (an empty value drops the member) and
// `extra` members appended.
std::string snapshot_text(std::vector<Member> changes = {}, std::string_view extra = {}) {
  std::string out = "{";
  for (const auto& [key, value] : full_members) {
    std::string_view v = value;
    // Later changes win when a key is given twice. A change whose key is not in the table has no
    // effect, so new members have to go through `extra` instead.
    for (const auto& [ck, cv] : changes)
      if (ck == key) v = cv;
    // An empty value means "leave the member out". To keep a member but vary its blanks, the value
    // must hold some text, such as " null".
    if (v.empty()) continue;
    // A size above 1 means that something follows the opening brace. Testing the output instead of
    // a loop index keeps the commas right when the first member has been dropped.
    if (out.size() > 1) out += ',';
    out += '"';
    out += key;
    out += "\":";
    out += v;
  }
  // Appended as it stands, so `extra` has to bring its own leading comma.
  out += extra;
  out += '}';
  return out;
}

// " at line 1 column N" for the last byte of the last `needle` in `text`.
std::string at_end_of(const std::string& text, std::string_view needle) {
  // The zero-based start plus the length is the one-based column of the last byte. With
  // `executions` set to 12.0 the needle starts at offset 28, and 28 + 4 gives column 32. The
  // needle has to occur in the text, which has to be a single line, and the last occurrence is
  // used so that appended duplicates are found.
  return " at line 1 column " + std::to_string(text.rfind(needle) + needle.size());
}

TEST(SnapshotRead, FullObject) {
  auto got = json::deserialize<DashboardSnapshot>(snapshot_text());
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->range, TimeRange::D30);
  EXPECT_EQ(got->activity_spark, (std::vector<std::int64_t>{1, -2}));
  EXPECT_EQ(got->tool_volume, (std::vector<NamedCount>{{"Read", 12, std::nullopt}}));
  EXPECT_EQ(got->tool_call_latency.at(0).key, IdentityId{"id-a"});
  EXPECT_TRUE(got->messages_per_type.series_keys.empty());
  EXPECT_EQ(got->who_calls_what.cells, (std::vector<std::vector<std::int64_t>>{{1, 2}, {3}}));
  // The row in the table has no `agent_id`, so the empty identity seen here is the default.
  EXPECT_EQ(got->per_agent.at(0).agent_id, IdentityId{""});
  EXPECT_EQ(got->human_sent, i64_max);
  // Compares the optional with a list, so it holds only if the optional is set and empty; the next
  // check covers null, which leaves it unset.
  EXPECT_EQ(got->response_latency, std::vector<NamedCount>{});
  EXPECT_FALSE(got->slowest_responses.has_value());
}

TEST(SnapshotRead, UntrackedListsAbsentOrNullAreNone) {
  // The first text drops both keys and the second sets them to null, once with a blank before it.
  // An object treats these alike.
  for (auto text : {snapshot_text({{"response_latency", ""}, {"slowest_responses", ""}}),
                    snapshot_text({{"response_latency", "null"}, {"slowest_responses", " null"}})}) {
    auto got = json::deserialize<DashboardSnapshot>(text);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_FALSE(got->response_latency.has_value());
    EXPECT_FALSE(got->slowest_responses.has_value());
    // The closing brace in the searched text makes sure that the two nulls are the last members,
    // and not merely present somewhere.
    EXPECT_NE(json::serialize(*got).find(R"("response_latency":null,"slowest_responses":null})"), std::string::npos);
  }
}

TEST(SnapshotRead, WrittenInDeclarationOrderWhateverTheDaemonsOrder) {
  std::string reversed = "{";
  // Walks the table backwards, so the last declared member comes first in the text.
  for (auto it = std::rbegin(full_members); it != std::rend(full_members); ++it) {
    if (reversed.size() > 1) reversed += ',';
    reversed += "\"" + std::string(it->first) + "\":" + std::string(it->second);
  }
  reversed += '}';
  auto a = json::deserialize<DashboardSnapshot>(reversed);
  auto b = json::deserialize<DashboardSnapshot>(snapshot_text());
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(json::serialize(*a), json::serialize(*b));
  // Comparing the two outputs would also pass if both had the same wrong order, so the first 30
  // bytes are checked against the expected start.
  EXPECT_EQ(json::serialize(*a).substr(0, 30), R"({"range":"30d","executions":12)");
}

// Owns its text and expected message, because both are assembled at run time; the tables of
// literals further down can use views.
struct SnapshotCase {
  std::string_view name;
  std::string text;
  std::string want;  // "<read>" or the exact text
};

// GoogleTest finds this through the argument's namespace and prints the short name in place of the
// whole snapshot text.
void PrintTo(const SnapshotCase& c, std::ostream* os) { *os << c.name; }

std::vector<SnapshotCase> snapshot_cases() {
  std::vector<SnapshotCase> out;
  auto add = [&](std::string_view name, std::string text, std::string want) {
    out.push_back({name, std::move(text), std::move(want)});
  };
  // A missing member is noticed at the closing brace, so the column equals the length of the text.
  // It has to be computed before the text is moved into the row.
  auto missing = [&](std::string_view name, std::string text, std::string_view key) {
    auto want = "missing field `" + std::string(key) + "` at line 1 column " + std::to_string(text.size());
    add(name, std::move(text), std::move(want));
  };
  // For errors that carry a position inside the text: `ends` is the piece whose last byte the
  // reader has reached when it gives up. As above, the message is built before the text is moved.
  auto failing = [&](std::string_view name, std::string text, std::string_view message, std::string_view ends) {
    auto want = std::string(message) + at_end_of(text, ends);
    add(name, std::move(text), std::move(want));
  };
  missing("without_range", snapshot_text({{"range", ""}}), "range");
  // With two members gone, the first in declaration order is named.
  missing("names_first_missing", snapshot_text({{"executions", ""}, {"human_recv", ""}}), "executions");
  missing("without_human_recv", snapshot_text({{"human_recv", ""}}), "human_recv");
  // Unknown members are skipped with their values, and repeating one is no error, unlike repeating
  // a known member.
  add("unknown_member_twice", snapshot_text({}, R"(,"note":2,"note":{"x":[null]})"), "<read>");
  // The needle includes the comma and stops after the key, since the duplicate is refused before
  // its value is read.
  failing("executions_twice", snapshot_text({}, R"(,"executions":1)"), "duplicate field `executions`",
          R"(,"executions")");
  failing("latency_twice_null", snapshot_text({{"response_latency", "null"}}, R"(,"response_latency":null)"),
          "duplicate field `response_latency`", R"(,"response_latency")");
  // A whole number written with a fraction is still a floating point number to the reader and is
  // not converted.
  failing("executions_fraction", snapshot_text({{"executions", "12.0"}}),
          "invalid type: floating point `12.0`, expected i64", "12.0");
  // The message shows the value as 100.0, while the column follows the three bytes `1e2` as they
  // stand in the text.
  failing("executions_exponent", snapshot_text({{"executions", "1e2"}}),
          "invalid type: floating point `100.0`, expected i64", "1e2");
  add("executions_negative", snapshot_text({{"executions", "-3"}}), "<read>");
  // This is 2^63, one more than the largest i64, so the type fits but the value doesn't.
  failing("executions_past_i64", snapshot_text({{"executions", "9223372036854775808"}}),
          "invalid value: integer `9223372036854775808`, expected i64", "9223372036854775808");
  failing("executions_null", snapshot_text({{"executions", "null"}}), "invalid type: null, expected i64",
          R"("executions":null)");
  add("range_object", snapshot_text({{"range", R"({"30d":null})"}}), "<read>");
  failing("range_object_value", snapshot_text({{"range", R"({"30d":0})"}}),
          "invalid type: integer `0`, expected unit", R"({"30d":0)");
  failing("range_capital", snapshot_text({{"range", R"("30D")"}}),
          "unknown variant `30D`, expected one of `today`, `yesterday`, `7d`, `30d`, `3m`, `6m`, `12m`", R"("30D")");
  // The default for `series_keys` applies when the key is absent. An explicit null is read as a
  // value and refused, because the member is not optional.
  failing("series_keys_null", snapshot_text({{"messages_per_type", R"({"series":[],"series_keys":null,"points":[]})"}}),
          "invalid type: null, expected a sequence", R"("series_keys":null)");
  failing("agent_id_null",
          snapshot_text({{"per_agent", R"([{"agent":"a","agent_id":null,"messages":0,"tool_calls":0,"errors":0}])"}}),
          "invalid type: null, expected a string", R"("agent_id":null)");
  failing("heatmap_null", snapshot_text({{"who_calls_what", "null"}}), "invalid type: null, expected struct Heatmap",
          R"("who_calls_what":null)");
  failing("spark_float", snapshot_text({{"activity_spark", "[1,5.0]"}}),
          "invalid type: floating point `5.0`, expected i64", "5.0");
  // The array form.
  std::string array = "[";
  for (const auto& [key, value] : full_members) {
    if (array.size() > 1) array += ',';
    array += value;
  }
  add("array_of_sixteen", array + "]", "<read>");
  // Cuts at the last comma to remove the sixteenth value. That works because the value is `null`;
  // a last value with a comma inside would be cut in the middle. The row fails although
  // `slowest_responses` may be absent from an object: an array gets no such allowance, and the
  // reported length 15 is the index of the unfilled slot.
  std::string fifteen = array.substr(0, array.rfind(',')) + "]";
  add("array_of_fifteen", fifteen,
      "invalid length 15, expected struct DashboardSnapshot with 16 elements at line 1 column " +
          std::to_string(fifteen.size()));
  // Placed at the first byte of the element too many.
  failing("array_of_seventeen", array + ",null]", "trailing characters", ",n");
  return out;
}

class SnapshotText : public ::testing::TestWithParam<SnapshotCase> {};
TEST_P(SnapshotText, ExactText) { EXPECT_EQ(error_of<DashboardSnapshot>(GetParam().text), GetParam().want); }
// The row's name becomes part of the test's name, so it must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stats, SnapshotText, ::testing::ValuesIn(snapshot_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Keeps a pointer to one instantiation of `error_of`, which lets a single table and test cover
// several record types.
struct PartCase {
  std::string_view name;
  std::string (*read)(std::string_view);
  std::string_view text;
  std::string_view want;
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

// For a short array the length in the message is the index of the first slot without a value or
// default. `["alice"]` gives 2, not 1, because slot 1, `agent_id`, has a default and slot 2,
// `messages`, doesn't. The pair `["Read",12]` passes since only the optional `key` is left over.
const PartCase part_cases[] = {
    {"named_count_pair", &error_of<NamedCount>, R"(["Read",12])", "<read>"},
    {"named_count_one", &error_of<NamedCount>, R"(["Read"])",
     "invalid length 1, expected struct NamedCount with 3 elements at line 1 column 8"},
    {"agent_row_only_name", &error_of<AgentStatRow>, R"(["alice"])",
     "invalid length 2, expected struct AgentStatRow with 5 elements at line 1 column 9"},
    {"series_without_keys", &error_of<TimeSeries>, R"({"series":["a"],"points":[]})", "<read>"},
    {"series_two_elements", &error_of<TimeSeries>, R"([["a"],[]])",
     "invalid length 2, expected struct TimeSeries with 3 elements at line 1 column 10"},
    {"point_without_values", &error_of<TimeSeriesPoint>, R"({"label":"d"})", "missing field `values` at line 1 column 13"},
    {"heatmap_three", &error_of<Heatmap>, R"([[],[],[]])",
     "invalid length 3, expected struct Heatmap with 4 elements at line 1 column 10"},
    {"heatmap_as_number", &error_of<Heatmap>, "7", "invalid type: integer `7`, expected struct Heatmap at line 1 column 1"},
};

class StatsPartText : public ::testing::TestWithParam<PartCase> {};
TEST_P(StatsPartText, ExactText) { EXPECT_EQ(GetParam().read(GetParam().text), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Stats, StatsPartText, ::testing::ValuesIn(part_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StatsRead, NamedCountKeyAbsentOrNullIsNoneAndWrittenNull) {
  // Covers absent and null in both the object and the array form; all four texts must give the
  // same value and the same written text.
  for (std::string_view text : {R"({"name":"Read","value":12})", R"({"name":"Read","value":12,"key":null})",
                                R"(["Read",12])", R"(["Read",12,null])"}) {
    auto got = json::deserialize<NamedCount>(text);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, (NamedCount{"Read", 12, std::nullopt})) << text;
    EXPECT_EQ(json::serialize(*got), R"({"name":"Read","value":12,"key":null})");
  }
}

TEST(StatsRead, AgentRowWithoutIdWritesTheEmptyId) {
  auto got = json::deserialize<AgentStatRow>(R"({"agent":"a","messages":1,"tool_calls":2,"errors":3})");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(json::serialize(*got), R"({"agent":"a","agent_id":"","messages":1,"tool_calls":2,"errors":3})");
}

// ---------------------------------------------------------------- the time window

TEST(TimeRangeNames, EachWindowHasOneName) {
  const std::pair<TimeRange, std::string_view> names[] = {
      {TimeRange::Today, "today"}, {TimeRange::Yesterday, "yesterday"}, {TimeRange::D7, "7d"}, {TimeRange::D30, "30d"},
      {TimeRange::M3, "3m"},       {TimeRange::M6, "6m"},               {TimeRange::M12, "12m"}};
  for (const auto& [range, name] : names) {
    auto got = time_range_from_name(name);
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_EQ(*got, range);
    EXPECT_EQ(json::serialize(range), "\"" + std::string(name) + "\"");
  }
  // Names are matched byte for byte: a different case, a trailing blank, the empty string and a
  // plausible but unlisted window all fail, and the message repeats the name as it was given.
  for (std::string_view other : {"7D", "Today", "today ", "", "custom", "1d"}) {
    auto got = time_range_from_name(other);
    ASSERT_FALSE(got.has_value()) << other;
    EXPECT_EQ(got.error().message, "unknown variant `" + std::string(other) +
                                       "`, expected one of `today`, `yesterday`, `7d`, `30d`, `3m`, `6m`, `12m`");
  }
}

// A row has either an expected window and an empty error, or no window and the exact error text.
struct RangeCase {
  std::string_view name;
  std::string_view text;
  std::optional<TimeRange> range;
  std::string_view error;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// Has no position, because the rows that use it read an already parsed value. The text table needs
// the same words followed by a column and spells them out.
constexpr std::string_view unknown_custom =
    "unknown variant `custom`, expected one of `today`, `yesterday`, `7d`, `30d`, `3m`, `6m`, `12m`";

// The daemon's text.
const RangeCase text_ranges[] = {
    {"string", R"("7d")", TimeRange::D7, ""},
    {"object", R"({"7d":null})", TimeRange::D7, ""},
    {"object_with_blanks", " {\t\"12m\" :\nnull } ", TimeRange::M12, ""},
    {"escaped_name", R"("\u0037d")", TimeRange::D7, ""},
    {"object_value_one", R"({"7d":1})", std::nullopt, "invalid type: integer `1`, expected unit at line 1 column 7"},
    {"object_value_broken_null", R"({"7d":nul})", std::nullopt, "expected ident at line 1 column 10"},
    {"two_members", R"({"7d":null,"3m":null})", std::nullopt, "expected value at line 1 column 10"},
    {"empty_object", "{}", std::nullopt, "expected value at line 1 column 2"},
    {"key_not_string", "{7:null}", std::nullopt, "key must be a string at line 1 column 2"},
    {"no_colon", R"({"7d" null})", std::nullopt, "expected `:` at line 1 column 7"},
    {"object_cut_off", R"({"7d":null)", std::nullopt, "EOF while parsing an object at line 1 column 10"},
    {"object_cut_after_brace", "{", std::nullopt, "EOF while parsing an object at line 1 column 1"},
    {"nothing", " ", std::nullopt, "EOF while parsing a value at line 1 column 1"},
    {"null", "null", std::nullopt, "expected value at line 1 column 1"},
    {"number", "5", std::nullopt, "expected value at line 1 column 1"},
    {"array", R"(["7d"])", std::nullopt, "expected value at line 1 column 1"},
    {"capital", R"("7D")", std::nullopt,
     "unknown variant `7D`, expected one of `today`, `yesterday`, `7d`, `30d`, `3m`, `6m`, `12m` at line 1 column 4"},
    {"custom", R"("custom")", std::nullopt,
     "unknown variant `custom`, expected one of `today`, `yesterday`, `7d`, `30d`, `3m`, `6m`, `12m` at line 1 "
     "column 8"},
};

class TimeRangeText : public ::testing::TestWithParam<RangeCase> {};
TEST_P(TimeRangeText, Reads) {
  const auto& c = GetParam();
  auto got = json::deserialize<TimeRange>(c.text);
  zarn::testing::expect_result(got, c.range, c.error);
}
INSTANTIATE_TEST_SUITE_P(Stats, TimeRangeText, ::testing::ValuesIn(text_ranges),
                         [](const auto& info) { return std::string(info.param.name); });

// The page's command argument.
const RangeCase argument_ranges[] = {
    {"string", R"("30d")", TimeRange::D30, ""},
    {"object", R"({"12m":null})", TimeRange::M12, ""},
    {"unknown", R"("custom")", std::nullopt, unknown_custom},
    {"unknown_member", R"({"custom":null})", std::nullopt, unknown_custom},
    {"object_value_one", R"({"7d":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
    {"object_value_empty_object", R"({"7d":{}})", std::nullopt, "invalid type: map, expected unit"},
    {"empty_object", "{}", std::nullopt, "invalid value: map, expected map with a single key"},
    {"two_members", R"({"7d":null,"3m":null})", std::nullopt, "invalid value: map, expected map with a single key"},
    {"null", "null", std::nullopt, "invalid type: null, expected string or map"},
    {"number", "7", std::nullopt, "invalid type: integer `7`, expected string or map"},
    {"boolean", "true", std::nullopt, "invalid type: boolean `true`, expected string or map"},
    {"array", R"(["7d"])", std::nullopt, "invalid type: sequence, expected string or map"},
};

class TimeRangeArgument : public ::testing::TestWithParam<RangeCase> {};
TEST_P(TimeRangeArgument, Reads) {
  const auto& c = GetParam();
  auto value = json::parse_value(c.text);
  // A row whose text isn't valid JSON stops here, so the errors compared below come from the
  // conversion and not from the parser.
  ASSERT_TRUE(value.has_value()) << value.error().message;
  // On a parsed value the shape can be checked before the name. No members and two members
  // therefore share the message about a single key, and wrong kinds are named in full, as in
  // "invalid type: null, expected string or map". An empty object as the payload is refused, since
  // null is required.
  auto got = time_range_from_command(*value);
  zarn::testing::expect_result(got, c.range, c.error);
}
INSTANTIATE_TEST_SUITE_P(Stats, TimeRangeArgument, ::testing::ValuesIn(argument_ranges),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- descriptions

TEST(StatsDescriptions, NamedCountAndSnapshotGolden) {
  json::Registry reg;
  // Registers the snapshot and the types below it, and returns a reference to it. The lookup of
  // `NamedCount` that follows depends on this having run.
  EXPECT_EQ(json::type_definition<DashboardSnapshot>(reg).to_string(), "zarn_domain::stats::DashboardSnapshot");
  EXPECT_EQ(golden::describe(reg, "zarn_domain::stats::NamedCount"),
            "zarn_domain::stats::NamedCount\n"
            "doc| A `{ name, value }` pair (per-day / per-tool / per-agent bars + lists).\n"
            "name: std::string::String\n"
            "value: i32\n"
            "  marker type_shown=true\n"
            "key: Option<zarn_domain::ids::IdentityId>\n"
            "  marker default=true\n"
            "  doc| Stable identity key when this row represents an **agent** (e.g. per-agent\n"
            "  doc| tool-call latency) — the join/dedup key. `None` for non-identity rows\n"
            "  doc| (per-day, per-tool). Display is `name`; identity is `key`. Additive.\n");
  // Described types need not match the range that is read: `executions` appears as i32 though it
  // reads and writes i64, and `human_sent` appears as f64. Neither optional list has a default
  // marker, in line with the fifteen-element array being refused.
  EXPECT_EQ(golden::describe(reg, "zarn_domain::stats::DashboardSnapshot"),
            "zarn_domain::stats::DashboardSnapshot\n"
            "doc| The whole dashboard answer for `(profile, range)`. Fields the store can't supply\n"
            "doc| yet are `None` (G1: response latency + slowest responses) → \"not tracked yet\".\n"
            "range: zarn_domain::stats::TimeRange\n"
            "executions: i32\n"
            "  marker type_shown=true\n"
            "  doc| Total agent messages in the window (the \"Executions\" KPI).\n"
            "agent_count: i32\n"
            "  marker type_shown=true\n"
            "  doc| Distinct agents seen in the window.\n"
            "active_chats: i32\n"
            "  marker type_shown=true\n"
            "  doc| Rooms with any activity in the window.\n"
            "activity_spark: std::vec::Vec<i32>\n"
            "  marker type_shown=true\n"
            "  doc| Per-day message totals (the Activity sparkline).\n"
            "messages_per_day: std::vec::Vec<zarn_domain::stats::NamedCount>\n"
            "messages_per_agent: zarn_domain::stats::TimeSeries\n"
            "messages_per_type: zarn_domain::stats::TimeSeries\n"
            "tool_volume: std::vec::Vec<zarn_domain::stats::NamedCount>\n"
            "tool_call_latency: std::vec::Vec<zarn_domain::stats::NamedCount>\n"
            "  doc| Per-agent average tool-call latency in ms (G2 — id-paired call↔result).\n"
            "who_calls_what: zarn_domain::stats::Heatmap\n"
            "per_agent: std::vec::Vec<zarn_domain::stats::AgentStatRow>\n"
            "human_sent: f64\n"
            "  marker type_shown=true\n"
            "  doc| The account human's own messages in the window (\"You: sent X\").\n"
            "  doc| An i64 described as a double: a monotonic volume can outgrow the i32\n"
            "  doc| range over a long window.\n"
            "human_recv: f64\n"
            "  marker type_shown=true\n"
            "  doc| Messages the human received (any non-human author in the human's rooms) in the\n"
            "  doc| window (\"received Y\"). Excluded from Activity to avoid double-counting local\n"
            "  doc| agents (doc 23 D3).\n"
            "  doc| An i64 described as a double, like `human_sent`.\n"
            "response_latency: Option<std::vec::Vec<zarn_domain::stats::NamedCount>>\n"
            "  doc| G1 — deferred until execution-timing instrumentation; `None` in v1.\n"
            "slowest_responses: Option<std::vec::Vec<zarn_domain::stats::NamedCount>>\n"
            "  doc| G1 — deferred; `None` in v1.\n");
}

TEST(StatsDescriptions, MembersOfTheParts) {
  json::Registry reg;
  json::type_definition<DashboardSnapshot>(reg);
  // The wanted text is the member's type, followed by a short word where a marker is set:
  // `default` for members that may be absent, `shown` for those whose described type is given
  // explicitly.
  struct Row {
    std::string_view type, member, want;
  } rows[] = {
      {"TimeSeries", "series", "std::vec::Vec<std::string::String>"},
      {"TimeSeries", "series_keys", "std::vec::Vec<zarn_domain::ids::IdentityId> default"},
      {"TimeSeries", "points", "std::vec::Vec<zarn_domain::stats::TimeSeriesPoint>"},
      {"TimeSeriesPoint", "label", "std::string::String"},
      {"TimeSeriesPoint", "values", "std::vec::Vec<i32> shown"},
      {"Heatmap", "row_keys", "std::vec::Vec<zarn_domain::ids::IdentityId> default"},
      {"Heatmap", "cells", "std::vec::Vec<std::vec::Vec<i32>> shown"},
      {"AgentStatRow", "agent", "std::string::String"},
      {"AgentStatRow", "agent_id", "zarn_domain::ids::IdentityId default"},
      {"AgentStatRow", "tool_calls", "i32 shown"},
  };
  // The loop goes on after a mismatch, and the appended type and member name tell which row
  // failed.
  for (const auto& r : rows)
    EXPECT_EQ(golden::member_summary(reg, "zarn_domain::stats::" + std::string(r.type), r.member), r.want)
        << r.type << "::" << r.member;
  auto range = golden::describe(reg, "zarn_domain::stats::TimeRange");
  // Compares the part before the second variant: path, documentation and the first variant. If
  // that variant were missing, `find` would return npos, the whole text would be kept and the
  // comparison would fail.
  EXPECT_EQ(range.substr(0, range.find("variant Yesterday")),
            "zarn_domain::stats::TimeRange\n"
            "doc| The dashboard time window (mirrors the desktop `TimeRange`; `custom` is not a\n"
            "doc| backend window in v1 — the desktop falls back to 30d).\n"
            "variant Today\n"
            "  marker rename.serialize=today\n"
            "  marker rename.deserialize=today\n");
  // The enumerator and the name in JSON differ here, so both rename markers have to carry `7d`,
  // one for writing and one for reading.
  EXPECT_NE(range.find("variant D7\n  marker rename.serialize=7d\n  marker rename.deserialize=7d\n"), std::string::npos);
  EXPECT_NE(range.find("variant M12\n  marker rename.serialize=12m\n  marker rename.deserialize=12m\n"),
            std::string::npos);
  // No doc of its own: the members follow the path directly.
  EXPECT_TRUE(golden::describe(reg, "zarn_domain::stats::TimeSeriesPoint")
                  .starts_with("zarn_domain::stats::TimeSeriesPoint\nlabel: std::string::String\n"));
}

}  // namespace
}  // namespace zarn::domain::stats_test
