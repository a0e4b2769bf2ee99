/*
 * Table-driven tests pin how one line of daemon JSON becomes an Event and how that event is
 * written back in page form. Most checks go through page_of, which folds success and failure into
 * one string, so a table row states either exact output bytes or an exact failure text with its
 * column. The three tables feed parameterized suites, and golden_cases is also indexed by position
 * in two plain tests, so its row order must follow the alternatives of EventKind's variant. The
 * remaining tests cover nesting depth, a stream in which some lines fail, and the type
 * descriptions placed in a registry.
 */
#include <zarn/domain/event.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::event_test {
namespace {

using support::case_name;
using support::error;

// The page form of a line, or the reading failure's text.
std::string page_of(std::string_view line) {
  // The result must be tested before it is dereferenced: on failure it carries an error with a
  // message instead of an event.
  auto event = Event::deserialize(line);
  // The prefix keeps a failure distinct from a page form, which starts with an opening brace. Rows
  // built with error(...) are compared with this exact string, so the two spellings have to agree.
  if (!event) return "error: " + event.error().message;
  // A fresh string for each call, so the returned text holds this one event and nothing from an
  // earlier one.
  std::string out;
  Event::serialize(*event, out);
  return out;
}

// One table row, shared by the three parameterized suites. The two views point at string literals,
// which live as long as the program, so copying rows into the test parameters is fine; a row built
// from a temporary string would leave them dangling.
struct LineCase {
  std::string_view name;
  // Reaches the reader unchanged, so the columns in failure texts count from its first byte. The
  // trailing carriage return in one row and the spaces around the stats_changed line are part of
  // the input.
  std::string_view line;
  std::string want;  // the page form, or "error: " and the failure text
};

// googletest finds this overload through the argument's namespace, so it has to stay in the same
// namespace as LineCase. Without it a failing case would be printed as a dump of the struct's
// bytes instead of its row name.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

// One realistic daemon line per kind, in the daemon's member order (tags not always
// first, members the desktop does not know), and the page form it becomes.
const LineCase golden_cases[] = {
    {"peer_added",
     R"({"peer":"work/api","kind":{"kind":"peer_added","status":{"peer":{"scope":"api","profile":"work","cwd":"/home/u/api","agent_id":"ag-1","agent_name":"Api","handle":"u/api","host":"claudecode","started_at":1718000000000,"host_sessions":[{"id":"hs1","room":"c1","provider":"claudecode","agent_session_id":"s-1","host_pid":4242,"presence":"live","binding":"bound","last_activity_at":1718000001000}]},"state":"connected","running":true,"warning":""}}})",
     R"({"peer":"work/api","kind":{"kind":"peer_added","status":{"peer":{"scope":"api","profile":"work","cwd":"/home/u/api","agent_id":"ag-1","agent_name":"Api","handle":"u/api","host":"claudecode","started_at":1718000000000,"host_sessions":[{"id":"hs1","room":"c1","provider":"claudecode","agent_session_id":"s-1","host_pid":4242,"runtime":{"mode":"attach-inbox","transport":"attach-inbox","spawn":{"command":"","args":[],"cwd":"","env_allowlist":[],"auth_mode":"inherit","runtime_version":""}},"presence":"live","binding":"bound","last_activity_at":1718000001000}]},"state":"connected","running":true,"warning":""}}})"},
    {"peer_removed", R"({"kind":{"kind":"peer_removed"},"peer":"work/api"})",
     R"({"peer":"work/api","kind":{"kind":"peer_removed"}})"},
    {"chat_added",
     R"({"peer":"work/api","kind":{"chat":{"id":"c1","title":"Launch","task_id":"","updated_at":"2024-06-10T08:00:00Z"},"kind":"chat_added"}})",
     R"({"peer":"work/api","kind":{"kind":"chat_added","chat":{"id":"c1","title":"Launch","task_id":"","updated_at":"2024-06-10T08:00:00Z"}}})"},
    {"chat_removed", R"({"peer":"human/work","kind":{"kind":"chat_removed","chat_id":"c1","seq":7}})",
     R"({"peer":"human/work","kind":{"kind":"chat_removed","chat_id":"c1"}})"},
    {"participant_added",
     R"({"peer":"work/api","kind":{"kind":"participant_added","participant":{"id":"u-9","handle":null,"name":"Dana","kind":"User","role":"member","status":"active"},"chat_id":"c1"}})",
     R"({"peer":"work/api","kind":{"kind":"participant_added","chat_id":"c1","participant":{"id":"u-9","handle":null,"name":"Dana","kind":"User","role":"member","status":"active"}}})"},
    {"participant_removed",
     R"({"peer":"work/api","kind":{"participant_id":"u-9","kind":"participant_removed","chat_id":"c1"}})",
     R"({"peer":"work/api","kind":{"kind":"participant_removed","chat_id":"c1","participant_id":"u-9"}})"},
    {"peer_state", R"({"peer":"work/api","kind":{"kind":"peer_state","state":{"degraded":null}}})",
     R"({"peer":"work/api","kind":{"kind":"peer_state","state":"degraded"}})"},
    {"peer_updated",
     R"({"peer":"work/api","kind":{"kind":"peer_updated","status":{"peer":{"scope":"api","profile":"work","cwd":"/home/u/api","agent_id":"ag-1","agent_name":"Api","handle":"u/api","host":"claudecode","started_at":1718000000000,"host_sessions":[{"id":"hs1","room":"c2","provider":"codex","agent_session_id":"","host_pid":0,"runtime":{"mode":"owned","transport":"acp","spawn":{"command":"codex-acp","args":["--fast"],"env_allowlist":["HOME"],"auth_mode":"subscription"}},"presence":"unknown","binding":"detached","last_activity_at":null}]},"state":"reconnecting","running":true,"warning":"socket dropped"}}})",
     R"({"peer":"work/api","kind":{"kind":"peer_updated","status":{"peer":{"scope":"api","profile":"work","cwd":"/home/u/api","agent_id":"ag-1","agent_name":"Api","handle":"u/api","host":"claudecode","started_at":1718000000000,"host_sessions":[{"id":"hs1","room":"c2","provider":"codex","agent_session_id":"","host_pid":0,"runtime":{"mode":"owned","transport":"acp","spawn":{"command":"codex-acp","args":["--fast"],"cwd":"","env_allowlist":["HOME"],"auth_mode":"subscription","runtime_version":""}},"presence":"unknown","binding":"detached","last_activity_at":null}]},"state":"reconnecting","running":true,"warning":"socket dropped"}}})"},
    {"peer_activity", R"({"peer":"work/api","kind":{"kind":"peer_activity","last_activity_at":-1718000002000}})",
     R"({"peer":"work/api","kind":{"kind":"peer_activity","last_activity_at":-1718000002000}})"},
    {"inbound",
     R"({"peer":"work/api","kind":{"kind":"inbound","message":{"chat_id":"c1","message_id":"m-1","sender_id":"u-9","sender_name":"Dana","content":"@u/api ship it","enqueued_at":1718000003000}}})",
     R"({"peer":"work/api","kind":{"kind":"inbound","message":{"chat_id":"c1","message_id":"m-1","sender_id":"u-9","sender_name":"Dana","sender_handle":"","sender_type":"","content":"@u/api ship it","enqueued_at":1718000003000,"addressed_to_user":false}}})"},
    {"warning", R"({"peer":"work/api","kind":{"kind":"warning","message":"host delivery failed; message stays queued"}})",
     R"({"peer":"work/api","kind":{"kind":"warning","message":"host delivery failed; message stays queued"}})"},
    {"error", R"({"peer":"work/api","kind":["error","auth rejected \"401\"\n"]})",
     R"({"peer":"work/api","kind":{"kind":"error","message":"auth rejected \"401\"\n"}})"},
    {"work_items",
     R"({"peer":"work/api","kind":{"kind":"work_items","room":"c1","items":[{"id":"1","subject":"Write tests","status":"in_progress","updated_at":1718000004000}]}})",
     R"({"peer":"work/api","kind":{"kind":"work_items","room":"c1","items":[{"id":"1","subject":"Write tests","status":"in_progress","active_form":"","owner":"","detail":"","room_uid":"","updated_at":1718000004000,"first_seen_at":0,"status_changed_at":0,"started_at":0,"completed_at":0}]}})"},
    {"room_board",
     R"({"peer":"work/api","kind":{"kind":"room_board","chat_id":"c1","board":{"chat_id":"c1","tasks":[{"uid":"t-1","subject":"Ship","overall":"pending","assignments":[{"agent":"u/api","peer_id":"work/api","status":"pending"}]}],"next_seq":2}}})",
     R"({"peer":"work/api","kind":{"kind":"room_board","chat_id":"c1","board":{"chat_id":"c1","tasks":[{"uid":"t-1","subject":"Ship","detail":"","overall":"pending","assignments":[{"agent":"u/api","peer_id":"work/api","agent_id":"","status":"pending","linked_native_id":"","updated_at":0,"status_changed_at":0}],"created_at":0,"updated_at":0,"started_at":0,"completed_at":0}],"next_seq":2}}})"},
    {"room_plan",
     R"({"peer":"work/api","kind":{"kind":"room_plan","chat_id":"c1","plan":{"chat_id":"c1","source":{"raw":"plan.md","canonical":"/home/u/plan.md"},"cache":null,"overlay":{"states":{"b":{"status":"done","at":5},"a":{"status":"active","note":"now","at":6}},"focus":"a"},"updated_at":7}}})",
     R"({"peer":"work/api","kind":{"kind":"room_plan","chat_id":"c1","plan":{"chat_id":"c1","source":{"raw":"plan.md","canonical":"/home/u/plan.md","label":""},"cache":null,"last_error":"","overlay":{"states":{"a":{"status":"active","note":"now","at":6},"b":{"status":"done","note":"","at":5}},"focus":"a"},"updated_at":7}}})"},
    {"room_message",
     R"({"peer":"human/work","kind":{"kind":"room_message","chat_id":"c1","message":{"id":"m-2","chat_id":"c1","content":"hi","message_type":"text","sender_id":"u-9","sender_name":"Dana","sender_type":"User","inserted_at":"2024-06-10T08:01:00Z"}}})",
     R"({"peer":"human/work","kind":{"kind":"room_message","chat_id":"c1","message":{"id":"m-2","chat_id":"c1","content":"hi","message_type":"text","sender_id":"u-9","sender_name":"Dana","sender_type":"User","inserted_at":"2024-06-10T08:01:00Z","tool_name":null,"tool_call_id":null}}})"},
    {"room_org",
     R"({"peer":"human/work","kind":{"kind":"room_org","org":{"pinned":["c1"],"folders":[{"id":"f1","name":"Work"}],"assignments":{"c2":"f1","c1":"f1"}}}})",
     R"({"peer":"human/work","kind":{"kind":"room_org","org":{"folders":[{"id":"f1","name":"Work"}],"assignments":{"c1":"f1","c2":"f1"},"pinned":["c1"],"collapsed":[],"archived":{}}}})"},
    {"activity",
     R"({"peer":"work/api","kind":{"kind":"activity","session":"hs1","room":"c1","activity":{"provider":"claudecode","agent_session_id":"s-1","host_pid":4242,"at_epoch_ms":1718000005000,"kind":{"tool_name":"Bash","kind":"tool_call_ended","ok":true,"tool_call_id":"tc-1"},"meta":{"z":"1","a":"2"}}}})",
     R"({"peer":"work/api","kind":{"kind":"activity","session":"hs1","room":"c1","activity":{"provider":"claudecode","agent_session_id":"s-1","agent_session_path":"","host_pid":4242,"at_epoch_ms":1718000005000,"cwd":"","kind":{"kind":"tool_call_ended","tool_call_id":"tc-1","tool_name":"Bash","tool_input":"","ok":true,"output_preview":""},"meta":{"a":"2","z":"1"}}}})"},
    {"runtime_permission_requested",
     R"({"peer":"work/api","kind":{"kind":"runtime_permission_requested","record":{"request":{"id":"rp-1","session_id":"hs1","chat_id":"c1","provider":"codex","action":"exec_command","description":"run tests","created_at":10,"expires_at":70},"status":"pending"}}})",
     R"({"peer":"work/api","kind":{"kind":"runtime_permission_requested","record":{"request":{"id":"rp-1","session_id":"hs1","chat_id":"c1","agent_session_id":"","turn_id":"","source_message_id":null,"provider":"codex","action":"exec_command","description":"run tests","metadata_json":"","created_at":10,"expires_at":70},"status":"pending","decision":null,"resolved_at":null}}})"},
    {"runtime_permission_resolved",
     R"({"peer":"work/api","kind":{"record":{"request":{"id":"rp-1","session_id":"hs1","chat_id":"c1","source_message_id":"m-1","action":"exec_command","created_at":10},"status":"resolved","decision":{"id":"d-1","outcome":"allow_once","decided_at":20},"resolved_at":20},"kind":"runtime_permission_resolved"}})",
     R"({"peer":"work/api","kind":{"kind":"runtime_permission_resolved","record":{"request":{"id":"rp-1","session_id":"hs1","chat_id":"c1","agent_session_id":"","turn_id":"","source_message_id":"m-1","provider":"","action":"exec_command","description":"","metadata_json":"","created_at":10,"expires_at":null},"status":"resolved","decision":{"id":"d-1","outcome":"allow_once","decided_at":20,"reason":""},"resolved_at":20}}})"},
    {"stats_changed", R"( {"peer":"human/work","kind":{"kind":"stats_changed","profile":"work"}} )",
     R"({"peer":"human/work","kind":{"kind":"stats_changed","profile":"work"}})"},
};

// Holds no state; it exists to carry the parameter type. The plain TEST cases below that reuse the
// name GoldenLines do not derive from it: they form a suite of their own, while the parameterized
// runs are listed under Kinds/GoldenLines.
class GoldenLines : public ::testing::TestWithParam<LineCase> {};

// Two passes per row. The first turns the daemon's spelling into the page form; the second feeds
// that output back in and expects it unchanged. For the error row, the first pass reads the array
// ["error", ...] and the second reads the object with "kind" in front, so both spellings are
// exercised.
TEST_P(GoldenLines, DecodeAndWriteThePageForm) {
  const auto& c = GetParam();
  // Kept for the second pass. If the row fails to decode, this holds the failure text, and the
  // comparison below shows it in place of the page form.
  auto page = page_of(c.line);
  // The expected text shows the normalising: absent members appear with defaults (inbound gains
  // "sender_handle":""), unknown ones vanish (the "seq":7 of chat_removed), and map keys come out
  // sorted (the room_plan states "b","a" become "a","b"). A mismatch does not stop the test, so
  // the second pass still runs.
  EXPECT_EQ(page, c.want);
  // The page form reads back to the same event and writes the same bytes.
  EXPECT_EQ(page_of(page), page);
}
// googletest needs parameterized test names to be unique and made of letters, digits and
// underscores. Row names keep to that form, and a new row should too.
INSTANTIATE_TEST_SUITE_P(Kinds, GoldenLines, ::testing::ValuesIn(golden_cases), case_name<LineCase>);

// Ties the table to the variant: row i must decode to alternative i, and there must be as many
// rows as alternatives. A new event kind therefore fails here until it gets a golden row at the
// matching position.
TEST(GoldenLines, OneLinePerKind) {
  std::vector<std::string> tags;
  for (const auto& c : golden_cases) {
    // Decodes directly instead of through page_of, because the alternative's index is needed and
    // the page text does not show it.
    auto event = Event::deserialize(c.line);
    // Has to be fatal, since the next line dereferences the event. The row name is streamed
    // because a plain test has no parameter to identify the row.
    ASSERT_TRUE(event.has_value()) << c.name;
    tags.push_back(std::to_string(event->kind.value.index()));
  }
  // The position check alone would still pass if the last rows were missing, so the count is
  // compared with the variant's own size. With both holding, no alternative is left out and none
  // appears twice.
  ASSERT_EQ(std::size(golden_cases), std::variant_size_v<decltype(EventKind::value)>);
  // For example, peer_state is row 6 and must give index 6. Swapping two rows fails here, and it
  // would also break the fixed positions 13 and 6 used in the next test.
  for (std::size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], std::to_string(i)) << golden_cases[i].name;
}

// RoomBoard and PeerState each name both an alternative nested in EventKind and a separate domain
// type. The test reaches through the alternative to the domain value inside it, which shows that
// the member has the outer type and is not the alternative itself.
TEST(GoldenLines, VariantsWithRecordNamesCarryTheRecords) {
  // Position 13 is the room_board row and position 6, further down, the peer_state row. Inserting
  // a row ahead of them means changing these numbers.
  auto event = Event::deserialize(golden_cases[13].line);
  ASSERT_TRUE(event.has_value());
  // std::get throws if the line decoded to another kind, which fails the test. The reference
  // points into event, so event must stay alive while board is used.
  const auto& board = std::get<EventKind::RoomBoard>(event->kind.value);
  EXPECT_EQ(board.chat_id.value, "c1");
  // Fatal, because the next line indexes the first task.
  ASSERT_EQ(board.board.tasks.size(), 1u);
  EXPECT_EQ(board.board.tasks[0].assignments.at(0).peer_id.value, "work/api");
  // This line spells the state as {"degraded":null}, the object form of a value without a body. It
  // must give the same enumerator as the plain string "degraded".
  auto state = Event::deserialize(golden_cases[6].line);
  ASSERT_TRUE(state.has_value());
  // The qualifier matters: EventKind::PeerState is the alternative that holds the state, while
  // PeerState::Degraded is an enumerator of the domain type.
  EXPECT_EQ(std::get<EventKind::PeerState>(state->kind.value).state, PeerState::Degraded);
}

// The envelope and the kind object: order, forms, tags and their failures.
const LineCase envelope_cases[] = {
    {"kind_before_peer", R"({"kind":{"chat_id":"c1","kind":"chat_removed"},"peer":"p/s"})",
     R"({"peer":"p/s","kind":{"kind":"chat_removed","chat_id":"c1"}})"},
    {"array_form", R"(["p/s",{"kind":"chat_removed","chat_id":"c1"}])",
     R"({"peer":"p/s","kind":{"kind":"chat_removed","chat_id":"c1"}})"},
    {"array_form_kind_as_array", R"(["p/s",["chat_removed","c1"]])",
     R"({"peer":"p/s","kind":{"kind":"chat_removed","chat_id":"c1"}})"},
    {"unknown_envelope_member", R"({"seq":[1,{"a":null}],"peer":"p/s","kind":{"kind":"peer_removed"},"x":"y"})",
     R"({"peer":"p/s","kind":{"kind":"peer_removed"}})"},
    {"carriage_return_ending", "{\"peer\":\"p/s\",\"kind\":{\"kind\":\"peer_removed\"}}\r",
     R"({"peer":"p/s","kind":{"kind":"peer_removed"}})"},
    {"escaped_tag_key_and_value", R"({"peer":"p/s","kind":{"\u006bind":"peer\u005fremoved"}})",
     R"({"peer":"p/s","kind":{"kind":"peer_removed"}})"},
    {"bare_tag_string", R"({"peer":"p/s","kind":"peer_removed"})",
     error(R"(invalid type: string "peer_removed", expected internally tagged enum EventKind at line 1 column 35)")},
    {"declared_name_refused", R"({"peer":"p/s","kind":{"kind":"PeerAdded"}})",
     error("unknown variant `PeerAdded`, expected one of `peer_added`, `peer_removed`, `chat_added`, "
           "`chat_removed`, `participant_added`, `participant_removed`, `peer_state`, `peer_updated`, "
           "`peer_activity`, `inbound`, `warning`, `error`, `work_items`, `room_board`, `room_plan`, "
           "`room_message`, `room_org`, `activity`, `runtime_permission_requested`, `runtime_permission_resolved`, "
           "`stats_changed` at line 1 column 40")},
    {"tag_case_differs", R"({"peer":"p/s","kind":{"kind":"Peer_removed"}})",
     error("unknown variant `Peer_removed`, expected one of `peer_added`, `peer_removed`, `chat_added`, "
           "`chat_removed`, `participant_added`, `participant_removed`, `peer_state`, `peer_updated`, "
           "`peer_activity`, `inbound`, `warning`, `error`, `work_items`, `room_board`, `room_plan`, "
           "`room_message`, `room_org`, `activity`, `runtime_permission_requested`, `runtime_permission_resolved`, "
           "`stats_changed` at line 1 column 43")},
    {"duplicate_kind_same_tag", R"({"peer":"p/s","kind":{"kind":"peer_removed","kind":"peer_removed"}})",
     error("duplicate field `kind` at line 1 column 50")},
    {"duplicate_envelope_kind", R"({"peer":"p/s","kind":{"kind":"peer_removed"},"kind":{"kind":"peer_removed"}})",
     error("duplicate field `kind` at line 1 column 51")},
    {"duplicate_peer", R"({"peer":"p/s","peer":"p/t","kind":{"kind":"peer_removed"}})",
     error("duplicate field `peer` at line 1 column 20")},
    {"missing_tag", R"({"peer":"p/s","kind":{"chat_id":"c1"}})", error("missing field `kind` at line 1 column 37")},
    {"empty_kind_array", R"({"peer":"p/s","kind":[]})", error("missing field `kind` at line 1 column 23")},
    {"numeric_tag", R"({"peer":"p/s","kind":{"kind":3}})",
     error("invalid type: integer `3`, expected variant identifier at line 1 column 30")},
    {"null_tag", R"({"peer":"p/s","kind":{"kind":null}})",
     error("invalid type: null, expected variant identifier at line 1 column 33")},
    {"empty_object", "{}", error("missing field `peer` at line 1 column 2")},
    {"only_peer", R"({"peer":"p/s"})", error("missing field `kind` at line 1 column 14")},
    {"peer_is_number", R"({"peer":5,"kind":{"kind":"peer_removed"}})",
     error("invalid type: integer `5`, expected a string at line 1 column 9")},
    {"line_is_string", R"("p/s")", error(R"(invalid type: string "p/s", expected struct Event at line 1 column 5)")},
    {"empty_line", "", error("EOF while parsing a value at line 1 column 0")},
    {"array_of_one", R"(["p/s"])", error("invalid length 1, expected struct Event with 2 elements at line 1 column 7")},
    {"array_of_three", R"(["p/s",{"kind":"peer_removed"},1])", error("trailing characters at line 1 column 32")},
    {"array_trailing_comma", R"(["p/s",{"kind":"peer_removed"},])", error("trailing comma at line 1 column 32")},
    {"two_values", R"({"peer":"p/s","kind":{"kind":"peer_removed"}} {})", error("trailing characters at line 1 column 47")},
    {"peer_removed_extra_members", R"({"peer":"p/s","kind":{"status":{"peer":1},"kind":"peer_removed","x":[[],{}]}})",
     R"({"peer":"p/s","kind":{"kind":"peer_removed"}})"},
    {"peer_removed_alone_in_array", R"({"peer":"p/s","kind":["peer_removed"]})",
     R"({"peer":"p/s","kind":{"kind":"peer_removed"}})"},
    {"peer_removed_array_with_element", R"({"peer":"p/s","kind":["peer_removed",{}]})",
     error("invalid length 1, expected 0 elements in sequence at line 1 column 40")},
    {"chat_removed_array_extra", R"({"peer":"p/s","kind":["chat_removed","c1","c2"]})",
     error("invalid length 2, expected 1 element in sequence at line 1 column 47")},
    {"unknown_tag_fails_before_later_members", R"({"peer":"p/s","kind":{"kind":"nope","chat_id":}})",
     error("unknown variant `nope`, expected one of `peer_added`, `peer_removed`, `chat_added`, "
           "`chat_removed`, `participant_added`, `participant_removed`, `peer_state`, `peer_updated`, "
           "`peer_activity`, `inbound`, `warning`, `error`, `work_items`, `room_board`, `room_plan`, "
           "`room_message`, `room_org`, `activity`, `runtime_permission_requested`, `runtime_permission_resolved`, "
           "`stats_changed` at line 1 column 35")},
    {"kind_fails_whatever_follows", R"({"peer":"p/s","kind":{"kind":"chat_removed"},"peer":"q"})",
     error("missing field `chat_id` at line 1 column 44")},
    {"malformed_buffered_member", R"({"peer":"p/s","kind":{"kind":"chat_removed","chat_id":"c1","x":[1,]}})",
     error("trailing comma at line 1 column 67")},
};

// The columns in these rows show when a failure is raised. A repeated "peer" fails at column 20,
// the closing quote of the second key, before its value is read. A missing tag is known once the
// kind object closes, at column 37. An unknown tag fails at its own closing quote, column 35,
// although the member after it is malformed, and a kind lacking "chat_id" fails at column 44,
// before the second "peer" is reached.
class Envelope : public ::testing::TestWithParam<LineCase> {};
// One pass is enough here: many rows expect a failure text, which is not a line that could be read
// again. Rows that succeed still show that the object and array spellings end in the same page
// form.
TEST_P(Envelope, ReadsOrFails) { EXPECT_EQ(page_of(GetParam().line), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Lines, Envelope, ::testing::ValuesIn(envelope_cases), case_name<LineCase>);

// Variant bodies: the record rules with the variants' own expecting texts.
const LineCase body_cases[] = {
    {"participant_removed_neither", R"({"peer":"p","kind":{"kind":"participant_removed"}})",
     error("missing field `chat_id` at line 1 column 49")},
    {"participant_removed_only_chat", R"({"peer":"p","kind":{"kind":"participant_removed","chat_id":"c"}})",
     error("missing field `participant_id` at line 1 column 63")},
    {"participant_removed_array_short", R"({"peer":"p","kind":["participant_removed","c"]})",
     error("invalid length 1, expected struct variant EventKind::ParticipantRemoved with 2 elements at line 1 "
           "column 46")},
    {"participant_removed_array_long", R"({"peer":"p","kind":["participant_removed","c","u",true]})",
     error("invalid length 3, expected 2 elements in sequence at line 1 column 55")},
    {"warning_array_tag_only", R"({"peer":"p","kind":["warning"]})",
     error("invalid length 0, expected struct variant EventKind::Warning with 1 element at line 1 column 30")},
    {"warning_array", R"({"peer":"p","kind":["warning","w"]})", R"({"peer":"p","kind":{"kind":"warning","message":"w"}})"},
    {"error_message_null", R"({"peer":"p","kind":{"kind":"error","message":null}})",
     error("invalid type: null, expected a string at line 1 column 50")},
    {"peer_activity_fraction", R"({"peer":"p","kind":{"kind":"peer_activity","last_activity_at":1.5}})",
     error("invalid type: floating point `1.5`, expected i64 at line 1 column 66")},
    {"peer_activity_whole_float", R"({"peer":"p","kind":{"kind":"peer_activity","last_activity_at":1e3}})",
     error("invalid type: floating point `1000.0`, expected i64 at line 1 column 66")},
    {"peer_activity_minus_zero", R"({"peer":"p","kind":{"kind":"peer_activity","last_activity_at":-0}})",
     error("invalid type: floating point `-0.0`, expected i64 at line 1 column 65")},
    {"peer_activity_too_large", R"({"peer":"p","kind":{"kind":"peer_activity","last_activity_at":9223372036854775808}})",
     error("invalid value: integer `9223372036854775808`, expected i64 at line 1 column 82")},
    {"peer_activity_string", R"({"peer":"p","kind":{"kind":"peer_activity","last_activity_at":"5"}})",
     error(R"(invalid type: string "5", expected i64 at line 1 column 66)")},
    {"peer_added_status_null", R"({"peer":"p","kind":{"kind":"peer_added","status":null}})",
     error("invalid type: null, expected struct PeerStatus at line 1 column 54")},
    {"peer_state_declared_name", R"({"peer":"p","kind":{"kind":"peer_state","state":"Connected"}})",
     error("unknown variant `Connected`, expected one of `starting`, `connected`, `reconnecting`, `degraded`, "
           "`failed`, `stopped` at line 1 column 60")},
    {"peer_state_unit_value_one", R"({"peer":"p","kind":{"kind":"peer_state","state":{"connected":1}}})",
     error("invalid type: integer `1`, expected unit at line 1 column 64")},
    {"peer_state_empty_object_value", R"({"peer":"p","kind":{"kind":"peer_state","state":{"connected":{}}}})",
     R"({"peer":"p","kind":{"kind":"peer_state","state":"connected"}})"},
    {"room_board_lacking_both", R"({"peer":"p","kind":{"kind":"room_board"}})",
     error("missing field `chat_id` at line 1 column 40")},
    {"room_org_twice", R"({"peer":"p","kind":{"kind":"room_org","org":{},"org":[]}})",
     error("duplicate field `org` at line 1 column 56")},
    {"room_org_array", R"({"peer":"p","kind":["room_org",[]]})",
     R"({"peer":"p","kind":{"kind":"room_org","org":{"folders":[],"assignments":{},"pinned":[],"collapsed":[],"archived":{}}}})"},
    {"stats_changed_array_long", R"({"peer":"p","kind":["stats_changed","a","b"]})",
     error("invalid length 2, expected 1 element in sequence at line 1 column 44")},
    {"work_items_array_short", R"({"peer":"p","kind":["work_items","c"]})",
     error("invalid length 1, expected struct variant EventKind::WorkItems with 2 elements at line 1 column 37")},
    {"work_items_bad_element", R"({"peer":"p","kind":{"kind":"work_items","room":"c","items":[{"id":"1","subject":"s","status":"pending"},{"id":"2"}]}})",
     error("missing field `subject` at line 1 column 116")},
    {"activity_array_short", R"({"peer":"p","kind":["activity","s","r"]})",
     error("invalid length 2, expected struct variant EventKind::Activity with 3 elements at line 1 column 39")},
    {"activity_parked_room",
     R"({"peer":"p","kind":{"kind":"activity","session":"s","room":"","activity":{"provider":"x","at_epoch_ms":1,"kind":{"kind":"turn_ended"}}}})",
     R"({"peer":"p","kind":{"kind":"activity","session":"s","room":"","activity":{"provider":"x","agent_session_id":"","agent_session_path":"","host_pid":0,"at_epoch_ms":1,"cwd":"","kind":{"kind":"turn_ended"},"meta":{}}}})"},
    // The report's own "kind" stays inside it, and the report's tag table is its own.
    {"nested_kind_is_the_reports",
     R"({"peer":"p","kind":{"activity":{"provider":"x","at_epoch_ms":1,"kind":{"kind":"notification","message":"m"}},"room":"r","session":"s","kind":"activity"}})",
     R"({"peer":"p","kind":{"kind":"activity","session":"s","room":"r","activity":{"provider":"x","agent_session_id":"","agent_session_path":"","host_pid":0,"at_epoch_ms":1,"cwd":"","kind":{"kind":"notification","message":"m"},"meta":{}}}})"},
    {"nested_kind_takes_no_event_tag",
     R"({"peer":"p","kind":{"kind":"activity","session":"s","room":"r","activity":{"provider":"x","at_epoch_ms":1,"kind":{"kind":"peer_removed"}}}})",
     error("unknown variant `peer_removed`, expected one of `turn_started`, `turn_ended`, `tool_call_started`, "
           "`tool_call_ended`, `notification`, `session_started`, `session_ended`, `compaction` at line 1 column "
           "138")},
    {"activity_numeric_tag_in_event",
     R"({"peer":"p","kind":{"kind":"activity","session":"s","room":"r","activity":{"provider":"x","at_epoch_ms":1,"kind":{"kind":3,"tool_name":"Read"}}}})",
     R"({"peer":"p","kind":{"kind":"activity","session":"s","room":"r","activity":{"provider":"x","agent_session_id":"","agent_session_path":"","host_pid":0,"at_epoch_ms":1,"cwd":"","kind":{"kind":"tool_call_ended","tool_call_id":"","tool_name":"Read","tool_input":"","ok":null,"output_preview":""},"meta":{}}}})"},
    {"activity_numeric_tag_too_large",
     R"({"peer":"p","kind":{"kind":"activity","session":"s","room":"r","activity":{"provider":"x","at_epoch_ms":1,"kind":{"kind":8}}}})",
     error("invalid value: integer `8`, expected variant index 0 <= i < 8 at line 1 column 125")},
};

// In the array form the tag is not counted: ["participant_removed","c"] is reported as length 1
// where 2 are expected. Too few and too many elements have different texts, one naming the variant
// and the other saying "in sequence". Numbers are strict for last_activity_at: 1e3 is refused
// although it is whole, -0 is read as the floating point -0.0, and 9223372036854775808 is one
// above the largest i64.
class Bodies : public ::testing::TestWithParam<LineCase> {};
// The nested report follows different tag rules from the event around it. A numeric tag is refused
// for an event kind, but inside the report 3 selects tool_call_ended, counting from 0 at
// turn_started, and 8 is refused because valid indexes end at 7.
TEST_P(Bodies, ReadOrFail) { EXPECT_EQ(page_of(GetParam().line), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Variants, Bodies, ::testing::ValuesIn(body_cases), case_name<LineCase>);

// A line nested `depth` deep: the envelope, the kind object, then arrays inside a member of it.
std::string nested_line(int depth) {
  // Two levels are already taken by the envelope and the kind object, so depth 127 leaves 125
  // brackets. The depth must be at least 3: at 2 there would be no array and "deep" would have no
  // value, and below 2 the cast turns a negative count into a huge size.
  std::string inner(static_cast<std::size_t>(depth - 2), '[');
  // As many closing brackets as opening ones, so the innermost array is empty. A depth of 4 gives
  // [[]].
  inner += std::string(static_cast<std::size_t>(depth - 2), ']');
  // The tag comes before "deep", so the kind is known when the nested value is met. peer_removed
  // has no such member; it is used here for its depth, not its content. The two final braces close
  // the kind object and the envelope.
  return R"({"peer":"p","kind":{"kind":"peer_removed","deep":)" + inner + "}}";
}

// Pins the limit from both sides: 127 open levels are accepted and the 128th is refused, even when
// the nested value belongs to a member that will be dropped.
TEST(Depth, OneHundredTwentySevenReadsOneHundredTwentyEightFails) {
  // The nested member is read and then left out, so the page form is that of a bare peer_removed.
  EXPECT_EQ(page_of(nested_line(127)), R"({"peer":"p","kind":{"kind":"peer_removed"}})");
  // The text before the arrays is 49 characters long. Depth 128 has 126 opening brackets, the last
  // of them at column 49 + 126 = 175, so the failure falls on the very bracket that opens level
  // 128.
  EXPECT_EQ(page_of(nested_line(128)), error("recursion limit exceeded at line 1 column 175"));
  // The same limit holds for a record read inside the kind.
  std::string deep_org = R"({"peer":"p","kind":{"kind":"room_org","org":{"x":)" + std::string(125, '[') +
                         std::string(125, ']') + "}}}";
  // Envelope, kind and org make three levels, and 125 arrays bring the total to 128. rfind with
  // position 0 can match only at the start, so this is a prefix test that leaves the column open;
  // the full text is streamed to help when it fails.
  EXPECT_EQ(page_of(deep_org).rfind("error: recursion limit exceeded", 0), 0u) << page_of(deep_org);
}

// An unknown member of the envelope is treated differently from one inside the kind: it is skipped
// without the 127-level limit, yet its syntax still counts. The first half shows that depth alone
// does not fail, the second that broken nesting does.
TEST(Depth, DeepSkippedEnvelopeMemberIsOnlyChecked) {
  // Far above the limit, and deep enough that a skipper calling itself once per level could run
  // out of stack.
  constexpr std::size_t deep = 200000;
  // The junk comes first, so the reader has to get past it correctly before it meets a member it
  // knows.
  std::string line = R"({"junk":)" + std::string(deep, '[') + std::string(deep, ']') +
                     R"(,"peer":"p","kind":{"kind":"stats_changed","profile":"work"}})";
  EXPECT_EQ(page_of(line), R"({"peer":"p","kind":{"kind":"stats_changed","profile":"work"}})");
  // The brackets are never closed, and the comma follows an opening bracket directly, so the
  // skipped value is malformed. Being unknown does not excuse it.
  std::string broken = R"({"junk":)" + std::string(deep, '[') + R"(,"peer":"p"})";
  // Checks just the prefix, so the wording and column of this failure can change without breaking
  // the test.
  EXPECT_EQ(page_of(broken).rfind("error: ", 0), 0u);
}

// Walks a buffer the way a line-based consumer would, decoding each line by itself. Of five lines,
// the first and last are warnings; between them stand an unknown kind, an object cut off after
// "message": and an empty line. The cut-off one must not swallow what follows it.
TEST(Stream, AFailedLineLeavesTheNextOneAlone) {
  const std::string_view stream =
      "{\"peer\":\"p\",\"kind\":{\"kind\":\"warning\",\"message\":\"one\"}}\n"
      "{\"peer\":\"p\",\"kind\":{\"kind\":\"brand_new_kind\",\"x\":1}}\n"
      "{\"peer\":\"p\",\"kind\":{\"kind\":\"warning\",\"message\":\n"
      "\n"
      "{\"peer\":\"p\",\"kind\":{\"kind\":\"warning\",\"message\":\"two\"}}\r\n";
  std::vector<std::string> delivered;
  std::size_t dropped = 0;
  // Offset of the first byte of the line about to be read.
  std::size_t start = 0;
  // The buffer ends in a newline, so after the last line start equals the size and the loop stops.
  // No extra empty line is read, which would otherwise raise the dropped count to 4.
  while (start < stream.size()) {
    // find returns npos, the largest size value, when no newline is left. The min turns that into
    // the buffer's end, so a last line without a newline would still be read to its end.
    std::size_t end = std::min(stream.find('\n', start), stream.size());
    // The newline is left out of the slice, but the carriage return of the last line stays in it
    // and has to be accepted as trailing whitespace.
    auto event = Event::deserialize(stream.substr(start, end - start));
    // Moves on before the result is tested. If this came after the test, the continue below would
    // skip it and a failed line would be read again without end.
    start = end + 1;
    if (!event) {
      ++dropped;
      continue;
    }
    // The two lines that decode are both warnings, so std::get does not throw here. The text is
    // copied into the vector because event is gone when this pass ends.
    delivered.push_back(std::get<EventKind::Warning>(event->kind.value).message);
  }
  // Comparing the whole vector checks the order as well as the content: "two" has to arrive after
  // three failures in a row.
  EXPECT_EQ(delivered, (std::vector<std::string>{"one", "two"}));
  // The unknown kind, the cut-off object and the empty line.
  EXPECT_EQ(dropped, 3u);
}

// Checks the descriptions that the types give of themselves, separately from reading and writing
// lines. They use declared names such as PeerAdded, while the lines carry peer_added, so the
// expected strings here differ from those in the tables.
TEST(Descriptions, EventAndEventKind) {
  json::Registry reg;
  // Asked for Event alone, yet EventKind is looked up in the same registry below: describing a
  // type must also register the types its members refer to.
  json::type_definition<Event>(reg);
  const auto* event = reg.find("zarn_domain::event::Event");
  // Fatal, because the pointer is dereferenced straight afterwards.
  ASSERT_NE(event, nullptr);
  // Fatal as well, since members 0 and 1 are indexed below. They are the peer and the kind, in the
  // order in which the page form writes them.
  ASSERT_EQ(event->definition.members.size(), 2u);
  EXPECT_EQ(event->definition.members[0].type.to_string(), "zarn_domain::ids::PeerKey");
  EXPECT_EQ(event->definition.members[1].type.to_string(), "zarn_domain::event::EventKind");
  EXPECT_TRUE(event->definition.members[0].markers.empty());
  const auto* kind = reg.find("zarn_domain::event::EventKind");
  ASSERT_NE(kind, nullptr);
  // The leading space is part of the stored text, so the comparison fails if it is trimmed.
  EXPECT_EQ(kind->doc, " What happened, for one peer.");
  // The tag marker names the member that carries the variant's name on the line. The rename is
  // listed once for writing and once for reading, so dropping either direction is caught.
  EXPECT_EQ(kind->markers, (json::Markers{{"tag", "kind"},
                                          {"rename_all.serialize", "snake_case"},
                                          {"rename_all.deserialize", "snake_case"}}));
  const auto& variants = kind->definition.variants;
  // Has to be fatal: the checks below index variants up to 20. When a kind is added, this number
  // changes along with the golden table.
  ASSERT_EQ(variants.size(), 21u);
  EXPECT_EQ(variants[0].name, "PeerAdded");
  EXPECT_EQ(variants[20].name, "StatsChanged");
  // Index 1 is PeerRemoved, the one variant without members, which matches its page form holding
  // nothing but the tag.
  EXPECT_EQ(variants[1].form, json::VariantDesc::Form::unit);
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // The unit variant was checked above and would fail the named form expected of the others.
    if (i == 1) continue;
    EXPECT_EQ(variants[i].form, json::VariantDesc::Form::named) << variants[i].name;
    EXPECT_FALSE(variants[i].doc.empty()) << variants[i].name;
    for (const auto& m : variants[i].members) {
      // Of the members listed, last_activity_at is expected to carry a marker and the others none.
      // The choice is made by member name, so another variant gaining a member with that name
      // would be held to the same marker.
      const json::Markers want =
          m.name == "last_activity_at" ? json::Markers{{"type_shown", "true"}} : json::Markers{};
      EXPECT_EQ(m.markers, want) << m.name;
      EXPECT_FALSE(m.doc.empty()) << m.name;
    }
  }
  // Both arguments count from 0 in declared order: (13, 1) is the second member of RoomBoard, its
  // board, after chat_id. The variant index is covered by the size check above; at() guards the
  // member index, so a missing member fails the test by throwing.
  auto member_type = [&](std::size_t v, std::size_t m) { return variants[v].members.at(m).type.to_string(); };
  EXPECT_EQ(member_type(0, 0), "zarn_domain::status::PeerStatus");
  EXPECT_EQ(member_type(6, 0), "zarn_domain::peer::PeerState");
  // The description says f64, although reading is stricter: the peer_activity rows in body_cases
  // refuse 1.5 and even 1e3 with "expected i64". The two must not be assumed to agree.
  EXPECT_EQ(member_type(8, 0), "f64");
  EXPECT_EQ(member_type(12, 1), "std::vec::Vec<zarn_domain::workitem::WorkItem>");
  EXPECT_EQ(member_type(13, 1), "zarn_domain::roomboard::RoomBoard");
  EXPECT_EQ(member_type(14, 1), "zarn_domain::plan::RoomPlan");
  EXPECT_EQ(member_type(15, 1), "zarn_domain::roommsg::RoomMessage");
  EXPECT_EQ(member_type(16, 0), "zarn_domain::chat::RoomOrg");
  // Activity is checked at members 0 and 2, the session and the report; the room between them is
  // not checked here.
  EXPECT_EQ(member_type(17, 0), "zarn_domain::ids::SessionId");
  EXPECT_EQ(member_type(17, 2), "zarn_domain::activity::ActivityReport");
  EXPECT_EQ(member_type(19, 0), "zarn_domain::permission::RuntimePermissionRecord");
  EXPECT_EQ(member_type(20, 0), "std::string::String");
  // Variants 10 and 11 are warning and error, each with a single message member. Their
  // documentation must be the same text, so a change to one has to be made in the other.
  EXPECT_EQ(variants[10].members[0].doc, variants[11].members[0].doc);
}

}  // namespace
}  // namespace zarn::domain::event_test
