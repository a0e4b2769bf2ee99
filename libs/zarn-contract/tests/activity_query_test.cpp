/*
 * Checks how the query argument of activity_list is read from a page's arguments and what text the
 * page gets when it is refused. Each table row goes through from_command, and the outcome is
 * compared either as the query written back to JSON or as the error message. The first character
 * of the expected text selects which of the two applies.
 */
#include <zarn/ipc/args.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include <zarn/domain/activity.hpp>

namespace json = zarn::json;

namespace zarn::contract::activity_query_test {
namespace {

using zarn::ipc::CommandItem;
using zarn::ipc::from_command;
using zarn::ipc::Payload;
using zarn::domain::ActivityQuery;

struct QueryCase {
  std::string_view name;
  std::string_view payload;  // the whole arguments object of `activity_list`
  // Error texts are given without the common prefix and must not begin with an opening brace,
  // which marks a successful read.
  std::string_view want;     // the request body's `query` as written, or the page's text
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of its raw bytes.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

constexpr std::string_view prefix = "invalid args `query` for command `activity_list`: ";

// The rows cover both input shapes, and {} and [] give the same defaults because no member is
// required. The limit rows sit on the edges of 32 bits: 4294967295 is 2^32 - 1 and reads, one more
// is refused. 10.0 is refused although it is whole, and null is accepted for peer but not for
// limit.
const QueryCase query_cases[] = {
    {"empty_object", R"({"query":{}})", R"({"peer":null,"session_uuid":null,"limit":0})"},
    {"empty_array", R"({"query":[]})", R"({"peer":null,"session_uuid":null,"limit":0})"},
    {"all_members", R"({"query":{"limit":25,"session_uuid":"6f1c","peer":"work/api","x":[1]}})",
     R"({"peer":"work/api","session_uuid":"6f1c","limit":25})"},
    {"empty_peer_kept", R"({"query":{"peer":""}})", R"({"peer":"","session_uuid":null,"limit":0})"},
    {"null_members", R"({"query":{"peer":null,"session_uuid":null}})", R"({"peer":null,"session_uuid":null,"limit":0})"},
    {"array_by_position", R"({"query":[null,"6f1c",7]})", R"({"peer":null,"session_uuid":"6f1c","limit":7})"},
    {"largest_limit", R"({"query":{"limit":4294967295}})", R"({"peer":null,"session_uuid":null,"limit":4294967295})"},
    {"limit_too_large", R"({"query":{"limit":4294967296}})", "invalid value: integer `4294967296`, expected u32"},
    {"limit_negative", R"({"query":{"limit":-1}})", "invalid value: integer `-1`, expected u32"},
    {"limit_whole_float", R"({"query":{"limit":10.0}})", "invalid type: floating point `10.0`, expected u32"},
    {"limit_digits", R"({"query":{"limit":"10"}})", R"(invalid type: string "10", expected u32)"},
    {"limit_null", R"({"query":{"limit":null}})", "invalid type: null, expected u32"},
    {"peer_number", R"({"query":{"peer":5}})", "invalid type: integer `5`, expected a string"},
    {"string_query", R"({"query":"work/api"})", R"(invalid type: string "work/api", expected struct ActivityQuery)"},
    {"number_query", R"({"query":3})", "invalid type: integer `3`, expected struct ActivityQuery"},
    {"null_query", R"({"query":null})", "invalid type: null, expected struct ActivityQuery"},
    {"array_of_four", R"({"query":[null,null,0,1]})", "invalid length 4, expected fewer elements in array"},
    {"missing_key", R"({"filter":{}})", "command activity_list missing required key query"},
};

class ActivityListQuery : public ::testing::TestWithParam<QueryCase> {};

TEST_P(ActivityListQuery, ReadsAsSentOrRejectsTheCall) {
  const auto& c = GetParam();
  const Payload payload = json::parse_value(c.payload).value();
  auto got = from_command<ActivityQuery>(CommandItem{"activity_list", "query", payload});
  if (c.want.starts_with("{")) {
    ASSERT_TRUE(got.has_value()) << got.error().message();
    // Comparing the written text also pins member order and the nulls written for absent members,
    // so all_members comes back with peer first and without x.
    EXPECT_EQ(json::serialize(*got), c.want);
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), std::string(prefix) + std::string(c.want));
  }
}

// GoogleTest needs unique names of letters, digits and underscores here, so row names have to
// follow that rule.
INSTANTIATE_TEST_SUITE_P(Cases, ActivityListQuery, ::testing::ValuesIn(query_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn::contract::activity_query_test
