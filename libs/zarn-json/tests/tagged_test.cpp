/*
 * Checks how tagged enumerations are written, described and read back. The fixtures differ in what
 * they exercise: a content member, a naming rule, hand-written readers, names that need escapes.
 * Values are serialized and compared as exact text, while descriptions are put in a registry and
 * looked up there by path. The parameterized suite writes three variants under each rule in its
 * table and reads them back, so a rule must work the same in both directions.
 */
#include <zarn/json/tagged.hpp>
#include <zarn/json/tagged_read.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>

#include <zarn/testing/cases.hpp>

namespace json = zarn::json;

namespace {

// Distinct from json::Status, which the readers below return. Online is registered through a
// pointer to its member, so the bare string goes under the content name "version" and Online needs
// no fields() of its own.
struct Status {
  struct Offline {};
  struct Online {
    std::string version;
  };
  std::variant<Offline, Online> value;
  static constexpr json::TypeInfo info = json::type_info("Status", "fixture::conn", json::doc("Line one.\n Line two."));
  static constexpr auto variants() {
    return json::tagged(json::tag("state"), json::content("version"), json::alt<Offline>("Offline", json::doc("Gone.")),
                        json::alt("Online", &Online::version));
  }
};

struct Health {
  struct Healthy {};
  struct Foreign {
    std::string running_version;
    static constexpr json::TypeInfo info = json::type_info("Foreign", "fixture::daemon");
    static constexpr auto fields() { return json::Pack{json::field("runningVersion", &Foreign::running_version)}; }
  };
  std::variant<Healthy, Foreign> value;
  static constexpr json::TypeInfo info = json::type_info("Health", "fixture::daemon");
  static constexpr auto variants() {
    // The rule works on the names given to alt, not on the C++ type names: "ForeignDaemon" is
    // written as foreignDaemon although the struct is called Foreign.
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case, json::Naming::camel_case},
                        json::alt<Healthy>("Healthy"), json::alt<Foreign>("ForeignDaemon"));
  }
};

// Reads itself: a bare string names a variant (enough to show the hook is used).
struct Shape {
  struct Dot {};
  struct Circle {
    std::int64_t r{};
    static constexpr json::TypeInfo info = json::type_info("Circle", "fixture::shape");
    static constexpr auto fields() { return json::Pack{json::field("r", &Circle::r)}; }
  };
  std::variant<Dot, Circle> value;
  static constexpr json::TypeInfo info = json::type_info("Shape", "fixture::shape");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::alt<Dot>("Dot"), json::alt<Circle>("Circle"));
  }
  // A string other than "Dot" becomes a Circle whose r is the length of the name, so "abc" gives r
  // 3. That odd mapping is what lets a test see that this hook ran.
  static json::Status deserialize(json::TextReader& r, Shape& out) {
    std::string name;
    ZARN_TRY(r.read_string(name));
    if (name == "Dot") out.value = Dot{};
    else out.value = Circle{static_cast<std::int64_t>(name.size())};
    return {};
  }
  // Here every string gives a Circle, "Dot" included. The error text belongs to this hook alone,
  // so a test that sees it knows the hook was reached.
  static json::Status deserialize_content(const json::Node& n, Shape& out, json::Road) {
    if (n.kind() != json::Node::Kind::string) return json::fail("not a shape");
    out.value = Circle{static_cast<std::int64_t>(n.as_string().size())};
    return {};
  }
};

// Has no reader of its own: it is read as a plain record, which must then hand its shape member to
// Shape's hooks.
struct Drawing {
  Shape shape;
  static constexpr json::TypeInfo info = json::type_info("Drawing", "fixture::shape");
  static constexpr auto fields() { return json::Pack{json::field("shape", &Drawing::shape)}; }
};


// The same enumeration under each naming rule: a unit variant, a record variant and a
// unit variant with its own wire name, which no rule changes.
template <json::Naming Rule>
struct Ruled {
  struct RemoteMissing {};
  struct HTTPInbox {
    std::string path;
    static constexpr json::TypeInfo info = json::type_info("HTTPInbox", "fixture::ruled");
    static constexpr auto fields() { return json::Pack{json::field("path", &HTTPInbox::path)}; }
  };
  struct Renamed {};
  std::variant<RemoteMissing, HTTPInbox, Renamed> value;
  static constexpr json::TypeInfo info = json::type_info("Ruled", "fixture::ruled");
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{Rule}, json::alt<RemoteMissing>("RemoteMissing"),
                        json::alt<HTTPInbox>("HTTPInbox"), json::alt<Renamed>("Renamed", json::wire("as-Is")));
  }
  // The tag in the text is the renamed one, so reading has to apply Rule as writing did; the round
  // trip below depends on it.
  static json::Status deserialize(json::TextReader& r, Ruled& out) { return json::tagged_read::read_text(r, out); }
};

// Names that need escapes: the tag, the content member and a variant's own wire name.
struct Odd {
  struct Plain {};
  struct Carried {
    std::int64_t n{};
  };
  struct Quoted {};
  std::variant<Plain, Carried, Quoted> value;
  static constexpr json::TypeInfo info = json::type_info("Odd", "fixture::odd");
  static constexpr auto variants() {
    // The \x01 has to end its literal, because a hex escape takes in every hex digit that follows
    // it.
    return json::tagged(json::tag("k\"ind\x01"), json::content("val\tue"), json::alt<Plain>("Plain"),
                        json::alt("Carried", &Carried::n), json::alt<Quoted>("Quoted", json::wire("say \"hi\"\\\n")));
  }
};

TEST(Tagged, RecordsReadThroughTheEnumerationsOwnReaders) {
  auto text = json::deserialize<Drawing>(R"({"shape":"abc"})");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  EXPECT_EQ(json::serialize(*text), R"({"shape":{"kind":"Circle","r":3}})");
  // The same record read through a tree. Four letters give r 4, so this result cannot be mistaken
  // for the one above.
  auto tree = json::deserialize<Drawing>(json::parse_buffered(R"({"shape":"abcd"})").value(), json::Road::buffered);
  ASSERT_TRUE(tree.has_value()) << tree.error().message;
  EXPECT_EQ(json::serialize(*tree), R"({"shape":{"kind":"Circle","r":4}})");
  EXPECT_EQ(json::deserialize<Drawing>(json::parse_buffered(R"({"shape":1})").value(), json::Road::buffered)
                .error()
                .message,
            "not a shape");
}

TEST(Tagged, WritesTagFirstThenContent) {
  EXPECT_EQ(json::serialize(Status{Status::Offline{}}), R"({"state":"Offline"})");
  EXPECT_EQ(json::serialize(Status{Status::Online{"0.3.11"}}), R"({"state":"Online","version":"0.3.11"})");
  // An empty string is still content: the member is written, not left out.
  EXPECT_EQ(json::serialize(Status{Status::Online{""}}), R"({"state":"Online","version":""})");
  EXPECT_EQ(json::serialize(Health{Health::Healthy{}}), R"({"kind":"healthy"})");
  EXPECT_EQ(json::serialize(Health{Health::Foreign{"1.\"2"}}), R"({"kind":"foreignDaemon","runningVersion":"1.\"2"})");
}

TEST(Tagged, DescribedWithTagContentAndVariantShapes) {
  json::Registry reg;
  json::type_definition<Status>(reg);
  json::type_definition<Health>(reg);
  const auto* status = reg.find("fixture::conn::Status");
  ASSERT_NE(status, nullptr);
  // One space is put before the first line of the doc; the space before the second line is already
  // in the fixture's text.
  EXPECT_EQ(status->doc, " Line one.\n Line two.");
  auto has = [](const json::Markers& ms, std::string_view k, std::string_view v) {
    return std::any_of(ms.begin(), ms.end(), [&](const auto& m) { return m.key == k && m.value == v; });
  };
  EXPECT_TRUE(has(status->markers, json::marker::tag, "state"));
  EXPECT_TRUE(has(status->markers, json::marker::content, "version"));
  // Stops the test if the count is wrong, since the indexing below would then run out of bounds.
  ASSERT_EQ(status->definition.variants.size(), 2u);
  EXPECT_EQ(status->definition.variants[0].form, json::VariantDesc::Form::unit);
  EXPECT_EQ(status->definition.variants[0].doc, " Gone.");
  // Online is unnamed with a single member because its content is one bare value; Foreign, further
  // down, is named because it has fields().
  EXPECT_EQ(status->definition.variants[1].form, json::VariantDesc::Form::unnamed);
  EXPECT_EQ(status->definition.variants[1].members.at(0).type.to_string(), "std::string::String");
  const auto* health = reg.find("fixture::daemon::Health");
  ASSERT_NE(health, nullptr);
  EXPECT_TRUE(has(health->markers, json::marker::rename_all_serialize, "camelCase"));
  EXPECT_EQ(health->definition.variants[1].form, json::VariantDesc::Form::named);
  EXPECT_EQ(health->definition.variants[1].members.at(0).name, "runningVersion");
}

// What each of Ruled's variants writes, and that each reads back to the same variant.
template <json::Naming Rule>
std::array<std::string, 3> written_and_read_back() {
  using R = Ruled<Rule>;
  // The order must be that of the variant's alternatives, because the loop compares each position
  // with value.index().
  std::array<std::string, 3> out{json::serialize(R{typename R::RemoteMissing{}}),
                                 json::serialize(R{typename R::HTTPInbox{"/in"}}),
                                 json::serialize(R{typename R::Renamed{}})};
  for (std::size_t i = 0; i < out.size(); ++i) {
    auto back = json::deserialize<R>(out[i]);
    // A failure travels in the result itself: the message fills the first slot and the other two
    // stay empty, so the caller's comparison fails and prints it.
    if (!back) return {"read back failed: " + back.error().message};
    if (back->value.index() != i) return {"read back as another variant: " + out[i]};
  }
  return out;
}

struct RuleCase {
  const char* name;
  // A plain function pointer works because Rule is a template argument: the instantiations of
  // written_and_read_back share this one type and can sit in the same table.
  std::array<std::string, 3> (*write)();
  std::array<const char*, 3> written;
};
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// In the snake and kebab forms each capital starts a new word, so HTTPInbox gives h_t_t_p_inbox.
// Camel case lowers just the first letter, giving hTTPInbox, and lower case adds no separators.
const RuleCase rule_cases[] = {
    {"none", &written_and_read_back<json::Naming::none>,
     {R"({"kind":"RemoteMissing"})", R"({"kind":"HTTPInbox","path":"/in"})", R"({"kind":"as-Is"})"}},
    {"snake_case", &written_and_read_back<json::Naming::snake_case>,
     {R"({"kind":"remote_missing"})", R"({"kind":"h_t_t_p_inbox","path":"/in"})", R"({"kind":"as-Is"})"}},
    {"camel_case", &written_and_read_back<json::Naming::camel_case>,
     {R"({"kind":"remoteMissing"})", R"({"kind":"hTTPInbox","path":"/in"})", R"({"kind":"as-Is"})"}},
    {"kebab_case", &written_and_read_back<json::Naming::kebab_case>,
     {R"({"kind":"remote-missing"})", R"({"kind":"h-t-t-p-inbox","path":"/in"})", R"({"kind":"as-Is"})"}},
    {"lower_case", &written_and_read_back<json::Naming::lower_case>,
     {R"({"kind":"remotemissing"})", R"({"kind":"httpinbox","path":"/in"})", R"({"kind":"as-Is"})"}},
    {"screaming_snake_case", &written_and_read_back<json::Naming::screaming_snake_case>,
     {R"({"kind":"REMOTE_MISSING"})", R"({"kind":"H_T_T_P_INBOX","path":"/in"})", R"({"kind":"as-Is"})"}},
};

class TaggedRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(TaggedRules, VariantNamesFollowTheRuleAndReadBack) {
  const auto& c = GetParam();
  auto got = c.write();
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.written[i]) << "variant " << i;
}

INSTANTIATE_TEST_SUITE_P(Tagged, TaggedRules, ::testing::ValuesIn(rule_cases), zarn::testing::case_name);

TEST(Tagged, NamesThatNeedEscapesAreWrittenEscaped) {
  EXPECT_EQ(json::serialize(Odd{Odd::Plain{}}), R"({"k\"ind\u0001":"Plain"})");
  EXPECT_EQ(json::serialize(Odd{Odd::Carried{-4}}), R"({"k\"ind\u0001":"Carried","val\tue":-4})");
  EXPECT_EQ(json::serialize(Odd{Odd::Quoted{}}), R"({"k\"ind\u0001":"say \"hi\"\\\n"})");
  // Inside other values the members keep their commas.
  EXPECT_EQ(json::serialize(std::vector<Odd>{Odd{Odd::Carried{1}}, Odd{Odd::Plain{}}}),
            R"([{"k\"ind\u0001":"Carried","val\tue":1},{"k\"ind\u0001":"Plain"}])");
}

}  // namespace
