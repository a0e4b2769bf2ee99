/*
 * Checks how JSON text is read: the exact failure messages with their positions, the decoding of
 * strings and numbers, and the limit on nesting. Most tests run over tables, with GoogleTest
 * making one named test of each row. The same faulty texts go through parse_buffered, which builds
 * a tree, and through the record reader as the value of a member it does not know, where the value
 * is only checked. Other tables cover how a value that was found is quoted in a message. Table
 * order does not matter, but case names do, since some rows are filtered by name.
 */
#include <zarn/json/reader.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include <zarn/json/node.hpp>
#include <zarn/json/utf8.hpp>
#include <zarn/json/writer.hpp>

#include "fixtures.hpp"

namespace json = zarn::json;

namespace {

// A text and its full failure message. The tables of texts that fail as a whole Account use this
// type too; the strings own their bytes because some rows are put together at run time.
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
    {"bare_minus", "-", "EOF while parsing a value at line 1 column 1"},
    {"minus_in_list", "[-", "EOF while parsing a value at line 1 column 2"},
    {"minus_then_letter", "-x", "invalid number at line 1 column 2"},
    {"dot_without_digits", "1.x", "invalid number at line 1 column 3"},
    {"too_large", "1e400", "number out of range at line 1 column 5"},
    {"lone_trailing_surrogate", "\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
    // A leading surrogate followed by anything but "\u": the breaking byte is read.
    {"unpaired_leading_surrogate", "\"\\uD800x\"", "unexpected end of hex escape at line 1 column 8"},
    {"leading_then_other_escape", "\"\\uD800\\n\"", "unexpected end of hex escape at line 1 column 9"},
    {"leading_at_end", "\"\\uD800", "unexpected end of hex escape at line 1 column 7"},
    {"leading_then_backslash_at_end", "\"\\uD800\\", "unexpected end of hex escape at line 1 column 8"},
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

// GoogleTest calls this to show a case by its name in place of its raw bytes.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.name; }

class Syntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(Syntax, TreeReaderReportsTextAndPosition) {
  const auto& c = GetParam();
  auto got = json::parse_buffered(c.text);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, c.want);
}

// GoogleTest accepts only letters, digits and underscores in a generated test name and wants each
// to be unique, so case names have to keep to that.
INSTANTIATE_TEST_SUITE_P(Texts, Syntax, testing::ValuesIn(syntax_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Inside an unknown member the value is only checked, yet fails with the same text.
// Trailing commas there read as a missing value or key instead, and the rest need a
// value of their own, so those cases stay out; so do the texts that only reading a
// value gives (the Skipped tables below hold what those texts do there).
bool only_when_read(std::string_view name) {
  // Matched by exact name against syntax_cases, so renaming a row there without renaming it here
  // puts it back among the skipped cases, where its text does not hold.
  for (std::string_view read : {"too_large", "lone_trailing_surrogate", "unpaired_leading_surrogate",
                                "leading_then_bmp", "leading_then_other_escape", "invalid_utf8", "bare_minus",
                                "minus_in_list", "leading_at_end", "leading_then_backslash_at_end"})
    if (name == read) return true;
  return false;
}

// Leaves out the empty text too, since a member without a value is another mistake than an empty
// document.
std::vector<SyntaxCase> skipped_cases() {
  std::vector<SyntaxCase> out;
  for (const auto& c : syntax_cases)
    if (!c.text.empty() && c.name != "trailing_characters" && c.name != "second_line" &&
        !c.name.starts_with("trailing_comma") && !only_when_read(c.name))
      out.push_back(c);
  return out;
}

class SkippedSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(SkippedSyntax, ReportsTheSameText) {
  const auto& c = GetParam();
  // The object is left open on purpose: a text that ends too early must be the end of the whole
  // input, or the closing brace would be met first and give another message.
  std::string text = "{\"profile\":\"p\",\"unknown\":" + c.text;
  auto got = json::deserialize<fixture::Account>(text);
  ASSERT_FALSE(got.has_value());
  // The 25 bytes put in front move each position on the first line, so column 2 would become 27.
  // Only the message before the position is compared.
  auto want = c.want.substr(0, c.want.find(" at line"));
  EXPECT_EQ(got.error().message.substr(0, want.size()), want);
}

INSTANTIATE_TEST_SUITE_P(Texts, SkippedSyntax, testing::ValuesIn(skipped_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The skipping reader takes a comma as a promise of another item, so the closing bracket at byte 9
// is a missing value and the closing brace at byte 13 a missing key. Reading the same texts as
// values gives "trailing comma" instead. As a plain TEST this is reported apart from the
// parameterized suite, whose name starts with Texts.
TEST(SkippedSyntax, TrailingCommasInsideASkippedValue) {
  auto list = json::deserialize<fixture::Account>(R"({"x":[1,],"profile":"p","created_at":1})");
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().message, "expected value at line 1 column 9");
  auto object = json::deserialize<fixture::Account>(R"({"x":{"a":1,},"profile":"p","created_at":1})");
  ASSERT_FALSE(object.has_value());
  EXPECT_EQ(object.error().message, "key must be a string at line 1 column 13");
}

// An unknown member's value is passed over whatever it holds: its syntax is checked,
// never what its numbers or escapes stand for.
struct SkipCase {
  std::string_view name;
  // Owns its bytes because one row is built at run time, a 1 followed by 400 zeros.
  std::string value;
};

// Number rows are well formed but beyond the range of a double, and string rows hold lone
// surrogates or bytes that are not UTF-8. The raw byte row is split into two literals because a
// hex escape takes in every hex digit after it and would swallow the b.
const SkipCase skipped_values[] = {
    {"number_too_large", "1e400"},
    {"negative_too_large", "-1e400"},
    {"integer_beyond_float", "1" + std::string(400, '0')},
    {"lone_trailing_surrogate", "\"\\uDE00\""},
    {"lone_leading_surrogate", "\"\\uD800\""},
    {"leading_then_letter", "\"\\uD800x\""},
    {"leading_then_bmp", "\"\\uD800\\u0041\""},
    {"raw_invalid_byte", "\"a\xff" "b\""},
    {"encoded_surrogate", "\"\xed\xa0\x80\""},
    {"nested", "[{\"k\\uDC00\":[1e999,\"\xc0\"]}]"},
};

void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SkippedValue : public testing::TestWithParam<SkipCase> {};

// Reads the value twice. As an unknown member it must pass and leave the known ones intact. As the
// value of profile it must fail, either because it is no string or because the string cannot be
// decoded; the message is left open as it differs from row to row.
TEST_P(SkippedValue, IsPassedOver) {
  std::string text = R"({"profile":"p","created_at":1,"zz":)" + GetParam().value + "}";
  auto got = json::deserialize<fixture::Account>(text);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->profile, "p");
  // The same value read as a field's value is refused.
  auto read = json::deserialize<fixture::Account>(R"({"created_at":1,"profile":)" + GetParam().value + "}");
  EXPECT_FALSE(read.has_value());
}

INSTANTIATE_TEST_SUITE_P(Values, SkippedValue, testing::ValuesIn(skipped_values),
                         [](const auto& info) { return std::string(info.param.name); });

// A number cut short inside a skipped value is an invalid number, where reading it
// would have met the end of the text.
const SyntaxCase skipped_failures[] = {
    {"dot_at_end", R"({"profile":"p","x":1.)", "invalid number at line 1 column 21"},
    {"dot_then_brace", R"({"profile":"p","x":1.})", "invalid number at line 1 column 22"},
    {"exponent_at_end", R"({"profile":"p","x":1e)", "invalid number at line 1 column 21"},
    {"exponent_sign_at_end", R"({"profile":"p","x":1e-)", "invalid number at line 1 column 22"},
    {"exponent_then_brace", R"({"profile":"p","x":1e})", "invalid number at line 1 column 22"},
    {"minus_at_end", R"({"profile":"p","x":-)", "invalid number at line 1 column 20"},
    {"minus_then_brace", R"({"profile":"p","x":-})", "invalid number at line 1 column 21"},
    {"leading_zero", R"({"profile":"p","x":01})", "invalid number at line 1 column 21"},
    {"bad_hex_digit", R"({"profile":"p","x":"\u12g4"})", "invalid escape at line 1 column 25"},
    {"eof_in_hex", R"({"profile":"p","x":"\u12)", "unexpected end of hex escape at line 1 column 24"},
    {"invalid_escape", R"({"profile":"p","x":"\q"})", "invalid escape at line 1 column 22"},
    {"raw_control", "{\"profile\":\"p\",\"x\":\"\x01\"}",
     "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 21"},
    {"eof_in_string", R"({"profile":"p","x":"ab)", "EOF while parsing a string at line 1 column 22"},
};

// A text that fails to read as an Account, with its exact message.
class AccountFailure : public testing::TestWithParam<SyntaxCase> {};

// Here the whole message is compared, position included. With a number cut off after its dot, the
// text ends at byte 21 and that is the column; with a brace after the dot, the brace is read as
// well and the column is 22.
TEST_P(AccountFailure, ReportsTextAndPosition) {
  auto got = json::deserialize<fixture::Account>(GetParam().text);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, GetParam().want);
}

// AccountFailure is instantiated again further down for the float messages, so the two need
// different prefixes.
INSTANTIATE_TEST_SUITE_P(Skipped, AccountFailure, testing::ValuesIn(skipped_failures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Strings, EscapesDecode) {
  auto got = json::parse_buffered(R"(["a\"b\\c\/d\b\f\n\r\t", "\u00e9\ud83d\ude00", "é"])");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const auto& items = got->items();
  EXPECT_EQ(items[0].as_string(), "a\"b\\c/d\b\f\n\r\t");
  // The pair d83d de00 joins to one code point: 0x3D shifted left by ten is 0xF400, plus 0x200 and
  // 0x10000 makes U+1F600, four bytes in UTF-8. The item after it holds the same é unescaped and
  // has to give the same bytes.
  EXPECT_EQ(items[1].as_string(), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(items[2].as_string(), "\xc3\xa9");
}

// Strings of every make, written with escapes in every form (short ones,
// \u for any character, surrogate pairs) and long enough to cross blocks,
// read back as written.
TEST(Strings, ReadBackWhateverEscapesTheyHold) {
  // Covers characters that need an escape, others that may go unescaped, and UTF-8 lengths from
  // one to four bytes. The last piece is 32 bytes without anything to escape.
  constexpr std::string_view pieces[] = {"plain",
                                         " ",
                                         "\"",
                                         "\\",
                                         "/",
                                         "\b",
                                         "\f",
                                         "\n",
                                         "\r",
                                         "\t",
                                         "\x01",
                                         "\x1f",
                                         "\x7f",
                                         "é",
                                         "日本",
                                         "🚀",
                                         "long stretch of plain words here"};
  // The seed is fixed and the standard defines the sequence of mt19937, so each run tests the same
  // strings and a failure can be repeated. Adding a call to random anywhere changes all strings
  // after it.
  std::mt19937 random(46);
  // Writes a string as JSON one character at a time, choosing between the hex form and the
  // writer's own form for each, so both are mixed within one string.
  auto escaped = [&](std::string_view s) {
    std::string out = "\"";
    char32_t cp;
    while (!s.empty()) {
      // Gives the length of the first character in bytes and its code point in cp. The loop relies
      // on moving forward each time, which holds as the pieces are made of whole UTF-8 characters.
      int step = json::utf8_step(s, cp);
      std::string_view ch = s.substr(0, static_cast<std::size_t>(step));
      s.remove_prefix(static_cast<std::size_t>(step));
      if (random() % 4 == 0) {
        // \u, as a surrogate pair above the basic plane.
        char hex[16];
        // For U+1F680 the offset is 0xF680: its upper bits give 0x3D and so D83D, its lower ten
        // bits 0x280 and so de80. The first half is printed in capitals and the second in small
        // letters, so that hex digits of both kinds get read. Twelve characters and the final zero
        // fit the buffer.
        if (cp >= 0x10000) {
          std::snprintf(hex, sizeof hex, "\\u%04X\\u%04x", 0xD800 + ((cp - 0x10000) >> 10),
                        0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
          // Padded to four digits, as the escape demands: U+0001 becomes 0001.
          std::snprintf(hex, sizeof hex, "\\u%04x", static_cast<unsigned>(cp));
        }
        out += hex;
      } else {
        std::string piece;
        json::write_escaped(piece, ch);
        // write_escaped puts quotes around what it writes; the first and last byte are dropped,
        // since the quotes belong around the whole string and not around each character.
        out.append(piece, 1, piece.size() - 2);
      }
    }
    return out + "\"";
  };
  for (int round = 0; round < 2000; ++round) {
    std::string want;
    // From 0 to 119. The loop below stops at the first size that reaches it, so a string can run
    // over, up to 150 bytes when the 32-byte piece is added at 118. Zero gives the empty string.
    std::size_t length = random() % 120;
    while (want.size() < length) want += pieces[random() % std::size(pieces)];
    std::string text = "[" + escaped(want) + "]";
    json::TextReader r(text);
    // Takes the opening bracket, so that read_string starts at the quote. The bracket behind the
    // string keeps its end apart from the end of the text.
    r.eat();
    std::string got;
    auto read = r.read_string(got);
    ASSERT_TRUE(read.has_value()) << read.error().message << " in " << text;
    // Fatal on purpose: the first string that differs ends the test and is printed, in place of up
    // to 2000 reports.
    ASSERT_EQ(got, want) << text;
  }
}

TEST(Numbers, KindsAreToldApart) {
  auto got = json::parse_buffered("[0, 18446744073709551615, 18446744073709551616, -1, -9223372036854775808, "
                                  "-9223372036854775809, -0, 1.5, 1e3, 1e-400]");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const auto& n = got->items();
  // Whole numbers without a sign are u64 for as long as they fit. The largest one fits, and one
  // more turns into a float instead of an error.
  EXPECT_EQ(n[0].kind(), json::Node::Kind::u64);
  EXPECT_EQ(n[1].as_u64(), 18446744073709551615ull);
  EXPECT_EQ(n[2].kind(), json::Node::Kind::f64);
  EXPECT_EQ(n[3].as_i64(), -1);
  EXPECT_EQ(n[4].as_i64(), INT64_MIN);
  // One below the smallest i64, so it becomes a float just as on the upper side.
  EXPECT_EQ(n[5].kind(), json::Node::Kind::f64);
  // Minus zero cannot be an integer without losing its sign, so it is kept as a float and the sign
  // is checked.
  EXPECT_EQ(n[6].kind(), json::Node::Kind::f64);
  EXPECT_TRUE(std::signbit(n[6].as_f64()));
  EXPECT_EQ(n[7].as_f64(), 1.5);
  // An exponent makes a float even where the value, 1000, is whole.
  EXPECT_EQ(n[8].kind(), json::Node::Kind::f64);
  // Too small for a double is no error and reads as zero, whereas the too_large row above is
  // refused.
  EXPECT_EQ(n[9].as_f64(), 0.0);
}

// The wording used for the found value in type errors. Whole floats keep a decimal zero, so they
// cannot be mistaken for integers, and strings are quoted with escapes.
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

// Floats show their shortest round-trip digits, written out in full with a decimal point.
struct FloatCase {
  std::string_view name;
  double value;
  std::string want;
};

// Some literals are not doubles themselves: two to the 53rd plus one lies halfway between two
// doubles and is rounded to the even one, ending in 2. Shortest digits stop once they identify the
// double and zeros fill the rest, which is why the value near the i64 limit ends in 6000. The
// largest double has 17 digits and 292 zeros, 309 in all; the smallest has 323 zeros after the
// point before its 5.
const FloatCase float_cases[] = {
    {"whole", 1.0, "1.0"},
    {"thousand", 1000.0, "1000.0"},
    {"negative_zero", -0.0, "-0.0"},
    {"quarter", 0.25, "0.25"},
    {"tenth", 0.1, "0.1"},
    {"below_i64", -9223372036854775809.0, "-9223372036854776000.0"},
    {"above_u64", 18446744073709551616.0, "18446744073709552000.0"},
    {"two_to_53_plus_one", 9007199254740993.0, "9007199254740992.0"},
    {"large_exponent", 1e21, "1000000000000000000000.0"},
    {"largest", 1.7976931348623157e308, "17976931348623157" + std::string(292, '0') + ".0"},
    {"small", 1.5e-7, "0.00000015"},
    {"smallest_subnormal", 5e-324, "0." + std::string(323, '0') + "5"},
    {"mixed", 123456.789, "123456.789"},
    {"negative_fraction", -2.5e-3, "-0.0025"},
    {"infinite", std::numeric_limits<double>::infinity(), "inf"},
    {"negative_infinite", -std::numeric_limits<double>::infinity(), "-inf"},
    {"not_a_number", std::numeric_limits<double>::quiet_NaN(), "NaN"},
};

void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatShown : public testing::TestWithParam<FloatCase> {};

TEST_P(FloatShown, WithShortestDigits) {
  EXPECT_EQ(json::describe_f64(GetParam().value), "floating point `" + GetParam().want + "`");
}

INSTANTIATE_TEST_SUITE_P(Numbers, FloatShown, testing::ValuesIn(float_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Through a record: an integer too large for 64 bits is a float, shown shortest.
const SyntaxCase float_failures[] = {
    {"below_i64", R"({"profile":"p","created_at":-9223372036854775809})",
     "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 48"},
    {"largest", R"({"profile":"p","created_at":1.7976931348623157e308})",
     "invalid type: floating point `17976931348623157" + std::string(292, '0') +
         ".0`, expected i64 at line 1 column 50"},
    {"exponent", R"({"profile":"p","created_at":25e-1})",
     "invalid type: floating point `2.5`, expected i64 at line 1 column 33"},
};

// The position is the last byte of the number: in the exponent row the value starts at byte 29 and
// is five bytes long, so column 33. The message shows the value, 2.5, and not the spelling 25e-1.
INSTANTIATE_TEST_SUITE_P(Floats, AccountFailure, testing::ValuesIn(float_failures),
                         [](const auto& info) { return std::string(info.param.name); });

// Debug quoting escapes what would not show as itself: controls, format and separator
// characters, spaces other than the space, combining marks, private use and unassigned
// code points; bytes that are not UTF-8 show as \xNN.
struct QuoteCase {
  std::string_view name;
  // A std::string with its own length, so that a row can contain a zero byte; that row passes the
  // length 4 explicitly, as the literal would otherwise end at the zero.
  std::string text;
  std::string want;
};

// Code points are shown in small hex digits without padding, single bytes in capitals with two
// digits. In the invalid_bytes row, C3 would need a continuation byte; the bracket after it is
// none, so C3 is escaped alone and the bracket stays. A surrogate in encoded form is not valid
// UTF-8 and is shown byte by byte.
const QuoteCase quote_cases[] = {
    {"plain", "abc", R"("abc")"},
    {"quote_and_backslash", "a\"b\\", R"("a\"b\\")"},
    {"short_escapes", std::string("\n\r\t\0", 4), R"("\n\r\t\0")"},
    {"control", "\x01\x1b", R"("\u{1}\u{1b}")"},
    {"delete", "\x7f", R"("\u{7f}")"},
    {"single_quote_stays", "'", R"("'")"},
    {"next_line", "\u0085", R"("\u{85}")"},
    {"no_break_space", "a\u00a0b", R"("a\u{a0}b")"},
    {"soft_hyphen", "\u00ad", R"("\u{ad}")"},
    {"combining_grave", "e\u0300", R"("e\u{300}")"},
    {"zero_width_space", "\u200b", R"("\u{200b}")"},
    {"zero_width_joiner", "\u200d", R"("\u{200d}")"},
    {"line_separator", "\u2028", R"("\u{2028}")"},
    {"paragraph_separator", "\u2029", R"("\u{2029}")"},
    {"ideographic_space", "\u3000", R"("\u{3000}")"},
    {"byte_order_mark", "\ufeff", R"("\u{feff}")"},
    {"private_use", "\ue000", R"("\u{e000}")"},
    {"unassigned", "\u0378", R"("\u{378}")"},
    {"last_code_point", "\U0010ffff", R"("\u{10ffff}")"},
    {"language_tag", "\U000e0001", R"("\u{e0001}")"},
    {"variation_selector", "\ufe0f", R"("\u{fe0f}")"},
    {"letters_stay", "\u00e9\u00fc\u4e2d", "\"\u00e9\u00fc\u4e2d\""},
    {"symbols_stay", "\u00a1\ufffd\U0001f600", "\"\u00a1\ufffd\U0001f600\""},
    {"invalid_bytes", "a\xff\xc3(", R"("a\xFF\xC3(")"},
    {"encoded_surrogate", "\xed\xa0\x80", R"("\xED\xA0\x80")"},
};

void PrintTo(const QuoteCase& c, std::ostream* os) { *os << c.name; }

class DebugQuoted : public testing::TestWithParam<QuoteCase> {};

TEST_P(DebugQuoted, EscapesWhatDoesNotShow) { EXPECT_EQ(json::debug_quoted(GetParam().text), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Texts, DebugQuoted, testing::ValuesIn(quote_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The escapes are decoded first and the resulting characters quoted afresh, so the message has
// another spelling than the text. Column 43 is the closing quote of the value, counted in bytes of
// the text as written.
TEST(DebugQuoted, StringFoundInARecord) {
  auto got = json::deserialize<fixture::Account>(R"({"profile":"p","created_at":"1\u00a0\u200d"})");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message, R"(invalid type: string "1\u{a0}\u{200d}", expected i64 at line 1 column 43)");
}

// Puts inner between depth opening and depth closing brackets: depth 2 around x gives [[x]]. With
// nothing inside, the innermost list is empty.
std::string nested(int depth, std::string_view inner = "") {
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(inner) +
         std::string(static_cast<std::size_t>(depth), ']');
}

// The 128th opening bracket is the one refused, and as the text is brackets only, its column is
// 128 too. Both ways of building a tree keep the same limit.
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
    // No level has a name, which Tree allows, and the innermost list stays empty.
    for (int i = 0; i < levels; ++i) text += "{\"children\":[";
    for (int i = 0; i < levels; ++i) text += "]}";
    return text;
  };
  EXPECT_TRUE(json::deserialize<fixture::Tree>(tree_text(63)).has_value());
  // One level more makes 128 containers: the 64th object is the 127th and still allowed, the list
  // inside it is one too many.
  auto too_deep = json::deserialize<fixture::Tree>(tree_text(64));
  ASSERT_FALSE(too_deep.has_value());
  // 24 is the length of the expected words; the position after them is left out of the comparison.
  EXPECT_EQ(too_deep.error().message.substr(0, 24), "recursion limit exceeded");
}

TEST(Depth, SkippedValueNestsWithoutLimit) {
  // Far beyond the limit of 127, so the allowance must not be applied to a skipped value, and a
  // function call per level could use up the stack. The known members come after it, which shows
  // that the skipping stopped at the right bracket.
  std::string deep = nested(100000, "{\"a\":[1,\"x\",null]}");
  std::string text = "{\"unknown\":" + deep + ",\"profile\":\"p\",\"created_at\":1}";
  auto got = json::deserialize<fixture::Account>(text);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->profile, "p");
  // Broken deep inside: still a syntax failure, not a crash.
  std::string broken = "{\"unknown\":" + std::string(100000, '[') + "}";
  // The brace stands where the innermost list expects a value or its end. Only the failure is
  // checked, not its text.
  EXPECT_FALSE(json::deserialize<fixture::Account>(broken).has_value());
}

}  // namespace
