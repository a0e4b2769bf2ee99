/*
 * Checks the address rules of sign-in by calling them directly, without a server: whether a
 * discovery document belongs to the configured issuer, which issuer and endpoint addresses may be
 * used, which redirects are followed, and how foreign text is rendered in a message. Documents,
 * fetched addresses and redirects are tables whose rows hold an input and its expected answer; the
 * other two are plain tests. A document row is first decoded by read_record and then judged by
 * check_discovery, which gets the raw body as well as the decoded endpoints.
 */
#include <zarn/auth/discovery.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

#include <zarn/auth/http.hpp>
#include <zarn/auth/shown.hpp>

namespace zarn::auth {
namespace {

// Rows with this issuer show that plain http endpoints are tied to its exact host, while the port
// may differ.
constexpr std::string_view loopback_issuer = "http://127.0.0.1:9011";
constexpr std::string_view remote_issuer = "https://id.example";

// A refusal is compared as a whole text, so rewording a message in check_discovery breaks the rows
// that expect it.
struct DocumentCase {
  std::string_view name;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
  // otherwise dump the fields.
  friend void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }
  std::string_view issuer;
  std::string_view body;
  // Empty: the document is taken.
  std::string_view want;
};

class DocumentCheck : public ::testing::TestWithParam<DocumentCase> {};

// A row that expects a refusal must decode as well, so the refusal is known to come from
// check_discovery and not from the decoding. The streamed error() is evaluated only when the
// assertion fails, so it is not read from a result that holds a value.
TEST_P(DocumentCheck, TakesOnlyTheIssuersOwn) {
  const auto& c = GetParam();
  auto endpoints = read_record<OidcEndpoints>(c.body);
  ASSERT_TRUE(endpoints.has_value()) << endpoints.error().message;
  auto got = check_discovery(c.issuer, c.body, *endpoints);
  if (c.want.empty()) {
    EXPECT_TRUE(got.has_value()) << got.error();
  } else {
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.want);
  }
}

// A macro because adjacent literals are joined at compile time: the body becomes one static
// literal that the row's string_view can point to. Both arguments must be string literals.
// ENDPOINTS("a", "t") gives "authorization_endpoint":"a","token_endpoint":"t" without braces, so a
// row can put members before and after it.
#define ENDPOINTS(a, t) R"("authorization_endpoint":")" a R"(","token_endpoint":")" t R"(")"

INSTANTIATE_TEST_SUITE_P(
    Table, DocumentCheck,
    ::testing::Values(
        DocumentCase{"same_issuer", remote_issuer,
                     R"({"issuer":"https://id.example",)" ENDPOINTS("https://id.example/a", "https://id.example/t") "}", ""},
        DocumentCase{"issuer_trailing_slash_aside", "https://id.example///",
                     R"({"issuer":"https://id.example/",)" ENDPOINTS("https://id.example/a", "https://id.example/t") "}", ""},
        DocumentCase{"no_issuer_member", remote_issuer, "{" ENDPOINTS("https://id.example/a", "https://id.example/t") "}", ""},
        DocumentCase{"null_issuer", remote_issuer,
                     R"({"issuer":null,)" ENDPOINTS("https://id.example/a", "https://id.example/t") "}", ""},
        DocumentCase{"array_form", remote_issuer, R"(["https://id.example/a","https://id.example/t"])", ""},
        DocumentCase{"https_endpoints_elsewhere", remote_issuer,
                     "{" ENDPOINTS("https://login.example/a", "https://tokens.example/t") "}", ""},
        DocumentCase{"http_on_the_loopback_issuers_host", loopback_issuer,
                     R"({"issuer":"http://127.0.0.1:9011",)" ENDPOINTS("http://127.0.0.1:9011/a", "http://127.0.0.1:7/t")
                         R"(,"device_authorization_endpoint":"http://127.0.0.1:9011/d"})",
                     ""},
        DocumentCase{"unreadable_endpoint_left_to_its_step", remote_issuer, "{" ENDPOINTS("a", "t") "}", ""},
        DocumentCase{"foreign_issuer", remote_issuer,
                     R"({"issuer":"https://evil.example",)" ENDPOINTS("https://id.example/a", "https://id.example/t") "}",
                     R"(sign-in service discovery refused: its issuer "https://evil.example" is not the configured "https://id.example")"},
        DocumentCase{"issuer_differs_in_case", remote_issuer,
                     R"({"issuer":"https://ID.example",)" ENDPOINTS("https://id.example/a", "https://id.example/t") "}",
                     R"(sign-in service discovery refused: its issuer "https://ID.example" is not the configured "https://id.example")"},
        DocumentCase{"second_issuer_member", remote_issuer,
                     R"({"issuer":"https://id.example","issuer":"https://evil.example",)" ENDPOINTS(
                         "https://id.example/a", "https://id.example/t") "}",
                     R"(sign-in service discovery refused: its issuer "https://evil.example" is not the configured "https://id.example")"},
        DocumentCase{"issuer_not_text", remote_issuer,
                     R"({"issuer":42,)" ENDPOINTS("https://id.example/a", "https://id.example/t") "}",
                     R"(sign-in service discovery refused: its issuer "42" is not the configured "https://id.example")"},
        DocumentCase{"issuer_escaped", remote_issuer,
                     R"({"issuer":"https://e\"vil\n",)" ENDPOINTS("https://id.example/a", "https://id.example/t") "}",
                     R"(sign-in service discovery refused: its issuer "https://e\"vil\x0a" is not the configured "https://id.example")"},
        DocumentCase{"http_token_endpoint", remote_issuer,
                     "{" ENDPOINTS("https://id.example/a", "http://id.example/t") "}",
                     R"(sign-in service discovery refused: token_endpoint "http://id.example/t" is neither https nor on the issuer's own loopback host)"},
        DocumentCase{"http_on_another_loopback_host", loopback_issuer,
                     "{" ENDPOINTS("http://127.0.0.1:9011/a", "http://127.0.0.2:9011/t") "}",
                     R"(sign-in service discovery refused: token_endpoint "http://127.0.0.2:9011/t" is neither https nor on the issuer's own loopback host)"},
        DocumentCase{"http_loopback_endpoint_for_remote_issuer", remote_issuer,
                     "{" ENDPOINTS("http://127.0.0.1:9011/a", "https://id.example/t") "}",
                     R"(sign-in service discovery refused: authorization_endpoint "http://127.0.0.1:9011/a" is neither https nor on the issuer's own loopback host)"},
        DocumentCase{"http_device_endpoint", remote_issuer,
                     "{" ENDPOINTS("https://id.example/a", "https://id.example/t") R"(,"device_authorization_endpoint":"http://id.example/d"})",
                     R"(sign-in service discovery refused: device_authorization_endpoint "http://id.example/d" is neither https nor on the issuer's own loopback host)"},
        DocumentCase{"other_scheme", remote_issuer,
                     "{" ENDPOINTS("https://id.example/a", "ftp://id.example/t") "}",
                     R"(sign-in service discovery refused: token_endpoint "ftp://id.example/t" is neither https nor on the issuer's own loopback host)"}),
    zarn::testing::case_name);

#undef ENDPOINTS

TEST(IssuerAddress, HttpsOrLoopbackHttp) {
  EXPECT_TRUE(check_issuer_address("https://id.example/").has_value());
  EXPECT_TRUE(check_issuer_address("http://127.0.0.1:9011").has_value());
  EXPECT_TRUE(check_issuer_address("http://[::1]:9011").has_value());
  EXPECT_TRUE(check_issuer_address("http://LocalHost:9011").has_value());
  // Not a URL: the request fails without an answer, as before.
  EXPECT_TRUE(check_issuer_address("id.example").has_value());
  auto plain = check_issuer_address("http://id.example");
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(),
            R"(the sign-in service address "http://id.example" is not https (plain http only for 127.0.0.1, [::1] or localhost))");
  EXPECT_FALSE(check_issuer_address("http://127.0.0.2").has_value());
  EXPECT_FALSE(check_issuer_address("ftp://id.example").has_value());
}

struct FetchCase {
  std::string_view name;
  friend void PrintTo(const FetchCase& c, std::ostream* os) { *os << c.name; }
  std::string_view address;
  // The address fetched; empty: none.
  std::string_view fetched;
};

class Fetchable : public ::testing::TestWithParam<FetchCase> {};

// The expected text is the parsed address, which can differ from the one passed in.
TEST_P(Fetchable, HttpsOrLoopbackHttp) {
  auto got = fetchable_url(GetParam().address);
  if (GetParam().fetched.empty()) {
    EXPECT_FALSE(got.has_value()) << got->href;
    return;
  }
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->href, GetParam().fetched);
}

// The first row shows the normalising: the host is lowercased and the blank in the query becomes
// %20. "id.example/t" is refused here, although check_issuer_address lets an address without a
// scheme through.
INSTANTIATE_TEST_SUITE_P(
    Table, Fetchable,
    ::testing::Values(FetchCase{"https", "https://ID.example/t?x=1 2", "https://id.example/t?x=1%202"},
                      FetchCase{"http_loopback", "http://127.0.0.1:5/t", "http://127.0.0.1:5/t"},
                      FetchCase{"http_loopback_v6", "http://[::1]:5/t", "http://[::1]:5/t"},
                      FetchCase{"http_localhost", "http://localhost:5/t", "http://localhost:5/t"},
                      FetchCase{"http_remote", "http://id.example/t", ""},
                      FetchCase{"http_other_loopback_address", "http://127.0.0.2:5/t", ""},
                      FetchCase{"no_scheme_is_no_guess", "id.example/t", ""},
                      FetchCase{"other_scheme", "ftp://id.example/t", ""},
                      FetchCase{"file", "file:///etc/passwd", ""}),
    zarn::testing::case_name);

struct RedirectCase {
  std::string_view name;
  friend void PrintTo(const RedirectCase& c, std::ostream* os) { *os << c.name; }
  std::string_view from;
  std::string_view to;
  bool followed;
};

class Redirect : public ::testing::TestWithParam<RedirectCase> {};

// Both addresses must parse before they are dereferenced; a row with a bad address fails here
// instead of counting as a refused redirect.
TEST_P(Redirect, OnlyWithinTheHost) {
  const auto& c = GetParam();
  auto from = parse_url(c.from);
  auto to = parse_url(c.to);
  ASSERT_TRUE(from && to);
  EXPECT_EQ(redirect_allowed(*from, *to), c.followed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Redirect,
    ::testing::Values(RedirectCase{"https_same_host", "https://id.example/a", "https://ID.example/b", true},
                      RedirectCase{"https_other_port", "https://id.example/a", "https://id.example:8443/b", true},
                      RedirectCase{"https_other_host", "https://id.example/a", "https://evil.example/a", false},
                      RedirectCase{"https_subdomain", "https://id.example/a", "https://x.id.example/a", false},
                      RedirectCase{"https_down_to_http", "https://id.example/a", "http://id.example/a", false},
                      RedirectCase{"loopback_http_same_host", "http://127.0.0.1:5/a", "http://127.0.0.1:5/b", true},
                      RedirectCase{"loopback_http_up_to_https", "http://127.0.0.1:5/a", "https://127.0.0.1:6/b", true},
                      RedirectCase{"loopback_http_other_host", "http://127.0.0.1:5/a", "http://127.0.0.2:5/a", false},
                      RedirectCase{"loopback_name_is_another_host", "http://127.0.0.1:5/a", "http://localhost:5/a", false}),
    zarn::testing::case_name);

TEST(ShownText, EscapesAndCuts) {
  EXPECT_EQ(shown_text("access_denied", 64), "access_denied");
  EXPECT_EQ(shown_text("", 64), "");
  // Escaping works on bytes: the two bytes of the UTF-8 letter at the end come out as two separate
  // escapes.
  EXPECT_EQ(shown_text("a\tb\\c\"d\x7f\xc3\xa9", 64), "a\\x09b\\\\c\\\"d\\x7f\\xc3\\xa9");
  EXPECT_EQ(shown_text("abcdef", 6), "abcdef");
  // The limit counts the escaped output, and the ellipsis comes on top of it. Six characters fit a
  // limit of 6 uncut. In "abcd\n" the newline would need four more characters after the first
  // four, 8 in total, so it is dropped whole.
  EXPECT_EQ(shown_text("abcdefg", 6), "abcdef…");
  // An escape is never split by the cut.
  EXPECT_EQ(shown_text("abcd\n", 6), "abcd…");
}

}  // namespace
}  // namespace zarn::auth
