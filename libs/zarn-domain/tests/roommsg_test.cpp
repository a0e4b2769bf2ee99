/*
 * Pins the JSON form of a room message and of the page that carries a list of them. Valid inputs
 * are read, written and compared with exact text, while tables of inputs drive parameterized tests
 * for error messages: the text reader adds a line and column, the buffered reader doesn't. The two
 * tool members are optional throughout: they may be absent or null, and both cases are written as
 * null. The final test registers the page and finds the message's description through it.
 */
#include <zarn/domain/roommsg.hpp>

#include <gtest/gtest.h>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::roommsg_test {
namespace {

using namespace support;

// Holds the eight required members and neither tool member. The text test below and the first row
// of the buffered table share it, so adding a tool member here would change what both of them
// check.
constexpr std::string_view plain =
    R"({"id":"m1","chat_id":"c","content":"hi","message_type":"text","sender_id":"u","sender_name":"Ann",)"
    R"("sender_type":"User","inserted_at":"2024-01-01T00:00:00Z"})";

TEST(RoomMessage, WithoutToolDataWritesBothAsNull) {
  auto msg = json::deserialize<RoomMessage>(plain);
  ASSERT_TRUE(msg.has_value()) << msg.error().message;
  EXPECT_FALSE(msg->tool_name.has_value());
  EXPECT_FALSE(msg->tool_call_id.has_value());
  // The written form is longer than the input: an empty optional is written as null instead of
  // being left out, so a consumer finds the same ten keys in a message with or without tool data.
  EXPECT_EQ(json::serialize(*msg),
            R"({"id":"m1","chat_id":"c","content":"hi","message_type":"text","sender_id":"u","sender_name":"Ann",)"
            R"("sender_type":"User","inserted_at":"2024-01-01T00:00:00Z","tool_name":null,"tool_call_id":null})");
}

TEST(RoomMessage, RoundTrip) {
  // The first message has its tool members ahead of `id`, plus a `metadata` object that is unknown
  // and therefore dropped; `tool_name` comes from its own key, not from inside `metadata`. The
  // second is an eight-element array whose type is "mood". It passes because `message_type` is a
  // plain string with no fixed set of values, just as the time "t" passes unparsed.
  auto once = round_trip<RoomMessagePage>(
      R"({"total_pages":3,"page":1,"messages":[)"
      R"({"metadata":{"function":{"name":"Bash"}},"tool_call_id":"call-1","tool_name":"Bash","id":"m2",)"
      R"("chat_id":"c","content":"ls","message_type":"tool_call","sender_id":"a","sender_name":"Bot",)"
      R"("sender_type":"Agent","inserted_at":"t"},)"
      R"(["m3","c","?","mood","a","Bot","Agent","t"]]})");
  EXPECT_EQ(once,
            R"({"messages":[{"id":"m2","chat_id":"c","content":"ls","message_type":"tool_call","sender_id":"a",)"
            R"("sender_name":"Bot","sender_type":"Agent","inserted_at":"t","tool_name":"Bash","tool_call_id":"call-1"},)"
            R"({"id":"m3","chat_id":"c","content":"?","message_type":"mood","sender_id":"a","sender_name":"Bot",)"
            R"("sender_type":"Agent","inserted_at":"t","tool_name":null,"tool_call_id":null}],"page":1,"total_pages":3})");
}

TEST(RoomMessage, ArrayForms) {
  // Eight elements end at `inserted_at`, the last required member, so this is the shortest array
  // that can be read. Slots nine and ten are the tool name and the call id, in that order.
  auto eight = json::deserialize<RoomMessage>(R"(["m","c","x","text","u","n","User","t"])");
  ASSERT_TRUE(eight.has_value()) << eight.error().message;
  EXPECT_FALSE(eight->tool_name.has_value());
  auto ten = json::deserialize<RoomMessage>(R"(["m","c","x","tool_result","u","n","User","t","Read","id-9"])");
  ASSERT_TRUE(ten.has_value()) << ten.error().message;
  EXPECT_EQ(ten->tool_name, "Read");
  EXPECT_EQ(ten->tool_call_id, "id-9");
}

// A null still counts as having seen the key: in the first row the second `tool_name` is refused
// at column 29, the end of that key, even though the first one left the value empty. The
// seven-element row shows the lower limit of the array form, with the column on its closing
// bracket. A tool member that is present must be a string or null, so 5 fails there.
const ErrorCase message_text[] = {
    {"tool_name_null_then_again",
     R"({"tool_name":null,"tool_name":"x","id":"m1","chat_id":"c","content":"","message_type":"","sender_id":"",)"
     R"("sender_name":"","sender_type":"","inserted_at":""})",
     "duplicate field `tool_name` at line 1 column 29"},
    {"array_of_seven", R"(["m","c","x","text","u","n","User"])",
     "invalid length 7, expected struct RoomMessage with 10 elements at line 1 column 35"},
    {"without_inserted_at", R"({"id":"m1","chat_id":"c","content":"","message_type":"","sender_id":"","sender_name":"",)"
                            R"("sender_type":""})",
     "missing field `inserted_at` at line 1 column 105"},
    {"tool_name_number", R"(["m","c","x","text","u","n","User","t",5])",
     "invalid type: integer `5`, expected a string at line 1 column 40"},
    {"not_a_record", "true", "invalid type: boolean `true`, expected struct RoomMessage at line 1 column 4"},
};

class RoomMessageText : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(RoomMessageText, FailsWithExactText) { EXPECT_EQ(error_of<RoomMessage>(GetParam().text), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(RoomMessage, RoomMessageText, ::testing::ValuesIn(message_text), case_name<ErrorCase>);

// The numbers are checked against u32 one by one: 4294967296 is 2^32, one past the largest value,
// and gives "invalid value", while 1.5 gives "invalid type". No rule ties them together, so the
// empty page with `page` 1 and `total_pages` 0 is read.
const ErrorCase page_text[] = {
    {"empty", R"({"messages":[],"page":1,"total_pages":0})", read_ok},
    {"without_total_pages", R"({"messages":[],"page":1})", "missing field `total_pages` at line 1 column 24"},
    {"page_negative", R"({"messages":[],"page":-1,"total_pages":1})",
     "invalid value: integer `-1`, expected u32 at line 1 column 24"},
    {"page_over_u32", R"({"messages":[],"page":4294967296,"total_pages":1})",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
    {"page_fraction", R"({"messages":[],"page":1.5,"total_pages":1})",
     "invalid type: floating point `1.5`, expected u32 at line 1 column 25"},
    {"array_of_two", "[[],1]", "invalid length 2, expected struct RoomMessagePage with 3 elements at line 1 column 6"},
};

class RoomMessagePageText : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(RoomMessagePageText, FailsWithExactText) {
  EXPECT_EQ(error_of<RoomMessagePage>(GetParam().text), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(RoomMessagePage, RoomMessagePageText, ::testing::ValuesIn(page_text), case_name<ErrorCase>);

// The message as the "room_message" event carries it.
const ErrorCase message_buffered[] = {
    {"without_tool_data", plain, read_ok},
    {"array_of_eight", R"(["m","c","x","text","u","n","User","t"])", read_ok},
    {"array_of_eleven", R"(["m","c","x","text","u","n","User","t",null,null,1])",
     "invalid length 11, expected 10 elements in sequence"},
    {"tool_call_id_null_then_again", R"({"tool_call_id":null,"tool_call_id":null})", "duplicate field `tool_call_id`"},
    {"without_id", R"({"chat_id":"c"})", "missing field `id`"},
    {"message_type_number", R"(["m","c","x",3,"u","n","User","t"])", "invalid type: integer `3`, expected a string"},
};

class RoomMessageBuffered : public ::testing::TestWithParam<ErrorCase> {};
// Both copies of `tool_call_id` must still be present in the buffered form for the duplicate to be
// found, and it is reported ahead of the required members that row also lacks. When several
// members are absent, as in `without_id`, the message names the first in declaration order. Nulls
// for the tool members are fine in an array, but an eleventh element is not.
TEST_P(RoomMessageBuffered, ReadsAsTheEventDoes) {
  EXPECT_EQ(error_on_buffered<RoomMessage>(GetParam().text), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(RoomMessage, RoomMessageBuffered, ::testing::ValuesIn(message_buffered), case_name<ErrorCase>);

TEST(RoomMessage, Descriptions) {
  json::Registry reg;
  // Entering the page brings in the message type through its `messages` member, so the second
  // lookup needs no registration of its own.
  json::type_definition<RoomMessagePage>(reg);
  EXPECT_EQ(render(reg, "zarn_domain::roommsg::RoomMessagePage"),
            R"(zarn_domain::roommsg::RoomMessagePage " One page of a room's conversation, counted from 1."
  messages: std::vec::Vec<zarn_domain::roommsg::RoomMessage> ""
  page: u32 ""
  total_pages: u32 ""
)");
  // The optional members appear as `Option<...>` and also carry a default marker, which matches
  // the array tests, where they can be left off the end.
  EXPECT_EQ(render(reg, "zarn_domain::roommsg::RoomMessage"),
            R"(zarn_domain::roommsg::RoomMessage " One message in a room, read as the human; its kind is in `message_type`."
  id: std::string::String " The Tavlo message id; with `inserted_at` the key for ordering and de-duplication."
  chat_id: zarn_domain::ids::ChatId " The room this message belongs to."
  content: std::string::String " The message body."
  message_type: std::string::String " One of \"text\", \"thought\", \"tool_call\", \"tool_result\", \"error\", \"task\"."
  sender_id: std::string::String " The sender's id."
  sender_name: std::string::String " The sender's display name."
  sender_type: std::string::String " \"User\" or \"Agent\", as the service reports it."
  inserted_at: std::string::String " The service's insertion time of the message (ISO-8601)."
  tool_name: Option<std::string::String> " For a tool row, the tool's name (`metadata.function.name`); absent for plain messages." [default=true]
  tool_call_id: Option<std::string::String> " The tool-call id (`metadata.id`) that pairs a tool call with its result; absent for plain messages." [default=true]
)");
}

}  // namespace
}  // namespace zarn::domain::roommsg_test
