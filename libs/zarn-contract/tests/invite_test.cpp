/*
 * Decodes InviteOutcome straight from JSON text, in object and array form, so a failure text ends
 * in a line and column. Each table row must give either one shared value or an exact error. A
 * separate test writes a value with quotes and an empty string and reads it back.
 */
#include <zarn/contract/invite.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/expect.hpp>

#include <ostream>
#include <string>

namespace json = zarn::json;

namespace zarn::contract::invite_test {
namespace {

struct Case {
  std::string_view name;
  std::string_view text;
  std::string_view want;  // error text, or "<read>"
};

// The value behind each row marked as read, so those rows can vary only in layout, member order,
// extra members or form.
const InviteOutcome expected{{"c1"}, "@o/h", "hs"};

// Columns count from 1 and show where the fault was noticed. A missing field is noticed at the
// closing brace, column 40 in the first such row; a repeated key at its closing quote, 25; a null
// at its last letter, 37. After three array elements, a comma and a bracket give a trailing comma,
// but a comma and another value give trailing characters.
const Case cases[] = {
    {"declared_order", R"({"chat_id":"c1","invitee_handle":"@o/h","host_session":"hs"})", "<read>"},
    {"any_order", R"({"host_session":"hs","chat_id":"c1","invitee_handle":"@o/h"})", "<read>"},
    {"extra_member", R"({"chat_id":"c1","x":{"deep":[true,null]},"invitee_handle":"@o/h","host_session":"hs"})",
     "<read>"},
    {"blanks_between_tokens", "\t{ \"chat_id\" : \"c1\" ,\n\"invitee_handle\":\"@o/h\",\"host_session\":\"hs\" } ",
     "<read>"},
    {"array", R"(["c1","@o/h","hs"])", "<read>"},
    {"host_session_missing", R"({"chat_id":"c1","invitee_handle":"@o/h"})",
     "missing field `host_session` at line 1 column 40"},
    {"chat_id_and_host_session_missing", R"({"invitee_handle":"@o/h"})",
     "missing field `chat_id` at line 1 column 25"},
    {"chat_id_twice", R"({"chat_id":"c1","chat_id":"c2","invitee_handle":"@o/h","host_session":"hs"})",
     "duplicate field `chat_id` at line 1 column 25"},
    {"invitee_handle_null", R"({"chat_id":"c1","invitee_handle":null,"host_session":"hs"})",
     "invalid type: null, expected a string at line 1 column 37"},
    {"array_short", R"(["c1","@o/h"])", "invalid length 2, expected struct InviteOutcome with 3 elements at line 1 column 13"},
    {"array_trailing_comma", R"(["c1","@o/h","hs",])", "trailing comma at line 1 column 19"},
    {"array_fourth_element", R"(["c1","@o/h","hs","x"])", "trailing characters at line 1 column 19"},
    {"number", "42", "invalid type: integer `42`, expected struct InviteOutcome at line 1 column 2"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InviteText : public ::testing::TestWithParam<Case> {};
TEST_P(InviteText, ReadsOrFailsWithPosition) {
  const auto& c = GetParam();
  auto got = json::deserialize<InviteOutcome>(c.text);
  // Failing rows pass no value; want is then the error text to match.
  zarn::testing::expect_result(got, c.want == "<read>" ? std::optional(expected) : std::nullopt, c.want);
}
INSTANTIATE_TEST_SUITE_P(Table, InviteText, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InviteOutcome, RoundTrip) {
  const InviteOutcome o{{"room \"1\""}, "", "default"};
  auto once = json::serialize(o);
  EXPECT_EQ(once, R"({"chat_id":"room \"1\"","invitee_handle":"","host_session":"default"})");
  auto back = json::deserialize<InviteOutcome>(once);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, o);
  EXPECT_EQ(json::serialize(*back), once);
}

}  // namespace
}  // namespace zarn::contract::invite_test
