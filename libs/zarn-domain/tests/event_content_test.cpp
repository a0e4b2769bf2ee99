// The records nested in daemon events, read from buffered content as the event
// decoder hands them over: one table, a few rows per record.

#include <zarn/domain/chat.hpp>
#include <zarn/domain/host_session.hpp>
#include <zarn/domain/message.hpp>
#include <zarn/domain/permission.hpp>
#include <zarn/domain/plan.hpp>
#include <zarn/domain/roomboard.hpp>
#include <zarn/domain/roommsg.hpp>
#include <zarn/domain/status.hpp>

#include <gtest/gtest.h>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::event_content_test {
namespace {

using namespace support;

// One row of the table. The views do not own their characters; the rows below use string literals
// or constants, which outlive the tests. A row built from a temporary string would leave them
// dangling.
struct ContentCase {
  std::string_view name;
  // A plain function pointer keeps the record type out of the row, so a single array can hold
  // cases for Message, RoomOrg and the rest. The result is text in both outcomes, which makes one
  // comparison enough.
  std::string (*read)(std::string_view);
  std::string_view text;
  // Either read_ok for an input that must be accepted, or the complete error message. Buffered
  // messages have no line or column, so the length of the input does not affect them.
  std::string_view want;
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// ContentCase. It makes a failing row print its name instead of a dump of the struct's bytes.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

// Shortens the rows: as<Message> is the address of the reader instantiated for Message. That
// instantiation must keep the signature of ContentCase::read, or the table no longer compiles.
template <class T>
constexpr auto as = &error_on_buffered<T>;

// The five members a request cannot do without. It is shared by the row request_minimal, which
// checks that it reads, and by the defaults test at the end, which checks what the omitted members
// become.
constexpr std::string_view request_min =
    R"({"id":"r","session_id":"s","chat_id":"c","action":"exec_command","created_at":1})";

// In array form, defaults fill gaps until a required place is reached, and the reported length is
// that place's index. The Message array ["c","m","u","n"] has four elements, but indexes 4 and 5
// have defaults and content at index 6 does not, so the error says 6. Surplus elements are counted
// in full: ten given for nine gives 10. In object form the missing key that is named is the first
// in declared order, so a Message lacking both chat_id and content reports chat_id.
const ContentCase content_cases[] = {
    // Message
    {"message_four_members", as<Message>, R"({"chat_id":"c","message_id":"m","sender_id":"u","content":"hi"})", read_ok},
    {"message_without_content", as<Message>, R"({"chat_id":"c","message_id":"m","sender_id":"u"})",
     "missing field `content`"},
    {"message_without_chat_id_and_content", as<Message>, R"({"message_id":"m","sender_id":"u"})",
     "missing field `chat_id`"},
    {"message_enqueued_at_text", as<Message>,
     R"({"chat_id":"c","message_id":"m","sender_id":"u","content":"","enqueued_at":"5"})",
     "invalid type: string \"5\", expected i64"},
    {"message_addressed_to_user_one", as<Message>,
     R"({"chat_id":"c","message_id":"m","sender_id":"u","content":"","addressed_to_user":1})",
     "invalid type: integer `1`, expected a boolean"},
    {"message_array_of_two", as<Message>, R"(["c","m"])", "invalid length 2, expected struct Message with 9 elements"},
    {"message_array_of_four", as<Message>, R"(["c","m","u","n"])",
     "invalid length 6, expected struct Message with 9 elements"},
    {"message_array_of_six", as<Message>, R"(["c","m","u","n","h","User"])",
     "invalid length 6, expected struct Message with 9 elements"},
    {"message_array_of_seven", as<Message>, R"(["c","m","u","","","","hi"])", read_ok},
    {"message_array_of_ten", as<Message>, R"(["c","m","u","","","","hi",0,false,1])",
     "invalid length 10, expected 9 elements in sequence"},
    {"message_not_a_record", as<Message>, R"("hi")", "invalid type: string \"hi\", expected struct Message"},

    // HostSessionView
    {"session_without_runtime_and_activity", as<HostSessionView>,
     R"({"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":0,"presence":"live","binding":"bound"})",
     read_ok},
    {"session_activity_null", as<HostSessionView>,
     R"({"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":0,"presence":"live","binding":"bound",)"
     R"("last_activity_at":null})",
     read_ok},
    {"session_presence_alive", as<HostSessionView>, R"(["h","r","","",0,{},"alive","bound"])",
     "unknown variant `alive`, expected one of `live`, `disconnected`, `unknown`"},
    {"session_binding_object", as<HostSessionView>, R"(["h","r","","",0,{},"live",{"bound":null}])", read_ok},
    {"session_binding_unknown", as<HostSessionView>, R"(["h","r","","",0,{},"live","gone"])",
     "unknown variant `gone`, expected `bound` or `detached`"},
    {"session_host_pid_over_i32", as<HostSessionView>, R"(["h","r","","",2147483648])",
     "invalid value: integer `2147483648`, expected i32"},
    {"session_array_of_five", as<HostSessionView>, R"(["h","r","","",0])",
     "invalid length 6, expected struct HostSessionView with 9 elements"},
    {"session_array_of_seven", as<HostSessionView>, R"(["h","r","","",0,{},"live"])",
     "invalid length 7, expected struct HostSessionView with 9 elements"},
    {"session_array_of_nine", as<HostSessionView>, R"(["h","r","p","a",7,[],"disconnected","detached",5])", read_ok},
    {"session_array_of_ten", as<HostSessionView>, R"(["h","r","p","a",7,[],"live","bound",5,0])",
     "invalid length 10, expected 9 elements in sequence"},

    // RoomFolder
    {"folder_extra_member", as<RoomFolder>, R"({"id":"f","colour":"#fff","name":"F"})", read_ok},
    {"folder_without_name", as<RoomFolder>, R"({"id":"f"})", "missing field `name`"},
    {"folder_without_either", as<RoomFolder>, R"({})", "missing field `id`"},
    {"folder_array_of_one", as<RoomFolder>, R"(["f"])", "invalid length 1, expected struct RoomFolder with 2 elements"},
    {"folder_array_of_three", as<RoomFolder>, R"(["f","F","x"])", "invalid length 3, expected 2 elements in sequence"},

    // HostSpawnDescriptor
    {"spawn_empty_object", as<HostSpawnDescriptor>, "{}", read_ok},
    {"spawn_array_of_six", as<HostSpawnDescriptor>, R"(["codex",["-q"],"/w",["HOME"],"api_key","1.0"])", read_ok},
    {"spawn_seven_elements", as<HostSpawnDescriptor>, R"(["",[],"",[],"inherit","",1])",
     "invalid length 7, expected 6 elements in sequence"},
    {"spawn_args_text", as<HostSpawnDescriptor>, R"({"args":"-q"})", "invalid type: string \"-q\", expected a sequence"},
    {"spawn_auth_mode_unknown", as<HostSpawnDescriptor>, R"({"auth_mode":"token"})",
     "unknown variant `token`, expected one of `inherit`, `subscription`, `api_key`"},
    {"spawn_command_twice", as<HostSpawnDescriptor>, R"({"command":"a","command":"a"})", "duplicate field `command`"},

    // PeerStatus and PeerView
    {"status_array_of_four", as<PeerStatus>, R"([["s","p","","","","","",0,[]],"connected",true,""])", read_ok},
    {"status_array_of_three", as<PeerStatus>, R"([["s","p","","","","","",0,[]],"connected",true])",
     "invalid length 3, expected struct PeerStatus with 4 elements"},
    {"status_array_of_five", as<PeerStatus>, R"([["s","p","","","","","",0,[]],"connected",true,"",0])",
     "invalid length 5, expected 4 elements in sequence"},
    {"status_without_warning", as<PeerStatus>,
     R"({"peer":["s","p","","","","","",0,[]],"state":"connected","running":true})", "missing field `warning`"},
    {"status_warning_null", as<PeerStatus>,
     R"({"peer":["s","p","","","","","",0,[]],"state":"connected","running":true,"warning":null})",
     "invalid type: null, expected a string"},
    {"status_state_empty_object_member", as<PeerStatus>,
     R"({"peer":["s","p","","","","","",0,[]],"state":{"connected":{}},"running":true,"warning":""})", read_ok},
    {"status_state_capitalised", as<PeerStatus>,
     R"({"peer":["s","p","","","","","",0,[]],"state":"Connected","running":true,"warning":""})",
     "unknown variant `Connected`, expected one of `starting`, `connected`, `reconnecting`, `degraded`, `failed`, "
     "`stopped`"},
    {"status_state_number", as<PeerStatus>, R"({"state":1})", "invalid type: integer `1`, expected string or map"},
    {"status_state_empty_object", as<PeerStatus>, R"({"state":{}})",
     "invalid value: map, expected map with a single key"},
    {"status_state_two_members", as<PeerStatus>, R"({"state":{"connected":null,"failed":null}})",
     "invalid value: map, expected map with a single key"},
    {"status_state_member_one", as<PeerStatus>, R"({"state":{"connected":1}})",
     "invalid type: integer `1`, expected unit"},
    {"view_without_host_sessions", as<PeerView>,
     R"({"scope":"s","profile":"p","cwd":"","agent_id":"","agent_name":"","handle":"","host":"","started_at":0})",
     "missing field `host_sessions`"},
    {"view_bad_session_fails_list", as<PeerView>, R"(["s","p","","","","","",0,[["h","r","","",0,{},"live"]]])",
     "invalid length 7, expected struct HostSessionView with 9 elements"},

    // HostRuntimeConfig
    {"runtime_empty_object", as<HostRuntimeConfig>, "{}", read_ok},
    {"runtime_empty_array", as<HostRuntimeConfig>, "[]", read_ok},
    {"runtime_mode_null", as<HostRuntimeConfig>, R"({"mode":null})", "invalid type: null, expected string or map"},
    {"runtime_mode_capitalised", as<HostRuntimeConfig>, R"({"mode":"Owned"})",
     "unknown variant `Owned`, expected `attach-inbox` or `owned`"},
    {"runtime_array_of_four", as<HostRuntimeConfig>, R"(["owned","pty",{},1])",
     "invalid length 4, expected 3 elements in sequence"},

    // ChatRoom and Participant
    {"chat_without_task_id", as<ChatRoom>, R"({"id":"c","title":"T","updated_at":""})", "missing field `task_id`"},
    {"chat_task_id_empty", as<ChatRoom>, R"({"id":"c","title":"T","task_id":"","updated_at":""})", read_ok},
    {"chat_title_null", as<ChatRoom>, R"(["c",null,"",""])", "invalid type: null, expected a string"},
    {"participant_array_of_five", as<Participant>, R"(["u","N","Agent","member","active"])",
     "invalid length 5, expected struct Participant with 6 elements"},
    {"participant_handle_null", as<Participant>, R"(["u",null,"N","Agent","member","active"])", read_ok},

    // RoomOrg
    {"org_empty_object", as<RoomOrg>, "{}", read_ok},
    {"org_empty_array", as<RoomOrg>, "[]", read_ok},
    {"org_folders_null", as<RoomOrg>, R"({"folders":null})", "invalid type: null, expected a sequence"},
    {"org_folders_twice", as<RoomOrg>, R"({"folders":[],"folders":[]})", "duplicate field `folders`"},
    {"org_assignments_key_twice", as<RoomOrg>, R"({"assignments":{"r":"a","r":"b"}})", read_ok},
    {"org_archived_negative", as<RoomOrg>, R"({"archived":{"k":-1}})", read_ok},
    {"org_archived_fraction", as<RoomOrg>, R"({"archived":{"k":2.5}})",
     "invalid type: floating point `2.5`, expected i64"},
    {"org_archived_whole_float", as<RoomOrg>, R"({"archived":{"k":7.0}})",
     "invalid type: floating point `7.0`, expected i64"},
    {"org_archived_text", as<RoomOrg>, R"({"archived":{"k":"7"}})", "invalid type: string \"7\", expected i64"},
    {"org_array_of_six", as<RoomOrg>, "[[],{},[],[],{},1]", "invalid length 6, expected 5 elements in sequence"},

    // Runtime permission records
    {"request_minimal", as<RuntimePermissionRequest>, request_min, read_ok},
    {"request_created_at_max", as<RuntimePermissionRequest>,
     R"({"id":"r","session_id":"s","chat_id":"c","action":"a","created_at":9223372036854775807})", read_ok},
    {"request_created_at_negative", as<RuntimePermissionRequest>,
     R"({"id":"r","session_id":"s","chat_id":"c","action":"a","created_at":-1})", read_ok},
    {"request_created_at_over_i64", as<RuntimePermissionRequest>,
     R"({"id":"r","session_id":"s","chat_id":"c","action":"a","created_at":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {"request_id_in_other_case", as<RuntimePermissionRequest>,
     R"({"Id":"r","session_id":"s","chat_id":"c","action":"a","created_at":1})", "missing field `id`"},
    {"request_unknown_members_any_value", as<RuntimePermissionRequest>,
     R"({"x":{"y":[1]},"z":null,"w":[],"id":"r","session_id":"s","chat_id":"c","action":"a","created_at":1})", read_ok},
    {"request_array_of_eleven", as<RuntimePermissionRequest>, R"(["r","s","c","","",null,"","a","","",1])", read_ok},
    {"request_array_of_ten", as<RuntimePermissionRequest>, R"(["r","s","c","","",null,"","a","",""])",
     "invalid length 10, expected struct RuntimePermissionRequest with 12 elements"},
    {"record_decision_and_resolved_null", as<RuntimePermissionRecord>,
     R"({"request":["r","s","c","","",null,"","a","","",1],"status":"pending","decision":null,"resolved_at":null})",
     read_ok},
    {"record_array_of_two", as<RuntimePermissionRecord>, R"([["r","s","c","","",null,"","a","","",1],"resolved"])",
     read_ok},
    {"record_status_capitalised", as<RuntimePermissionRecord>,
     R"([["r","s","c","","",null,"","a","","",1],"Resolved"])",
     "unknown variant `Resolved`, expected `pending` or `resolved`"},
    {"decision_without_reason", as<RuntimePermissionDecision>, R"({"id":"r","outcome":"expired","decided_at":5})",
     read_ok},
    {"decision_array_of_two", as<RuntimePermissionDecision>, R"(["r","allow_once"])",
     "invalid length 2, expected struct RuntimePermissionDecision with 4 elements"},
    {"decision_outcome_unknown", as<RuntimePermissionDecision>, R"(["r","allow",1])",
     "unknown variant `allow`, expected one of `allow_once`, `allow_always`, `deny_once`, `deny_always`, "
     "`cancelled`, `expired`"},

    // The room records of this library, as nested in their events
    {"board_without_next_seq", as<RoomBoard>, R"({"chat_id":"c","tasks":[]})", read_ok},
    {"board_next_seq_null", as<RoomBoard>, R"({"chat_id":"c","tasks":[],"next_seq":null})",
     "invalid type: null, expected u64"},
    {"task_array_of_five", as<RoomTask>, R"(["#1","s","","pending",[]])", read_ok},
    {"task_created_at_null", as<RoomTask>, R"(["#1","s","","pending",[],null])", "invalid type: null, expected i64"},
    {"source_label_null", as<PlanSource>, R"({"raw":"r","canonical":"c","label":null})",
     "invalid type: null, expected a string"},
    {"content_bytes_negative", as<PlanContent>, R"(["b","arch",0,-1])", "invalid value: integer `-1`, expected u64"},
    {"overlay_states_array", as<NodeOverlay>, R"({"states":[]})", "invalid type: sequence, expected a map"},
    {"node_state_without_at", as<NodeState>, R"({"status":"done"})", "missing field `at`"},
    {"room_message_array_of_eight", as<RoomMessage>, R"(["m","c","x","text","u","n","User","t"])", read_ok},
};

// Adds no members; it exists because TEST_P needs a fixture class that carries the parameter type.
class EventContent : public ::testing::TestWithParam<ContentCase> {};
// The whole message is compared, so rewording an error in the reader fails the matching rows. An
// input that should be refused but reads fails as well, since its result is then not the wanted
// message.
TEST_P(EventContent, ReadsAsTheEventDecoderDoes) { EXPECT_EQ(GetParam().read(GetParam().text), GetParam().want); }
// The prefix puts the table in the suite Nested/EventContent, apart from the plain EventContent
// suite of the test below, which does not use the fixture. Google Test accepts letters, digits and
// underscores in generated test names and needs them to be unique, so a new row should get a name
// of its own in that form.
INSTANTIATE_TEST_SUITE_P(Nested, EventContent, ::testing::ValuesIn(content_cases), case_name<ContentCase>);

// Values behind a few of the rows above.
TEST(EventContent, DefaultsOfTheReadRecords) {
  // The keys come in the reverse of their order in the struct, which shows that object members are
  // matched by name and not by position.
  auto msg = json::deserialize<Message>(
      buffered(R"({"content":"hi","sender_id":"u","message_id":"m","chat_id":"c"})"), json::Road::buffered);
  // ASSERT and not EXPECT, because the next line dereferences the result, which holds no record
  // after a failed read. It also ends the whole test, so a failure here leaves the later records
  // unchecked.
  ASSERT_TRUE(msg.has_value()) << msg.error().message;
  // Five of the nine members were not in the input: three texts become empty, the number becomes 0
  // and the flag false. Comparing the whole record also catches a value that landed in the wrong
  // member.
  EXPECT_EQ(*msg, (Message{{"c"}, {"m"}, {"u"}, "", "", "", "hi", 0, false}));

  auto spawn = json::deserialize<HostSpawnDescriptor>(buffered("{}"), json::Road::buffered);
  ASSERT_TRUE(spawn.has_value()) << spawn.error().message;
  // An empty object must equal a default-constructed descriptor, so the reader and the struct
  // cannot drift apart in their defaults.
  EXPECT_EQ(*spawn, HostSpawnDescriptor{});
  // Names the default outright. The comparison above would still hold if the default mode were
  // changed on both sides, and this line would not.
  EXPECT_EQ(spawn->auth_mode, HostAuthMode::Inherit);

  // The eighth element uses the object spelling of an enum, a single key with a null value, which
  // must give the same result as the string "bound". The array stops there, so last_activity_at,
  // the ninth place, is left to its default.
  auto session = json::deserialize<HostSessionView>(buffered(R"(["h","r","","",0,{},"live",{"bound":null}])"),
                                                    json::Road::buffered);
  ASSERT_TRUE(session.has_value()) << session.error().message;
  EXPECT_EQ(session->binding, SessionBinding::Bound);
  // The sixth element is {}, so this shows that an empty nested object gives the default runtime
  // configuration.
  EXPECT_EQ(session->runtime, HostRuntimeConfig{});
  // Absence stays visible as an empty optional and does not turn into a time of 0.
  EXPECT_FALSE(session->last_activity_at.has_value());

  // The key "r" appears twice inside a map. Map keys are data and may repeat, unlike the record's
  // own members: giving folders twice is a duplicate field error in the table above.
  auto org = json::deserialize<RoomOrg>(buffered(R"({"assignments":{"r":"a","r":"b"},"archived":{"k":-1}})"),
                                        json::Road::buffered);
  ASSERT_TRUE(org.has_value()) << org.error().message;
  // The later entry wins: "a" is stored first and then replaced by "b".
  EXPECT_EQ(org->assignments.at("r"), "b");
  // Stamps are signed, so -1 is kept as it is and not refused or raised to zero.
  EXPECT_EQ(org->archived.at("k"), -1);

  auto request = json::deserialize<RuntimePermissionRequest>(buffered(request_min), json::Road::buffered);
  ASSERT_TRUE(request.has_value()) << request.error().message;
  // Omitted members have two kinds of default here: source_message_id and expires_at become empty
  // optionals, while turn_id becomes an empty string. Code that tests for a missing turn has to
  // compare with "", as there is no optional to ask.
  EXPECT_FALSE(request->source_message_id.has_value());
  EXPECT_FALSE(request->expires_at.has_value());
  EXPECT_EQ(request->turn_id, "");
  // Twelve elements fill all the places, with a 0 in the last one, expires_at. The eleven-element
  // form in the table reads too, and leaves that place to its default.
  auto zero = json::deserialize<RuntimePermissionRequest>(
      buffered(R"(["r","s","c","","",null,"","a","","",1,0])"), json::Road::buffered);
  ASSERT_TRUE(zero.has_value()) << zero.error().message;
  // Comparing an optional with 0 is true only when it holds a value, so this checks presence as
  // well as the number. An explicit 0 must not be mistaken for an expiry that was never given.
  EXPECT_EQ(zero->expires_at, 0);

  auto decision = json::deserialize<RuntimePermissionDecision>(
      buffered(R"({"id":"r","outcome":"expired","decided_at":5})"), json::Road::buffered);
  ASSERT_TRUE(decision.has_value()) << decision.error().message;
  // The reason may be left out and then reads as empty text, so a decision with "reason":"" and
  // one without the key cannot be told apart afterwards.
  EXPECT_EQ(decision->reason, "");
  // The lower-case name in the JSON maps to this enumerator. The table shows that a name outside
  // the set, such as "allow", is an error and does not fall back to a default outcome.
  EXPECT_EQ(decision->outcome, RuntimePermissionOutcome::Expired);
}

}  // namespace
}  // namespace zarn::domain::event_content_test
