/*
 * Checks how Target is written as JSON, read back as a command argument and described in the
 * registry. Its three text members stay in the order profile, scope, handle and are written even
 * when empty. For the argument test the written text goes through support::read_arg, which wraps
 * it in an object and parses it again before the read.
 */
#include <zarn/contract/target.hpp>

#include <gtest/gtest.h>

#include <zarn/contract/body.hpp>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::contract::target_test {
namespace {

TEST(Target, WritesAllThreeMembersInOrder) {
  EXPECT_EQ(json::serialize(Target{}), R"({"profile":"","scope":"","handle":""})");
  EXPECT_EQ(json::serialize(Target{"p", "s", "@o/n"}), R"({"profile":"p","scope":"s","handle":"@o/n"})");
}

TEST(Target, QuotesInTextsCannotAddMembers) {
  // The first text carries bare quotes: written unescaped, it would close profile early and start
  // a second handle. Parsing the result and counting three members shows that it stayed one text.
  const Target sneaky{R"(p","handle":"@evil/x)", "s\\\"", "\n\u0001"};
  auto body = json::serialize(sneaky);
  EXPECT_EQ(body, R"({"profile":"p\",\"handle\":\"@evil/x","scope":"s\\\"","handle":"\n\u0001"})");
  auto tree = json::parse_buffered(body);
  ASSERT_TRUE(tree.has_value()) << tree.error().message;
  EXPECT_EQ(tree->members().size(), 3u);
  auto back = json::deserialize<Target>(body);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, sneaky);
}

TEST(Target, RoundTripThroughTheCommandArgument) {
  for (const Target& t : {Target{}, Target{"default", "a1b2", ""}, Target{"p", "s", "@owner/ünï"}}) {
    auto once = json::serialize(t);
    auto read = support::read_arg<Target>("stop_peer", "target", once);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, t);
    EXPECT_EQ(json::serialize(*read), once);
  }
}

TEST(Target, WrittenAsTargetOrInviterMember) {
  std::string body;
  json::Writer w(body);
  w.begin_object();
  // write_member puts key and value into the object already open, so plain key and value calls can
  // follow it.
  zarn::contract::write_member(w, "inviter", Target{"p", "s", ""});
  w.key("force");
  w.boolean(false);
  w.end_object();
  EXPECT_EQ(body, R"({"inviter":{"profile":"p","scope":"s","handle":""},"force":false})");
}

TEST(Target, Description) {
  json::Registry reg;
  EXPECT_EQ(json::type_definition<Target>(reg).to_string(), "zarn_contract::Target");
  // The lookup depends on the type_definition call above, which enters the type into the registry.
  const auto* t = reg.find("zarn_contract::Target");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->doc,
            " Addresses a peer by `handle` when set (the CLI's `--as owner/handle`, leading `@` tolerated), "
            "otherwise by (`profile`, `scope`).");
  EXPECT_EQ(support::dump_members(*t),
            "profile: std::string::String\n"
            "scope: std::string::String\n"
            "handle: std::string::String\n");
  ASSERT_EQ(t->definition.members.size(), 3u);
  EXPECT_EQ(t->definition.members[0].doc, " Account profile.");
  EXPECT_EQ(t->definition.members[1].doc, " Local scope key.");
  EXPECT_EQ(t->definition.members[2].doc, " Resolved `owner/handle`; takes precedence when set.");
}

}  // namespace
}  // namespace zarn::contract::target_test
