// The room, organisation, plan, work-item, board, usage, dashboard, update,
// state and window commands, called through the real dispatcher against the
// stand-in daemon.
#include <zarn/desktop/commands.hpp>

#include <gtest/gtest.h>

#include <thread>

#include <zarn/domain/chat.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "daemon_commands.hpp"

namespace zarn::desktop::commands {
namespace {

using namespace testing_support;
using zarn::testing::TempDir;

// One valid call of every daemon-backed command of these groups.

const std::string org_json = R"({"folders":[],"assignments":{},"pinned":[],"collapsed":[],"archived":{}})";

// Feeds both the stopped-daemon and the unmanaged-state test. Every payload has to decode cleanly,
// because a refused argument is answered before any request goes out and would hide the offline
// answer that the first of those tests waits for. A new daemon-backed command of these groups
// needs a row here to be covered by either.
std::vector<ValidCall> room_valid_calls() {
  // All four members are spelled out, even though they are zero or empty: leaving one out is
  // refused, as the `messages_query_without_since` row below shows for `since`.
  const std::string query = R"("query":{"page":1,"page_size":0,"message_type":"","since":""})";
  // Rows built by `with_api` carry a `target` object in front of the members passed to it. The
  // other rows write their whole payload by hand, since those commands name a profile, a room or
  // nothing at all.
  return {
      {"rooms", R"({"profile":"work"})"},
      {"room_messages", R"({"profile":"work","chatId":"c1",)" + query + "}"},
      {"room_participants", R"({"profile":"work","chatId":"c1"})"},
      {"room_send", R"({"profile":"work","chatId":"c1","content":"hi","mentions":[]})"},
      {"create_room", R"({"profile":"work","taskId":""})"},
      {"room_peers", R"({"profile":"work","chatId":"c1","kind":""})"},
      {"add_room_participant", R"({"profile":"work","chatId":"c1","participantId":"u1","role":"member"})"},
      {"remove_room_participant", R"({"profile":"work","chatId":"c1","participantId":"u1"})"},
      {"room_org", R"({"profile":"work"})"},
      {"set_room_org", R"({"profile":"work","org":{}})"},
      {"room_plan", R"({"chatId":"c1"})"},
      {"set_plan", R"({"profile":"work","chatId":"c1","source":"/p.md","label":""})"},
      {"set_diagram", R"({"profile":"work","chatId":"c1","body":"","label":""})"},
      {"clear_plan", R"({"profile":"work","chatId":"c1"})"},
      {"refresh_plan", R"({"profile":"work","chatId":"c1"})"},
      {"plan_focus", R"({"profile":"work","chatId":"c1","nodeId":"n1","note":""})"},
      {"plan_status", R"({"profile":"work","chatId":"c1","nodeId":"n1","status":"done","note":""})"},
      {"plan_unfocus", R"({"profile":"work","chatId":"c1"})"},
      {"list_work_items", with_api()},
      {"work_item_history", with_api(R"("itemId":"w-1")")},
      {"set_work_items", with_api(R"("items":[])")},
      {"get_room_board", R"({"chatId":"c1"})"},
      {"room_task_create", with_api(R"("chatId":"c1","subject":"s","detail":"")")},
      {"room_task_take", with_api(R"("chatId":"c1","uid":"t1")")},
      {"room_task_set_status", with_api(R"("chatId":"c1","uid":"t1","status":"completed")")},
      {"room_task_remove", with_api(R"("chatId":"c1","uid":"t1")")},
      {"usage_report", R"({"req":{"kind":"daily"}})"},
      {"usage_sessions", R"({"req":{}})"},
      {"usage_active_block", "{}"},
      {"dashboard_stats", R"({"profile":"work","range":"30d"})"},
      {"activity_list", R"({"query":{}})"},
      {"update_status", "{}"},
      {"update_check", "{}"},
  };
}

// Neither `start` is called nor a script given, so the answer has to come from the failed attempt
// to reach the daemon. As the payloads are valid, argument decoding cannot be what rejects them.
TEST_F(DaemonCommands, RoomCommandsWithTheDaemonStoppedAreDaemonOffline) {
  expect_daemon_offline(room_valid_calls());
}

// Neither `start` nor `manage` runs here, so the dispatcher holds no state. The expected text
// names the field `state`, which puts the state lookup ahead of every argument a command reads.
TEST_F(DaemonCommands, RoomCommandsBeforeTheStateIsManagedReadNothing) {
  auto calls = room_valid_calls();
  // These three answer from the state alone, so they would not be offline with the daemon stopped
  // and are left out of the shared list. They still need the state and so belong in this test.
  // `set_window_background` is not added, because the window tests below run it without any
  // managed state.
  for (std::string_view state_only : {"connection_status", "daemon_health", "set_active_chat"})
    calls.push_back({state_only, "{}"});
  for (const auto& c : calls) {
    // The rows' own arguments are ignored in favour of a `bytes` payload. With the state present,
    // such a payload gives its own refusal about a bytes payload, as `participants_bytes` shows,
    // so getting the state text instead proves the order of the two checks. The answer is a bare
    // JSON string, the shape of the frame's refusals, not the object with a `kind` that daemon
    // errors take.
    EXPECT_EQ(call(c.command, "bytes"),
              (Answer{false, "\"state not managed for field `state` on command `" + std::string(c.command) +
                                 "`. You must call `.manage()` before using this command\""}));
  }
}

// Each daemon status reaches the page by the frame's one table, the same for
// every command; shown on a room, a plan, a board and a usage command.
struct StatusCase {
  // Becomes the last part of the test's name through the generator at the instantiation, so it
  // must be unique in the table and hold just letters, digits and underscores, as GoogleTest
  // requires.
  std::string_view name;
  std::string_view command;
  // Owns its text, because rows that call `with_api` build the payload at run time and a view of
  // that temporary would dangle. The view members can stay views since they point at string
  // literals.
  std::string args;
  std::string_view route;
  std::string_view answer;  // status, then body
  Answer want;
  // Found by GoogleTest through argument-dependent lookup. Without it a failing case would be
  // printed as a dump of the struct's bytes.
  friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

// A 404 has three outcomes. A body whose error begins with "no running worker for" gives
// `NotRunning` and keeps the message; another 404 gives `NotFound` without a message; and for
// `update_check` that second case becomes `Upstream` with the restart advice, with or without a
// body. The worker text wins over the rewrite, which is why `update_check_running_worker` stays
// `NotRunning`. The other codes map plainly: 409 to `Conflict`, 500 to `Internal`, 503 to
// `Upstream`, each with the daemon's `error` text as its message.
const StatusCase status_cases[] = {
    {"rooms_conflict", "rooms", R"({"profile":"work"})", "POST /v1/rooms",
     "status 409\nsend {\"error\":\"account `work` is busy\"}",
     {false, R"({"kind":"Conflict","message":"account `work` is busy"})"}},
    {"set_room_org_internal", "set_room_org", R"({"profile":"work","org":{}})", "POST /v1/setRoomOrg",
     "status 500\nsend {\"error\":\"disk full\"}", {false, R"({"kind":"Internal","message":"disk full"})"}},
    {"set_plan_not_found", "set_plan", R"({"profile":"work","chatId":"c1","source":"/x.md","label":""})",
     "POST /v1/setPlan", "status 404\nsend {\"error\":\"no such file\"}", {false, R"({"kind":"NotFound"})"}},
    {"room_task_take_upstream", "room_task_take", with_api(R"("chatId":"c1","uid":"t1")"), "POST /v1/roomTaskTake",
     "status 503\nsend {\"error\":\"Tavlo is unreachable\"}",
     {false, R"({"kind":"Upstream","message":"Tavlo is unreachable"})"}},
    {"usage_sessions_ambiguous_agent", "usage_sessions", R"({"req":{"agent":"ada"}})", "POST /v1/usageSessions",
     "status 409\nsend {\"error\":\"`ada` names 2 agents\"}",
     {false, R"({"kind":"Conflict","message":"`ada` names 2 agents"})"}},
    {"list_work_items_not_running", "list_work_items", with_api(), "POST /v1/listWorkItems",
     "status 404\nsend {\"error\":\"no running worker for `work/api`\"}",
     {false, R"({"kind":"NotRunning","message":"no running worker for `work/api`"})"}},
    // The old-daemon rewrite is update_check's alone.
    {"update_check_too_old", "update_check", "{}", "POST /v1/updateCheck", "status 404\nsend {\"error\":\"no route\"}",
     {false,
      "{\"kind\":\"Upstream\",\"message\":\"this zarn daemon is too old for on-demand update checks \u2014 restart it "
      "(`zarn daemon install`, or relaunch the zarn app) to pick up the new version\"}"}},
    {"update_check_404_without_body", "update_check", "{}", "POST /v1/updateCheck", "status 404",
     {false,
      "{\"kind\":\"Upstream\",\"message\":\"this zarn daemon is too old for on-demand update checks \u2014 restart it "
      "(`zarn daemon install`, or relaunch the zarn app) to pick up the new version\"}"}},
    {"update_status_not_found", "update_status", "{}", "GET /v1/update", "status 404\nsend {\"error\":\"no route\"}",
     {false, R"({"kind":"NotFound"})"}},
    {"update_check_running_worker", "update_check", "{}", "POST /v1/updateCheck",
     "status 404\nsend {\"error\":\"no running worker for checks\"}",
     {false, R"({"kind":"NotRunning","message":"no running worker for checks"})"}},
    {"update_check_unavailable", "update_check", "{}", "POST /v1/updateCheck",
     "status 503\nsend {\"error\":\"release server unreachable\"}",
     {false, R"({"kind":"Upstream","message":"release server unreachable"})"}},
};

// Adds the parameter interface to the shared fixture, so each row runs as a test of its own with a
// fresh dispatcher, state and daemon, and one row's script cannot leak into the next.
class RoomStatuses : public DaemonCommands, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(RoomStatuses, MapByTheOneTable) {
  const auto& c = GetParam();
  start();
  daemon->script("on " + std::string(c.route) + "\n" + std::string(c.answer));
  EXPECT_EQ(call(c.command, c.args), c.want);
  // The two counts work together. This one shows that the command used the expected route, and the
  // total below shows that it asked nothing else and did not retry after the error status.
  EXPECT_EQ(daemon->count(c.route), 1u);
  EXPECT_EQ(daemon->request_count(), 1u);
}

// The lambda replaces GoogleTest's numeric suffix with the row's name, so a failure reads
// `Table/RoomStatuses.MapByTheOneTable/rooms_conflict` and can be picked by a filter. Reordering
// the rows then leaves the test names as they were.
INSTANTIATE_TEST_SUITE_P(Table, RoomStatuses, ::testing::ValuesIn(status_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Walks the dispatcher's own list of names, so a command added to the catalogue without a handler
// fails here with no change to this test. The check does not stop at the first gap: each missing
// handler is reported by name.
TEST_F(DaemonCommands, EveryCatalogueCommandHasItsHandler) {
  for (auto name : Dispatcher::names()) EXPECT_TRUE(dispatcher.has_handler(name)) << name;
}

// ---------------------------------------------------------------- arguments


const std::string node_statuses = "expected one of `active`, `done`, `blocked`, `idle`";
// Shared by work items and board tasks. A plan node's list above differs from it: `done` is a
// valid node status but is refused here, where the finished state is `completed`. The order of the
// names is part of the compared text.
const std::string work_statuses = "expected one of `pending`, `in_progress`, `completed`";
// Bare members without braces and without a comma at either end. A row adds the opening brace, a
// leading comma with its own `status`, and the closing brace. It must stand above the tables that
// use it, because namespace-scope objects are initialised in order of definition.
const std::string plan_args = R"("profile":"work","chatId":"c1","nodeId":"n1","note":"")";
// The same kind of fragment for the board commands, but handed to `with_api`, which supplies the
// target and the braces. What follows it in a row has to start with its own comma.
const std::string task_args = R"("chatId":"c1","uid":"t1")";

// Each row ends with the expected reason and the argument the refusal names. An absent top-level
// argument gives the `missing` text, but a fault inside an argument is reported under the outer
// one: a query without `since` names `query`. Arguments are read in a fixed order and the first
// bad one answers, so a missing `profile` hides a bad `status`. For a u32 limit, 4294967296 is one
// above the maximum 4294967295 and -1 is below zero, both an invalid value, while 1.5 is an
// invalid type.
const ArgCase room_arg_cases[] = {
    // The frame, on room_participants.
    {"participants_without_chat_id", "room_participants", R"({"profile":"work"})",
     missing("room_participants", "chatId"), "chatId"},
    {"participants_chat_id_number", "room_participants", R"({"profile":"work","chatId":7})",
     "invalid type: integer `7`, expected a string", "chatId"},
    {"participants_neither_reports_profile", "room_participants", "{}", missing("room_participants", "profile"),
     "profile"},
    {"participants_payload_array", "room_participants", R"(["work","c1"])", missing("room_participants", "profile"),
     "profile"},
    {"participants_key_case_matters", "room_participants", R"({"profile":"work","chatid":"c1"})",
     missing("room_participants", "chatId"), "chatId"},
    {"participants_bytes", "room_participants", "bytes",
     "command room_participants expected a value for key profile but the IPC call used a bytes payload", "profile"},
    // Rooms.
    {"messages_query_without_since", "room_messages",
     R"({"profile":"work","chatId":"c1","query":{"page":1,"page_size":0,"message_type":""}})",
     "missing field `since`", "query"},
    {"send_without_mentions", "room_send", R"({"profile":"work","chatId":"c1","content":"hi"})",
     missing("room_send", "mentions"), "mentions"},
    {"send_mention_number", "room_send", R"({"profile":"work","chatId":"c1","content":"hi","mentions":[1]})",
     "invalid type: integer `1`, expected a string", "mentions"},
    {"create_room_without_task_id", "create_room", R"({"profile":"work"})", missing("create_room", "taskId"),
     "taskId"},
    {"add_room_participant_without_role", "add_room_participant",
     R"({"profile":"work","chatId":"c1","participantId":"u1"})", missing("add_room_participant", "role"), "role"},
    {"remove_room_participant_id_null", "remove_room_participant",
     R"({"profile":"work","chatId":"c1","participantId":null})", "invalid type: null, expected a string",
     "participantId"},
    // Organisation.
    {"set_room_org_without_org", "set_room_org", R"({"profile":"work"})", missing("set_room_org", "org"), "org"},
    {"set_room_org_org_null", "set_room_org", R"({"profile":"work","org":null})",
     "invalid type: null, expected struct RoomOrg", "org"},
    {"set_room_org_org_string", "set_room_org", R"({"profile":"work","org":"{}"})",
     R"(invalid type: string \"{}\", expected struct RoomOrg)", "org"},
    {"set_room_org_org_number", "set_room_org", R"({"profile":"work","org":3})",
     "invalid type: integer `3`, expected struct RoomOrg", "org"},
    {"set_room_org_without_profile", "set_room_org", R"({"org":3})", missing("set_room_org", "profile"), "profile"},
    {"room_org_profile_number", "room_org", R"({"profile":1})", "invalid type: integer `1`, expected a string",
     "profile"},
    // Plans.
    {"set_plan_without_label", "set_plan", R"({"profile":"work","chatId":"c1","source":"/p.md"})",
     missing("set_plan", "label"), "label"},
    {"set_plan_label_null", "set_plan", R"({"profile":"work","chatId":"c1","source":"/p.md","label":null})",
     "invalid type: null, expected a string", "label"},
    {"plan_focus_without_note", "plan_focus", R"({"profile":"work","chatId":"c1","nodeId":"n1"})",
     missing("plan_focus", "note"), "note"},
    {"plan_status_capitalised", "plan_status", "{" + plan_args + R"(,"status":"Done"})",
     "unknown variant `Done`, " + node_statuses, "status"},
    {"plan_status_unknown", "plan_status", "{" + plan_args + R"(,"status":"paused"})",
     "unknown variant `paused`, " + node_statuses, "status"},
    {"plan_status_empty_object", "plan_status", "{" + plan_args + R"(,"status":{}})",
     "invalid value: map, expected map with a single key", "status"},
    {"plan_status_two_members", "plan_status", "{" + plan_args + R"(,"status":{"done":null,"idle":null}})",
     "invalid value: map, expected map with a single key", "status"},
    {"plan_status_member_with_value", "plan_status", "{" + plan_args + R"(,"status":{"done":1}})",
     "invalid type: integer `1`, expected unit", "status"},
    {"plan_status_number", "plan_status", "{" + plan_args + R"(,"status":1})",
     "invalid type: integer `1`, expected string or map", "status"},
    {"plan_status_bool", "plan_status", "{" + plan_args + R"(,"status":true})",
     "invalid type: boolean `true`, expected string or map", "status"},
    {"plan_status_null", "plan_status", "{" + plan_args + R"(,"status":null})",
     "invalid type: null, expected string or map", "status"},
    {"plan_status_array", "plan_status", "{" + plan_args + R"(,"status":["done"]})",
     "invalid type: sequence, expected string or map", "status"},
    {"plan_status_without_status", "plan_status", "{" + plan_args + "}", missing("plan_status", "status"), "status"},
    {"plan_status_missing_profile_before_bad_status", "plan_status",
     R"({"chatId":"c1","nodeId":"n1","note":"","status":"Done"})", missing("plan_status", "profile"), "profile"},
    // Work items.
    {"list_work_items_room_number", "list_work_items", with_api(R"("room":5)"),
     "invalid type: integer `5`, expected a string", "room"},
    {"list_work_items_room_object", "list_work_items", with_api(R"("room":{})"),
     "invalid type: map, expected a string", "room"},
    {"list_work_items_bad_target", "list_work_items", R"({"target":"work/api"})",
     R"(invalid type: string \"work/api\", expected struct Target)", "target"},
    {"history_without_item_id", "work_item_history", with_api(R"("room":"c1")"),
     missing("work_item_history", "itemId"), "itemId"},
    {"set_work_items_without_items", "set_work_items", with_api(), missing("set_work_items", "items"), "items"},
    {"set_work_items_object", "set_work_items", with_api(R"("items":{"id":"w"})"),
     "invalid type: map, expected a sequence", "items"},
    {"set_work_items_item_without_status", "set_work_items",
     with_api(R"("items":[{"id":"w-1","subject":"a","status":"pending"},{"id":"w-2","subject":"b"}])"),
     "missing field `status`", "items"},
    {"set_work_items_item_status_done", "set_work_items",
     with_api(R"("items":[{"id":"w-1","subject":"a","status":"pending"},{"id":"w-2","subject":"b","status":"done"}])"),
     "unknown variant `done`, " + work_statuses, "items"},
    {"set_work_items_item_array_too_short", "set_work_items", with_api(R"("items":[["w-1","a"]])"),
     "invalid length 2, expected struct WorkItem with 12 elements", "items"},
    {"set_work_items_room_bool", "set_work_items", with_api(R"("room":true,"items":[])"),
     "invalid type: boolean `true`, expected a string", "room"},
    // The task board.
    {"task_create_without_detail", "room_task_create", with_api(R"("chatId":"c1","subject":"s")"),
     missing("room_task_create", "detail"), "detail"},
    {"task_create_detail_null", "room_task_create", with_api(R"("chatId":"c1","subject":"s","detail":null)"),
     "invalid type: null, expected a string", "detail"},
    {"task_status_done", "room_task_set_status", with_api(task_args + R"(,"status":"done")"),
     "unknown variant `done`, " + work_statuses, "status"},
    {"task_status_capitalised", "room_task_set_status", with_api(task_args + R"(,"status":"Completed")"),
     "unknown variant `Completed`, " + work_statuses, "status"},
    {"task_status_number", "room_task_set_status", with_api(task_args + R"(,"status":1)"),
     "invalid type: integer `1`, expected string or map", "status"},
    {"task_status_member_with_value", "room_task_set_status",
     with_api(task_args + R"(,"status":{"completed":"yes"})"), R"(invalid type: string \"yes\", expected unit)",
     "status"},
    {"task_status_missing_uid_before_bad_status", "room_task_set_status",
     with_api(R"("chatId":"c1","status":"done")"), missing("room_task_set_status", "uid"), "uid"},
    {"task_take_bad_target", "room_task_take", R"({"target":7,"chatId":"c1","uid":"t1"})",
     "invalid type: integer `7`, expected struct Target", "target"},
    {"task_remove_without_uid", "room_task_remove", with_api(R"("chatId":"c1")"), missing("room_task_remove", "uid"),
     "uid"},
    {"board_without_chat_id", "get_room_board", with_api(), missing("get_room_board", "chatId"), "chatId"},
    // Usage.
    {"usage_report_without_kind", "usage_report", R"({"req":{"since":"2026-01-01"}})", "missing field `kind`",
     "req"},
    {"usage_report_kind_capitalised", "usage_report", R"({"req":{"kind":"Daily"}})",
     "unknown variant `Daily`, expected one of `daily`, `weekly`, `monthly`, `blocks`", "req"},
    {"usage_report_kind_unknown", "usage_report", R"({"req":{"kind":"hourly"}})",
     "unknown variant `hourly`, expected one of `daily`, `weekly`, `monthly`, `blocks`", "req"},
    {"usage_report_req_null", "usage_report", R"({"req":null})",
     "invalid type: null, expected struct UsageReportRequest", "req"},
    {"usage_report_without_req", "usage_report", "{}", missing("usage_report", "req"), "req"},
    {"usage_sessions_without_req", "usage_sessions", "{}", missing("usage_sessions", "req"), "req"},
    {"usage_sessions_req_null", "usage_sessions", R"({"req":null})",
     "invalid type: null, expected struct UsageSessionsRequest", "req"},
    {"usage_sessions_agent_number", "usage_sessions", R"({"req":{"agent":1}})",
     "invalid type: integer `1`, expected a string", "req"},
    // The dashboard and activity.
    {"dashboard_range_custom", "dashboard_stats", R"({"profile":"work","range":"custom"})",
     "unknown variant `custom`, expected one of `today`, `yesterday`, `7d`, `30d`, `3m`, `6m`, `12m`", "range"},
    {"dashboard_range_other_case", "dashboard_stats", R"({"profile":"work","range":"7D"})",
     "unknown variant `7D`, expected one of `today`, `yesterday`, `7d`, `30d`, `3m`, `6m`, `12m`", "range"},
    {"dashboard_range_number", "dashboard_stats", R"({"profile":"work","range":7})",
     "invalid type: integer `7`, expected string or map", "range"},
    {"dashboard_missing_profile_before_bad_range", "dashboard_stats", R"({"range":"custom"})",
     missing("dashboard_stats", "profile"), "profile"},
    {"activity_without_query", "activity_list", "{}", missing("activity_list", "query"), "query"},
    {"activity_query_null", "activity_list", R"({"query":null})", "invalid type: null, expected struct ActivityQuery",
     "query"},
    {"activity_limit_negative", "activity_list", R"({"query":{"limit":-1}})",
     "invalid value: integer `-1`, expected u32", "query"},
    {"activity_limit_fraction", "activity_list", R"({"query":{"limit":1.5}})",
     "invalid type: floating point `1.5`, expected u32", "query"},
    {"activity_limit_above_u32", "activity_list", R"({"query":{"limit":4294967296}})",
     "invalid value: integer `4294967296`, expected u32", "query"},
    // The state and window commands.
    {"active_chat_number", "set_active_chat", R"({"chatId":7})", "invalid type: integer `7`, expected a string",
     "chatId"},
    {"active_chat_array", "set_active_chat", R"({"chatId":["c1"]})", "invalid type: sequence, expected a string",
     "chatId"},
    {"window_background_without_dark", "set_window_background", "{}", missing("set_window_background", "dark"),
     "dark"},
    {"window_background_dark_string", "set_window_background", R"({"dark":"true"})",
     R"(invalid type: string \"true\", expected a boolean)", "dark"},
};

// One fixture serves daemon, state and window commands alike, so the test body can check all three
// kinds of side effect for every row, whichever kind of command it calls.
class RoomArguments : public DaemonCommands, public ::testing::WithParamInterface<ArgCase> {};

// A refusal must leave nothing behind. The checks after the answer are therefore the same for all
// rows, and each has rows that could break it.
TEST_P(RoomArguments, FailuresAnswerTheFrameTextAndSendNothing) {
  const auto& c = GetParam();
  // The daemon has to be running for the zero request count to mean anything. With it stopped, a
  // request sent by mistake would simply go uncounted.
  start();
  // `refused` builds the expected answer from the row's command, key and reason. The complete form
  // can be seen written out in the `set_active_chat` steps further down: invalid args, the key,
  // the command, then the reason.
  EXPECT_EQ(call(c.command, c.args), refused(c));
  EXPECT_EQ(daemon->request_count(), 0u);
  // Matters for the two `set_window_background` rows: a missing or mistyped `dark` must be found
  // before the first painting step.
  EXPECT_TRUE(app.window_calls.empty());
  // Matters for the `set_active_chat` rows. The state is fresh in each test and holds no chat, so
  // a value here would mean that a refused call had stored something.
  EXPECT_EQ(state->notifier().active_chat(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Table, RoomArguments, ::testing::ValuesIn(room_arg_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- request bodies


const std::string target = "{\"target\":" + std::string(api);

// A work item as the client writes it: all twelve members in order.
std::string item(std::string_view id, std::string_view subject, std::string_view status, std::string_view rest = "") {
  // The three named members come first and `rest` supplies the other nine. An empty `rest` writes
  // those nine at their defaults; a non-empty one replaces them all, so it must list all nine in
  // order, without a trailing comma, even to change just one. The texts are pasted in unescaped,
  // so an id or subject with a quote or a backslash would break the JSON.
  return R"({"id":")" + std::string(id) + R"(","subject":")" + std::string(subject) + R"(","status":")" +
         std::string(status) + "\"," +
         std::string(rest.empty() ? R"("active_form":"","owner":"","detail":"","room_uid":"","updated_at":0,)"
                                    R"("first_seen_at":0,"status_changed_at":0,"started_at":0,"completed_at":0)"
                                  : rest) +
         "}";
}

// Bodies are compared as text, so member order, spacing and the choice between null and an absent
// member all count. The page's `chatId` goes out as `chat_id`, and unknown keys are dropped. A
// struct may also arrive as an array filled by position: `["monthly",null,"2026-03-31"]` sets
// `kind`, leaves `since` out because it is null, and sets `until`. An enum may arrive as a
// one-member object, so `{"weekly":null}` goes out as `"weekly"`. A GET has an empty body, while
// `update_check` posts the JSON text `null`.
const BodyCase room_body_cases[] = {
    // Rooms: every value as the page sent it.
    {"rooms_empty_profile", "rooms", R"({"profile":""})", {"POST /v1/rooms", R"({"profile":""})"}},
    {"room_messages_first_page", "room_messages",
     R"({"profile":"work","chatId":"c1","query":{"page":1,"page_size":0,"message_type":"","since":""}})",
     {"POST /v1/roomMessages",
      R"({"profile":"work","chat_id":"c1","query":{"page":1,"page_size":0,"message_type":"","since":""}})"}},
    {"room_messages_query_array", "room_messages",
     R"({"profile":"work","chatId":"c1","query":[2,50,"user","2026-01-01T00:00:00Z"]})",
     {"POST /v1/roomMessages",
      R"({"profile":"work","chat_id":"c1","query":{"page":2,"page_size":50,"message_type":"user","since":"2026-01-01T00:00:00Z"}})"}},
    {"room_send_no_mentions", "room_send", R"({"profile":"work","chatId":"c1","content":" hi ","mentions":[]})",
     {"POST /v1/roomSend", R"({"profile":"work","chat_id":"c1","content":" hi ","mentions":[]})"}},
    {"room_send_mentions_in_order", "room_send",
     R"({"profile":"work","chatId":"c1","content":"hi","mentions":["u2","u1"]})",
     {"POST /v1/roomSend", R"({"profile":"work","chat_id":"c1","content":"hi","mentions":["u2","u1"]})"}},
    {"create_room_empty_task_id", "create_room", R"({"profile":"work","taskId":""})",
     {"POST /v1/createRoom", R"({"profile":"work","task_id":""})"}},
    {"room_participants", "room_participants", R"({"profile":"work","chatId":"c1","extra":1})",
     {"POST /v1/roomParticipants", R"({"profile":"work","chat_id":"c1"})"}},
    {"room_peers_empty_kind", "room_peers", R"({"profile":"work","chatId":"c1","kind":""})",
     {"POST /v1/roomPeers", R"({"profile":"work","chat_id":"c1","kind":""})"}},
    {"add_room_participant_any_role", "add_room_participant",
     R"({"profile":"work","chatId":"c1","participantId":"u1","role":"Captain"})",
     {"POST /v1/addRoomParticipant", R"({"profile":"work","chat_id":"c1","participant_id":"u1","role":"Captain"})"}},
    {"remove_room_participant", "remove_room_participant", R"({"profile":"work","chatId":"c1","participantId":"u1"})",
     {"POST /v1/removeRoomParticipant", R"({"profile":"work","chat_id":"c1","participant_id":"u1"})"}},
    // Organisation: the whole snapshot, empty members written, nothing checked.
    {"room_org", "room_org", R"({"profile":"work"})", {"POST /v1/roomOrg", R"({"profile":"work"})"}},
    {"set_room_org_empty", "set_room_org", R"({"profile":"work","org":{}})",
     {"POST /v1/setRoomOrg", R"({"profile":"work","org":)" + org_json + "}"}},
    {"set_room_org_dangling_ids", "set_room_org",
     R"({"profile":"work","org":{"assignments":{"r9":"no-folder"},"pinned":["r404"],"other":1}})",
     {"POST /v1/setRoomOrg",
      R"({"profile":"work","org":{"folders":[],"assignments":{"r9":"no-folder"},"pinned":["r404"],"collapsed":[],"archived":{}}})"}},
    {"set_room_org_array_form", "set_room_org",
     R"({"profile":"work","org":[[{"id":"f1","name":"F"}],{},[],["f1"],{"t1":5}]})",
     {"POST /v1/setRoomOrg",
      R"({"profile":"work","org":{"folders":[{"id":"f1","name":"F"}],"assignments":{},"pinned":[],"collapsed":["f1"],"archived":{"t1":5}}})"}},
    // Plans: room_plan reads the chat id alone; texts go as sent, empty ones included.
    {"room_plan_chat_id_only", "room_plan", R"({"profile":"work","chatId":"c1"})",
     {"POST /v1/getRoomPlan", R"({"chat_id":"c1"})"}},
    {"set_plan_empty_label", "set_plan", R"({"profile":"work","chatId":"c1","source":"./plan.md","label":""})",
     {"POST /v1/setPlan", R"({"profile":"work","chat_id":"c1","source":"./plan.md","label":""})"}},
    {"set_diagram_empty_body", "set_diagram", R"({"profile":"work","chatId":"c1","body":"","label":"Arch"})",
     {"POST /v1/setDiagram", R"({"profile":"work","chat_id":"c1","body":"","label":"Arch"})"}},
    {"clear_plan", "clear_plan", R"({"profile":"work","chatId":"c1"})",
     {"POST /v1/clearPlan", R"({"profile":"work","chat_id":"c1"})"}},
    {"refresh_plan", "refresh_plan", R"({"profile":"work","chatId":"c1"})",
     {"POST /v1/refreshPlan", R"({"profile":"work","chat_id":"c1"})"}},
    {"plan_focus_empty_note", "plan_focus", R"({"profile":"work","chatId":"c1","nodeId":"nowhere","note":""})",
     {"POST /v1/planFocus", R"({"profile":"work","chat_id":"c1","node_id":"nowhere","note":""})"}},
    {"plan_status_blocked", "plan_status", "{" + plan_args + R"(,"status":"blocked"})",
     {"POST /v1/planStatus", R"({"profile":"work","chat_id":"c1","node_id":"n1","status":"blocked","note":""})"}},
    {"plan_status_one_member_form", "plan_status", "{" + plan_args + R"(,"status":{"done":null}})",
     {"POST /v1/planStatus", R"({"profile":"work","chat_id":"c1","node_id":"n1","status":"done","note":""})"}},
    {"plan_unfocus", "plan_unfocus", R"({"profile":"work","chatId":"c1"})",
     {"POST /v1/planUnfocus", R"({"profile":"work","chat_id":"c1"})"}},
    // Work items: a missing or null room is sent as null, a named one as sent.
    {"list_work_items_no_room", "list_work_items", with_api(), {"POST /v1/listWorkItems", target + R"(,"room":null})"}},
    {"list_work_items_room_null", "list_work_items", with_api(R"("room":null)"),
     {"POST /v1/listWorkItems", target + R"(,"room":null})"}},
    {"list_work_items_room_empty", "list_work_items", with_api(R"("room":"")"),
     {"POST /v1/listWorkItems", target + R"(,"room":""})"}},
    {"work_item_history", "work_item_history", with_api(R"("room":"c1","itemId":"w-1")"),
     {"POST /v1/workItemHistory", target + R"(,"room":"c1","item_id":"w-1"})"}},
    {"set_work_items_empty", "set_work_items", with_api(R"("items":[])"),
     {"POST /v1/setWorkItems", target + R"(,"room":null,"items":[]})"}},
    {"set_work_items_defaults_and_unknown_keys", "set_work_items",
     with_api(R"("room":"c1","items":[{"id":"w-2","subject":"b","status":"in_progress","colour":"red"},)"
              R"({"id":"w-1","subject":"a","status":{"completed":null},"first_seen_at":5,"owner":"ada"}])"),
     {"POST /v1/setWorkItems",
      target + R"(,"room":"c1","items":[)" + item("w-2", "b", "in_progress") + "," +
          item("w-1", "a", "completed",
               R"("active_form":"","owner":"ada","detail":"","room_uid":"","updated_at":0,)"
               R"("first_seen_at":5,"status_changed_at":0,"started_at":0,"completed_at":0)") +
          "]}"}},
    {"set_work_items_array_element", "set_work_items", with_api(R"("items":[["w-1","a","pending"]])"),
     {"POST /v1/setWorkItems", target + R"(,"room":null,"items":[)" + item("w-1", "a", "pending") + "]}"}},
    // The task board: the board by room alone; the take links no native task.
    {"get_room_board_chat_id_only", "get_room_board", with_api(R"("chatId":"c1")"),
     {"POST /v1/getRoomBoard", R"({"chat_id":"c1"})"}},
    {"room_task_create_empty_detail", "room_task_create", with_api(R"("chatId":"c1","subject":" s ","detail":"")"),
     {"POST /v1/roomTaskCreate", target + R"(,"chat_id":"c1","subject":" s ","detail":""})"}},
    {"room_task_take_empty_link", "room_task_take", with_api(R"("chatId":"c1","uid":"t1","linkedNativeId":"w-9")"),
     {"POST /v1/roomTaskTake", target + R"(,"chat_id":"c1","uid":"t1","linked_native_id":""})"}},
    {"room_task_set_status_in_progress", "room_task_set_status", with_api(task_args + R"(,"status":"in_progress")"),
     {"POST /v1/roomTaskSetStatus", target + R"(,"chat_id":"c1","uid":"t1","status":"in_progress"})"}},
    {"room_task_set_status_one_member_form", "room_task_set_status",
     with_api(task_args + R"(,"status":{"completed":null})"),
     {"POST /v1/roomTaskSetStatus", target + R"(,"chat_id":"c1","uid":"t1","status":"completed"})"}},
    {"room_task_remove_unknown_uid", "room_task_remove", with_api(R"("chatId":"c1","uid":"nope")"),
     {"POST /v1/roomTaskRemove", target + R"(,"chat_id":"c1","uid":"nope"})"}},
    // Usage: the kind's forms, the bounds only when present and unchecked.
    {"usage_report_weekly", "usage_report", R"({"req":{"kind":"weekly"}})",
     {"POST /v1/usageReport", R"({"req":{"kind":"weekly"}})"}},
    {"usage_report_weekly_one_member_form", "usage_report", R"({"req":{"kind":{"weekly":null}}})",
     {"POST /v1/usageReport", R"({"req":{"kind":"weekly"}})"}},
    {"usage_report_bounds_as_sent", "usage_report", R"({"req":{"kind":"blocks","since":"20260101","until":"soon"}})",
     {"POST /v1/usageReport", R"({"req":{"kind":"blocks","since":"20260101","until":"soon"}})"}},
    {"usage_report_array_form", "usage_report", R"({"req":["monthly",null,"2026-03-31"]})",
     {"POST /v1/usageReport", R"({"req":{"kind":"monthly","until":"2026-03-31"}})"}},
    {"usage_sessions_unfiltered", "usage_sessions", R"({"req":{}})", {"POST /v1/usageSessions", R"({"req":{}})"}},
    {"usage_sessions_filters", "usage_sessions", R"({"req":{"agent":"work/api","session_id":"4f1c"}})",
     {"POST /v1/usageSessions", R"({"req":{"agent":"work/api","session_id":"4f1c"}})"}},
    {"usage_active_block_ignores_arguments", "usage_active_block", R"({"req":{"kind":"daily"}})",
     {"GET /v1/usageActiveBlock", ""}},
    // The dashboard and activity.
    {"dashboard_30d", "dashboard_stats", R"({"profile":"work","range":"30d"})",
     {"POST /v1/dashboard", R"({"profile":"work","range":"30d"})"}},
    {"dashboard_one_member_form", "dashboard_stats", R"({"profile":"","range":{"12m":null}})",
     {"POST /v1/dashboard", R"({"profile":"","range":"12m"})"}},
    {"activity_empty_query", "activity_list", R"({"query":{}})",
     {"POST /v1/activity", R"({"query":{"peer":null,"session_uuid":null,"limit":0}})"}},
    {"activity_limit_unchanged", "activity_list", R"({"query":{"peer":"work/api","limit":5000}})",
     {"POST /v1/activity", R"({"query":{"peer":"work/api","session_uuid":null,"limit":5000}})"}},
    // Updates: no argument is read or sent.
    {"update_status", "update_status", R"({"force":true})", {"GET /v1/update", ""}},
    {"update_check", "update_check", R"({"force":true})", {"POST /v1/updateCheck", "null"}},
};

// Separate from the result tests because what matters here is what goes out. No row has to supply
// a realistic reply for its command.
class RoomBodies : public DaemonCommands, public ::testing::WithParamInterface<BodyCase> {};

// The scripted error does two jobs: it spares each row a decodable reply, and the answer it
// produces proves that the command got as far as the daemon.
TEST_P(RoomBodies, AreTheArgumentsAsRead) {
  const auto& c = GetParam();
  start();
  // The two stars match any method and any path, so a request on a wrong route is still recorded
  // and shows up in the comparison below, with the route it used.
  daemon->script("on * *\nstatus 409\nsend {\"error\":\"scripted\"}");
  EXPECT_EQ(call(c.command, c.args), (Answer{false, R"({"kind":"Conflict","message":"scripted"})"}));
  // Comparing with a list of one checks route, body and number of requests together. A second
  // request fails the test even if the first was right.
  EXPECT_EQ(sent(), std::vector<Sent>{c.want});
}

INSTANTIATE_TEST_SUITE_P(Table, RoomBodies, ::testing::ValuesIn(room_body_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- results

struct RoomResultCase {
  // Must be unique within its table and usable as a GoogleTest name, as for the status cases.
  std::string_view name;
  std::string_view command;
  // An owned string because several rows are assembled by `with_api`.
  std::string args;
  // The full script including its `on` line, unlike the status cases, where the test puts that
  // line together from the route. It is owned because the `update_check_record` row joins it from
  // pieces at run time.
  std::string script;
  Answer want;
  // Prints the row's name in failure output in place of the raw bytes.
  friend void PrintTo(const RoomResultCase& c, std::ostream* os) { *os << c.name; }
};

// Serves as the expected answer of two rows and also as the daemon's reply in
// `update_check_record`. The three null members are the ones the daemon leaves out in
// `update_status_nulls_written`, so that row shows them being filled in.
const std::string update_json =
    R"({"current":"0.3.11","latest":null,"state":"unknown","channel":"shell","upgrade_hint":null,"checked_at":null})";

// The page gets the content without the daemon's envelope: `{"id":"m-7"}` becomes `"m-7"` and
// `{"changes":[]}` becomes `[]`. A reply that cannot be decoded is reported as `DaemonOffline`,
// even with status 200. In `room_org_undecodable` the value `[1]` is taken as the array form of
// the organisation, whose first place is the folder list; the 1 is the ninth character of
// `{"org":[1]}`, hence column 9.
const RoomResultCase room_result_cases[] = {
    {"room_send_answers_the_id", "room_send", R"({"profile":"work","chatId":"c1","content":"hi","mentions":[]})",
     "on POST /v1/roomSend\nsend {\"id\":\"m-7\"}", {true, R"("m-7")"}},
    // remove_room_participant takes an empty envelope only.
    {"remove_participant_empty_object", "remove_room_participant",
     R"({"profile":"work","chatId":"c1","participantId":"u1"})", "on POST /v1/removeRoomParticipant\nsend {}",
     {true, "null"}},
    {"remove_participant_empty_array", "remove_room_participant",
     R"({"profile":"work","chatId":"c1","participantId":"u1"})", "on POST /v1/removeRoomParticipant\nsend []",
     {true, "null"}},
    {"remove_participant_empty_body", "remove_room_participant",
     R"({"profile":"work","chatId":"c1","participantId":"u1"})", "on POST /v1/removeRoomParticipant\nstatus 200",
     {false, R"({"kind":"DaemonOffline","message":"decoding response: EOF while parsing a value at line 1 column 0"})"}},
    {"remove_participant_text_body", "remove_room_participant",
     R"({"profile":"work","chatId":"c1","participantId":"u1"})", "on POST /v1/removeRoomParticipant\nsend ok",
     {false, R"({"kind":"DaemonOffline","message":"decoding response: expected value at line 1 column 1"})"}},
    // set_room_org reads only the status.
    {"set_room_org_any_2xx_body", "set_room_org", R"({"profile":"work","org":{}})",
     "on POST /v1/setRoomOrg\nstatus 202\nsend whatever", {true, "null"}},
    {"set_room_org_empty_body", "set_room_org", R"({"profile":"work","org":{}})", "on POST /v1/setRoomOrg\nstatus 204",
     {true, "null"}},
    {"room_org_all_members_written", "room_org", R"({"profile":"new"})",
     "on POST /v1/roomOrg\nsend {\"org\":{\"pinned\":[\"r1\"]}}",
     {true, R"({"folders":[],"assignments":{},"pinned":["r1"],"collapsed":[],"archived":{}})"}},
    {"room_org_undecodable", "room_org", R"({"profile":"work"})", "on POST /v1/roomOrg\nsend {\"org\":[1]}",
     {false, R"({"kind":"DaemonOffline","message":"decoding response: invalid type: integer `1`, expected a sequence at line 1 column 9"})"}},
    {"set_work_items_null", "set_work_items", with_api(R"("items":[])"), "on POST /v1/setWorkItems\nsend whatever",
     {true, "null"}},
    {"room_task_remove_null", "room_task_remove", with_api(R"("chatId":"c1","uid":"t1")"),
     "on POST /v1/roomTaskRemove\nsend {\"removed\":true}", {true, "null"}},
    {"empty_history", "work_item_history", with_api(R"("itemId":"w-1")"),
     "on POST /v1/workItemHistory\nsend {\"changes\":[]}", {true, "[]"}},
    {"empty_activity", "activity_list", R"({"query":{}})", "on POST /v1/activity\nsend {\"entries\":[]}",
     {true, "[]"}},
    // No active block is a success.
    {"no_active_block_null", "usage_active_block", "{}", "on GET /v1/usageActiveBlock\nsend {\"block\":null}",
     {true, "null"}},
    {"no_active_block_absent", "usage_active_block", "{}", "on GET /v1/usageActiveBlock\nsend {}", {true, "null"}},
    // The update status with its empty members written as null.
    {"update_status_nulls_written", "update_status", "{}",
     R"(on GET /v1/update
send {"update":{"current":"0.3.11","state":"unknown","channel":"shell"}})",
     {true, update_json}},
    {"update_check_record", "update_check", "{}",
     "on POST /v1/updateCheck\nsend {\"update\":" + update_json + "}", {true, update_json}},
};

// Takes its rows from the result table, where each row brings its own script, so the body has no
// knowledge of routes.
class RoomResults : public DaemonCommands, public ::testing::WithParamInterface<RoomResultCase> {};

// The script must be in place before the call, since the reply it describes is what the command
// decodes.
TEST_P(RoomResults, AreTheDaemonsAnswerInThePagesForm) {
  const auto& c = GetParam();
  start();
  daemon->script(c.script);
  EXPECT_EQ(call(c.command, c.args), c.want);
  // Holds for the undecodable replies too: a body that makes no sense must not lead to a second
  // request, which for a command such as `room_send` could repeat its effect.
  EXPECT_EQ(daemon->request_count(), 1u);
}

// Names each test after its row, in the same way as the tables above.
INSTANTIATE_TEST_SUITE_P(Table, RoomResults, ::testing::ValuesIn(room_result_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the stateful daemon

std::string chat_of(const Answer& rooms, std::size_t index = 0) {
  // Takes the JSON answer of the `rooms` command and decodes it with the domain type, so the id
  // comes from the same reading of the format that the program uses and not from a text search.
  auto list = json::deserialize<std::vector<domain::ChatRoom>>(rooms.json);
  // An answer that does not decode as a list, or a list with no entry at `index`, gives the empty
  // string. Callers have to check for it, or they would go on with an empty chat id and fail later
  // for a less obvious reason.
  if (!list || list->size() <= index) return "";
  return (*list)[index].id.value;
}

// One long sequence on a daemon that keeps its data between calls. Later steps read what earlier
// ones wrote, so their order matters. `ASSERT` guards most answers that later steps build on, and
// `EXPECT` is used where the rest can still tell something.
TEST_F(DaemonCommands, RoomsAndTheirOrganisationOnTheDemoDaemon) {
  start({.demo = true});
  auto rooms = call("rooms", R"({"profile":"work"})");
  ASSERT_TRUE(rooms.resolved) << rooms.json;
  auto chat = chat_of(rooms);
  ASSERT_FALSE(chat.empty()) << rooms.json;
  // Left open on purpose: each call appends its further members and the closing brace. The chat id
  // is pasted in as it is, without escaping.
  const std::string in_room = R"({"profile":"work","chatId":")" + chat + "\"";

  auto page = call("room_messages", in_room + R"(,"query":{"page":1,"page_size":0,"message_type":"","since":""}})");
  ASSERT_TRUE(page.resolved) << page.json;
  EXPECT_NE(page.json.find(R"("message_type")"), std::string::npos) << page.json;
  auto id = call("room_send", in_room + R"(,"content":"ship it","mentions":[]})");
  ASSERT_TRUE(id.resolved) << id.json;
  // The command answers with the bare message id, so the JSON must be a string and start with a
  // quote, not with the brace of an object.
  EXPECT_TRUE(id.json.starts_with("\"")) << id.json;
  // The same query as before the send, so finding the new text shows that the message was stored
  // by the daemon and did not just receive an id.
  auto again = call("room_messages", in_room + R"(,"query":{"page":1,"page_size":0,"message_type":"","since":""}})");
  EXPECT_NE(again.json.find("ship it"), std::string::npos) << again.json;

  // The empty task id is a real value that is passed on. Leaving the key out would be refused as a
  // missing argument.
  auto created = call("create_room", R"({"profile":"work","taskId":""})");
  ASSERT_TRUE(created.resolved) << created.json;
  EXPECT_TRUE(created.json.starts_with("{")) << created.json;

  auto addable = call("room_peers", in_room + R"(,"kind":""})");
  ASSERT_TRUE(addable.resolved) << addable.json;
  auto participants = call("room_participants", in_room + "}");
  ASSERT_TRUE(participants.resolved) << participants.json;

  // The organisation: read, replaced whole by an empty one, read back empty.
  auto org = call("room_org", R"({"profile":"work"})");
  ASSERT_TRUE(org.resolved) << org.json;
  // The demo folder has to be visible before the replacement. Without this check the empty
  // organisation read back below could also mean that there was nothing to replace.
  EXPECT_NE(org.json.find("f-release"), std::string::npos) << org.json;
  // An empty object decodes to an organisation with every member empty. The write replaces and
  // does not merge, so this one call drops all folders, pins and assignments.
  EXPECT_EQ(call("set_room_org", R"({"profile":"work","org":{}})"), (Answer{true, "null"}));
  EXPECT_EQ(call("room_org", R"({"profile":"work"})"), (Answer{true, org_json}));
  // A profile without a stored organisation reads as the empty one and not as an error, so a
  // caller needs no special case for a new profile.
  EXPECT_EQ(call("room_org", R"({"profile":"never-organised"})"), (Answer{true, org_json}));
}

// Covers three features of one room in turn: its plan, its task board and the work items of an
// agent in it. Each part first checks the demo data and then changes it.
TEST_F(DaemonCommands, PlansBoardsAndWorkItemsOnTheDemoDaemon) {
  start({.demo = true});
  auto chat = chat_of(call("rooms", R"({"profile":"work"})"));
  // The lookup and the `rooms` call are nested above, so this one check stands for both: a failed
  // call and an empty list each end in an empty id.
  ASSERT_FALSE(chat.empty());
  // A bare member without braces, so it fits the plain payloads written here as well as the
  // argument of `with_api`.
  const std::string room = R"("chatId":")" + chat + "\"";

  auto plan = call("room_plan", "{" + room + "}");
  ASSERT_TRUE(plan.resolved) << plan.json;
  // The demo plan starts with its focus on `migrate`. Fixing that first means that `endpoints` in
  // the next answer is a real change made by `plan_focus`.
  EXPECT_NE(plan.json.find(R"("focus":"migrate")"), std::string::npos) << plan.json;
  auto focused = call("plan_focus", R"({"profile":"work",)" + room + R"(,"nodeId":"endpoints","note":"here"})");
  ASSERT_TRUE(focused.resolved) << focused.json;
  EXPECT_NE(focused.json.find(R"("focus":"endpoints")"), std::string::npos) << focused.json;
  auto unfocused = call("plan_unfocus", R"({"profile":"work",)" + room + "}");
  ASSERT_TRUE(unfocused.resolved) << unfocused.json;
  // Clearing comes last among the plan steps, since the focus calls need the plan to be there.
  auto cleared = call("clear_plan", R"({"profile":"work",)" + room + "}");
  ASSERT_TRUE(cleared.resolved) << cleared.json;
  // Compares the full answers, so clearing a room that has no plan left must succeed with the same
  // JSON as the first time.
  EXPECT_EQ(call("clear_plan", R"({"profile":"work",)" + room + "}"), cleared) << "clearing twice answers alike";

  auto board = call("get_room_board", "{" + room + "}");
  ASSERT_TRUE(board.resolved) << board.json;
  EXPECT_NE(board.json.find("Run the migration tests"), std::string::npos) << board.json;
  auto task = call("room_task_create", with_api(room + R"(,"subject":"Write the notes","detail":"")"));
  ASSERT_TRUE(task.resolved) << task.json;
  // Despite its name this holds the whole decoded task, or a failure. The id is the member read
  // from it two lines down, which is why the check between them must come first.
  auto uid = json::deserialize<domain::RoomTask>(task.json);
  ASSERT_TRUE(uid) << task.json;
  // The daemon chooses the id, so the take, status and remove calls can be written only after the
  // create call has answered.
  const std::string in_task = room + R"(,"uid":")" + uid->uid + "\"";
  auto taken = call("room_task_take", with_api(in_task));
  ASSERT_TRUE(taken.resolved) << taken.json;
  // The take sends an empty link, as the body table shows, and the daemon's task must come back
  // with that link still empty.
  EXPECT_NE(taken.json.find(R"("linked_native_id":"")"), std::string::npos) << taken.json;
  auto done = call("room_task_set_status", with_api(in_task + R"(,"status":"completed")"));
  ASSERT_TRUE(done.resolved) << done.json;
  // Looks at the task's `overall` value in the answer, not at the `status` that was sent, so it
  // shows that the daemon worked the change into the task as a whole.
  EXPECT_NE(done.json.find(R"("overall":"completed")"), std::string::npos) << done.json;
  EXPECT_EQ(call("room_task_remove", with_api(in_task)), (Answer{true, "null"}));

  // Work-item commands name the room by `room`, while the board commands use `chatId`. The id is
  // the same, but the other fragment would not work here: `room` may be absent, so the items would
  // be asked for without a room.
  const std::string lane = "\"room\":\"" + chat + "\"";
  auto items = call("list_work_items", with_api(lane));
  ASSERT_TRUE(items.resolved) << items.json;
  // The opening bracket and brace together require at least one item, so an empty demo list fails
  // here.
  EXPECT_TRUE(items.json.starts_with("[{")) << items.json;
  // Gives just the three required members, and the other nine take their defaults. The list sent
  // is meant to replace the lane's items, which the next read checks by looking for the new id.
  EXPECT_EQ(call("set_work_items", with_api(lane + R"(,"items":[{"id":"w-5","subject":"Notes","status":"pending"}])")),
            (Answer{true, "null"}));
  auto replaced = call("list_work_items", with_api(lane));
  ASSERT_TRUE(replaced.resolved) << replaced.json;
  EXPECT_NE(replaced.json.find(R"("id":"w-5")"), std::string::npos) << replaced.json;
  auto history = call("work_item_history", with_api(lane + R"(,"itemId":"w-5")"));
  EXPECT_TRUE(history.resolved) << history.json;
}

// Mostly checks that the demo daemon's real replies decode, with few demands on their figures. The
// update steps at the end are the ones that depend on each other.
TEST_F(DaemonCommands, UsageDashboardAndUpdatesOnTheDemoDaemon) {
  start({.demo = true});
  // These are all four kinds that the refusal text for an unknown kind lists. The kind is added to
  // each failure message, because the loop runs inside a single test.
  for (std::string_view kind : {"daily", "weekly", "monthly", "blocks"}) {
    auto report = call("usage_report", R"({"req":{"kind":")" + std::string(kind) + "\"}}");
    EXPECT_TRUE(report.resolved) << kind << " " << report.json;
  }
  auto sessions = call("usage_sessions", R"({"req":{}})");
  EXPECT_TRUE(sessions.resolved) << sessions.json;
  auto block = call("usage_active_block", "{}");
  // Having no active block is also a success and answers null, so nothing more than success is
  // asked for.
  EXPECT_TRUE(block.resolved) << block.json;
  auto dashboard = call("dashboard_stats", R"({"profile":"work","range":"7d"})");
  ASSERT_TRUE(dashboard.resolved) << dashboard.json;
  // The daemon repeats the range it used, which shows that the argument arrived and was not
  // replaced by some default.
  EXPECT_NE(dashboard.json.find(R"("range":"7d")"), std::string::npos) << dashboard.json;
  auto activity = call("activity_list", R"({"query":{"limit":5}})");
  ASSERT_TRUE(activity.resolved) << activity.json;
  EXPECT_TRUE(activity.json.starts_with("[")) << activity.json;

  // Read once before the check, to show that the status can be asked for when no check has been
  // requested by this test yet.
  auto cached = call("update_status", "{}");
  ASSERT_TRUE(cached.resolved) << cached.json;
  auto checked = call("update_check", "{}");
  ASSERT_TRUE(checked.resolved) << checked.json;
  auto status = json::deserialize<domain::UpdateStatus>(checked.json);
  ASSERT_TRUE(status) << checked.json;
  // A performed check leaves its time in the record. The table above has a status without one,
  // which is written as null.
  EXPECT_TRUE(status->checked_at.has_value()) << checked.json;
  // Must follow the check. Equality of the whole answer, time included, shows that `update_status`
  // repeats the stored verdict and does not produce a new one.
  EXPECT_EQ(call("update_status", "{}"), checked) << "the check's verdict is the cached one";
}

// ---------------------------------------------------------------- the state commands

TEST_F(DaemonCommands, ConnectionStatusAndHealthAnswerTheState) {
  // The socket path lies in a new temporary directory where nothing listens. The answers below can
  // therefore come from the state alone, and no daemon is started.
  TempDir dir;
  manage(dir.path / "zarn.sock");
  // The value before anything was reported. It has no `version` member, which appears with the
  // `Online` status.
  EXPECT_EQ(call("connection_status", "{}"), (Answer{true, R"({"state":"Connecting"})"}));
  // Plays the part of the connection by sending on the state's own status channel. The next call
  // must already see the new value.
  state->conn_status_sender().send(ipc::ConnStatus::online("9.9.9"));
  EXPECT_EQ(call("connection_status", "{}"), (Answer{true, R"({"state":"Online","version":"9.9.9"})"}));
  // Healthy is the starting value, so being online and being healthy are set apart from each
  // other. The call below this one changes the health without touching the connection.
  EXPECT_EQ(call("daemon_health", "{}"), (Answer{true, R"({"kind":"healthy"})"}));
  state->set_daemon_health(DaemonHealth::foreign_daemon("0.2.0"));
  // The extra key shows that arguments are not read by this command. The version given to the
  // state comes out as `runningVersion`.
  EXPECT_EQ(call("daemon_health", R"({"ignored":1})"),
            (Answer{true, R"({"kind":"foreignDaemon","runningVersion":"0.2.0"})"}));
}

// What set_active_chat stores, call after call, and what the notifier then holds back.
struct ActiveChatStep {
  // Kept as a view because each step's payload is a literal.
  std::string_view args;
  Answer want;
  // What the notifier holds after the step. No value and an empty string are different outcomes
  // here, and the steps check both.
  std::optional<std::string> stored;
};

// Runs the steps against one state, so each starts from what the last one left. The notifier is
// then asked directly, using the chat that the final step stored.
TEST_F(DaemonCommands, SetActiveChatFeedsTheNotifier) {
  TempDir dir;
  manage(dir.path / "zarn.sock");
  // An absent key, a null and an array payload all clear the chat, while an empty string is stored
  // as it is and spaces are kept. The refused number comes straight after the empty string: still
  // finding the empty string, and not no value, shows that a refusal leaves the old chat alone.
  // The last step stores `c1`, on which the pop-up checks below depend.
  const ActiveChatStep steps[] = {
      {R"({"chatId":"c1"})", {true, "null"}, "c1"},
      {"{}", {true, "null"}, std::nullopt},
      {R"({"chatId":" c2 "})", {true, "null"}, " c2 "},
      {R"({"chatId":null})", {true, "null"}, std::nullopt},
      {R"({"chatId":""})", {true, "null"}, ""},
      {R"({"chatId":7})", {false, R"("invalid args `chatId` for command `set_active_chat`: invalid type: integer `7`, expected a string")"}, ""},
      {"[1]", {true, "null"}, std::nullopt},
      {R"({"chatId":"c1"})", {true, "null"}, "c1"},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(call("set_active_chat", step.args), step.want) << step.args;
    // Checked after every step and not just at the end, since a later step would overwrite a wrong
    // value. The payload is printed to tell which step failed.
    EXPECT_EQ(state->notifier().active_chat(), step.stored) << step.args;
  }

  // With the window focused, the shown chat's messages raise no pop-up; another's do.
  auto message = [](std::string chat) {
    // Fills in the chat, the sender and the text and leaves the rest of the message at its
    // defaults. Only the chat differs between the calls below.
    domain::Message m;
    m.chat_id.value = std::move(chat);
    m.sender_handle = "ada";
    m.content = "hello";
    return m;
  };
  auto now = notify::Clock::now();
  domain::PeerKey peer{"work/api"};
  EXPECT_FALSE(state->notifier().message_notification(true, now, peer, message("c1")));
  EXPECT_TRUE(state->notifier().message_notification(true, now, peer, message("c2")));
  // Without focus the stored chat no longer holds anything back: the message for `c1` that was
  // silent above now raises a pop-up.
  EXPECT_TRUE(state->notifier().message_notification(false, now, peer, message("c1")));
  // The fixture's daemon is an optional that stays empty until `start` is called, and this test
  // only calls `manage`.
  EXPECT_EQ(daemon, std::nullopt) << "no daemon was asked";
}

// ---------------------------------------------------------------- the window background

struct PaintCase {
  // Used as the test's name, under the same rules as in the other tables.
  std::string_view name;
  std::vector<std::string_view> calls;           // the payloads, in order
  // Maps a painting step, by the first word of its recorded line, to the error text it fails with.
  // An empty map lets every step succeed.
  std::map<std::string, std::string> failures;   // painting steps that fail
  Answer last;                                   // the last call's answer
  // The recorded steps over all the calls of the case, in order. A step that fails is not
  // recorded.
  std::vector<std::string> painted;
  friend void PrintTo(const PaintCase& c, std::ostream* os) { *os << c.name; }
};

// The record is the step's name followed by red, green, blue and opacity. Dark is 10,10,10 and
// light is 255,255,255, both fully opaque, and the window and the web view get the same colour.
const std::string dark_window = "window-background 10,10,10,255";
const std::string dark_view = "web-view-background 10,10,10,255";
const std::string light_window = "window-background 255,255,255,255";
const std::string light_view = "web-view-background 255,255,255,255";

// The steps run in the order window, web view, theme. The failing cases move the fault along that
// order: at the window nothing is painted, at the web view the window's colour remains, and at the
// theme both colours remain. Earlier steps are not undone. A step's failure is an `Internal` error
// object, while a missing `dark` is the frame's bare string.
const PaintCase paint_cases[] = {
    {"dark", {R"({"dark":true})"}, {}, {true, "null"}, {dark_window, dark_view, "theme dark"}},
    {"light", {R"({"dark":false})"}, {}, {true, "null"}, {light_window, light_view, "theme light"}},
    {"dark_then_light",
     {R"({"dark":true})", R"({"dark":false})"},
     {},
     {true, "null"},
     {dark_window, dark_view, "theme dark", light_window, light_view, "theme light"}},
    {"window_colour_fails_first",
     {R"({"dark":true})"},
     {{"window-background", "window `main` is gone"}},
     {false, R"({"kind":"Internal","message":"window `main` is gone"})"},
     {}},
    {"web_view_colour_fails",
     {R"({"dark":true})"},
     {{"web-view-background", "the web view is gone"}},
     {false, R"({"kind":"Internal","message":"the web view is gone"})"},
     {dark_window}},
    {"theme_fails",
     {R"({"dark":false})"},
     {{"theme", "no settings"}},
     {false, R"({"kind":"Internal","message":"no settings"})"},
     {light_window, light_view}},
    {"without_dark_paints_nothing",
     {"{}"},
     {},
     {false, R"("invalid args `dark` for command `set_window_background`: command set_window_background missing required key dark")"},
     {}},
};

// Needs neither a daemon nor a managed state, so its test calls neither `start` nor `manage`.
class WindowBackground : public DaemonCommands, public ::testing::WithParamInterface<PaintCase> {};

// Goes through `make_call` and `invoke` instead of the fixture's `call`, because it has to look at
// when and on which thread the answer arrives as well as at its content.
TEST_P(WindowBackground, PaintsTheThemeStoppingAtTheFirstFailure) {
  const auto& c = GetParam();
  // Set before the first call, so the failures apply to every call of the case.
  app.window_failures = c.failures;
  // A placeholder that matches no expected answer, so a row with an empty list of calls fails
  // instead of passing unnoticed.
  Answer last{false, "<no call>"};
  for (auto args : c.calls) {
    // New for each call, so the count below concerns this call alone. It is declared before the
    // call that is given it and so outlives it.
    Answers answers;
    auto call = make_call("set_window_background", answers, args);
    ASSERT_TRUE(dispatcher.invoke(call));
    // Synchronous: answered inside the dispatcher, on the calling (main) thread.
    auto now = answers.now();
    // Read right after `invoke` returns, without waiting. An answer posted for later would leave
    // the list empty, and a double answer would make it two. The assertion also protects the
    // `front` below.
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(answers.thread(), std::this_thread::get_id());
    last = now.front();
  }
  EXPECT_EQ(last, c.last);
  // Compared after the last call, so `dark_then_light` expects six lines: three for dark followed
  // by three for light.
  EXPECT_EQ(app.window_calls, c.painted);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowBackground, ::testing::ValuesIn(paint_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The payload is valid, so the missing window is the one thing left to refuse. The answer is a
// bare string like the other refusals of the frame, not the `Internal` object of a painting step
// that failed.
TEST_F(DaemonCommands, WindowBackgroundFromNoWindowIsRefused) {
  app.has_window = false;
  EXPECT_EQ(call("set_window_background", R"({"dark":true})"),
            (Answer{false, R"("window `main` not found for command `set_window_background`")"}));
}

}  // namespace
}  // namespace zarn::desktop::commands
