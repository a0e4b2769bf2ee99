#include <zarn/json/reader.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <zarn/json/node.hpp>

#include "fixtures.hpp"

namespace json = zarn::json;

namespace {

struct SyntaxCase {
  std::string_view name;
  std::string text;
  std::string want;
};

// Each text fails the same way on the generic tree reader and under a record.
const SyntaxCase syntax_cases[] = {
    {"eof_in_list", "[1,2", "EOF while parsing a list at line 1 column 4"},
    {"eof_in_object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
    {"eof_after_key", "{\"a\"", "EOF while parsing an object at line 1 column 4"},
    {"eof_in_string", "\"abc", "EOF while parsing a string at line 1 column 4"},
    {"eof_for_value", "", "EOF while parsing a value at line 1 column 0"},
    {"eof_after_comma", "[1,", "EOF while parsing a value at line 1 column 3"},
    {"eof_after_colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
    {"eof_in_literal", "tru", "EOF while parsing a value at line 1 column 3"},
    {"missing_colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
    {"list_separator", "[1 2]", "expected `,` or `]` at line 1 column 4"},
    {"object_separator", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
    {"misspelt_true", "[trux]", "expected ident at line 1 column 5"},
    {"misspelt_null", "nul1", "expected ident at line 1 column 4"},
    {"not_a_value", "[x]", "expected value at line 1 column 2"},
    {"invalid_escape", "\"a\\x\"", "invalid escape at line 1 column 4"},
    {"bad_hex_digit", "\"\\u12g4\"", "invalid escape at line 1 column 6"},
    {"leading_zero", "01", "invalid number at line 1 column 2"},
    {"bare_minus", "-", "invalid number at line 1 column 1"},
    {"dot_without_digits", "1.x", "invalid number at line 1 column 3"},
    {"too_large", "1e400", "number out of range at line 1 column 5"},
    {"lone_trailing_surrogate", "\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
    {"unpaired_leading_surrogate", "\"\\uD800x\"", "lone leading surrogate in hex escape at line 1 column 7"},
    {"leading_then_bmp", "\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
    {"eof_in_hex", "\"\\u12", "unexpected end of hex escape at line 1 column 5"},
    {"raw_control", "\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
    {"raw_line_feed", "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    {"invalid_utf8", "\"\xff\"", "invalid unicode code point at line 1 column 3"},
    {"key_not_string", "{1:2}", "key must be a string at line 1 column 2"},
    {"trailing_comma_list", "[1,]", "trailing comma at line 1 column 4"},
    {"trailing_comma_object", "{\"a\":1,}", "trailing comma at line 1 column 8"},
    {"trailing_characters", "[1] x", "trailing characters at line 1 column 5"},
    {"second_line", "{\n  \"a\": tru }", "expected ident at line 2 column 11"},
};

void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.name; }

class Syntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, TreeReaderReportsTextAndPosition) {
  const auto& c = GetParam();
  auto got = json::parse_buffered(c.text);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, c.want);
}

INSTANTIATE_TEST_SUITE_P(Texts, Syntax, testing::ValuesIn(syntax_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inside an unknown member the value is only checked, yet fails with the same text.
// Trailing commas there read as a missing value or key instead, and the rest need a
// value of their own, so those cases stay out.
std::vector<SyntaxCase> skipped_cases() {
  std::vector<SyntaxCase> out;
  for (const auto& c : syntax_cases)
    if (!c.text.empty() && c.name != "trailing_characters" && c.name != "second_line" &&
        !c.name.starts_with("trailing_comma"))
      out.push_back(c);
  return out;
}

class SkippedSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SkippedSyntax, ReportsTheSameText) {
  const auto& c = GetParam();
  std::string text = "{\"profile\":\"p\",\"unknown\":" + c.text;
  auto got = json::deserialize<fixture::Account>(text);
  ASSERT_FALSE(got.has_value());
  auto want = c.want.substr(0, c.want.find(" at line"));
  EXPECT_EQ(got.error().message.substr(0, want.size()), want);
}

INSTANTIATE_TEST_SUITE_P(Texts, SkippedSyntax, testing::ValuesIn(skipped_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SkippedSyntax, TrailingCommasInsideASkippedValue) {
  auto list = json::deserialize<fixture::Account>(R"({"x":[1,],"profile":"p","created_at":1})");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "expected value at line 1 column 9");
  auto object = json::deserialize<fixture::Account>(R"({"x":{"a":1,},"profile":"p","created_at":1})");
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().message, "key must be a string at line 1 column 13");
}

TEST(Strings, EscapesDecode) {
  auto got = json::parse_buffered(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\ud83d\ude00", "é"])");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const auto& items = got->items();
  EXPECT_EQ(items[0].as_string(), "a\"b\\c/d\b\f\n\r\t");
  EXPECT_EQ(items[1].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(items[2].as_string(), "\xc3\xa9");
}

TEST(Numbers, KindsAreToldApart) {
  auto got = json::parse_buffered("[0, 18446744073709551615, 18446744073709551616, -1, -9223372036854775808, "
                                  "-9223372036854775809, -0, 1.5, 1e3, 1e-400]");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const auto& n = got->items();
  EXPECT_EQ(n[0].kind(), json::Node::Kind::u64);
  EXPECT_EQ(n[1].as_u64(), 18446744073709551615ull);
  EXPECT_EQ(n[2].kind(), json::Node::Kind::f64);
  EXPECT_EQ(n[3].as_i64(), -1);
  EXPECT_EQ(n[4].as_i64(), INT64_MIN);
  EXPECT_EQ(n[5].kind(), json::Node::Kind::f64);
  EXPECT_EQ(n[6].kind(), json::Node::Kind::f64);
  EXPECT_TRUE(std::signbit(n[6].as_f64()));
  EXPECT_EQ(n[7].as_f64(), 1.5);
  EXPECT_EQ(n[8].kind(), json::Node::Kind::f64);
  EXPECT_EQ(n[9].as_f64(), 0.0);
}

TEST(Describe, FoundValues) {
  EXPECT_EQ(json::describe_f64(1.0), "floating point `1.0`");
  EXPECT_EQ(json::describe_f64(1000.0), "floating point `1000.0`");
  EXPECT_EQ(json::describe_f64(-0.0), "floating point `-0.0`");
  EXPECT_EQ(json::describe_f64(0.25), "floating point `0.25`");
  EXPECT_EQ(json::describe_string("a\"b\\\n"), R"(string "a\"b\\\n")");
  EXPECT_EQ(json::describe(json::Node(json::Object{})), "map");
  EXPECT_EQ(json::describe(json::Node(json::Array{})), "sequence");
  EXPECT_EQ(json::describe(json::Node(true)), "boolean `true`");
  EXPECT_EQ(json::describe(json::Node(std::int64_t{-3})), "integer `-3`");
}

std::string nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(Depth, AllowanceIs127OpenContainers) {
  EXPECT_TRUE(json::parse_buffered(nested(127)).has_value());
  auto deep = json::parse_buffered(nested(128));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().message, "recursion limit exceeded at line 1 column 128");
  EXPECT_TRUE(json::parse_value(nested(127)).has_value());
  EXPECT_FALSE(json::parse_value(nested(128)).has_value());
}

TEST(Depth, RecordsAndListsShareTheAllowance) {
  // Each Tree level opens an object and a list: 63 levels hold 126 containers.
  auto tree_text = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"children\":[";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
  };
  EXPECT_TRUE(json::deserialize<fixture::Tree>(tree_text(63)).has_value());
  auto too_deep = json::deserialize<fixture::Tree>(tree_text(64));
  ASSERT_FALSE(too_deep.has_value());
  EXPECT_EQ(too_deep.error().message.substr(0, 24), "recursion limit exceeded");
}

TEST(Depth, SkippedValueNestsWithoutLimit) {
  std::string deep = nested(100000, "{\"a\":[1,\"x\",null]}");
  std::string text = "{\"unknown\":" + deep + ",\"profile\":\"p\",\"created_at\":1}";
  auto got = json::deserialize<fixture::Account>(text);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->profile, "p");
  // Broken deep inside: still a syntax failure, not a crash.
  std::string broken = "{\"unknown\":" + std::string(100000, '[') + "}";
  EXPECT_FALSE(json::deserialize<fixture::Account>(broken).has_value());
}

}  // namespace
