/*
 * Checks how identifier types cross the JSON layer: they are written as bare strings and read back
 * from strings alone. Holder puts three of them in one record, so the tests can also cover an
 * optional identifier and the registry's single entry for a type met twice.
 */
#include <zarn/domain/ids.hpp>

#include <gtest/gtest.h>

namespace json = zarn::json;

namespace zarn::domain::ids_test {
namespace {

// Lists the chat member under two keys, "chat" and "again", so describing this type meets ChatId a
// second time. Neither entry is defaulted, so the read of Holder below supplies both.
struct Holder {
  ChatId chat;
  IdentityId sender;
  std::optional<MessageId> source;
  static constexpr json::TypeInfo info = json::type_info("Holder", "zarn_domain::test");
  static constexpr auto fields() {
    return json::Pack{json::field("chat", &Holder::chat), json::field("sender", &Holder::sender),
                      json::field("source", &Holder::source, json::defaulted),
                      json::field("again", &Holder::chat)};
  }
};

TEST(Identifiers, RoundTripAnyText) {
  for (std::string text : {std::string(""), std::string("a\"b\\c\nd"), std::string("profile/scope")}) {
    PeerKey key{text};
    auto once = json::serialize(key);
    auto back = json::deserialize<PeerKey>(once);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, key);
    EXPECT_EQ(json::serialize(*back), once);
  }
  EXPECT_EQ(json::serialize(ChatId{""}), "\"\"");
}

TEST(Identifiers, OnlyStringsRead) {
  EXPECT_EQ(json::deserialize<ChatId>("null").error().message,
            "invalid type: null, expected a string at line 1 column 4");
  EXPECT_EQ(json::deserialize<SessionId>("5").error().message,
            "invalid type: integer `5`, expected a string at line 1 column 1");
  // This road reads an already parsed value instead of text, so the message ends without a line
  // and column.
  EXPECT_EQ(json::deserialize<MessageId>(json::parse_value("[\"a\"]").value(), json::Road::value).error().message,
            "invalid type: sequence, expected a string");
  // A null leaves the optional identifier empty, whereas the same null read as a ChatId is an
  // error.
  auto absent = json::deserialize<Holder>(R"({"chat":"c","sender":"s","source":null,"again":"c"})");
  ASSERT_TRUE(absent.has_value()) << absent.error().message;
  EXPECT_FALSE(absent->source.has_value());
}

TEST(Identifiers, DescribedOnceAsWrappersOfText) {
  json::Registry reg;
  json::type_definition<Holder>(reg);
  const auto* chat = reg.find("zarn_domain::ids::ChatId");
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->doc, "Identity of a Tavlo chat room.");
  EXPECT_TRUE(chat->definition.unnamed);
  ASSERT_EQ(chat->definition.members.size(), 1u);
  EXPECT_TRUE(chat->definition.members[0].markers.empty());
  EXPECT_EQ(chat->definition.members[0].doc, "");
  ASSERT_NE(reg.find("zarn_domain::ids::IdentityId"), nullptr);
  // Holder, ChatId, String, IdentityId, MessageId: ChatId once though used twice.
  EXPECT_EQ(reg.size(), 5u);
}

}  // namespace
}  // namespace zarn::domain::ids_test
