/*
 * Checks reading of an enumeration whose object names its variant in one member and holds the
 * variant's fields in the others. Each table row pairs an input with either the text the value
 * must write back or the start of the expected error, and expect judges both. The text suite reads
 * straight from characters; the tree suite buffers the input into nodes first and reads those
 * through the other hook, where the tag follows other rules. Two more tests pin the depth at which
 * a skipped member is refused.
 */
#include <zarn/json/tagged_read.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include <zarn/testing/cases.hpp>

namespace json = zarn::json;

namespace {

// An enumeration tagged by its own "kind" member, read by the shared reader.
struct Step {
  struct Started {};
  struct Moved {
    std::int64_t x{};
    static constexpr json::TypeInfo info = json::type_info("Moved", "fixture::step");
    static constexpr auto fields() { return json::Pack{json::field("x", &Moved::x)}; }
  };
  // Kept in the same order as the alternatives in variants(): the tree case with kind 1 expects
  // Moved, the second one counting from 0.
  std::variant<Started, Moved> value;
  static constexpr json::TypeInfo info = json::type_info("Step", "fixture::step");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::alt<Started>("Started"), json::alt<Moved>("Moved"));
  }
  static json::Status deserialize(json::TextReader& r, Step& out) { return json::tagged_read::read_text(r, out); }
  static json::Status deserialize_content(const json::Node& n, Step& out, json::Road) {
    return json::tagged_read::read_content(n, out);
  }
};

// A row sets either written or error and leaves the other null. expect looks at written first, so
// an error given beside it would go unchecked, and two nulls would pass a null pointer to
// starts_with.
struct ReadCase {
  const char* name;
  const char* input;
  // What the value writes back, or the start of the error.
  const char* written;
  const char* error;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// Columns in the errors count from 1. In tag_first_then_again the second "kind" key fills columns
// 23 to 28, so column 28 is its closing quote; for the body error and the missing member the
// column is that of the closing brace, 26 and 16.
const ReadCase text_cases[] = {
    {"tag_first", R"({"kind":"Moved","x":1})", R"({"kind":"Moved","x":1})", nullptr},
    {"tag_last", R"({"x":2,"kind":"Moved"})", R"({"kind":"Moved","x":2})", nullptr},
    {"unit_drops_other_members", R"({"kind":"Started","x":[1,{}]})", R"({"kind":"Started"})", nullptr},
    {"array_form", R"(["Moved",3])", R"({"kind":"Moved","x":3})", nullptr},
    {"empty_array_form_of_unit", R"(["Started"])", R"({"kind":"Started"})", nullptr},
    {"missing_tag", R"({"x":1})", nullptr, "missing field `kind`"},
    {"duplicate_tag", R"({"kind":"Started","kind":"Moved"})", nullptr, "duplicate field `kind`"},
    {"unknown_tag", R"({"kind":"Jumped"})", nullptr, "unknown variant `Jumped`"},
    {"tag_must_be_a_string_in_text", R"({"kind":1,"x":4})", nullptr, "invalid type"},
    {"body_error_names_the_variant", R"({"kind":"Moved","x":"far"})", nullptr, "invalid type"},
    {"not_an_object", "5", nullptr, "invalid type"},
    // The tag first is read in one pass; whatever that pass cannot take is read the
    // buffered way, with the same texts and positions.
    {"tag_first_escaped_name", R"({"kind":"Mov\u0065d","x":6})", R"({"kind":"Moved","x":6})", nullptr},
    {"escaped_tag_key_first", R"({"\u006bind":"Moved","x":7})", R"({"kind":"Moved","x":7})", nullptr},
    {"tag_first_unknown_member_skipped", R"({"kind":"Moved","y":[1,{"z":null}],"x":8})", R"({"kind":"Moved","x":8})",
     nullptr},
    {"tag_first_unit_closed_at_once", R"( { "kind" : "Started" } )", R"({"kind":"Started"})", nullptr},
    {"tag_first_then_again", R"({"kind":"Moved","x":1,"kind":"Moved"})", nullptr,
     "duplicate field `kind` at line 1 column 28"},
    {"tag_first_body_error_placed_past_the_value", R"({"kind":"Moved","x":"far"})", nullptr,
     "invalid type: string \"far\", expected i64 at line 1 column 26"},
    {"tag_first_body_missing_member", R"({"kind":"Moved"})", nullptr, "missing field `x` at line 1 column 16"},
    {"tag_first_trailing_comma", R"({"kind":"Moved","x":1,})", nullptr, "trailing comma at line 1 column 23"},
    {"tag_first_unknown_name", R"({"kind":"Jumped","x":1})", nullptr, "unknown variant `Jumped`, expected `Started` or `Moved` at line 1 column 16"},
};

// Unlike in text, a number is accepted as the tag here and counts variants from 0: 1 is Moved and
// 2 is past the end. The length in the array form leaves out the tag, so one element after
// "Started" gives length 1.
const ReadCase tree_cases[] = {
    {"tag_by_name", R"({"x":5,"kind":"Moved"})", R"({"kind":"Moved","x":5})", nullptr},
    {"tag_by_position", R"({"kind":1,"x":4})", R"({"kind":"Moved","x":4})", nullptr},
    {"position_out_of_range", R"({"kind":2})", nullptr, "invalid value: integer `2`"},
    {"missing_tag", R"({"x":1})", nullptr, "missing field `kind`"},
    {"unit_with_elements", R"(["Started",1])", nullptr, "invalid length 1"},
};

// Compares the value by what it serializes to, so Step needs no equality operator and dropped
// members show as absent.
void expect(const json::Result<Step>& got, const ReadCase& c) {
  if (c.written) {
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(json::serialize(*got), c.written);
  } else {
    ASSERT_FALSE(got.has_value()) << json::serialize(*got);
    EXPECT_TRUE(got.error().message.starts_with(c.error)) << got.error().message;
  }
}

class TaggedReadText : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TaggedReadText, ReadsOrRefuses) { expect(json::deserialize<Step>(GetParam().input), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, TaggedReadText, ::testing::ValuesIn(text_cases), zarn::testing::case_name);

// An unknown member is passed over without counting depth when the tag comes first;
// the nesting allowance must still hold as it does when the members are buffered.
// The enumeration's own object takes one level of the 128.
std::string moved_with_unknown_nested(int levels) {
  // The text before the brackets is 29 bytes long, so the nth opening bracket stands at column 29
  // + n.
  return R"({"kind":"Moved","x":1,"deep":)" + std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']') + "}";
}

TEST(TaggedReadText, UnknownMemberNestedToTheAllowanceReads) {
  auto got = json::deserialize<Step>(moved_with_unknown_nested(126));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(json::serialize(*got), R"({"kind":"Moved","x":1})");
}

TEST(TaggedReadText, UnknownMemberNestedPastTheAllowanceIsRefused) {
  // The object and 127 arrays make 128 levels, one more than the test above reads. The error must
  // point at the last opening bracket, column 29 + 127 = 156.
  auto got = json::deserialize<Step>(moved_with_unknown_nested(127));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, "recursion limit exceeded at line 1 column 156");
}

class TaggedReadTree : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TaggedReadTree, ReadsOrRefuses) {
  auto tree = json::parse_buffered(GetParam().input);
  // A row that does not parse stops here, so the errors compared below come from reading the tree,
  // not from building it.
  ASSERT_TRUE(tree.has_value());
  expect(json::deserialize<Step>(*tree, json::Road::buffered), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, TaggedReadTree, ::testing::ValuesIn(tree_cases), zarn::testing::case_name);

}  // namespace
