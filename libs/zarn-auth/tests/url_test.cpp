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
        AuthorizeCase{"space_in_query_encoded", "https://id.example/authorize?x=1 2",
                      "https://id.example/authorize?x=1%202&" + std::string(pairs)},
        AuthorizeCase{"host_lowered_default_port_dropped", "HTTPS://ID.Example.COM:443/Authorize",
                      "https://id.example.com/Authorize?" + std::string(pairs)},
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
                      ClientIdCase{"upper_case_host", "HTTPS://ID.Example.COM/device",
                                   "https://id.example.com/device?client_id=c+i%2Fd"},
                      ClientIdCase{"default_port", "HTTPS://ID.Example.COM:443/device",
                                   "https://id.example.com/device?client_id=c+i%2Fd"},
                      ClientIdCase{"other_port_kept", "https://id.example:8443/device",
                                   "https://id.example:8443/device?client_id=c+i%2Fd"},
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

// URLs as the URL Standard's basic parser reads them (no base, the special
// schemes), each row one of its rules.
struct WhatwgCase {
  std::string_view name;
  friend void PrintTo(const WhatwgCase& c, std::ostream* os) { *os << c.name; }
  std::string_view input;
  // The normal written form; empty: the input is no URL.
  std::string_view href;
};

class Whatwg : public ::testing::TestWithParam<WhatwgCase> {};

TEST_P(Whatwg, ReadsAsTheStandardSays) {
  const auto& c = GetParam();
  auto got = parse_url(c.input);
  if (c.href.empty()) {
    EXPECT_FALSE(got.has_value()) << got->href;
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->href, c.href);
  // The written form reads back as itself.
  auto again = parse_url(got->href);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(again->href, got->href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Whatwg,
    ::testing::Values(
        // Scheme and host in lower case; the path keeps its case.
        WhatwgCase{"scheme_and_host_lowered", "HTTP://Example.COM/A/b", "http://example.com/A/b"},
        // Default ports go, others stay; a port's leading zeros do not count.
        WhatwgCase{"https_443_dropped", "https://h.example:443/", "https://h.example/"},
        WhatwgCase{"http_80_dropped", "http://h.example:80/x", "http://h.example/x"},
        WhatwgCase{"ws_80_dropped", "ws://h.example:80/", "ws://h.example/"},
        WhatwgCase{"ftp_21_dropped", "ftp://h.example:21/", "ftp://h.example/"},
        WhatwgCase{"other_scheme_default_kept", "https://h.example:80/", "https://h.example:80/"},
        WhatwgCase{"leading_zeros_default", "http://h.example:0080/", "http://h.example/"},
        WhatwgCase{"empty_port_none", "http://h.example:/x", "http://h.example/x"},
        WhatwgCase{"port_too_large", "http://h.example:65536/", ""},
        WhatwgCase{"port_not_digits", "http://h.example:8o/", ""},
        // "\" is "/" in special URLs, and any slashes lead to the host.
        WhatwgCase{"backslashes", "https:\\\\h.example\\a\\b", "https://h.example/a/b"},
        WhatwgCase{"no_slashes", "http:h.example/x", "http://h.example/x"},
        WhatwgCase{"three_slashes", "http:///h.example/x", "http://h.example/x"},
        WhatwgCase{"no_path", "http://h.example", "http://h.example/"},
        WhatwgCase{"query_without_path", "http://h.example?q", "http://h.example/?q"},
        // Dot segments, also percent-encoded ones, are resolved.
        WhatwgCase{"dot_segments", "http://h.example/a/./b/../c", "http://h.example/a/c"},
        WhatwgCase{"encoded_double_dot", "http://h.example/a/%2e%2E/b", "http://h.example/b"},
        WhatwgCase{"half_encoded_double_dot", "http://h.example/a/.%2E/b", "http://h.example/b"},
        WhatwgCase{"encoded_single_dot", "http://h.example/a/%2e/b", "http://h.example/a/b"},
        WhatwgCase{"trailing_double_dot", "http://h.example/a/b/..", "http://h.example/a/"},
        WhatwgCase{"trailing_single_dot", "http://h.example/a/.", "http://h.example/a/"},
        WhatwgCase{"above_the_root", "http://h.example/../../x", "http://h.example/x"},
        WhatwgCase{"dot_inside_a_segment", "http://h.example/a%2eb/..b", "http://h.example/a%2eb/..b"},
        // Percent-encoding per part; escapes already there stay as written.
        WhatwgCase{"path_encoded", "http://h.example/a b/{x}`\"\xC3\xA9", "http://h.example/a%20b/%7Bx%7D%60%22%C3%A9"},
        WhatwgCase{"escapes_kept", "http://h.example/%63/%7e?%7e", "http://h.example/%63/%7e?%7e"},
        WhatwgCase{"query_encoded", "http://h.example/?a b'c\"<>{}|", "http://h.example/?a%20b%27c%22%3C%3E{}|"},
        WhatwgCase{"fragment_encoded", "http://h.example/#a b<`#?", "http://h.example/#a%20b%3C%60#?"},
        WhatwgCase{"question_mark_in_fragment", "http://h.example/x#f?q", "http://h.example/x#f?q"},
        // Tabs and line breaks are dropped, outer blanks trimmed.
        WhatwgCase{"tabs_and_newlines", "  ht\ttp://h.ex\nample/a\rb \n", "http://h.example/ab"},
        // Credentials: the last "@" ends them.
        WhatwgCase{"credentials_encoded", "http://us er:pa ss@h.example/", "http://us%20er:pa%20ss@h.example/"},
        WhatwgCase{"two_at_signs", "http://a@b@h.example/", "http://a%40b@h.example/"},
        WhatwgCase{"empty_credentials", "http://:@h.example/", "http://h.example/"},
        WhatwgCase{"credentials_without_host", "http://u@/", ""},
        // Hosts: decoded, lowered, checked; no IDNA here.
        WhatwgCase{"host_escape_decoded", "http://ex%41mple.com/", "http://example.com/"},
        WhatwgCase{"forbidden_host_point", "http://a<b.example/", ""},
        WhatwgCase{"non_ascii_host", "http://ex\xC3\xA4mple.com/", ""},
        WhatwgCase{"empty_host", "http:///", ""},
        // A host ending in a number is an IPv4 address in any of its spellings.
        WhatwgCase{"ipv4_hex_short", "http://0x7f.1/", "http://127.0.0.1/"},
        WhatwgCase{"ipv4_one_number", "http://2130706433/", "http://127.0.0.1/"},
        WhatwgCase{"ipv4_octal", "http://0177.0.0.1/", "http://127.0.0.1/"},
        WhatwgCase{"ipv4_trailing_dot", "http://127.0.0.1./", "http://127.0.0.1/"},
        WhatwgCase{"ipv4_part_too_large", "http://256.0.0.1/", ""},
        WhatwgCase{"ipv4_five_parts", "http://1.2.3.4.5/", ""},
        WhatwgCase{"ipv4_bad_octal", "http://1.2.3.09/", ""},
        WhatwgCase{"name_ending_in_letters", "http://h.example.1x/", "http://h.example.1x/"},
        // IPv6 in its shortest form.
        WhatwgCase{"ipv6_loopback", "http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
        WhatwgCase{"ipv6_lowered_with_port", "http://[2001:DB8::0:1]:8080/", "http://[2001:db8::1]:8080/"},
        WhatwgCase{"ipv6_longest_run", "http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        WhatwgCase{"ipv6_first_longest_run", "http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
        WhatwgCase{"ipv6_with_ipv4", "http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/"},
        WhatwgCase{"ipv6_unclosed", "http://[::1/", ""},
        // No base: a relative reference is no URL.
        WhatwgCase{"relative", "/x", ""},
        WhatwgCase{"empty", "", ""}),
    zarn::testing::case_name);

TEST(ParseUrl, RemovesDotSegmentsAndKeepsEscapes) {
  EXPECT_EQ(parse_url("http://127.0.0.1/x/../callback?a=1")->path, "/callback");
  EXPECT_EQ(parse_url("http://127.0.0.1/%63allback")->path, "/%63allback");
  EXPECT_EQ(parse_url("http://127.0.0.1/callback?a=1")->query, "a=1");
  EXPECT_FALSE(parse_url("http://127.0.0.1:99999/callback").has_value());
}

TEST(ParseUrl, Parts) {
  auto url = parse_url("HTTPS://u:p@ID.Example:8443/a/../b?q=1#f");
  ASSERT_TRUE(url.has_value()) << url.error();
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->userinfo, "u:p");
  EXPECT_EQ(url->host, "id.example");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/b");
  EXPECT_EQ(url->query, "q=1");
  EXPECT_EQ(url->fragment, "f");
  EXPECT_FALSE(parse_url("https://id.example/")->port.has_value());
}

TEST(IsLoopbackHost, OnlyTheThreeNames) {
  EXPECT_TRUE(is_loopback_host(parse_url("http://127.0.0.1:5/")->host));
  EXPECT_TRUE(is_loopback_host(parse_url("http://LOCALHOST/")->host));
  EXPECT_TRUE(is_loopback_host(parse_url("http://[0::1]/")->host));
  EXPECT_TRUE(is_loopback_host(parse_url("http://0x7f.0.0.1/")->host));
  EXPECT_FALSE(is_loopback_host(parse_url("http://127.0.0.2/")->host));
  EXPECT_FALSE(is_loopback_host(parse_url("http://localhost.example/")->host));
  EXPECT_FALSE(is_loopback_host(parse_url("http://id.example/")->host));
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
