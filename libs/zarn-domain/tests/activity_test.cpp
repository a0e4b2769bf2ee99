/*
 * Checks how activity kinds, reports, log entries and queries are read from JSON, written back and
 * described in a type registry. Kinds and reports run through tables whose texts are each read
 * twice, once straight from text and once from an already parsed node, because the two roads word
 * their failures differently and disagree on integer tags. A successful read is serialized again,
 * so one string comparison covers the accepted value, the defaults filled in and the member order.
 * Log entries have a text-only table, queries use the value road, and the last test looks at
 * registered names, markers and types.
 */
#include <zarn/domain/activity.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::activity_test {
namespace {

using support::case_name;
using support::error;

// The written form of what was read, or "error: " and the failure text.
template <class T>
std::string from_text(std::string_view text) {
  // Success and failure end up in one string type, so a table row can expect either outcome
  // without a separate flag.
  auto value = json::deserialize<T>(text);
  if (!value) return "error: " + value.error().message;
  return json::serialize(*value);
}

template <class T>
std::string from_buffer(std::string_view text) {
  auto node = json::parse_buffered(text);
  // A syntax failure gets its own prefix, so a malformed text in a table cannot pass for a refusal
  // by T's reader.
  if (!node) return "parse failed: " + node.error().message;
  // The road has to be named here: under Road::buffered an integer is accepted as a variant index,
  // while the text road refuses the same input.
  auto value = json::deserialize<T>(*node, json::Road::buffered);
  if (!value) return "error: " + value.error().message;
  return json::serialize(*value);
}

// One input with its expected outcome on each road. The inputs are views of string literals, but
// the outcomes own their text because many are joined at start-up from several pieces.
struct Case {
  std::string_view name;
  std::string_view text;
  std::string on_text;    // from JSON text (the activity log's answer)
  std::string on_buffer;  // from buffered content (inside an event)
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing parameter would be printed in GoogleTest's generic form instead of by name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Must be defined above kind_cases: both are initialized at start-up in order of definition within
// this file, and the table's rows append to this string. The order of the names is part of the
// expected message.
const std::string tags_list =
    "expected one of `turn_started`, `turn_ended`, `tool_call_started`, `tool_call_ended`, `notification`, "
    "`session_started`, `session_ended`, `compaction`";

// Positions on the text road show when a fault is noticed. A second kind key fails at once, at
// column 27 where that key ends. A second ok key is reported at column 62, the closing brace,
// because the other members are gathered first and read after the tag is known. In the array form
// the tag comes first and is not counted: ["tool_call_started","tc-1"] has length 1 and fails for
// lack of tool_name, whereas ["tool_call_ended","tc-1","Read"] passes, its last three members
// having defaults.
const Case kind_cases[] = {
    {"tag_after_member", R"({"message":"m","kind":"notification"})", R"({"kind":"notification","message":"m"})",
     R"({"kind":"notification","message":"m"})"},
    {"turn_started_alone", R"({"kind":"turn_started"})", R"({"kind":"turn_started","prompt_preview":""})",
     R"({"kind":"turn_started","prompt_preview":""})"},
    {"turn_ended_ignores_members", R"({"prompt_preview":5,"kind":"turn_ended","x":[{}]})", R"({"kind":"turn_ended"})",
     R"({"kind":"turn_ended"})"},
    {"turn_ended_array", R"(["turn_ended"])", R"({"kind":"turn_ended"})", R"({"kind":"turn_ended"})"},
    {"turn_ended_array_with_element", R"(["turn_ended",null])",
     error("invalid length 1, expected 0 elements in sequence at line 1 column 19"),
     error("invalid length 1, expected 0 elements in sequence")},
    {"bare_tag_string", R"("turn_ended")",
     error(R"(invalid type: string "turn_ended", expected internally tagged enum ActivityKind at line 1 column 12)"),
     error(R"(invalid type: string "turn_ended", expected internally tagged enum ActivityKind)")},
    {"tool_call_started_name_only", R"({"tool_name":"Bash","kind":"tool_call_started"})",
     R"({"kind":"tool_call_started","tool_call_id":"","tool_name":"Bash","tool_input":""})",
     R"({"kind":"tool_call_started","tool_call_id":"","tool_name":"Bash","tool_input":""})"},
    {"tool_call_started_without_name", R"({"kind":"tool_call_started","tool_input":"{}"})",
     error("missing field `tool_name` at line 1 column 46"), error("missing field `tool_name`")},
    {"tool_call_ended_without_name", R"({"kind":"tool_call_ended","ok":true})",
     error("missing field `tool_name` at line 1 column 36"), error("missing field `tool_name`")},
    {"ok_null", R"({"kind":"tool_call_ended","tool_name":"B","ok":null})",
     R"({"kind":"tool_call_ended","tool_call_id":"","tool_name":"B","tool_input":"","ok":null,"output_preview":""})",
     R"({"kind":"tool_call_ended","tool_call_id":"","tool_name":"B","tool_input":"","ok":null,"output_preview":""})"},
    {"ok_absent", R"({"kind":"tool_call_ended","tool_name":"B"})",
     R"({"kind":"tool_call_ended","tool_call_id":"","tool_name":"B","tool_input":"","ok":null,"output_preview":""})",
     R"({"kind":"tool_call_ended","tool_call_id":"","tool_name":"B","tool_input":"","ok":null,"output_preview":""})"},
    {"ok_false", R"({"kind":"tool_call_ended","tool_name":"B","ok":false,"output_preview":"x"})",
     R"({"kind":"tool_call_ended","tool_call_id":"","tool_name":"B","tool_input":"","ok":false,"output_preview":"x"})",
     R"({"kind":"tool_call_ended","tool_call_id":"","tool_name":"B","tool_input":"","ok":false,"output_preview":"x"})"},
    {"ok_twice_first_null", R"({"kind":"tool_call_ended","tool_name":"B","ok":null,"ok":true})",
     error("duplicate field `ok` at line 1 column 62"), error("duplicate field `ok`")},
    {"ok_not_boolean", R"({"kind":"tool_call_ended","tool_name":"B","ok":"yes"})",
     error(R"(invalid type: string "yes", expected a boolean at line 1 column 53)"),
     error(R"(invalid type: string "yes", expected a boolean)")},
    {"notification_array", R"(["notification","m"])", R"({"kind":"notification","message":"m"})",
     R"({"kind":"notification","message":"m"})"},
    {"notification_array_alone", R"(["notification"])",
     error("invalid length 0, expected struct variant ActivityKind::Notification with 1 element at line 1 column 16"),
     error("invalid length 0, expected struct variant ActivityKind::Notification with 1 element")},
    {"notification_array_long", R"(["notification","m","x"])",
     error("invalid length 2, expected 1 element in sequence at line 1 column 24"),
     error("invalid length 2, expected 1 element in sequence")},
    {"tool_call_started_array_short", R"(["tool_call_started","tc-1"])",
     error("invalid length 1, expected struct variant ActivityKind::ToolCallStarted with 3 elements at line 1 column "
           "28"),
     error("invalid length 1, expected struct variant ActivityKind::ToolCallStarted with 3 elements")},
    {"tool_call_ended_array_two", R"(["tool_call_ended","tc-1","Read"])",
     R"({"kind":"tool_call_ended","tool_call_id":"tc-1","tool_name":"Read","tool_input":"","ok":null,"output_preview":""})",
     R"({"kind":"tool_call_ended","tool_call_id":"tc-1","tool_name":"Read","tool_input":"","ok":null,"output_preview":""})"},
    {"compaction_array_alone", R"(["compaction"])", R"({"kind":"compaction","trigger":""})",
     R"({"kind":"compaction","trigger":""})"},
    {"empty_array", "[]", error("missing field `kind` at line 1 column 2"), error("missing field `kind`")},
    {"no_tag", R"({"message":"m"})", error("missing field `kind` at line 1 column 15"), error("missing field `kind`")},
    {"message_twice", R"({"kind":"notification","message":"a","message":"b"})",
     error("duplicate field `message` at line 1 column 51"), error("duplicate field `message`")},
    {"kind_twice_same_tag", R"({"kind":"turn_ended","kind":"turn_ended"})",
     error("duplicate field `kind` at line 1 column 27"), error("duplicate field `kind`")},
    {"declared_name", R"({"kind":"Notification","message":"m"})",
     error("unknown variant `Notification`, " + tags_list + " at line 1 column 22"),
     error("unknown variant `Notification`, " + tags_list)},
    {"tag_index_3", R"({"kind":3,"tool_name":"Read"})",
     error("invalid type: integer `3`, expected variant identifier at line 1 column 9"),
     R"({"kind":"tool_call_ended","tool_call_id":"","tool_name":"Read","tool_input":"","ok":null,"output_preview":""})"},
    {"tag_index_1_array", R"([1])", error("invalid type: integer `1`, expected variant identifier at line 1 column 2"),
     R"({"kind":"turn_ended"})"},
    {"tag_index_8", R"({"kind":8})", error("invalid type: integer `8`, expected variant identifier at line 1 column 9"),
     error("invalid value: integer `8`, expected variant index 0 <= i < 8")},
    {"tag_negative", R"({"kind":-1})",
     error("invalid type: integer `-1`, expected variant identifier at line 1 column 10"),
     error("invalid type: integer `-1`, expected variant identifier")},
    {"tag_fraction", R"({"kind":1.0})",
     error("invalid type: floating point `1.0`, expected variant identifier at line 1 column 11"),
     error("invalid type: floating point `1.0`, expected variant identifier")},
    {"tag_null", R"({"kind":null})", error("invalid type: null, expected variant identifier at line 1 column 12"),
     error("invalid type: null, expected variant identifier")},
};

// An empty fixture, needed only to bind the Case parameter. Its rows also fix the tag rules: from
// a buffer 3 selects tool_call_ended, counting from zero, and 8 is out of range for eight
// variants, while negative numbers, fractions and null are refused on both roads.
class Kinds : public ::testing::TestWithParam<Case> {};
// Both expectations are non-fatal, so a row that breaks on one road still reports what happened on
// the other.
TEST_P(Kinds, ReadOnBothRoads) {
  const auto& c = GetParam();
  EXPECT_EQ(from_text<ActivityKind>(c.text), c.on_text);
  EXPECT_EQ(from_buffer<ActivityKind>(c.text), c.on_buffer);
}
// The row's name becomes the test name's suffix. GoogleTest requires these to be unique within the
// suite and made of letters, digits and underscores, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(ActivityKind, Kinds, ::testing::ValuesIn(kind_cases), case_name<Case>);

// What a report looks like when just provider, at_epoch_ms and kind are given: absent strings
// become empty, host_pid becomes 0 and meta an empty object. Being constexpr, it is ready before
// the tables that copy it are initialized.
constexpr std::string_view minimal_report_form =
    R"({"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":0,"at_epoch_ms":1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{}})";

// In a short array, the length in the message is the index of the first absent element that has no
// default, not the number given. Two elements therefore report 4: indexes 2 and 3 are filled with
// defaults and at_epoch_ms at index 4 cannot be. Six elements report 6, for kind, and seven are
// enough because meta has a default. With nine, the text road stops at the extra element in column
// 42, while the buffered road knows the full count and reports 9.
const Case report_cases[] = {
    {"required_only", R"({"kind":{"kind":"turn_ended"},"at_epoch_ms":1,"provider":"p","extra":{"kind":5}})",
     std::string(minimal_report_form), std::string(minimal_report_form)},
    {"lacks_time_and_kind", R"({"provider":"p"})", error("missing field `at_epoch_ms` at line 1 column 16"),
     error("missing field `at_epoch_ms`")},
    {"lacks_all_three", R"({"cwd":"/"})", error("missing field `provider` at line 1 column 11"),
     error("missing field `provider`")},
    {"array_of_two", R"(["p","s"])",
     error("invalid length 4, expected struct ActivityReport with 8 elements at line 1 column 9"),
     error("invalid length 4, expected struct ActivityReport with 8 elements")},
    {"array_of_four", R"(["p","s","/t",7])",
     error("invalid length 4, expected struct ActivityReport with 8 elements at line 1 column 16"),
     error("invalid length 4, expected struct ActivityReport with 8 elements")},
    {"array_of_six", R"(["p","s","/t",7,1,"/w"])",
     error("invalid length 6, expected struct ActivityReport with 8 elements at line 1 column 23"),
     error("invalid length 6, expected struct ActivityReport with 8 elements")},
    {"array_of_seven", R"(["p","s","/t",7,1,"/w",["compaction","auto"]])",
     R"({"provider":"p","agent_session_id":"s","agent_session_path":"/t","host_pid":7,"at_epoch_ms":1,"cwd":"/w","kind":{"kind":"compaction","trigger":"auto"},"meta":{}})",
     R"({"provider":"p","agent_session_id":"s","agent_session_path":"/t","host_pid":7,"at_epoch_ms":1,"cwd":"/w","kind":{"kind":"compaction","trigger":"auto"},"meta":{}})"},
    {"array_of_nine", R"(["p","s","/t",7,1,"/w",["turn_ended"],{},0])", error("trailing characters at line 1 column 42"),
     error("invalid length 9, expected 8 elements in sequence")},
    {"meta_sorted_later_duplicate_wins",
     R"({"provider":"p","at_epoch_ms":1,"kind":{"kind":"turn_ended"},"meta":{"z":"1","m":"2","z":"3","a":""}})",
     R"({"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":0,"at_epoch_ms":1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{"a":"","m":"2","z":"3"}})",
     R"({"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":0,"at_epoch_ms":1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{"a":"","m":"2","z":"3"}})"},
    {"meta_value_number", R"({"provider":"p","at_epoch_ms":1,"kind":{"kind":"turn_ended"},"meta":{"a":1}})",
     error("invalid type: integer `1`, expected a string at line 1 column 74"),
     error("invalid type: integer `1`, expected a string")},
    {"meta_null", R"({"provider":"p","at_epoch_ms":1,"kind":{"kind":"turn_ended"},"meta":null})",
     error("invalid type: null, expected a map at line 1 column 72"), error("invalid type: null, expected a map")},
    {"cwd_null", R"({"provider":"p","cwd":null})", error("invalid type: null, expected a string at line 1 column 26"),
     error("invalid type: null, expected a string")},
    {"host_pid_limits", R"({"provider":"p","host_pid":-1,"at_epoch_ms":-1,"kind":["turn_ended"]})",
     R"({"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":-1,"at_epoch_ms":-1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{}})",
     R"({"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":-1,"at_epoch_ms":-1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{}})"},
    {"host_pid_largest", R"({"provider":"p","host_pid":2147483647,"at_epoch_ms":1,"kind":["turn_ended"]})",
     R"({"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":2147483647,"at_epoch_ms":1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{}})",
     R"({"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":2147483647,"at_epoch_ms":1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{}})"},
    {"host_pid_above_i32", R"({"provider":"p","host_pid":2147483648})",
     error("invalid value: integer `2147483648`, expected i32 at line 1 column 37"),
     error("invalid value: integer `2147483648`, expected i32")},
    {"time_with_fraction", R"({"provider":"p","at_epoch_ms":1.5})",
     error("invalid type: floating point `1.5`, expected i64 at line 1 column 33"),
     error("invalid type: floating point `1.5`, expected i64")},
    {"time_whole_float", R"({"provider":"p","at_epoch_ms":1000.0})",
     error("invalid type: floating point `1000.0`, expected i64 at line 1 column 36"),
     error("invalid type: floating point `1000.0`, expected i64")},
    {"kind_bad_fails_report", R"({"provider":"p","at_epoch_ms":1,"kind":{"kind":"notification"}})",
     error("missing field `message` at line 1 column 62"), error("missing field `message`")},
    {"not_a_record", R"("p")", error(R"(invalid type: string "p", expected struct ActivityReport at line 1 column 3)"),
     error(R"(invalid type: string "p", expected struct ActivityReport)")},
};

// The rows for this fixture also separate two kinds of repetition: a repeated key inside meta
// keeps the later value, so z ends as 3, while a repeated member of a record is an error. A
// default covers an absent member but not an explicit null, as the cwd and meta rows show.
class Reports : public ::testing::TestWithParam<Case> {};
// Numbers get no leniency on either road: 1000.0 is refused for at_epoch_ms although it is whole,
// and host_pid accepts 2147483647 but not 2147483648, the first value beyond 32 signed bits.
TEST_P(Reports, ReadOnBothRoads) {
  const auto& c = GetParam();
  EXPECT_EQ(from_text<ActivityReport>(c.text), c.on_text);
  EXPECT_EQ(from_buffer<ActivityReport>(c.text), c.on_buffer);
}
// When several required members are absent, the one named is the first in declaration order, so
// the expected text depends on how the struct orders its members.
INSTANTIATE_TEST_SUITE_P(ActivityReport, Reports, ::testing::ValuesIn(report_cases), case_name<Case>);

// Has a single outcome because entries are read here from text alone, so every expected failure
// includes a position.
struct EntryCase {
  std::string_view name;
  std::string_view text;
  std::string want;
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.name; }

// The nested record stays on the text road too: a kind tag of 3 inside report is refused at column
// 74, where the digit stands, although the same index is accepted from a buffer. In the array form
// report is index 3 and has no default, so three elements are one too few, while session and room
// may be left out of an object and come back empty.
const EntryCase entry_cases[] = {
    {"without_session_and_room", R"({"report":{"provider":"p","at_epoch_ms":1,"kind":{"kind":"turn_ended"}},"peer_id":"w/a"})",
     R"({"peer_id":"w/a","session":"","room":"","report":)" + std::string(minimal_report_form) + "}"},
    {"without_peer", R"({"report":{"provider":"p","at_epoch_ms":1,"kind":{"kind":"turn_ended"}}})",
     error("missing field `peer_id` at line 1 column 72")},
    {"without_report", R"({"peer_id":"w/a","session":"s"})", error("missing field `report` at line 1 column 31")},
    {"array_of_three", R"(["w/a","s","r"])",
     error("invalid length 3, expected struct ActivityLogEntry with 4 elements at line 1 column 15")},
    {"array_of_four",
     R"(["w/a","s","r",["p","","",0,1,"",{"kind":"session_started","source":"resume"},{"k":"v"}]])",
     R"({"peer_id":"w/a","session":"s","room":"r","report":{"provider":"p","agent_session_id":"","agent_session_path":"","host_pid":0,"at_epoch_ms":1,"cwd":"","kind":{"kind":"session_started","source":"resume"},"meta":{"k":"v"}}})"},
    {"index_tag_refused_from_text", R"({"peer_id":"w/a","report":{"provider":"p","at_epoch_ms":1,"kind":{"kind":3,"tool_name":"B"}}})",
     error("invalid type: integer `3`, expected variant identifier at line 1 column 74")},
    {"not_a_record", "null", error("invalid type: null, expected struct ActivityLogEntry at line 1 column 4")},
};

class Entries : public ::testing::TestWithParam<EntryCase> {};
TEST_P(Entries, ReadFromText) { EXPECT_EQ(from_text<ActivityLogEntry>(GetParam().text), GetParam().want); }
// These names follow the same GoogleTest rule of uniqueness and plain characters as the other
// suites.
INSTANTIATE_TEST_SUITE_P(ActivityLogEntry, Entries, ::testing::ValuesIn(entry_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A list is read as a whole: the first entry is valid, yet the caller gets no partial result.
// Column 100 is the closing brace of the second entry, the point at which its report is known to
// be absent.
TEST(Entries, OneBadEntryFailsTheAnswer) {
  auto answer = json::deserialize<std::vector<ActivityLogEntry>>(
      R"([{"peer_id":"w/a","report":{"provider":"p","at_epoch_ms":1,"kind":["turn_ended"]}},{"peer_id":"w/b"}])");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().message, "missing field `report` at line 1 column 100");
}

// Fills the fields by position, so the order must follow the struct's declaration. The values are
// picked to strain the writer: negative numbers, a quote and a newline that need escaping, and
// meta keys given out of order.
ActivityReport sample_report(ActivityKind kind) {
  return ActivityReport{"claudecode", "s-1", "/t/s-1.jsonl", -4, -17, "/w \"q\"", std::move(kind),
                        {{"b", "2"}, {"a", "\n"}}};
}

// Writes each value, reads it back and compares. ToolCallEnded appears twice, with ok set and with
// ok empty, since the empty case is written as null and must come back as an empty optional.
TEST(RoundTrip, EveryVariantAndRecord) {
  const std::vector<ActivityKind> kinds = {
      {ActivityKind::TurnStarted{"hello"}},
      {ActivityKind::TurnEnded{}},
      {ActivityKind::ToolCallStarted{"tc", "Bash", R"({"cmd":"ls"})"}},
      {ActivityKind::ToolCallEnded{"tc", "Bash", "{}", true, "out"}},
      {ActivityKind::ToolCallEnded{"", "Bash", "", std::nullopt, ""}},
      {ActivityKind::Notification{"needs you"}},
      {ActivityKind::SessionStarted{"resume"}},
      {ActivityKind::SessionEnded{"exit"}},
      {ActivityKind::Compaction{"auto"}},
  };
  for (const auto& kind : kinds) {
    const auto once = json::serialize(kind);
    // Comparing texts alone would miss a member that the writer drops and the reader then fills
    // with a default, as both texts would agree. The comparison with the original value below
    // closes that gap.
    EXPECT_EQ(from_text<ActivityKind>(once), once);
    EXPECT_EQ(from_buffer<ActivityKind>(once), once);
    EXPECT_EQ(json::deserialize<ActivityKind>(once).value(), kind);

    // Repeating the check with the kind nested in a report covers the internally tagged object as
    // a member value on both roads.
    const ActivityReport report = sample_report(kind);
    const auto report_text = json::serialize(report);
    EXPECT_EQ(from_text<ActivityReport>(report_text), report_text);
    EXPECT_EQ(from_buffer<ActivityReport>(report_text), report_text);
    EXPECT_EQ(json::deserialize<ActivityReport>(report_text).value(), report);

    // The empty room is deliberate input: it must be written out as an empty string and not
    // omitted. Only the text road is checked for entries.
    const ActivityLogEntry entry{"w/a", "hs1", "", report};
    const auto entry_text = json::serialize(entry);
    EXPECT_EQ(from_text<ActivityLogEntry>(entry_text), entry_text);
  }
  // The loop above would still pass if writer and reader changed a name together, so this literal
  // pins the real output. It also shows meta sorted by key, a before b, though the sample lists b
  // first.
  EXPECT_EQ(json::serialize(sample_report({ActivityKind::TurnEnded{}})),
            R"({"provider":"claudecode","agent_session_id":"s-1","agent_session_path":"/t/s-1.jsonl","host_pid":-4,)"
            R"("at_epoch_ms":-17,"cwd":"/w \"q\"","kind":{"kind":"turn_ended"},"meta":{"a":"\n","b":"2"}})");
  // Covers a query with all defaults and one at the upper edge, 4294967295 being the largest
  // 32-bit unsigned value. An empty peer string is present, not absent, and has to survive as
  // such.
  for (const ActivityQuery& query : {ActivityQuery{}, ActivityQuery{"", "u-1", 4294967295u}}) {
    const auto once = json::serialize(query);
    auto node = json::parse_value(once);
    // Fatal checks come before each dereference, since a failed parse or read leaves no value to
    // look at.
    ASSERT_TRUE(node.has_value());
    auto back = json::deserialize<ActivityQuery>(*node, json::Road::value);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, query);
    EXPECT_EQ(json::serialize(*back), once);
  }
  // An absent optional is written as null and the member is kept, so an empty peer and no peer
  // remain distinguishable in the output.
  EXPECT_EQ(json::serialize(ActivityQuery{}), R"({"peer":null,"session_uuid":null,"limit":0})");
  EXPECT_EQ(json::serialize(ActivityQuery{"", std::nullopt, 5}), R"({"peer":"","session_uuid":null,"limit":5})");
}

// Looks at the key alone and ignores the marker's value. This is enough for yes-or-no questions
// such as whether a member has a default.
bool has_marker(const json::Markers& markers, std::string_view key) {
  return std::any_of(markers.begin(), markers.end(), [&](const auto& m) { return m.key == key; });
}

// Only the entry and the query are registered by hand. Finding ActivityKind and ActivityReport
// afterwards shows that registering a type also registers the types its members use.
TEST(Descriptions, FourRecords) {
  json::Registry reg;
  json::type_definition<ActivityLogEntry>(reg);
  json::type_definition<ActivityQuery>(reg);

  const auto* kind = reg.find("zarn_domain::activity::ActivityKind");
  ASSERT_NE(kind, nullptr);
  // The whole marker set is compared, so an additional marker fails the test as well as a lost
  // one.
  EXPECT_EQ(kind->markers, (json::Markers{{"tag", "kind"},
                                          {"rename_all.serialize", "snake_case"},
                                          {"rename_all.deserialize", "snake_case"}}));
  const auto& variants = kind->definition.variants;
  ASSERT_EQ(variants.size(), 8u);
  // The registry keeps the declared name. The written form turn_ended follows from the snake_case
  // markers checked above, not from this field.
  EXPECT_EQ(variants[1].name, "TurnEnded");
  EXPECT_EQ(variants[1].form, json::VariantDesc::Form::unit);
  for (const auto& v : variants) {
    EXPECT_FALSE(v.doc.empty()) << v.name;
    for (const auto& m : v.members) {
      // Within the variants these two names are the required members, wherever they occur. Any
      // other member must carry the default marker, including ok, whose optional type alone would
      // not show it.
      bool required = m.name == "tool_name" || m.name == "message";
      EXPECT_EQ(has_marker(m.markers, "default"), !required) << v.name << "." << m.name;
      EXPECT_EQ(m.type.to_string(), m.name == "ok" ? "Option<bool>" : "std::string::String") << m.name;
    }
  }

  // Returns a copy, or an empty list after recording a failure for an unknown path. GoogleTest's
  // fatal checks need a function returning void, so the size assertions at the call sites are what
  // stop the test before an index is used.
  auto members_of = [&](std::string_view path) {
    const auto* t = reg.find(path);
    EXPECT_NE(t, nullptr) << path;
    return t ? t->definition.members : std::vector<json::MemberDesc>{};
  };
  // Keeps the members' own order, so the expected lists below check declaration order as well as
  // which members have defaults.
  auto defaulted = [&](const std::vector<json::MemberDesc>& members) {
    std::vector<std::string> out;
    for (const auto& m : members)
      if (has_marker(m.markers, "default")) out.push_back(m.name);
    return out;
  };

  auto report = members_of("zarn_domain::activity::ActivityReport");
  ASSERT_EQ(report.size(), 8u);
  // The three names left out, provider, at_epoch_ms and kind, are the ones whose absence the
  // reading table expects to fail.
  EXPECT_EQ(defaulted(report),
            (std::vector<std::string>{"agent_session_id", "agent_session_path", "host_pid", "cwd", "meta"}));
  EXPECT_EQ(report[3].type.to_string(), "i32");
  // The described type differs from what the reader accepts: at_epoch_ms is shown as f64 but read
  // as i64, which is why 1.5 is refused above. The type_shown marker goes with this difference.
  EXPECT_EQ(report[4].type.to_string(), "f64");
  EXPECT_TRUE(has_marker(report[4].markers, "type_shown"));
  EXPECT_EQ(report[6].type.to_string(), "zarn_domain::activity::ActivityKind");
  EXPECT_EQ(report[7].type.to_string(), "std::collections::BTreeMap<std::string::String, std::string::String>");

  auto entry = members_of("zarn_domain::activity::ActivityLogEntry");
  ASSERT_EQ(entry.size(), 4u);
  EXPECT_EQ(defaulted(entry), (std::vector<std::string>{"session", "room"}));
  EXPECT_EQ(entry[3].type.to_string(), "zarn_domain::activity::ActivityReport");

  auto query = members_of("zarn_domain::activity::ActivityQuery");
  ASSERT_EQ(query.size(), 3u);
  // All three query members have defaults, so the list equals the full member list. The limit is a
  // plain u32 and not an optional, with 0 as its default.
  EXPECT_EQ(defaulted(query), (std::vector<std::string>{"peer", "session_uuid", "limit"}));
  EXPECT_EQ(query[0].type.to_string(), "Option<std::string::String>");
  EXPECT_EQ(query[2].type.to_string(), "u32");
}

}  // namespace
}  // namespace zarn::domain::activity_test
