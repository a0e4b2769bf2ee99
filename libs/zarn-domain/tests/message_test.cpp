/*
 * Pins how Message is read, written and described. Each table row gives a JSON input, the road it
 * is read on and the one text expected back: the record written again on success, or the error
 * message on failure. The roads word some failures differently, and the text road adds a line and
 * column. A last test compares the registry's description of the type with a full table.
 */
#include <zarn/domain/message.hpp>

#include <gtest/gtest.h>

#include "record_support.hpp"

namespace zarn::domain::message_test {
namespace {

using record_support::check_reads;
using record_support::round_trip;
using record_support::Via;

// The written form of a message given just its four required values: empty strings, zero and false
// fill the other five members. Several rows share it, so a change to a default has to be made here
// too.
constexpr std::string_view minimal_written =
    R"({"chat_id":"c","message_id":"m","sender_id":"u","sender_name":"","sender_handle":"","sender_type":"","content":"hi @o/h","enqueued_at":0,"addressed_to_user":false})";

TEST(Message, DefaultsAndRoads) {
  constexpr std::string_view full =
      R"({"chat_id":"c","message_id":"m","sender_id":"u","sender_name":"N","sender_handle":"","sender_type":"Robot","content":"","enqueued_at":-1700,"addressed_to_user":true})";
  // An array fills members by position, and a gap is reported at the first required slot that is
  // empty. With three elements, slots 3 to 5 take their defaults and slot 6, content, has none, so
  // the message says length 6, not 3. Two elements stop at slot 2, sender_id, and report 2. Seven
  // reach content, and the last two members default. A default covers an absent member but not a
  // null one. A repeated key fails as soon as its second name is read, before missing members are
  // looked for, hence column 31.
  check_reads<Message>({
      {"required four", R"({"content":"hi @o/h","sender_id":"u","message_id":"m","chat_id":"c","later":{"x":1}})",
       Via::text, minimal_written},
      {"inbound event", R"({"chat_id":"c","message_id":"m","sender_id":"u","content":"hi @o/h"})", Via::buffered,
       minimal_written},
      {"full", full, Via::buffered, full},
      {"seven elements", R"(["c","m","u","","","","hi @o/h"])", Via::text, minimal_written},
      {"nine elements", R"(["c","m","u","N","","Robot","",-1700,true])", Via::text, full},
      {"three elements", R"(["c","m","u"])", Via::text,
       "invalid length 6, expected struct Message with 9 elements at line 1 column 13"},
      {"six elements", R"(["c","m","u","","",""])", Via::buffered,
       "invalid length 6, expected struct Message with 9 elements"},
      {"two elements", R"(["c","m"])", Via::buffered, "invalid length 2, expected struct Message with 9 elements"},
      {"ten elements", R"(["c","m","u","","","","",0,false,1])", Via::buffered,
       "invalid length 10, expected 9 elements in sequence"},
      {"no content", R"({"chat_id":"c","message_id":"m","sender_id":"u","sender_name":"N"})", Via::text,
       "missing field `content` at line 1 column 66"},
      {"null sender_name", R"({"chat_id":"c","message_id":"m","sender_id":"u","sender_name":null,"content":""})",
       Via::buffered, "invalid type: null, expected a string"},
      {"null enqueued_at", R"({"chat_id":"c","message_id":"m","sender_id":"u","content":"","enqueued_at":null})",
       Via::text, "invalid type: null, expected i64 at line 1 column 79"},
      {"enqueued_at with a fraction", R"(["c","m","u","","","","",1.5])", Via::text,
       "invalid type: floating point `1.5`, expected i64 at line 1 column 28"},
      {"addressed_to_user as 0", R"(["c","m","u","","","","",0,0])", Via::text,
       "invalid type: integer `0`, expected a boolean at line 1 column 28"},
      {"defaulted key twice", R"({"sender_type":"","sender_type":""})", Via::text,
       "duplicate field `sender_type` at line 1 column 31"},
      {"not a record", "null", Via::buffered, "invalid type: null, expected struct Message"},
  });
  EXPECT_EQ(round_trip<std::vector<Message>>("[]"), "[]");
}

// The time is described as f64 with the type_shown marker although reads demand an i64. In this
// raw string \n is a backslash and a letter, so describe_text has to render line breaks inside doc
// text in that escaped form.
TEST(MessageDescription, MatchesItsTable) {
  json::Registry reg;
  json::type_definition<Message>(reg);
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::message::Message"),
            R"~(zarn_domain::message::Message " One inbound chat message destined for a peer's queue." []
  chat_id: zarn_domain::ids::ChatId " Room the message belongs to (the reply target)." []
  message_id: zarn_domain::ids::MessageId " Tavlo message id (the thread-back for reply/ack)." []
  sender_id: zarn_domain::ids::IdentityId " Sender's Tavlo identity UUID (User or Agent)." []
  sender_name: std::string::String " Sender's display name." [default=true]
  sender_handle: std::string::String " Sender's resolved `owner/handle` (empty if unresolved)." [default=true]
  sender_type: std::string::String " Sender type (`Agent` / `User`)." [default=true]
  content: std::string::String " Message body, mentions already rewritten to `@owner/handle`." []
  enqueued_at: f64 " When the core enqueued it (unix epoch milliseconds, UTC)." [default=true type_shown=true]
  addressed_to_user: bool " Whether this message mentions the human account owner (the user) rather\n than only agents. The adapter auto-marks agent-targeted messages\n `processed`; user-addressed ones stay for a manual ack." [default=true]
)~");
  for (auto path : {"zarn_domain::ids::ChatId", "zarn_domain::ids::MessageId", "zarn_domain::ids::IdentityId"})
    EXPECT_NE(reg.find(path), nullptr) << path;
}

}  // namespace
}  // namespace zarn::domain::message_test
