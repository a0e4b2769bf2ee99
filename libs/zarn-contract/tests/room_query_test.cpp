/*
 * Reads RoomMsgQuery as the query argument of room_messages, in object and array form, and checks
 * what is written back. A table pins which inputs are read and the failure text of the others. The
 * remaining tests show that zeros and empty strings pass through as they are, that a filled query
 * survives a round trip and that the type description lists the four members in order.
 */
#include <zarn/contract/room_query.hpp>

#include <gtest/gtest.h>

#include <ostream>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::contract::room_query_test {
namespace {

struct Case {
  std::string_view name;
  std::string_view query;
  std::string_view want;  // reader text, or "<read>"
};

// All four members are required; when none is present, page is named, being declared first. page
// must also be written as an integer: 1e0 equals 1 but counts as floating point. Its range ends at
// 4294967295, so 4294967296 and -1 are invalid values, not invalid types. pageSize is skipped as
// unknown, so it can't stand in for page_size.
const Case cases[] = {
    {"first_page_defaults", R"({"page":1,"page_size":0,"message_type":"","since":""})", "<read>"},
    {"extra_members_skipped", R"({"page":1,"page_size":0,"message_type":"","since":"","pageSize":9})", "<read>"},
    {"largest_u32", R"({"page":4294967295,"page_size":0,"message_type":"","since":""})", "<read>"},
    {"page_negative", R"({"page":-1,"page_size":0,"message_type":"","since":""})",
     "invalid value: integer `-1`, expected u32"},
    {"page_fraction", R"({"page":1.5,"page_size":0,"message_type":"","since":""})",
     "invalid type: floating point `1.5`, expected u32"},
    {"page_with_exponent", R"({"page":1e0,"page_size":0,"message_type":"","since":""})",
     "invalid type: floating point `1.0`, expected u32"},
    {"page_too_large", R"({"page":4294967296,"page_size":0,"message_type":"","since":""})",
     "invalid value: integer `4294967296`, expected u32"},
    {"page_as_string", R"({"page":"1","page_size":0,"message_type":"","since":""})",
     "invalid type: string \"1\", expected u32"},
    {"message_type_null", R"({"page":1,"page_size":0,"message_type":null,"since":""})",
     "invalid type: null, expected a string"},
    {"since_missing", R"({"page":1,"page_size":0,"message_type":""})", "missing field `since`"},
    {"all_missing", R"({})", "missing field `page`"},
    {"array_of_three", R"([1,0,""])", "invalid length 3, expected struct RoomMsgQuery with 4 elements"},
    {"not_a_record", R"(false)", "invalid type: boolean `false`, expected struct RoomMsgQuery"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoomMsgQueryArgument : public ::testing::TestWithParam<Case> {};
TEST_P(RoomMsgQueryArgument, ReadsOrFails) {
  EXPECT_EQ(support::reason_of(support::read_arg<RoomMsgQuery>("room_messages", "query", GetParam().query)),
            GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(Table, RoomMsgQueryArgument, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RoomMsgQuery, ZerosAndEmptiesSentUnchanged) {
  // The members arrive in another order and must go out in the declared one. page and page_size
  // stay 0, though that means page 1 and 20 messages, so neither reading nor writing puts those
  // numbers in.
  auto query = support::read_arg<RoomMsgQuery>("room_messages", "query",
                                               R"({"since":"","page_size":0,"page":0,"message_type":""})");
  ASSERT_TRUE(query.has_value()) << query.error().message();
  EXPECT_EQ(*query, (RoomMsgQuery{0, 0, "", ""}));
  EXPECT_EQ(json::serialize(*query), R"({"page":0,"page_size":0,"message_type":"","since":""})");
}

TEST(RoomMsgQuery, RoundTrip) {
  // The largest u32 would become -1 if it passed through a signed 32-bit value on the way.
  const RoomMsgQuery q{4294967295u, 20, "tool_call", "2024-05-01T00:00:00Z"};
  auto once = json::serialize(q);
  EXPECT_EQ(once, R"({"page":4294967295,"page_size":20,"message_type":"tool_call","since":"2024-05-01T00:00:00Z"})");
  auto back = support::read_arg<RoomMsgQuery>("room_messages", "query", once);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, q);
  EXPECT_EQ(json::serialize(*back), once);
}

TEST(RoomMsgQuery, Description) {
  json::Registry reg;
  // Called for its effect on reg; the type is then looked up by name, so the returned reference is
  // not needed.
  json::type_definition<RoomMsgQuery>(reg);
  const auto* t = reg.find("zarn_contract::RoomMsgQuery");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->doc,
            " Query of the `room_messages` operation: a wire-stable mirror of the transport's message query. "
            "Empty strings mean no filter; zero numbers mean the service default.");
  EXPECT_EQ(support::dump_members(*t),
            "page: u32\n"
            "page_size: u32\n"
            "message_type: std::string::String\n"
            "since: std::string::String\n");
  EXPECT_EQ(t->definition.members[0].doc, " Page wanted, counted from 1; 0 means page 1.");
  EXPECT_EQ(t->definition.members[1].doc, " Messages per page; 0 means 20.");
}

}  // namespace
}  // namespace zarn::contract::room_query_test
