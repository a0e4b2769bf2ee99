/*
 * Checks how one named argument is picked out of a command's payload and turned into a typed
 * value, and what error the page receives when that fails. The path has two steps, finding the key
 * and then reading its value, and both kinds of failure end up in the same wrapped message with
 * the command and key. Most cases use Target through a table; the single tests cover plain values,
 * key spelling, the query's array form and the JSON form of the error.
 */
#include <zarn/ipc/args.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <zarn/contract/room_query.hpp>
#include <zarn/contract/target.hpp>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::contract::args_test {
namespace {

using namespace zarn::ipc;

// Parses test input that is meant to be valid JSON; the failures under test come later, when an
// argument is read from it.
Payload value_payload(std::string_view text) { return json::parse_value(text).value(); }

struct TargetCase {
  std::string_view name;
  std::string_view payload;  // the whole arguments object; empty for a bytes payload
  std::string_view want;     // the page's text, or "" when the target reads
  // Used only by rows with an empty want; the others never look at it.
  Target read{};
};

// Three rows fix which error wins when several apply. With profile 1 and no handle, the wrong type
// is reported, because missing members are looked for after the present ones are read. With scope
// and handle both bad, handle is reported, as keys are read in sorted order. With only a handle
// given, profile is named before scope, following the order of fields(). An array payload has no
// keys, so it counts as a missing key and not as a wrong type.
const TargetCase target_cases[] = {
    {"object", R"({"target":{"profile":"p","scope":"s","handle":""}})", "", {"p", "s", ""}},
    {"extra_member_ignored", R"({"target":{"zz":[1,{"a":null}],"profile":"p","scope":"s","handle":"h"}})", "",
     {"p", "s", "h"}},
    {"array_of_three", R"({"target":["p","s","@o/n"]})", "", {"p", "s", "@o/n"}},
    {"other_arguments_beside", R"({"opts":null,"target":{"profile":"p","scope":"s","handle":""}})", "",
     {"p", "s", ""}},
    {"missing_key", R"({"opts":{}})",
     "invalid args `target` for command `peer_status`: command peer_status missing required key target"},
    {"key_is_case_sensitive", R"({"Target":{"profile":"p","scope":"s","handle":""}})",
     "invalid args `target` for command `peer_status`: command peer_status missing required key target"},
    {"payload_not_object", R"(["p","s",""])",
     "invalid args `target` for command `peer_status`: command peer_status missing required key target"},
    {"bytes_payload", "",
     "invalid args `target` for command `peer_status`: command peer_status expected a value for key target but "
     "the IPC call used a bytes payload"},
    {"null_target", R"({"target":null})",
     "invalid args `target` for command `peer_status`: invalid type: null, expected struct Target"},
    {"string_target", R"({"target":"p/s"})",
     "invalid args `target` for command `peer_status`: invalid type: string \"p/s\", expected struct Target"},
    {"number_target", R"({"target":-7})",
     "invalid args `target` for command `peer_status`: invalid type: integer `-7`, expected struct Target"},
    {"boolean_target", R"({"target":true})",
     "invalid args `target` for command `peer_status`: invalid type: boolean `true`, expected struct Target"},
    {"handle_absent", R"({"target":{"profile":"p","scope":"s"}})",
     "invalid args `target` for command `peer_status`: missing field `handle`"},
    {"only_handle", R"({"target":{"handle":"@owner/name"}})",
     "invalid args `target` for command `peer_status`: missing field `profile`"},
    {"handle_null", R"({"target":{"profile":"p","scope":"s","handle":null}})",
     "invalid args `target` for command `peer_status`: invalid type: null, expected a string"},
    {"wrong_type_before_missing", R"({"target":{"profile":1,"scope":"s"}})",
     "invalid args `target` for command `peer_status`: invalid type: integer `1`, expected a string"},
    {"scope_and_handle_bad_reports_handle", R"({"target":{"scope":1,"profile":"p","handle":2}})",
     "invalid args `target` for command `peer_status`: invalid type: integer `2`, expected a string"},
    {"array_of_two", R"({"target":["p","s"]})",
     "invalid args `target` for command `peer_status`: invalid length 2, expected struct Target with 3 elements"},
    {"array_of_none", R"({"target":[]})",
     "invalid args `target` for command `peer_status`: invalid length 0, expected struct Target with 3 elements"},
    {"array_of_four", R"({"target":["p","s","h","x"]})",
     "invalid args `target` for command `peer_status`: invalid length 4, expected fewer elements in array"},
    {"array_element_not_string", R"({"target":["p",{},"h"]})",
     "invalid args `target` for command `peer_status`: invalid type: map, expected a string"},
};

// Makes GoogleTest show the row's name in a failure in place of the struct's bytes.
void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class TargetArgument : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetArgument, ReadsOrGivesThePageText) {
  const auto& c = GetParam();
  // An empty payload text selects the bytes form. Its two bytes spell an empty object, so the row
  // also shows that bytes are refused as such and not parsed as JSON.
  const Payload payload = c.payload.empty() ? Payload(BytesPayload{{'{', '}'}}) : value_payload(c.payload);
  auto got = from_command<Target>(CommandItem{"peer_status", "target", payload});
  if (c.want.empty()) {
    // ASSERT is needed here, as the next line dereferences the result.
    ASSERT_TRUE(got.has_value()) << got.error().message();
    EXPECT_EQ(*got, c.read);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), c.want);
    // The command and key are checked as separate fields too, since callers can read them without
    // taking the message apart.
    EXPECT_EQ(got.error().command, "peer_status");
    EXPECT_EQ(got.error().key, "target");
  }
}

// The row name becomes part of the test name, so two rows must not share one.
INSTANTIATE_TEST_SUITE_P(Table, TargetArgument, ::testing::ValuesIn(target_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Arguments, MissingOptsOfArchivePeerNamesKeyAndCommand) {
  const Payload payload = value_payload(R"({"target":{"profile":"p","scope":"s","handle":""}})");
  // The value type asked for does not matter in this test: the key opts is absent, so the call
  // fails before any value is read as a Target.
  auto got = from_command<Target>(CommandItem{"archive_peer", "opts", payload});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(),
            "invalid args `opts` for command `archive_peer`: command archive_peer missing required key opts");
}

// Both spellings are present with different values, so the result shows which one was used: asking
// for chatId gives "c2". The second payload then shows that chat_id is not taken as a fallback.
TEST(Arguments, CamelCaseKeysOnly) {
  const Payload payload = value_payload(R"({"chat_id":"c1","chatId":"c2"})");
  auto got = from_command<std::string>(CommandItem{"room_messages", "chatId", payload});
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, "c2");
  const Payload snake_only = value_payload(R"({"chat_id":"c1"})");
  auto missing = from_command<std::string>(CommandItem{"room_messages", "chatId", snake_only});
  ASSERT_FALSE(missing.has_value());
  // The reason holds the bare cause; message() puts the "invalid args" wrapping in front of it.
  EXPECT_EQ(missing.error().reason, "command room_messages missing required key chatId");
}

TEST(Arguments, PlainValuesFailWithTheSameWrapping) {
  // One payload serves two commands here, because each call looks only at the key it names.
  const Payload payload = value_payload(R"({"hostPid":1.5,"profile":null})");
  auto pid = from_command<std::int32_t>(CommandItem{"wait_inbox", "hostPid", payload});
  ASSERT_FALSE(pid.has_value());
  EXPECT_EQ(pid.error().message(),
            "invalid args `hostPid` for command `wait_inbox`: invalid type: floating point `1.5`, expected i32");
  // A null value counts as present, so the error is about its type and not about a missing key.
  auto profile = from_command<std::string>(CommandItem{"room_messages", "profile", payload});
  ASSERT_FALSE(profile.has_value());
  EXPECT_EQ(profile.error().message(),
            "invalid args `profile` for command `room_messages`: invalid type: null, expected a string");
}

TEST(Arguments, QueryArrayOfFourReadsAndFiveIsRefused) {
  // The elements fill page, page_size, message_type and since in that order, so 2 is the page and
  // 0 the page size.
  auto four = support::read_arg<RoomMsgQuery>("room_messages", "query", R"([2,0,"",""])");
  ASSERT_TRUE(four.has_value()) << four.error().message();
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*four, (RoomMsgQuery{2, 0, "", ""}));
  // A surplus element is an error, unlike an unknown member in an object, which is skipped.
  auto five = support::read_arg<RoomMsgQuery>("room_messages", "query", R"([2,0,"","",""])");
  ASSERT_FALSE(five.has_value());
  EXPECT_EQ(five.error().message(),
            "invalid args `query` for command `room_messages`: invalid length 5, expected fewer elements in array");
}

TEST(Arguments, PageReceivesOneJsonString) {
  // The argument is the JSON string for the text a"b\c, chosen because both special characters
  // need escaping.
  auto got = support::read_arg<Target>("peer_status", "target", R"("a\"b\\c")");
  ASSERT_FALSE(got.has_value());
  // The message quotes the offending text in escaped form, so it looks here just as it did in the
  // input.
  EXPECT_EQ(got.error().message(),
            R"(invalid args `target` for command `peer_status`: invalid type: string "a\"b\\c", expected struct Target)");
  EXPECT_EQ(got.error().to_json(),
            R"("invalid args `target` for command `peer_status`: invalid type: string \"a\\\"b\\\\c\", expected struct Target")");
  // Reading that string back must remove exactly one level of escaping and give the message again.
  auto back = json::deserialize<std::string>(got.error().to_json());
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, got.error().message());
}

}  // namespace
}  // namespace zarn::contract::args_test
