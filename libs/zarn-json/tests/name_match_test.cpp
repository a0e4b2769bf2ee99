// Member and variant names are matched against the text in place when written
// without escapes; every other spelling takes the general road. Both must give
// the same records and the same failures.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include <zarn/json/record.hpp>
#include <zarn/testing/cases.hpp>

#include "fixtures.hpp"

namespace json = zarn::json;
using fixture::Names;

namespace {

// The record's values in declaration order, or the failure text.
std::string outcome(std::string_view text) {
  // Puts success and failure into one string, so a table row needs a single expected column.
  // Members missing from the text leave their place between the bars empty: a text giving only the
  // first, second and fourth key reads as 1|2||4||on.
  auto got = json::deserialize<Names>(text);
  if (!got) return got.error().message;
  return got->a + "|" + got->fifteen + "|" + got->sixteen + "|" + got->thirty_one + "|" + got->long_key + "|" +
         std::string(json::detail::variant_name(got->state));
}

// One text and what outcome makes of it, either the joined values or the full failure message.
struct NameCase {
  std::string_view name;
  std::string_view text;
  std::string_view want;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in its output;
// without it a struct like this one is printed as raw bytes.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

// Keys that merely begin like a declared name, or stop short of one, count as unknown and are
// passed over, while an unknown variant is an error. A duplicate is reported at the closing quote
// of the second key: in the plain case that key takes bytes 10 to 12, hence column 12, and its
// escaped spelling is five bytes longer, hence 17. The long key, 33 bytes with its quotes, ends at
// column 72.
const NameCase name_cases[] = {
    {"declared_order",
     R"({"a":"1","fifteen_chars_k":"2","sixteen_chars_ke":"3","key_of_thirty_one_chars_exactly":"4",)"
     R"("key_longer_than_thirty_two_bytes_here":"5","state":"on-off"})",
     "1|2|3|4|5|on-off"},
    {"reverse_order",
     R"({"state":"a-wire-name-longer-than-thirty-two-bytes","key_longer_than_thirty_two_bytes_here":"5",)"
     R"("key_of_thirty_one_chars_exactly":"4","sixteen_chars_ke":"3","fifteen_chars_k":"2","a":"1"})",
     "1|2|3|4|5|a-wire-name-longer-than-thirty-two-bytes"},
    {"escaped_keys", R"({"\u0061":"1","fifteen_chars_\u006b":"2","key_of_thirty_one_chars_exactl\u0079":"4"})",
     "1|2||4||on"},
    {"key_with_more_after_the_name", R"({"ab":"x","fifteen_chars_kX":"y","sixteen_chars_ke ":"z"})", "|||||on"},
    {"key_cut_before_the_name_ends", R"({"fifteen_chars":"x","key_of_thirty_one_chars_exact":"y"})", "|||||on"},
    {"blank_before_key_and_colon", "{ \"a\" : \"1\" ,\n \"fifteen_chars_k\"\t:\"2\"}", "1|2||||on"},
    {"duplicate_matched_in_place", R"({"a":"x","a":"y"})", "duplicate field `a` at line 1 column 12"},
    {"duplicate_escaped_after_plain", R"({"a":"x","\u0061":"y"})", "duplicate field `a` at line 1 column 17"},
    {"duplicate_long_key",
     R"({"key_of_thirty_one_chars_exactly":"x","key_of_thirty_one_chars_exactly":"y"})",
     "duplicate field `key_of_thirty_one_chars_exactly` at line 1 column 72"},
    {"variant_is_prefix_of_another", R"({"state":"on"})", "|||||on"},
    {"variant_escaped", R"({"state":"o\u006e-off"})", "|||||on-off"},
    {"variant_with_more_after_the_name", R"({"state":"onx"})",
     "unknown variant `onx`, expected one of `on`, `on-off`, `a-wire-name-longer-than-thirty-two-bytes` at line 1 "
     "column 14"},
    {"variant_cut_before_the_name_ends", R"({"state":"o"})",
     "unknown variant `o`, expected one of `on`, `on-off`, `a-wire-name-longer-than-thirty-two-bytes` at line 1 "
     "column 12"},
    {"variant_as_map", R"({"state":{"on-off":null}})", "|||||on-off"},
    {"key_not_closed", R"({"sixteen_chars_ke)", "EOF while parsing a string at line 1 column 18"},
    {"key_without_colon", R"({"sixteen_chars_ke")", "EOF while parsing an object at line 1 column 19"},
    {"variant_not_closed", R"({"state":"on)", "EOF while parsing a string at line 1 column 12"},
};

class NameMatch : public testing::TestWithParam<NameCase> {};

// The expected strings are the same whichever way a name is spelt, so the escaped rows and the
// plain rows together hold both ways of matching to one result.
TEST_P(NameMatch, ReadsAsTheGeneralRoadDoes) { EXPECT_EQ(outcome(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Texts, NameMatch, testing::ValuesIn(name_cases), zarn::testing::case_name);

}  // namespace
