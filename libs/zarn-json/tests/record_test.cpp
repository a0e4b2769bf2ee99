/*
 * Pins down how JSON text and trees turn into described records and back, down to the exact
 * wording and column of each error. Input takes one of three roads: text is read directly, or
 * first becomes a tree through parse_buffered or parse_value, which treat repeated keys
 * differently. The error_of helpers reduce a read to one string, so tables of inputs and expected
 * messages drive the parameterized suites, while plain tests check values, round trips and the
 * writer. Local records cover shapes such as one field or none, and the shared ones come from the
 * fixture namespace. No state passes between tests.
 */
#include <zarn/json/record.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

#include "fixtures.hpp"

namespace json = zarn::json;
using fixture::Account;
using fixture::Bag;
using fixture::Numbers;

namespace {

// Its enumerations have one, two and three wire names, one for each way an error lists the
// alternatives. With every field defaulted, a test can send a single key and see only that field's
// error.
struct OneRecord {
  fixture::Solo solo = fixture::Solo::Only;
  fixture::Mode mode = fixture::Mode::Owned;
  fixture::Reason reason = fixture::Reason::Manual;
  static constexpr json::TypeInfo info = json::type_info("OneRecord", "fixture");
  static constexpr auto fields() {
    return json::Pack{json::field("solo", &OneRecord::solo, json::defaulted),
                      json::field("mode", &OneRecord::mode, json::defaulted),
                      json::field("reason", &OneRecord::reason, json::defaulted)};
  }
};

// The single required field makes the expected count 1, which brings out the singular "1 element"
// in messages. Giving the field a default would let the empty array be read and defeat
// OneFieldShortArrayText.
struct One {
  std::string a;
  static constexpr json::TypeInfo info = json::type_info("One", "fixture");
  static constexpr auto fields() { return json::Pack{json::field("a", &One::a)}; }
};

struct Nothing {
  // The first argument is the name that errors print, as in "expected struct Nothing", so renaming
  // it changes the expected texts below.
  static constexpr json::TypeInfo info = json::type_info("Nothing", "fixture");
  static constexpr auto fields() { return json::Pack{}; }
};

// Returns the marker "<read>" on success, so a table can mix accepted and rejected inputs in one
// column. The value that was read is dropped, so a row with "<read>" proves acceptance only, not
// the number or text stored.
template <class T>
std::string error_of(std::string_view text) {
  auto got = json::deserialize<T>(text);
  if (got.has_value()) return "<read>";
  return got.error().message;
}

// Reads from a tree already built, so its messages carry no line and column, unlike those of the
// text overload. The road must match the parser that made the node: buffered for buffered_of,
// value for value_of.
template <class T>
std::string error_of(const json::Node& node, json::Road road) {
  auto got = json::deserialize<T>(node, road);
  if (got.has_value()) return "<read>";
  return got.error().message;
}

// Keeps one entry per key, the later one, in ascending key order, while buffered_of keeps repeats
// in source order. Both unwrap the parse result at once, so the text given must be well-formed
// JSON; only errors from the record step can be tested through them.
json::Node value_of(std::string_view text) { return json::parse_value(text).value(); }
json::Node buffered_of(std::string_view text) { return json::parse_buffered(text).value(); }

TEST(ObjectForm, MembersInAnyOrderAndUnknownKeysSkipped) {
  auto a = json::deserialize<Account>(R"({"profile":"p","label":"l","created_at":5,"owner":"k"})");
  auto b = json::deserialize<Account>(
      R"({"owner":"k","x":{"deep":[1,{"y":null}]},"created_at":5,"label":"l","profile":"p"})");
  // These are assertions rather than expectations because the dereferences below need both results
  // to hold a value.
  ASSERT_TRUE(a.has_value()) << a.error().message;
  ASSERT_TRUE(b.has_value()) << b.error().message;
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->owner->value, "k");
}

// The wrongly cased key counts as unknown and is skipped, so the failure is a missing field,
// noticed only at the closing brace in column 30.
TEST(ObjectForm, KeysCompareExactlyAfterEscapes) {
  // An escaped letter is the plain key; a different case is another key.
  auto got = json::deserialize<Account>(R"({"\u0070rofile":"p","created_at":1})");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->profile, "p");
  EXPECT_EQ(error_of<Account>(R"({"Profile":"p","created_at":1})"), "missing field `profile` at line 1 column 30");
}

// The views point at string literals, which live for the whole run. The name also becomes part of
// the test's name, so it must be unique within its table and use only letters, digits and
// underscores.
struct TextCase {
  std::string_view name;
  std::string_view text;
  std::string_view want;
};

// Columns count from 1 and show how far reading had come. In duplicate_after_null the second owner
// key fills columns 29 to 35, so the error at 35 comes before its value is read, and an earlier
// null still counts as a first occurrence. A missing field shows only at the closing brace, column
// 13 for the 13 characters of {"label":"a"}. In array_too_long the extra 5 sits at column 17,
// where a closing bracket was due.
const TextCase record_failures[] = {
    {"duplicate_after_null", R"({"profile":"p","owner":null,"owner":"k","created_at":1})",
     "duplicate field `owner` at line 1 column 35"},
    {"duplicate_defaulted", R"({"label":"a","profile":"p","label":"b"})", "duplicate field `label` at line 1 column 34"},
    {"first_missing_in_declaration_order", R"({"label":"a"})", "missing field `profile` at line 1 column 13"},
    {"second_missing", R"({"profile":"p"})", "missing field `created_at` at line 1 column 15"},
    {"null_for_defaulted_text", R"({"profile":"p","label":null,"created_at":1})",
     "invalid type: null, expected a string at line 1 column 27"},
    {"record_as_string", R"("p")", "invalid type: string \"p\", expected struct Account at line 1 column 3"},
    {"record_as_number", "5", "invalid type: integer `5`, expected struct Account at line 1 column 1"},
    {"record_as_null", "null", "invalid type: null, expected struct Account at line 1 column 4"},
    {"empty_array", "[]", "invalid length 0, expected struct Account with 4 elements at line 1 column 2"},
    // The defaulted label is passed over, so the count names created_at's position.
    {"array_skips_defaulted", R"(["p"])", "invalid length 2, expected struct Account with 4 elements at line 1 column 5"},
    {"array_too_long", R"(["p","l",1,null,5])", "trailing characters at line 1 column 17"},
    {"array_trailing_comma", R"(["p","l",1,null,])", "trailing comma at line 1 column 17"},
    {"integer_as_float", R"({"profile":"p","created_at":1.0})",
     "invalid type: floating point `1.0`, expected i64 at line 1 column 31"},
    {"integer_as_exponent", R"({"profile":"p","created_at":1e3})",
     "invalid type: floating point `1000.0`, expected i64 at line 1 column 31"},
    {"integer_as_string", R"({"profile":"p","created_at":"1"})",
     "invalid type: string \"1\", expected i64 at line 1 column 31"},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. It makes a failure print the case name instead of the whole row.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class RecordText : public testing::TestWithParam<TextCase> {};
TEST_P(RecordText, FailsWithExactText) {
  EXPECT_EQ(error_of<Account>(GetParam().text), GetParam().want);
}
// The generator replaces the default numeric suffixes with the row names, so a failing row can be
// found and filtered by name.
INSTANTIATE_TEST_SUITE_P(Account, RecordText, testing::ValuesIn(record_failures),
                         [](const auto& info) { return std::string(info.param.name); });

// Position follows field order, so 7 lands in created_at and the absent fourth element leaves
// owner empty. Stopping before created_at would fail, since it has no default.
TEST(ArrayForm, ShortArrayTakesDefaults) {
  auto got = json::deserialize<Account>(R"(["p","l",7])");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->created_at, 7);
  EXPECT_FALSE(got->owner.has_value());
  // A record whose every field is defaulted takes any shorter array.
  auto bag = json::deserialize<Bag>("[]");
  ASSERT_TRUE(bag.has_value());
  EXPECT_EQ(bag->reason, fixture::Reason::Manual);
}

// The wording depends on how the number was first read. 9223372036854775808 still fits 64 unsigned
// bits, so it stays an integer and i64 reports an invalid value. 18446744073709551616 is one past
// the unsigned maximum, so it becomes a double and u64 reports an invalid type with the rounded
// digits. Digit count alone does not decide: nineteen nines fit, and so does the 20-digit maximum.
// Minus zero becomes a double too, as an integer cannot keep its sign.
const TextCase number_cases[] = {
    {"i64_max", R"({"i64":9223372036854775807})", "<read>"},
    {"i64_over", R"({"i64":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
    {"i64_min", R"({"i64":-9223372036854775808})", "<read>"},
    {"u64_max", R"({"u64":18446744073709551615})", "<read>"},
    {"u64_over", R"({"u64":18446744073709551616})",
     "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 27"},
    {"u64_nineteen_nines", R"({"u64":9999999999999999999})", "<read>"},
    {"u64_twenty_nines", R"({"u64":99999999999999999999})",
     "invalid type: floating point `100000000000000000000.0`, expected u64 at line 1 column 27"},
    {"u64_digits_to_the_end", R"({"u64":1234567890123456789)", "EOF while parsing an object at line 1 column 26"},
    {"u64_negative", R"({"u64":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 9"},
    {"i64_minus_zero", R"({"i64":-0})", "invalid type: floating point `-0.0`, expected i64 at line 1 column 9"},
    {"i32_over", R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
    {"i32_under", R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
    {"u32_over", R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
    {"f64_integer", R"({"f64":3})", "<read>"},
    {"f64_null", R"({"f64":null})", "invalid type: null, expected f64 at line 1 column 11"},
    {"f64_huge", R"({"f64":1e400})", "number out of range at line 1 column 12"},
    {"bool_for_int", R"({"i32":true})", "invalid type: boolean `true`, expected i32 at line 1 column 11"},
};

// Shares the row type with RecordText but needs its own suite, because the record type is fixed in
// the test body and these rows are read as Numbers.
class NumberText : public testing::TestWithParam<TextCase> {};
TEST_P(NumberText, WidthsAndKinds) { EXPECT_EQ(error_of<Numbers>(GetParam().text), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Numbers, NumberText, testing::ValuesIn(number_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The 64-bit limits would show any detour through double, which holds only 53 bits of precision:
// the unsigned maximum would come back as 18446744073709551616.
TEST(Numbers, ExtremesRoundTrip) {
  Numbers n{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int64_t>::min(),
            std::numeric_limits<std::uint32_t>::max(), std::numeric_limits<std::uint64_t>::max(), 0.1};
  auto text = json::serialize(n);
  EXPECT_EQ(text,
            R"({"i32":-2147483648,"i64":-9223372036854775808,"u32":4294967295,"u64":18446744073709551615,"f64":0.1})");
  auto back = json::deserialize<Numbers>(text);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, n);
}

TEST(Numbers, FloatsWriteShortestWithDecimalPoint) {
  // Results are compared as text, because -0.0 equals 0.0 as a number and NaN equals nothing. The
  // pair 1e15 and 1e16 marks the switch from plain digits to an exponent. Infinity and NaN become
  // null, which an f64 field refuses on reading, so they do not survive a round trip.
  struct {
    double in;
    std::string_view want;
  } cases[] = {{1.0, "1.0"}, {-0.0, "-0.0"}, {0.1, "0.1"}, {1e16, "1e16"}, {1e15, "1000000000000000.0"},
               {1.5e-7, "1.5e-7"}, {0.0001, "0.0001"}, {123.456, "123.456"},
               {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"}};
  for (const auto& c : cases) {
    std::string out;
    json::write_f64(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// One name stands bare, two are joined by "or", and three follow "one of". Matching uses the wire
// name, so the C++ spelling RemoteMissing is rejected while remote_missing is accepted.
TEST(Enumerations, UnknownVariantListsWireNames) {
  EXPECT_EQ(error_of<OneRecord>(R"({"solo":"x"})"), "unknown variant `x`, expected `only` at line 1 column 11");
  EXPECT_EQ(error_of<OneRecord>(R"({"mode":"x"})"),
            "unknown variant `x`, expected `attach-inbox` or `owned` at line 1 column 11");
  EXPECT_EQ(error_of<OneRecord>(R"({"reason":"RemoteMissing"})"),
            "unknown variant `RemoteMissing`, expected one of `manual`, `remote_missing`, `peer_gone` at line 1 "
            "column 25");
  // A variant may also come as an object with one member, whose key is the variant name and whose
  // value must be null. That is why a 1 in the same place fails below as not being a unit.
  auto ok = json::deserialize<OneRecord>(R"({"reason":{"remote_missing":null},"mode":"attach-inbox"})");
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(ok->reason, fixture::Reason::RemoteMissing);
  EXPECT_EQ(ok->mode, fixture::Mode::AttachInbox);
  EXPECT_EQ(error_of<OneRecord>(R"({"reason":{"manual":1}})"),
            "invalid type: integer `1`, expected unit at line 1 column 21");
  // A default covers an absent key only. A null that is present is still parsed as a variant and
  // fails at its first character, column 11.
  EXPECT_EQ(error_of<OneRecord>(R"({"reason":null})"), "expected value at line 1 column 11");
}

// The same input on the three roads.
struct RoadCase {
  std::string_view name;
  std::string_view text;
  // Only this message ends with a position; the two tree roads have no source location to report.
  std::string_view on_text;
  std::string_view on_buffered;
  std::string_view on_value;
};

// The roads differ where their knowledge differs. Text meets the fifth element as a syntax error,
// while a tree already knows its length is 5. For an object with two variants, text reads the
// first null up to column 24 and then needs a closing brace, but the trees see the wrong member
// count at once. An empty object passes as a unit on the buffered road alone. The repeated flag is
// read on the value road because parse_value has already merged the two entries.
const RoadCase road_cases[] = {
    {"array_too_long", R"(["p","l",1,null,5])", "trailing characters at line 1 column 17",
     "invalid length 5, expected 4 elements in sequence", "invalid length 5, expected fewer elements in array"},
    {"enum_one_member_null", R"({"reason":{"peer_gone":null}})", "<read>", "<read>", "<read>"},
    {"enum_one_member_empty_object", R"({"reason":{"peer_gone":{}}})",
     "invalid type: map, expected unit at line 1 column 23", "<read>", "invalid type: map, expected unit"},
    {"enum_two_members", R"({"reason":{"manual":null,"peer_gone":null}})", "expected value at line 1 column 24",
     "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
    {"enum_empty_object", R"({"reason":{}})", "expected value at line 1 column 12",
     "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
    {"enum_number", R"({"reason":5})", "expected value at line 1 column 11",
     "invalid type: integer `5`, expected string or map", "invalid type: integer `5`, expected string or map"},
    {"enum_unknown", R"({"reason":"gone"})", "unknown variant `gone`, expected one of `manual`, `remote_missing`, "
     "`peer_gone` at line 1 column 16",
     "unknown variant `gone`, expected one of `manual`, `remote_missing`, `peer_gone`",
     "unknown variant `gone`, expected one of `manual`, `remote_missing`, `peer_gone`"},
    {"list_with_bad_element", R"({"keys":["a",5]})", "invalid type: integer `5`, expected a string at line 1 column 14",
     "invalid type: integer `5`, expected a string", "invalid type: integer `5`, expected a string"},
    {"list_as_null", R"({"keys":null})", "invalid type: null, expected a sequence at line 1 column 12",
     "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
    {"map_as_list", R"({"counts":[]})", "invalid type: sequence, expected a map at line 1 column 10",
     "invalid type: sequence, expected a map", "invalid type: sequence, expected a map"},
    {"duplicate_key", R"({"flag":null,"flag":true})", "duplicate field `flag` at line 1 column 19",
     "duplicate field `flag`", "<read>"},
    {"bag_as_string", R"("x")", "invalid type: string \"x\", expected struct Bag at line 1 column 3",
     "invalid type: string \"x\", expected struct Bag", "invalid type: string \"x\", expected struct Bag"},
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class Roads : public testing::TestWithParam<RoadCase> {};
TEST_P(Roads, EachRoadHasItsText) {
  const auto& c = GetParam();
  // The row's name picks the record type: this one is read as Account and the others as Bag.
  // Renaming the row, or adding another one meant for Account, needs a change here, or it will be
  // read as the wrong record.
  bool account = c.name == "array_too_long";
  auto text_err = account ? error_of<Account>(c.text) : error_of<Bag>(c.text);
  auto buffered_err =
      account ? error_of<Account>(buffered_of(c.text), json::Road::buffered) : error_of<Bag>(buffered_of(c.text), json::Road::buffered);
  auto value_err =
      account ? error_of<Account>(value_of(c.text), json::Road::value) : error_of<Bag>(value_of(c.text), json::Road::value);
  EXPECT_EQ(text_err, c.on_text);
  EXPECT_EQ(buffered_err, c.on_buffered);
  EXPECT_EQ(value_err, c.on_value);
}
INSTANTIATE_TEST_SUITE_P(Bag, Roads, testing::ValuesIn(road_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Too many elements, seen on the buffered road: the count is the array's full length, 2, and the
// noun agrees with the expected 1.
TEST(Roads, OneElementSequenceText) {
  EXPECT_EQ(error_of<One>(buffered_of(R"(["x","y"])"), json::Road::buffered),
            "invalid length 2, expected 1 element in sequence");
}

// Too few elements uses another sentence, which names the record. Both roads share it, and text
// adds the position of the closing bracket.
TEST(Roads, OneFieldShortArrayText) {
  EXPECT_EQ(error_of<One>(buffered_of("[]"), json::Road::buffered), "invalid length 0, expected struct One with 1 element");
  EXPECT_EQ(error_of<One>("[]"), "invalid length 0, expected struct One with 1 element at line 1 column 2");
}

// The reported 2 is created_at's index, not the array's length of 1, just as on the text road. The
// object form names the missing field instead of counting.
TEST(Roads, BufferedArrayFormCountsPassedDefaults) {
  EXPECT_EQ(error_of<Account>(buffered_of(R"(["p"])"), json::Road::buffered),
            "invalid length 2, expected struct Account with 4 elements");
  EXPECT_EQ(error_of<Account>(buffered_of(R"({"label":"x"})"), json::Road::buffered), "missing field `profile`");
}

TEST(Roads, DeepUnknownValueInBufferedContentIsSkipped) {
  // Built in memory: no reader bounds it, so skipping and teardown must not recurse.
  json::Node deep;
  // Each turn puts the tree so far into a new one-element array, giving 100000 levels. A recursive
  // walk or destructor would need about as many stack frames.
  for (int i = 0; i < 100000; ++i) {
    json::Array wrap;
    wrap.push_back(std::move(deep));
    deep = json::Node(std::move(wrap));
  }
  json::Object members;
  // The deep value comes first, so it has to be skipped before the required fields are reached.
  members.emplace_back("unknown", std::move(deep));
  members.emplace_back("profile", json::Node("p"));
  // The node holds an unsigned integer while the field is i64, so this also covers the conversion
  // of a value that fits.
  members.emplace_back("created_at", json::Node(std::uint64_t{3}));
  json::Node record(std::move(members));
  auto got = json::deserialize<Account>(record, json::Road::buffered);
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->created_at, 3);
}

// Unlike record fields, map keys may repeat: b ends as 3, not 1, on both roads tested. Output
// follows byte order, so "A" comes before "a". The defaulted reason, the empty keys list and the
// unset flag are still written, whereas Account leaves out its unset fields.
TEST(Maps, LaterKeyWinsAndWritesSorted) {
  auto got = json::deserialize<Bag>(R"({"counts":{"b":1,"a":2,"b":3,"A":4}})");
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->counts.at("b"), 3);
  EXPECT_EQ(json::serialize(*got), R"({"reason":"manual","keys":[],"counts":{"A":4,"a":2,"b":3},"flag":null})");
  auto buffered = json::deserialize<Bag>(buffered_of(R"({"counts":{"b":1,"b":3}})"), json::Road::buffered);
  ASSERT_TRUE(buffered.has_value());
  EXPECT_EQ(buffered->counts.at("b"), 3);
}

TEST(Writer, EscapesAndOmissions) {
  Account a;
  a.profile = std::string("a\x01\x1f\"\\\b\f\n\r\t\xc3\xa9", 12);
  a.created_at = -5;
  EXPECT_EQ(json::serialize(a), "{\"profile\":\"a\\u0001\\u001f\\\"\\\\\\b\\f\\n\\r\\t\xc3\xa9\",\"created_at\":-5}");
  // With nothing set, every field is left out and only the braces remain.
  EXPECT_EQ(json::serialize(fixture::Sparse{}), "{}");
  EXPECT_EQ(json::serialize(fixture::Sparse{"n", 4}), R"({"note":"n","at":4})");
}

TEST(Writer, TextWithLineFeedAndControlCharacterRoundTrips) {
  Account a;
  a.profile = "line\nnext\x07";
  a.label = "\xe2\x9c\x93 ok";
  a.owner = fixture::Key{"q\"uote"};
  auto once = json::serialize(a);
  auto back = json::deserialize<Account>(once);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, a);
  // Equal records are not enough here: writing the result again must give the same bytes, so
  // neither escaping nor field omission may drift.
  EXPECT_EQ(json::serialize(*back), once);
  auto from_tree = json::deserialize<Account>(buffered_of(once), json::Road::buffered);
  ASSERT_TRUE(from_tree.has_value());
  EXPECT_EQ(*from_tree, a);
}

// The caller never writes a comma, so the writer must track position at each depth. The inner
// object needs a comma before it but none inside, a value right after a key takes none, and
// closing the array must bring back the outer object's state so that "b" gets its comma.
TEST(Writer, HandWrittenObjectsGetCommas) {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("a");
  w.begin_array();
  w.i64(1);
  w.null();
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("b");
  w.string("x");
  w.end_object();
  EXPECT_EQ(out, R"({"a":[1,null,{}],"b":"x"})");
}

// Names escaped at compile time must read as the run-time writer writes them.
TEST(Writer, CompileTimeEscapesMatchTheWriterForEveryByte) {
  // The counter is an int because an unsigned char would wrap at 255 and never end the loop. Bytes
  // from 128 up are not valid UTF-8 on their own here; the test asks only that both escapers agree
  // on them.
  for (int b = 0; b < 256; ++b) {
    const std::string text = std::string("a") + static_cast<char>(b) + "z";
    std::string runtime;
    json::write_escaped(runtime, text);
    // The buffer is sized before it is filled, so escaped_size must match what escape_into writes
    // exactly. Too small a size would let the write run past the end, and the returned count
    // catches a mismatch.
    std::string ahead(json::escaped_size(text), '?');
    ASSERT_EQ(json::escape_into(text, ahead.data()), ahead.size());
    EXPECT_EQ(ahead, runtime) << "byte " << b;
  }
  constexpr auto key = json::escaped_key<json::escaped_size("t\"ab\x02") + 1>("t\"ab\x02");
  EXPECT_EQ(std::string_view(key.data(), key.size()), R"("t\"ab\u0002":)");
}

// Pieces encoded beforehand go in as they are, yet must share the comma tracking of ordinary
// calls. The second object checks that its first member takes no comma, although the object before
// it ended with members written.
TEST(Writer, EncodedMembersTakeTheirCommas) {
  std::string out;
  json::Writer w(out);
  w.begin_array();
  w.begin_object();
  w.escaped_member(R"("a":1)");
  w.escaped_member(R"("b":"x")");
  w.escaped_key(R"("c":)");
  w.boolean(true);
  w.end_object();
  w.begin_object();
  w.escaped_member(R"("d":null)");
  w.end_object();
  w.end_array();
  EXPECT_EQ(out, R"([{"a":1,"b":"x","c":true},{"d":null}])");
}

// One bad element fails the whole read, even after two good ones, so no partial list is handed
// back. Column 21 is the end of the null.
TEST(Lists, AllOrNothing) {
  auto bad = json::deserialize<Bag>(R"({"keys":["a","b",null]})");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "invalid type: null, expected a string at line 1 column 21");
  auto good = json::deserialize<Bag>(R"({"keys":["a","b"]})");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->keys.size(), 2u);
}

// Shows the difference that the duplicate_key row rests on: three source members become two in the
// value tree, with 3 kept for b, while the buffered tree keeps all three and writes them back in
// source order.
TEST(ValueRoad, KeysAscendUniqueLaterWins) {
  auto v = value_of(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(v.members().size(), 2u);
  EXPECT_EQ(v.members()[0].first, "a");
  EXPECT_EQ(v.members()[1].second.as_u64(), 3u);
  auto buffered = buffered_of(R"({"b":1,"a":2,"b":3})");
  ASSERT_EQ(buffered.members().size(), 3u);
  EXPECT_EQ(buffered.members()[0].first, "b");
  EXPECT_EQ(json::to_json(buffered), R"({"b":1,"a":2,"b":3})");
}

TEST(Identifiers, PlainStringOnEveryRoad) {
  EXPECT_EQ(json::deserialize<fixture::Key>(R"("")").value().value, "");
  EXPECT_EQ(json::serialize(fixture::Key{"a\"b\\c\n"}), R"("a\"b\\c\n")");
  EXPECT_EQ(error_of<fixture::Key>("5"), "invalid type: integer `5`, expected a string at line 1 column 1");
  // Column 0 means the array is refused before its bracket is consumed, whereas the number above
  // is read first and so reports column 1.
  EXPECT_EQ(error_of<fixture::Key>(R"(["a"])"), "invalid type: sequence, expected a string at line 1 column 0");
  EXPECT_EQ(error_of<fixture::Key>(value_of("null"), json::Road::value), "invalid type: null, expected a string");
}

TEST(EmptyRecord, AnyObjectOrEmptyArray) {
  EXPECT_TRUE(json::deserialize<Nothing>("{}"));
  // Repeating an unknown key is no error; the duplicate check covers declared fields only.
  EXPECT_TRUE(json::deserialize<Nothing>(R"({"a":[1,{"b":null}],"a":2})"));
  EXPECT_TRUE(json::deserialize<Nothing>("[]"));
  EXPECT_EQ(error_of<Nothing>("null"), "invalid type: null, expected struct Nothing at line 1 column 4");
  EXPECT_EQ(error_of<Nothing>(""), "EOF while parsing a value at line 1 column 0");
  // With no fields, the closing bracket is due straight away, so the first element already counts
  // as trailing input at column 2.
  EXPECT_EQ(error_of<Nothing>("[1]"), "trailing characters at line 1 column 2");
  EXPECT_EQ(json::serialize(Nothing{}), "{}");
}

}  // namespace
