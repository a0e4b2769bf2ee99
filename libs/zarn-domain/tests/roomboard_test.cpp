/*
 * Pins how a shared board, its tasks and their assignments are read from JSON, written back and
 * described in a type registry. Some tests build whole values and check what is written. Two
 * tables feed parameterized tests: the first goes through the text reader, whose messages end in a
 * line and column, the second through the buffered reader, whose messages carry no position. On
 * both roads a record may be an object or an array in declaration order, and members with a
 * default may be absent. The last test registers the board alone and compares the descriptions
 * reached from it byte for byte.
 */
#include <zarn/domain/roomboard.hpp>

#include <gtest/gtest.h>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::roomboard_test {
namespace {

using namespace support;

TEST(RoomBoard, RoundTrip) {
  // The input differs from the written form in four ways: `next_seq` comes first, `extra` is
  // unknown, the first task has no `detail`, and the second task is an array. That array stops
  // after its fifth element, the empty assignments, so the four times that follow in declaration
  // order become 0.
  auto once = round_trip<RoomBoard>(
      R"({"next_seq":4,"chat_id":"room-1","tasks":[{"uid":"#1","subject":"Ship","overall":"in_progress",)"
      R"("assignments":[{"agent":"ann/bot","peer_id":"ann/x","agent_id":"u-1","status":"in_progress",)"
      R"("linked_native_id":"7","updated_at":-5,"status_changed_at":3}],"created_at":1,"updated_at":2,)"
      R"("started_at":3,"completed_at":0,"extra":[{"deep":null}]},["#2","Idle","","pending",[]]]})");
  // Writing restores declaration order, drops `extra` and spells out the members that were
  // defaulted. The `updated_at` of -5 comes back unchanged because the times are signed, unlike
  // `next_seq`, for which a negative number is refused.
  EXPECT_EQ(once,
            R"({"chat_id":"room-1","tasks":[{"uid":"#1","subject":"Ship","detail":"","overall":"in_progress",)"
            R"("assignments":[{"agent":"ann/bot","peer_id":"ann/x","agent_id":"u-1","status":"in_progress",)"
            R"("linked_native_id":"7","updated_at":-5,"status_changed_at":3}],"created_at":1,"updated_at":2,)"
            R"("started_at":3,"completed_at":0},{"uid":"#2","subject":"Idle","detail":"","overall":"pending",)"
            R"("assignments":[],"created_at":0,"updated_at":0,"started_at":0,"completed_at":0}],"next_seq":4})");
}

TEST(RoomBoard, DefaultsFillAbsentMembers) {
  auto board = json::deserialize<RoomBoard>(R"({"chat_id":"c","tasks":[]})");
  // Stops the test before the result is dereferenced, and prints the reader's message to show why
  // the read failed.
  ASSERT_TRUE(board.has_value()) << board.error().message;
  EXPECT_EQ(json::serialize(*board), R"({"chat_id":"c","tasks":[],"next_seq":0})");
  // In an array a member is known by its position alone, so defaults can stand in for a missing
  // tail but not for a gap. Here two elements fill `chat_id` and `tasks`, and the third slot falls
  // back to 0.
  auto two = json::deserialize<RoomBoard>(R"(["c",[]])");
  ASSERT_TRUE(two.has_value()) << two.error().message;
  EXPECT_EQ(two->next_seq, 0u);

  // `detail` lies between `subject` and `overall`, yet an object can leave it out because members
  // are matched by key.
  auto task = json::deserialize<RoomTask>(R"({"uid":"#1","subject":"s","overall":"pending","assignments":[]})");
  ASSERT_TRUE(task.has_value()) << task.error().message;
  EXPECT_EQ(json::serialize(*task),
            R"({"uid":"#1","subject":"s","detail":"","overall":"pending","assignments":[],"created_at":0,)"
            R"("updated_at":0,"started_at":0,"completed_at":0})");

  // A legacy assignment without its identity; four elements leave link and times out.
  auto legacy = json::deserialize<TaskAssignment>(R"({"agent":"a","peer_id":"p/s","status":"completed"})");
  ASSERT_TRUE(legacy.has_value()) << legacy.error().message;
  EXPECT_EQ(legacy->agent_id.value, "");
  // The identity has to be given as an empty string here: `status` is the fourth slot and can't be
  // reached while the third is left out.
  auto four = json::deserialize<TaskAssignment>(R"(["a","p/s","","pending"])");
  ASSERT_TRUE(four.has_value()) << four.error().message;
  EXPECT_EQ(four->linked_native_id, "");
  EXPECT_EQ(four->status_changed_at, 0);
}

// The column tells when a fault is noticed. A missing member shows at the closing brace, so the
// 32-byte first text gives column 32; a duplicate shows at the end of the second key, before its
// value is read. In `array_of_two` the length is 3 although two elements are present: slot 2,
// `detail`, takes its default, and slot 3, `overall`, is the first that can't be filled.
const ErrorCase task_text[] = {
    {"lacks_uid_and_overall", R"({"subject":"s","assignments":[]})", "missing field `uid` at line 1 column 32"},
    {"lacks_assignments", R"({"uid":"#1","subject":"s","overall":"pending"})",
     "missing field `assignments` at line 1 column 46"},
    {"detail_null", R"({"uid":"#1","subject":"s","detail":null,"overall":"pending","assignments":[]})",
     "invalid type: null, expected a string at line 1 column 39"},
    {"created_at_fraction", R"({"uid":"#1","subject":"s","overall":"pending","assignments":[],"created_at":1.5})",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 79"},
    {"array_of_two", R"(["#1","s"])", "invalid length 3, expected struct RoomTask with 9 elements at line 1 column 10"},
    {"duplicate_subject", R"({"uid":"#1","subject":"s","subject":"t"})", "duplicate field `subject` at line 1 column 35"},
    {"not_a_record", "5", "invalid type: integer `5`, expected struct RoomTask at line 1 column 1"},
};

class RoomTaskText : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(RoomTaskText, FailsWithExactText) { EXPECT_EQ(error_of<RoomTask>(GetParam().text), GetParam().want); }
// GoogleTest needs parameter names that are unique within a suite and made of letters, digits and
// underscores, so a new row must have a name of that form.
INSTANTIATE_TEST_SUITE_P(RoomTask, RoomTaskText, ::testing::ValuesIn(task_text), case_name<ErrorCase>);

TEST(RoomBoard, NestedAndShortFormsFail) {
  // The counter is unsigned, so -1 has the right type but a value out of range: the message says
  // "invalid value" and not "invalid type".
  EXPECT_EQ(error_of<RoomBoard>(R"({"chat_id":"c","tasks":[],"next_seq":-1})"),
            "invalid value: integer `-1`, expected u64 at line 1 column 39");
  EXPECT_EQ(error_of<RoomBoard>(R"(["c"])"), "invalid length 1, expected struct RoomBoard with 3 elements at line 1 column 5");
  // The first task is a valid five-element array, which shows that the short form is accepted
  // inside a board. The error comes from the assignment in the second task, and column 107 is that
  // assignment's closing brace, not the end of the board.
  EXPECT_EQ(error_of<RoomBoard>(
                R"({"chat_id":"c","tasks":[["#1","s","","pending",[]],["#2","t","","pending",[{"agent":"a","status":"pending"}]]]})"),
            "missing field `peer_id` at line 1 column 107");
  EXPECT_EQ(error_of<RoomBoard>(R"({"chat_id":"c","tasks":["x"]})"),
            "invalid type: string \"x\", expected struct RoomTask at line 1 column 27");
  EXPECT_EQ(error_of<TaskAssignment>(R"({"agent":"a","peer_id":"p"})"), "missing field `status` at line 1 column 27");
  // The same counting as for a short task: the third slot, `agent_id`, has a default, so the
  // reported length is 3, the index of `status`.
  EXPECT_EQ(error_of<TaskAssignment>(R"(["a","p"])"),
            "invalid length 3, expected struct TaskAssignment with 7 elements at line 1 column 9");
}

// The board as the "room_board" event carries it.
const ErrorCase board_buffered[] = {
    {"without_next_seq", R"({"chat_id":"c","tasks":[]})", read_ok},
    {"array_of_two", R"(["c",[]])", read_ok},
    {"without_tasks", R"({"chat_id":"c"})", "missing field `tasks`"},
    {"next_seq_negative", R"({"chat_id":"c","tasks":[],"next_seq":-1})", "invalid value: integer `-1`, expected u64"},
    {"next_seq_fraction", R"({"chat_id":"c","tasks":[],"next_seq":1.5})",
     "invalid type: floating point `1.5`, expected u64"},
    {"next_seq_null", R"({"chat_id":"c","tasks":[],"next_seq":null})", "invalid type: null, expected u64"},
    {"task_of_five", R"(["c",[["#1","s","","completed",[]]]])", read_ok},
    {"task_of_ten", R"(["c",[["#1","s","","completed",[],0,0,0,0,0]]])",
     "invalid length 10, expected 9 elements in sequence"},
    {"task_created_at_null", R"(["c",[{"uid":"#1","subject":"s","overall":"pending","assignments":[],"created_at":null}]])",
     "invalid type: null, expected i64"},
    {"task_assignments_object", R"(["c",[{"uid":"#1","subject":"s","overall":"pending","assignments":{}}]])",
     "invalid type: map, expected a sequence"},
    {"overall_empty_object", R"(["c",[["#1","s","",{"completed":{}},[]]]])", read_ok},
    {"board_too_long", R"(["c",[],0,1])", "invalid length 4, expected 3 elements in sequence"},
    {"board_as_null", "null", "invalid type: null, expected struct RoomBoard"},
};

class RoomBoardBuffered : public ::testing::TestWithParam<ErrorCase> {};
// The buffered road counts a whole array before refusing it, so a task of ten elements gives
// "invalid length 10" and not a complaint about the first one too many. It also takes
// `{"completed":{}}` for a status, with an empty object as the payload. A default covers an absent
// member but not a null one, as `next_seq_null` shows.
TEST_P(RoomBoardBuffered, ReadsAsTheEventDoes) {
  EXPECT_EQ(error_on_buffered<RoomBoard>(GetParam().text), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(RoomBoard, RoomBoardBuffered, ::testing::ValuesIn(board_buffered), case_name<ErrorCase>);

TEST(RoomBoard, BufferedTaskOfFiveHasZeroTimes) {
  // Reads the same text as the `task_of_five` row, but looks at the resulting values, since a
  // successful read alone doesn't prove what the missing times became.
  auto board = json::deserialize<RoomBoard>(buffered(R"(["c",[["#1","s","","completed",[]]]])"), json::Road::buffered);
  ASSERT_TRUE(board.has_value()) << board.error().message;
  ASSERT_EQ(board->tasks.size(), 1u);
  // The initializer is positional and follows the declaration order of the task: `detail` is the
  // third, empty string, and the four zeros are the times. Reordering members means changing this
  // line as well as the array inputs above.
  EXPECT_EQ(board->tasks[0], (RoomTask{"#1", "s", "", WorkStatus::Completed, {}, 0, 0, 0, 0}));
}

TEST(RoomBoard, Descriptions) {
  json::Registry reg;
  // Registering the board also enters the types its members refer to, which is why the tasks and
  // assignments can be rendered below without being registered themselves.
  json::type_definition<RoomBoard>(reg);
  // Documentation text is part of the expected value, including leading blanks and escaped line
  // breaks, so rewording a member's doc fails this test. The description also differs from the
  // JSON rule: `next_seq` is shown as f64, with a `type_shown` marker, while reading still demands
  // a u64.
  EXPECT_EQ(render(reg, "zarn_domain::roomboard::RoomBoard"),
            R"(zarn_domain::roomboard::RoomBoard " The full shared board for a chat room (the workspace)."
  chat_id: zarn_domain::ids::ChatId " The room this board belongs to."
  tasks: std::vec::Vec<zarn_domain::roomboard::RoomTask> " The shared tasks."
  next_seq: f64 " Monotonic uid high-water — the next `#N` to assign. **Only ever increments**\n (never derived from the current task set), so a removed task's uid is never\n reused: uid stability is required for the aggregate, native links (Phase 3),\n and Tavlo reconciliation by uid (Phase 4). Older boards default to 0." [default=true] [type_shown=true]
)");
  EXPECT_EQ(render(reg, "zarn_domain::roomboard::RoomTask"),
            R"(zarn_domain::roomboard::RoomTask " A shared task on a room board. `uid` is backend-authoritative + opaque."
  uid: std::string::String " Stable, opaque id (daemon-assigned locally; Tavlo-assigned in Phase 4)."
  subject: std::string::String " Headline."
  detail: std::string::String " Optional detail (`\"\"` if none)." [default=true]
  overall: zarn_domain::workitem::WorkStatus " Rolled up from `assignments` (see the manager's `rollup`)."
  assignments: std::vec::Vec<zarn_domain::roomboard::TaskAssignment> " Per-agent stakes; multiple agents can take the same task."
  created_at: f64 " When the task was created (unix epoch millis)." [default=true] [type_shown=true]
  updated_at: f64 " When the task last changed (unix epoch millis)." [default=true] [type_shown=true]
  started_at: f64 " When `overall` first left `pending` (unix epoch millis). `0` = not yet." [default=true] [type_shown=true]
  completed_at: f64 " When `overall` became `completed`; cleared back to `0` if the rollup\n regresses, so a re-opened task never shows a stale \"done in…\"." [default=true] [type_shown=true]
)");
  EXPECT_EQ(render(reg, "zarn_domain::roomboard::TaskAssignment"),
            R"(zarn_domain::roomboard::TaskAssignment " One agent's stake in a shared room task."
  agent: std::string::String " The agent's `owner/handle` (display)."
  peer_id: zarn_domain::ids::PeerKey " The agent's peer id — the **local** worker key, kept as the legacy/bridge key\n for this assignment."
  agent_id: zarn_domain::ids::IdentityId " The agent's Tavlo identity UUID (doc 35 T12) — the cross-room identity key for\n this assignment; prefer it over `peer_id` for UI keys. `\"\"` (default) for legacy\n rows whose identity isn't resolved — then `peer_id` is the fallback, never the\n display name. Wire-identical to a plain string." [default=true]
  status: zarn_domain::workitem::WorkStatus " This agent's status on this task."
  linked_native_id: std::string::String " Linked Layer-1 native task id; `\"\"` until Phase 3 links it." [default=true]
  updated_at: f64 " When this assignment last changed (unix epoch millis)." [default=true] [type_shown=true]
  status_changed_at: f64 " When this agent's **status** last moved (unix epoch millis) — unlike\n `updated_at`, untouched by non-status edits. `0` = never." [default=true] [type_shown=true]
)");
  // Each named type once, though WorkStatus and String are referred to several times.
  EXPECT_NE(reg.find("zarn_domain::workitem::WorkStatus"), nullptr);
  // `Vec` counts once although it holds tasks in one place and assignments in another. The f64
  // shown for the counter and the times is not an entry, so adding another such number leaves the
  // count alone, while a member of a new named type raises it.
  EXPECT_EQ(reg.size(), 9u);  // RoomBoard, ChatId, String, Vec, RoomTask, WorkStatus, TaskAssignment, PeerKey, IdentityId
}

}  // namespace
}  // namespace zarn::domain::roomboard_test
