#include <zarn/auth/url.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

namespace zarn::auth {
namespace {

constexpr std::string_view pairs =
    "response_type=code&client_id=5d7e-cid&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Fcallback"
    "&scope=openid+email+profile&state=STATE_22&code_challenge=CH-al_lenge&code_challenge_method=S256";

struct AuthorizeCase {
  std::string_view name;
  friend void PrintTo(const AuthorizeCase& c, std::ostream* os) { *os << c.name; }
  std::string_view base;
  std::expected<std::string, std::string> want;
};

class AuthorizeUrl : public ::testing::TestWithParam<AuthorizeCase> {};

TEST_P(AuthorizeUrl, AppendsTheSevenPairs) {
  const auto& c = GetParam();
  auto got = authorize_url(c.base, "5d7e-cid", "openid email profile", "http://127.0.0.1:5555/callback", "STATE_22",
                           "CH-al_lenge");
  ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? *got : got.error());
  if (got) EXPECT_EQ(*got, *c.want);
  else EXPECT_TRUE(got.error().starts_with(c.want.error())) << got.error();
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthorizeUrl,
    ::testing::Values(
        AuthorizeCase{"plain_endpoint", "https://id.example/oauth2/authorize",
                      "https://id.example/oauth2/authorize?" + std::string(pairs)},
        AuthorizeCase{"existing_query_kept_first", "https://r.example/register?tenant=a%20b",
                      "https://r.example/register?tenant=a%20b&" + std::string(pairs)},
        AuthorizeCase{"fragment_stays_behind", "https://r.example/x#top",
                      "https://r.example/x?" + std::string(pairs) + "#top"},
        AuthorizeCase{"bare_host_gains_a_path", "https://r.example", "https://r.example/?" + std::string(pairs)},
        AuthorizeCase{"empty_base_fails", "", std::unexpected("bad authorize endpoint: ")},
        AuthorizeCase{"relative_base_fails", "/oauth2/authorize", std::unexpected("bad authorize endpoint: ")}),
    zarn::testing::case_name);

struct ClientIdCase {
  std::string_view name;
  friend void PrintTo(const ClientIdCase& c, std::ostream* os) { *os << c.name; }
  std::string_view address;
  std::string_view want;
};

class UrlWithClientId : public ::testing::TestWithParam<ClientIdCase> {};

TEST_P(UrlWithClientId, AddsThePair) {
  EXPECT_EQ(url_with_client_id(GetParam().address, "c i/d"), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlWithClientId,
    ::testing::Values(ClientIdCase{"no_query", "https://id.example/device", "https://id.example/device?client_id=c+i%2Fd"},
                      ClientIdCase{"with_query", "https://id.example/device?x=1",
                                   "https://id.example/device?x=1&client_id=c+i%2Fd"},
                      ClientIdCase{"not_a_url_unchanged", "go to id.example", "go to id.example"},
                      ClientIdCase{"empty_unchanged", "", ""}),
    zarn::testing::case_name);

TEST(FormEncode, KeepsOnlyTheSafeSet) {
  EXPECT_EQ(form_encode("aZ09*-._"), "aZ09*-._");
  EXPECT_EQ(form_encode("a b"), "a+b");
  EXPECT_EQ(form_encode("~+&=/:?é"), "%7E%2B%26%3D%2F%3A%3F%C3%A9");
  EXPECT_EQ(form_body({{"grant_type", "authorization_code"}, {"code", "a+b"}}), "grant_type=authorization_code&code=a%2Bb");
}

TEST(ParseQuery, DecodesLikeAForm) {
  std::map<std::string, std::string> q;
  parse_query("code=%2B+x&&state=1&state=2&flag&e=&bad=%zz&broken=%ff", q);
  EXPECT_EQ(q.at("code"), "+ x");
  EXPECT_EQ(q.at("state"), "2");
  EXPECT_EQ(q.at("flag"), "");
  EXPECT_EQ(q.at("e"), "");
  EXPECT_EQ(q.at("bad"), "%zz");
  EXPECT_EQ(q.at("broken"), "\uFFFD");
  EXPECT_EQ(q.size(), 6u);
}

TEST(ParseUrl, RemovesDotSegmentsAndKeepsEscapes) {
  EXPECT_EQ(parse_url("http://127.0.0.1/x/../callback?a=1")->path, "/callback");
  EXPECT_EQ(parse_url("http://127.0.0.1/%63allback")->path, "/%63allback");
  EXPECT_EQ(parse_url("http://127.0.0.1/callback?a=1")->query, "a=1");
  EXPECT_FALSE(parse_url("http://127.0.0.1:99999/callback").has_value());
}

TEST(IsWebUrl, OnlyAbsoluteHttpAndHttps) {
  EXPECT_TRUE(is_web_url("https://id.example/device?x=1"));
  EXPECT_TRUE(is_web_url("http://127.0.0.1:8080/"));
  EXPECT_FALSE(is_web_url("file:///etc/passwd"));
  EXPECT_FALSE(is_web_url("javascript:alert(1)"));
  EXPECT_FALSE(is_web_url("--help"));
  EXPECT_FALSE(is_web_url("id.example/device"));
  EXPECT_FALSE(is_web_url(""));
  EXPECT_FALSE(is_web_url("mailto:a@id.example"));
}

TEST(TrimTrailingSlashes, RemovesAll) {
  EXPECT_EQ(trim_trailing_slashes("https://x.example///"), "https://x.example");
  EXPECT_EQ(trim_trailing_slashes("/"), "");
}

}  // namespace
}  // namespace zarn::auth
