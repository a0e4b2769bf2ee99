/*
 * Pins how work items, their statuses and their change entries are read from JSON, written back
 * and described in a type registry. Input reaches the reader by three roads: plain text, buffered
 * content and an already built value, which differ in what they accept and in the wording of
 * errors. Single tests cover accepted input and the exact output, while two tables feed
 * parameterised suites that compare error messages character for character. Text errors end in a
 * line and column; the other two roads give no position. The tests share only constant tables, so
 * they can run in any order.
 */
#include <zarn/domain/workitem.hpp>

#include <gtest/gtest.h>

#include <vector>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::workitem_test {
namespace {

using namespace support;

// How the shell rejects a page's call whose argument did not read.
std::string invalid_args(std::string_view key, std::string_view command, const std::string& message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + message;
}

// Members left out of the input are still written, as an empty string or 0, so a reader of the
// output can count on all of them being present. The order here is the fixed writing order, which
// the string comparison also checks.
constexpr std::string_view minimal_written =
    R"({"id":"1","subject":"s","status":"pending","active_form":"","owner":"","detail":"","room_uid":"",)"
    R"("updated_at":0,"first_seen_at":0,"status_changed_at":0,"started_at":0,"completed_at":0})";

TEST(WorkItem, MinimalObjectWritesAllTwelveMembers) {
  auto item = json::deserialize<WorkItem>(R"({"id":"1","subject":"s","status":"pending"})");
  // The assertion ends the test on a failed read, so the dereferences below never touch a missing
  // item, and the reader's message is printed instead.
  ASSERT_TRUE(item.has_value()) << item.error().message;
  EXPECT_EQ(item->status, WorkStatus::Pending);
  EXPECT_EQ(item->active_form, "");
  EXPECT_EQ(item->updated_at, 0);
  EXPECT_EQ(json::serialize(*item), minimal_written);
}

TEST(WorkItem, RoundTrip) {
  // The input puts completed_at first and adds an unknown priority member holding nested data. The
  // expected output has completed_at back in last place and no priority, so unknown members are
  // skipped on reading and lost on writing. The -1 comes back unchanged, so times are not clamped
  // at zero.
  auto once = round_trip<WorkItem>(
      R"({"completed_at":-1,"id":"t-1","subject":"Fix \"it\"\n","status":"in_progress","active_form":"Fixing",)"
      R"("owner":"ann","detail":"d","room_uid":"#3","updated_at":1700000000000,"first_seen_at":1,)"
      R"("status_changed_at":2,"started_at":3,"priority":{"x":[1]}})");
  EXPECT_EQ(once,
            R"({"id":"t-1","subject":"Fix \"it\"\n","status":"in_progress","active_form":"Fixing","owner":"ann",)"
            R"("detail":"d","room_uid":"#3","updated_at":1700000000000,"first_seen_at":1,"status_changed_at":2,)"
            R"("started_at":3,"completed_at":-1})");
  // The same rules hold for a change entry: from and to swap into writing order, and the absent
  // field member appears as an empty string.
  EXPECT_EQ(round_trip<TaskChange>(R"({"to":"completed","ts":5,"from":"in_progress"})"),
            R"({"ts":5,"field":"","from":"in_progress","to":"completed"})");
}

TEST(WorkItem, ArrayOfThreeTakesDefaults) {
  // An array is read by position: id, subject, status, then the optional members. Stopping after
  // three works because everything later has a default; the array_of_two case below fails because
  // status has none.
  auto item = json::deserialize<WorkItem>(R"(["1","s","in_progress"])");
  ASSERT_TRUE(item.has_value()) << item.error().message;
  EXPECT_EQ(item->status, WorkStatus::InProgress);
  EXPECT_EQ(item->completed_at, 0);
  auto negative = json::deserialize<WorkItem>(R"({"id":"1","subject":"s","status":"pending","updated_at":-5})");
  ASSERT_TRUE(negative.has_value()) << negative.error().message;
  EXPECT_EQ(negative->updated_at, -5);
}

// The columns show where reading stopped. A missing field is noticed only at the closing brace, so
// {"id":"1"} reports column 10, its length. A duplicate is noticed at the end of the second key,
// column 14, before its value is read. The over_i64 number is 2^63, one above the largest signed
// 64-bit value, and reports its last digit. With two required fields missing, only the first,
// subject, is named.
const ErrorCase work_item_text[] = {
    {"lacks_subject_and_status", R"({"id":"1"})", "missing field `subject` at line 1 column 10"},
    {"lacks_status", R"({"id":"1","subject":"s"})", "missing field `status` at line 1 column 24"},
    {"owner_null", R"({"id":"1","subject":"s","status":"pending","owner":null})",
     "invalid type: null, expected a string at line 1 column 55"},
    {"status_unknown", R"({"id":"1","subject":"s","status":"done"})",
     "unknown variant `done`, expected one of `pending`, `in_progress`, `completed` at line 1 column 39"},
    {"status_declared_name", R"({"id":"1","subject":"s","status":"InProgress"})",
     "unknown variant `InProgress`, expected one of `pending`, `in_progress`, `completed` at line 1 column 45"},
    {"updated_at_over_i64", R"({"id":"1","subject":"s","status":"pending","updated_at":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 75"},
    {"updated_at_fraction", R"({"id":"1","subject":"s","status":"pending","updated_at":1.5})",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 59"},
    {"array_of_two", R"(["1","s"])", "invalid length 2, expected struct WorkItem with 12 elements at line 1 column 9"},
    {"duplicate_id", R"({"id":"1","id":"2","subject":"s","status":"pending"})",
     "duplicate field `id` at line 1 column 14"},
    {"not_a_record", R"("1")", "invalid type: string \"1\", expected struct WorkItem at line 1 column 3"},
};

class WorkItemText : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(WorkItemText, FailsWithExactText) { EXPECT_EQ(error_of<WorkItem>(GetParam().text), GetParam().want); }
// The last argument generates each case's test name. GoogleTest requires those names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(WorkItem, WorkItemText, ::testing::ValuesIn(work_item_text), case_name<ErrorCase>);

// After the input come the results for text, buffered and value, in that order. A status may also
// be an object with one member whose key is the variant and whose content is null. Only the
// buffered road takes {} in place of null. With two members, the text road stops at column 50, the
// end of the first null, where it needs a closing brace; the other roads complain about the key
// count. In the last case twelve elements fit, and column 42 is where the extra "x" begins.
const RoadCase work_item_roads[] = {
    {"status_one_member_null", R"({"id":"1","subject":"s","status":{"completed":null}})", read_ok, read_ok, read_ok},
    {"status_one_member_empty_object", R"({"id":"1","subject":"s","status":{"completed":{}}})",
     "invalid type: map, expected unit at line 1 column 46", read_ok, "invalid type: map, expected unit"},
    {"status_two_members", R"({"id":"1","subject":"s","status":{"completed":null,"pending":null}})",
     "expected value at line 1 column 50", "invalid value: map, expected map with a single key",
     "invalid value: map, expected map with a single key"},
    {"status_number", R"({"id":"1","subject":"s","status":5})", "expected value at line 1 column 34",
     "invalid type: integer `5`, expected string or map", "invalid type: integer `5`, expected string or map"},
    {"thirteen_elements", R"(["1","s","pending","","","","",0,0,0,0,0,"x"])", "trailing characters at line 1 column 42",
     "invalid length 13, expected 12 elements in sequence", "invalid length 13, expected fewer elements in array"},
};

class WorkItemRoads : public ::testing::TestWithParam<RoadCase> {};
// One input goes through all three readers, so a change that makes one road stricter or reworded
// shows up even if the others stay the same.
TEST_P(WorkItemRoads, EachRoadHasItsText) {
  const auto& c = GetParam();
  EXPECT_EQ(error_of<WorkItem>(c.text), c.on_text);
  EXPECT_EQ(error_on_buffered<WorkItem>(c.text), c.on_buffered);
  EXPECT_EQ(error_on_value<WorkItem>(c.text), c.on_value);
}
INSTANTIATE_TEST_SUITE_P(WorkItem, WorkItemRoads, ::testing::ValuesIn(work_item_roads), case_name<RoadCase>);

// Mixes both element shapes in one list: an object with its members out of order and its status in
// the {} form that only this road accepts, then a three-element array that relies on defaults.
TEST(WorkItem, EventItemsReadFromBufferedContent) {
  auto items = json::deserialize<std::vector<WorkItem>>(
      buffered(R"([{"status":{"in_progress":{}},"subject":"s","id":"1","updated_at":7},["2","t","completed"]])"),
      json::Road::buffered);
  ASSERT_TRUE(items.has_value()) << items.error().message;
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0].status, WorkStatus::InProgress);
  EXPECT_EQ((*items)[0].updated_at, 7);
  EXPECT_EQ((*items)[1].status, WorkStatus::Completed);
  // One bad element fails the whole list.
  EXPECT_EQ(error_on_buffered<std::vector<WorkItem>>(R"([{"id":"1","subject":"s","status":"pending"},{"id":"2"}])"),
            "missing field `subject`");
}

// Checks the whole message a page would see. The list is read by the value road and its error is
// wrapped with the argument and command names. A faulty element is reported without its index: the
// "x" case does not say that it was the third.
TEST(WorkItem, ItemsArgument) {
  struct Case {
    std::string_view name;
    std::string_view items;
    std::string_view want;
  } cases[] = {
      {"object", R"({"id":"1","subject":"s","status":"pending"})",
       "invalid args `items` for command `set_work_items`: invalid type: map, expected a sequence"},
      {"third_element_string", R"([["1","s","pending"],{"id":"2","subject":"t","status":"completed"},"x"])",
       "invalid args `items` for command `set_work_items`: invalid type: string \"x\", expected struct WorkItem"},
      {"element_status_empty_object", R"([{"id":"1","subject":"s","status":{"completed":{}}}])",
       "invalid args `items` for command `set_work_items`: invalid type: map, expected unit"},
  };
  for (const auto& c : cases) {
    auto got = json::deserialize<std::vector<WorkItem>>(value(c.items), json::Road::value);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(invalid_args("items", "set_work_items", got.error().message), c.want) << c.name;
  }
  // An empty list is a valid argument and gives an empty vector, not an error.
  auto empty = json::deserialize<std::vector<WorkItem>>(value("[]"), json::Road::value);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  // A status can also be an argument by itself, as a bare string. The same variant list appears in
  // the error as when it is read inside an item.
  auto status = json::deserialize<WorkStatus>(value(R"("started")"), json::Road::value);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(invalid_args("status", "room_task_set_status", status.error().message),
            "invalid args `status` for command `room_task_set_status`: unknown variant `started`, expected one of "
            "`pending`, `in_progress`, `completed`");
  EXPECT_EQ(json::serialize(WorkStatus::InProgress), R"("in_progress")");
}

TEST(TaskChange, ReadsWithOnlyItsTime) {
  // Only ts is required, so {"ts":5} and [5] both read, with the other three members empty. An
  // empty array has length 0 and fails, and an object without ts fails at its closing brace,
  // column 17.
  auto change = json::deserialize<TaskChange>(R"({"ts":5})");
  ASSERT_TRUE(change.has_value()) << change.error().message;
  EXPECT_EQ(*change, (TaskChange{5, "", "", ""}));
  auto array = json::deserialize<TaskChange>("[5]");
  ASSERT_TRUE(array.has_value()) << array.error().message;
  EXPECT_EQ(array->ts, 5);
  EXPECT_EQ(error_of<TaskChange>(R"({"field":"owner"})"), "missing field `ts` at line 1 column 17");
  EXPECT_EQ(error_of<TaskChange>("[]"), "invalid length 0, expected struct TaskChange with 4 elements at line 1 column 2");
}

// Compares the rendered descriptions as exact text, so editing a description, default or field
// order means updating these strings too. The default=true marks match the reader: id, subject,
// status and ts lack them and are the required members. Times are described as f64 although the
// reader demands i64; a double holds whole numbers exactly up to 2^53, far above present epoch
// milliseconds.
TEST(WorkItem, Descriptions) {
  json::Registry reg;
  json::type_definition<WorkItem>(reg);
  json::type_definition<TaskChange>(reg);
  EXPECT_EQ(render(reg, "zarn_domain::workitem::WorkItem"),
            R"(zarn_domain::workitem::WorkItem " One task an agent is working on (the whitelisted, UI-facing shape)."
  id: std::string::String " Provider task id (stable for that agent). Opaque."
  subject: std::string::String " Headline — \"what it's working on\"."
  status: zarn_domain::workitem::WorkStatus " Canonical status."
  active_form: std::string::String " Present-continuous spinner text (\"\" if none)." [default=true]
  owner: std::string::String " Owner agent name (\"\" if solo / not applicable)." [default=true]
  detail: std::string::String " Optional detail shown on expand (\"\" if none)." [default=true]
  room_uid: std::string::String " The shared room task this native task is linked to (Phase 3 correlation) —\n the **opaque room `uid`**, or `\"\"` if unlinked. Set from a `[<uid>]` subject\n marker or a `take --link-native`; drives the watcher's auto-status pass." [default=true]
  updated_at: f64 " Unix epoch **millis** of this item's last change — the provider task file's\n mtime for native peers (Claude Code / Codex), `0` when unknown. Drives the\n lane's **newest- / most-recently-updated-first** ordering (see [`merge_trail`])." [default=true] [type_shown=true]
  first_seen_at: f64 " Unix epoch millis when the daemon **first saw** this item id (not the\n provider's creation time — the watcher may start after the task did; honest\n names over flattering ones). `0` = not yet stamped. Daemon-derived in the\n `save_work_items` diff pass; producer-supplied values are ignored." [default=true] [type_shown=true]
  status_changed_at: f64 " Unix epoch millis of the last observed status transition. `0` = none seen." [default=true] [type_shown=true]
  started_at: f64 " Unix epoch millis of the **first** entry into `in_progress`; a second visit\n doesn't move it. `0` = never started." [default=true] [type_shown=true]
  completed_at: f64 " Unix epoch millis of entry into `completed`; cleared back to `0` if the\n status regresses, so a re-opened task never shows a stale \"done in…\"." [default=true] [type_shown=true]
)");
  // WorkStatus was never registered by name above; describing WorkItem brings in the type of its
  // status field. Variants keep their declared names here, and the snake_case spelling used in
  // JSON is carried by the two rename_all attributes.
  EXPECT_EQ(render(reg, "zarn_domain::workitem::WorkStatus"),
            R"(zarn_domain::workitem::WorkStatus " Canonical task status across providers (Claude Code, Codex, CLI)." [rename_all.serialize=snake_case] [rename_all.deserialize=snake_case]
  | Pending ""
  | InProgress ""
  | Completed ""
)");
  EXPECT_EQ(render(reg, "zarn_domain::workitem::TaskChange"),
            R"(zarn_domain::workitem::TaskChange " One change-history entry for a work item — the wire/UI face of a `task_events`\n row (status transitions and field edits share the table; the `field`\n discriminator says which kind this is). History is **retention-bounded** —\n renderers must say so — unlike the row milestones, which survive pruning."
  ts: f64 " Unix epoch millis of the change (the snapshot's `recorded_at`)." [type_shown=true]
  field: std::string::String " `\"\"` = status transition; else `\"subject\" | \"detail\" | \"owner\"`." [default=true]
  from: std::string::String " Status transition: the from/to statuses (`from` empty = newly seen).\n Field edit: the old/new **values**, truncated to 200 chars (the log is a\n timeline, not a diff viewer)." [default=true]
  to: std::string::String "" [default=true]
)");
}

}  // namespace
}  // namespace zarn::domain::workitem_test
