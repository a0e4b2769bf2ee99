/*
 * Pins the JSON behaviour of the account and discovery records: which input is accepted, what is
 * written back, the exact error texts and the type descriptions. Most cases are table rows of a
 * label, the input, the route and the expected text, which is either the record written out again
 * or an error with its position. The last test compares the registered descriptions with literal
 * text, so a changed field doc, order or attribute shows up there. Wording and columns are part of
 * the expectation, so a change in the reader's messages breaks these rows too.
 */
#include <zarn/domain/account.hpp>
#include <zarn/domain/discovery.hpp>

#include <gtest/gtest.h>

#include "record_support.hpp"

namespace zarn::domain::account_test {
namespace {

using record_support::check_reads;
using record_support::error_of;
using record_support::round_trip;
using record_support::Via;

// Keeps apart two states of identity: absent, which null also means, and present but empty, which
// is written as {}.
TEST(AccountInfo, IdentityAbsentDiffersFromEmpty) {
  constexpr std::string_view bare = R"({"profile":"p","base_url":"https://t","signed_in":true})";
  // Output follows the field order of the record, not of the input, so a leading identity moves to
  // the end. Inside identity an empty email is dropped, but a single blank is kept because only
  // emptiness counts. Arrays are read by position: three elements suffice since identity is
  // optional, and [] in fourth place still makes an identity that is present.
  check_reads<AccountInfo>({
      {"no identity", bare, Via::text, bare},
      {"null identity", R"({"profile":"p","base_url":"https://t","signed_in":true,"identity":null})", Via::text, bare},
      {"empty identity", R"({"identity":{},"profile":"p","base_url":"https://t","signed_in":true})", Via::text,
       R"({"profile":"p","base_url":"https://t","signed_in":true,"identity":{}})"},
      {"two identity members", R"({"profile":"p","base_url":"u","signed_in":false,"identity":{"issuer":"i","handle":"h","email":""}})",
       Via::text, R"({"profile":"p","base_url":"u","signed_in":false,"identity":{"handle":"h","issuer":"i"}})"},
      {"blank member kept", R"({"profile":"p","base_url":"u","signed_in":false,"identity":{"email":" "}})", Via::text,
       R"({"profile":"p","base_url":"u","signed_in":false,"identity":{"email":" "}})"},
      {"three elements", R"(["p","u",true])", Via::text, R"({"profile":"p","base_url":"u","signed_in":true})"},
      {"four elements, identity as array", R"(["p","u",true,["id","e","F"]])", Via::text,
       R"({"profile":"p","base_url":"u","signed_in":true,"identity":{"user_id":"id","email":"e","first_name":"F"}})"},
      {"identity as empty array", R"(["p","u",true,[]])", Via::text,
       R"({"profile":"p","base_url":"u","signed_in":true,"identity":{}})"},
  });
}

TEST(AccountInfo, Failures) {
  // Columns show where reading stopped. Two elements fail at the closing bracket, column 9, and
  // the message names 4 elements although 3 are enough. A fifth element is reported at its own
  // first character, column 20. Camel-case keys are skipped as unknown, so the failure comes only
  // at the closing brace, column 45, and names base_url, the first missing field in record order.
  // A member counts as seen even when its value was null or empty, so a second identity or email
  // fails at its key, before missing fields are checked.
  check_reads<AccountInfo>({
      {"two elements", R"(["p","u"])", Via::text,
       "invalid length 2, expected struct AccountInfo with 4 elements at line 1 column 9"},
      {"empty array", "[]", Via::text, "invalid length 0, expected struct AccountInfo with 4 elements at line 1 column 2"},
      {"five elements", R"(["p","u",true,null,1])", Via::text, "trailing characters at line 1 column 20"},
      {"not a record", "null", Via::text, "invalid type: null, expected struct AccountInfo at line 1 column 4"},
      {"camel-case keys", R"({"profile":"p","baseUrl":"u","signedIn":true})", Via::text,
       "missing field `base_url` at line 1 column 45"},
      {"signed_in as text", R"({"profile":"p","base_url":"u","signed_in":"true"})", Via::text,
       "invalid type: string \"true\", expected a boolean at line 1 column 48"},
      {"null email", R"({"profile":"p","base_url":"u","signed_in":true,"identity":{"email":null}})", Via::text,
       "invalid type: null, expected a string at line 1 column 71"},
      {"identity a number", R"({"profile":"p","base_url":"u","signed_in":true,"identity":1})", Via::text,
       "invalid type: integer `1`, expected struct AccountIdentity at line 1 column 59"},
      {"identity twice, first null", R"({"identity":null,"identity":{}})", Via::text,
       "duplicate field `identity` at line 1 column 27"},
      {"email twice, first valid", R"({"profile":"p","base_url":"u","signed_in":true,"identity":{"email":"","email":""}})",
       Via::text, "duplicate field `email` at line 1 column 77"},
  });
}

// Unknown keys are dropped both at the top level and inside identity, so user_key, api_key and
// refresh_token never reach the output.
TEST(AccountInfo, NoCredentialIsWrittenOn) {
  // The third credential is an object, which shows that an unknown key's whole nested value is
  // skipped. Profile b comes before a to show that list order is kept rather than sorted.
  auto list = json::deserialize<std::vector<AccountInfo>>(
      R"([{"profile":"b","base_url":"u","signed_in":true,"user_key":"sk-user","identity":{"email":"e","api_key":"sk-id"}},)"
      R"({"profile":"a","base_url":"u","signed_in":false,"refresh_token":{"value":"sk-refresh"}}])");
  // Must stop the test on failure, because the next statement dereferences the result.
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(json::serialize(*list),
            R"([{"profile":"b","base_url":"u","signed_in":true,"identity":{"email":"e"}},)"
            R"({"profile":"a","base_url":"u","signed_in":false}])");
  // An empty list is valid input and is written back as an empty list.
  EXPECT_EQ(round_trip<std::vector<AccountInfo>>("[]"), "[]");
}

TEST(UserProfileAndReachablePeer, EveryMemberRequired) {
  // Required means the key must be present, not that it has content: empty strings are read and
  // written back, unlike those in AccountIdentity. When id and role are both missing, the error
  // names id, the earlier field. Null does not stand for an empty string.
  check_reads<UserProfile>({
      {"empty members kept", R"({"id":"u","email":"","first_name":"","last_name":"","role":"member"})", Via::text,
       R"({"id":"u","email":"","first_name":"","last_name":"","role":"member"})"},
      {"no role", R"({"id":"u","email":"","first_name":"","last_name":""})", Via::text,
       "missing field `role` at line 1 column 52"},
      {"neither id nor role", R"({"email":"","first_name":"","last_name":""})", Via::text,
       "missing field `id` at line 1 column 43"},
      {"four elements", R"(["u","","",""])", Via::text,
       "invalid length 4, expected struct UserProfile with 5 elements at line 1 column 14"},
      {"null email", R"({"id":"u","email":null,"first_name":"","last_name":"","role":""})", Via::text,
       "invalid type: null, expected a string at line 1 column 22"},
  });
  // Neither handle nor kind is checked for content, so a handle without a slash and the kind "Bot"
  // both pass unchanged, while the unknown secret key is dropped. With no optional field, an array
  // needs all four elements; three fail at the closing bracket, column 15. The nested list is
  // reported at column 1, before its own bracket is consumed.
  check_reads<ReachablePeer>({
      {"other kind, extra key", R"({"id":"a","name":"N","handle":"no-slash","kind":"Bot","secret":"sk"})", Via::text,
       R"({"id":"a","name":"N","handle":"no-slash","kind":"Bot"})"},
      {"four elements", R"(["a","N","o/h","Agent"])", Via::text, R"({"id":"a","name":"N","handle":"o/h","kind":"Agent"})"},
      {"three elements", R"(["a","N","o/h"])", Via::text,
       "invalid length 3, expected struct ReachablePeer with 4 elements at line 1 column 15"},
      {"five elements", R"(["a","N","o/h","Agent",""])", Via::text, "trailing characters at line 1 column 24"},
      {"id as a list", "[[]]", Via::text, "invalid type: sequence, expected a string at line 1 column 1"},
      {"duplicate kind", R"({"kind":"","kind":""})", Via::text, "duplicate field `kind` at line 1 column 17"},
  });
  EXPECT_EQ(error_of<ReachablePeer>(R"("a")"), "invalid type: string \"a\", expected struct ReachablePeer at line 1 column 3");
  EXPECT_EQ(round_trip<std::vector<ReachablePeer>>("[]"), "[]");
}

// Compares each type's registered name, docs, field types and attributes with the expected text.
// The literals are raw strings, so \n in them is a backslash and an n, matching line breaks that
// are printed escaped.
TEST(AccountDescriptions, MatchTheirTables) {
  // AccountIdentity is not registered by a call of its own; its description below is expected to
  // arrive through the identity field of AccountInfo.
  json::Registry reg;
  json::type_definition<AccountInfo>(reg);
  json::type_definition<UserProfile>(reg);
  json::type_definition<ReachablePeer>(reg);
  // Only identity carries attributes: a default makes it optional on input, and the is_none
  // condition leaves it out on output, as the first test expects.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::account::AccountInfo"),
            R"~(zarn_domain::account::AccountInfo " The **key-redacted** view of an account — the only account shape that crosses\n the wire or reaches the WebView. Carries the `base_url` so the UI can build\n "open in Tavlo" links; never the user key." []
  profile: std::string::String " Profile name." []
  base_url: std::string::String " Tavlo base URL (used to derive browser links)." []
  signed_in: bool " Whether a user credential is currently stored for this account." []
  identity: Option<zarn_domain::account::AccountIdentity> " Non-secret identity marker for status/conflict UI." [default=true skip_serializing_if=Option::is_none]
)~");
  // Every field here has a default and is skipped when empty, which is why {} is a valid identity
  // and an empty email disappears.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::account::AccountIdentity"),
            R"~(zarn_domain::account::AccountIdentity " Non-secret identity metadata for the account that owns a local profile.\n\n This is deliberately not an auth token. It lets the desktop keep local data\n after sign-out while refusing to silently attach that data to a different Tavlo\n account or install on the next sign-in." []
  user_id: std::string::String " Stable Tavlo user id when available." [default=true skip_serializing_if=String::is_empty]
  email: std::string::String " User email for diagnostics/display. Not used as a secret." [default=true skip_serializing_if=String::is_empty]
  first_name: std::string::String " Given name for account display. Not used as a secret." [default=true skip_serializing_if=String::is_empty]
  last_name: std::string::String " Family name for account display. Not used as a secret." [default=true skip_serializing_if=String::is_empty]
  handle: std::string::String " Public handle returned by keyless onboarding when available." [default=true skip_serializing_if=String::is_empty]
  install_id: std::string::String " Stable Tavlo installation/org id when the platform exposes one." [default=true skip_serializing_if=String::is_empty]
  issuer: std::string::String " FusionAuth issuer used for the sign-in." [default=true skip_serializing_if=String::is_empty]
  client_id: std::string::String " OAuth public client id used for the sign-in." [default=true skip_serializing_if=String::is_empty]
)~");
  // Empty brackets on each field mean no default and no skipping, which matches the missing-field
  // errors and the kept empty strings tested above.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::discovery::UserProfile"),
            R"~(zarn_domain::discovery::UserProfile " The Tavlo user an account authenticates as (`zarn whoami`)." []
  id: std::string::String " Tavlo user id." []
  email: std::string::String " Email, if the account exposes one." []
  first_name: std::string::String " Given name." []
  last_name: std::string::String " Family name." []
  role: std::string::String " Role label (e.g. `member`)." []
)~");
  // The kind field is described as a plain string, so the two names in its doc do not restrict the
  // input.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::discovery::ReachablePeer"),
            R"~(zarn_domain::discovery::ReachablePeer " One agent/user a peer can reach (`zarn peers`)." []
  id: std::string::String " Tavlo id of the reachable agent/user." []
  name: std::string::String " Display name." []
  handle: std::string::String " Resolved `owner/handle`." []
  kind: std::string::String " `Agent` or `User`." []
)~");
}

}  // namespace
}  // namespace zarn::domain::account_test
