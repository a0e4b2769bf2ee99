/*
 * Checks the descriptions built for C++ records and enumerations, and the rules that turn a
 * declared name into its wire name and back. A description test starts with an empty registry,
 * passes it to type_definition for one or more types, then looks entries up by path, which is the
 * module and the type name joined with two colons. One such call also enters the types that
 * members refer to, and some tests count those or look them up. The Naming tests need no registry
 * and compare plain strings.
 */
#include <zarn/json/describe.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace json = zarn::json;

namespace {

// Looks for one key and value pair wherever it stands, so marker order and further markers go
// unnoticed. A test that wants no markers at all has to check empty() instead.
bool has(const json::Markers& markers, std::string_view key, std::string_view value) {
  return std::any_of(markers.begin(), markers.end(),
                     [&](const json::Marker& m) { return m.key == key && m.value == value; });
}

TEST(Descriptions, RecordFieldsCarryTheirMarkers) {
  json::Registry reg;
  auto ref = json::type_definition<fixture::Account>(reg);
  EXPECT_EQ(ref.to_string(), "fixture::account::Account");
  const auto* t = reg.find("fixture::account::Account");
  ASSERT_NE(t, nullptr);
  // The leading space comes from json::doc, which the fixture calls with "An account."; text given
  // through json::exact_doc gets none, as the Key test below shows.
  EXPECT_EQ(t->doc, " An account.");
  EXPECT_NE(t->location.line, 0u);
  const auto& m = t->definition.members;
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].name, "profile");
  EXPECT_EQ(m[0].doc, " Profile name.");
  EXPECT_TRUE(m[0].markers.empty());
  EXPECT_EQ(m[0].type.to_string(), "std::string::String");
  EXPECT_EQ(m[1].doc, "");
  EXPECT_TRUE(has(m[1].markers, json::marker::defaulted, "true"));
  // The value tells which emptiness test applies: empty_text for this string, absent for the
  // optional owner, empty_list for the vector in Tally.
  EXPECT_TRUE(has(m[1].markers, json::marker::omitted_when, json::omit_test::empty_text));
  // Shown as a float, held as an i64.
  EXPECT_EQ(m[2].type.to_string(), "f64");
  EXPECT_TRUE(has(m[2].markers, json::marker::type_shown, "true"));
  EXPECT_EQ(m[3].type.to_string(), "Option<fixture::ids::Key>");
  EXPECT_TRUE(has(m[3].markers, json::marker::omitted_when, json::omit_test::absent));
}

// Reason has a naming rule, so the rule is noted once on the type and its variants carry no rename
// markers. Mode has no rule, so each variant with a wire name of its own carries it, once for
// writing and once for reading.
TEST(Descriptions, EnumerationsCarryRuleOrWireNamesTwice) {
  json::Registry reg;
  json::type_definition<fixture::Reason>(reg);
  json::type_definition<fixture::Mode>(reg);
  const auto* reason = reg.find("fixture::archive::Reason");
  ASSERT_NE(reason, nullptr);
  EXPECT_TRUE(has(reason->markers, json::marker::rename_all_serialize, "snake_case"));
  EXPECT_TRUE(has(reason->markers, json::marker::rename_all_deserialize, "snake_case"));
  ASSERT_EQ(reason->definition.variants.size(), 3u);
  EXPECT_EQ(reason->definition.variants[1].name, "RemoteMissing");
  EXPECT_TRUE(reason->definition.variants[1].markers.empty());
  EXPECT_EQ(reason->definition.variants[0].doc, " By hand.");
  const auto* mode = reg.find("fixture::host::Mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_TRUE(mode->markers.empty());
  EXPECT_TRUE(has(mode->definition.variants[0].markers, json::marker::rename_serialize, "attach-inbox"));
  EXPECT_TRUE(has(mode->definition.variants[0].markers, json::marker::rename_deserialize, "attach-inbox"));
}

TEST(Descriptions, TypeReferredTwiceIsEnteredOnce) {
  json::Registry reg;
  json::type_definition<fixture::Holder>(reg);
  // Holder has two members of type Account, so a registry that did not look for an existing path
  // would give 2 here.
  auto count = std::count_if(reg.entries().begin(), reg.entries().end(),
                             [](const auto& e) { return e->path() == "fixture::account::Account"; });
  EXPECT_EQ(count, 1);
  // Holder, Account, String, Key, Mode.
  EXPECT_EQ(reg.size(), 5u);
  const auto* key = reg.find("fixture::ids::Key");
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->doc, "A key.");
  // Key has no field table; it is described as a tuple-like type with one member whose name is
  // empty.
  EXPECT_TRUE(key->definition.unnamed);
  ASSERT_EQ(key->definition.members.size(), 1u);
  EXPECT_EQ(key->definition.members[0].name, "");
}

// Tree holds a list of Tree, so describing its members leads back to the type being described. The
// call has to return, and leave the entry marked complete, instead of descending forever.
TEST(Descriptions, SelfReferenceEnds) {
  json::Registry reg;
  json::type_definition<fixture::Tree>(reg);
  const auto* tree = reg.find("fixture::tree::Tree");
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->complete);
  EXPECT_EQ(tree->definition.members[1].type.to_string(), "std::vec::Vec<fixture::tree::Tree>");
}

TEST(Descriptions, MapsAndListsAreBuiltInGenerics) {
  json::Registry reg;
  json::type_definition<fixture::Bag>(reg);
  const auto* bag = reg.find("fixture::bag::Bag");
  ASSERT_NE(bag, nullptr);
  EXPECT_EQ(bag->definition.members[2].type.to_string(),
            "std::collections::BTreeMap<std::string::String, i64>");
  // The entry for the list type is generic, with the parameter T. The concrete element type
  // appears only in the reference a member makes, as in the map's full spelling above.
  const auto* vec = reg.find("std::vec::Vec");
  ASSERT_NE(vec, nullptr);
  EXPECT_EQ(vec->generics, std::vector<std::string>{"T"});
}

// Keys in camelCase under the record's rule; one list left out when empty.
struct Tally {
  // The C++ members are in snake_case while the keys in fields() are in camelCase; the description
  // is expected to show the former, the written text the latter.
  std::uint64_t input_tokens{};
  std::vector<std::string> chat_ids;
  static constexpr json::TypeInfo info =
      json::type_info("Tally", "fixture::tally", json::doc("Counts."), json::Naming::camel_case);
  static constexpr auto fields() {
    return json::Pack{json::field("inputTokens", &Tally::input_tokens),
                      json::field("chatIds", &Tally::chat_ids, json::defaulted, json::omit_empty)};
  }
};

TEST(Descriptions, RecordRuleDescribesDeclaredNames) {
  json::Registry reg;
  json::type_definition<Tally>(reg);
  const auto* t = reg.find("fixture::tally::Tally");
  ASSERT_NE(t, nullptr);
  // Compared as a whole, so order counts: the rule for writing comes first, the one for reading
  // second, and nothing else may follow.
  EXPECT_EQ(t->markers, (json::Markers{{"rename_all.serialize", "camelCase"}, {"rename_all.deserialize", "camelCase"}}));
  ASSERT_EQ(t->definition.members.size(), 2u);
  EXPECT_EQ(t->definition.members[0].name, "input_tokens");
  EXPECT_EQ(t->definition.members[1].name, "chat_ids");
  EXPECT_TRUE(has(t->definition.members[1].markers, json::marker::omitted_when, json::omit_test::empty_list));
  // The wire keys stay as declared.
  EXPECT_EQ(json::serialize(Tally{3, {"a"}}), R"({"inputTokens":3,"chatIds":["a"]})");
  // Records without a rule carry no markers of their own.
  json::type_definition<fixture::Account>(reg);
  EXPECT_TRUE(reg.find("fixture::account::Account")->markers.empty());
}

// Goes from the wire key back to the declared name: under camel_case each capital becomes an
// underscore and its small letter, under kebab_case a dash becomes an underscore, and with no rule
// the key stays as it is, capitals included.
TEST(Naming, DeclaredMemberNames) {
  EXPECT_EQ(json::declared_member_name(json::Naming::camel_case, "cacheCreationTokens"), "cache_creation_tokens");
  EXPECT_EQ(json::declared_member_name(json::Naming::camel_case, "live"), "live");
  EXPECT_EQ(json::declared_member_name(json::Naming::kebab_case, "attach-inbox"), "attach_inbox");
  EXPECT_EQ(json::declared_member_name(json::Naming::none, "runningVersion"), "runningVersion");
}

// The opposite direction, from a declared name with a leading capital to the wire name.
TEST(Naming, Rules) {
  EXPECT_EQ(json::apply_naming(json::Naming::snake_case, "RemoteMissing"), "remote_missing");
  EXPECT_EQ(json::apply_naming(json::Naming::snake_case, "Manual"), "manual");
  EXPECT_EQ(json::apply_naming(json::Naming::camel_case, "ForeignDaemon"), "foreignDaemon");
  EXPECT_EQ(json::apply_naming(json::Naming::kebab_case, "AttachInbox"), "attach-inbox");
  EXPECT_EQ(json::apply_naming(json::Naming::none, "Online"), "Online");
}

// Edge cases of the word split. A separator goes before each capital except the first letter, so
// IOError gives i_o_error, and a digit starts no word, so X1Y gives x1-y. camel_case lowers the
// first letter alone, which makes uRLs of URLs. An empty name stays empty.
TEST(Naming, RulesOnShortAndAcronymNames) {
  struct Case {
    json::Naming rule;
    std::string_view declared;
    std::string_view wire;
  };
  const Case cases[] = {
      {json::Naming::snake_case, "", ""},
      {json::Naming::snake_case, "A", "a"},
      {json::Naming::snake_case, "IOError", "i_o_error"},
      {json::Naming::kebab_case, "X1Y", "x1-y"},
      {json::Naming::screaming_snake_case, "RemoteMissing", "REMOTE_MISSING"},
      {json::Naming::screaming_snake_case, "already_low", "ALREADY_LOW"},
      {json::Naming::lower_case, "HTTPProxy", "httpproxy"},
      {json::Naming::camel_case, "", ""},
      {json::Naming::camel_case, "URLs", "uRLs"},
      {json::Naming::none, "Mixed_Case-1", "Mixed_Case-1"},
  };
  for (const auto& c : cases) {
    // All rows share this one line, so the rule and the declared name are added to tell which row
    // failed.
    EXPECT_EQ(json::apply_naming(c.rule, c.declared), c.wire) << json::naming_name(c.rule) << " " << c.declared;
  }
}

}  // namespace
