/*
 * Checks how a requested path becomes a response. The path is decoded and resolved to a key in the
 * asset table, the type follows from the key's extension, and an HTML page has its nonce
 * placeholders filled and its policy completed with nonces, script digests and the isolation
 * frame's origin. These steps are tested one by one and then together through serve_asset. Most
 * policy checks pass in a nonce source that counts, which makes bodies and policies predictable to
 * the character.
 */
#include <zarn/shell/csp.hpp>

#include "page.hpp"
#include "script_digest.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace zarn::shell {
namespace {

using testing::configured_csp;
using testing::sha256_source;
using testing::test_page;

// Nonces 1, 2, 3, … so that policies can be compared whole.
NonceSource counting() {
  // The count is shared by all copies of the returned function and outlives this call. A new call
  // to counting() starts again at 1, so cases do not affect each other.
  auto n = std::make_shared<std::uint64_t>(0);
  return [n] { return ++*n; };
}

struct PathCase {
  std::string_view name;
  std::string_view url_path;
  std::string_view request_path;  // what the lookup works with
  std::string_view key;           // the key that serves it
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A path without an asset of its own is tried with .html, as for /about, and as a directory with
// index.html, as for /sub; whatever matches nothing ends at /index.html, so the page can do its
// own routing. Escapes are decoded before the lookup, and malformed ones stay as written. /sub//
// loses one slash and becomes sub/, which matches no asset and so gets the main page instead of
// /sub/index.html.
const PathCase path_cases[] = {
    {"root", "", "index.html", "/index.html"},
    {"slash", "/", "index.html", "/index.html"},
    {"entry", "/index.html", "index.html", "/index.html"},
    {"entry_trailing_slash", "/index.html/", "index.html", "/index.html"},
    {"html_extension_added", "/about", "about", "/about.html"},
    {"directory_index", "/sub/", "sub", "/sub/index.html"},
    {"directory_index_no_slash", "/sub", "sub", "/sub/index.html"},
    {"client_route", "/settings", "settings", "/index.html"},
    {"nested_client_route", "/a/b/c", "a/b/c", "/index.html"},
    {"encoded_dot", "/assets/app%2Ejs", "assets/app.js", "/assets/app.js"},
    {"encoded_lowercase_hex", "/assets/app%2ejs", "assets/app.js", "/assets/app.js"},
    {"encoded_slash", "/assets%2Fapp.js", "assets/app.js", "/assets/app.js"},
    {"bad_escape_kept", "/x%zz", "x%zz", "/index.html"},
    {"truncated_escape_kept", "/x%2", "x%2", "/index.html"},
    {"invalid_utf8_replaced", "/%FF", "\xEF\xBF\xBD", "/index.html"},
    {"only_one_trailing_slash_removed", "/sub//", "sub/", "/index.html"},
    {"script", "/zarn-shell.js", "zarn-shell.js", "/zarn-shell.js"},
};

class PathTable : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTable, ResolvesByTheLookupOrder) {
  const PathCase& c = GetParam();
  // The cleaned path is checked apart from the key, so a failure tells whether decoding or the
  // lookup went wrong.
  EXPECT_EQ(asset_request_path(c.url_path), c.request_path);
  auto key = resolve_asset(test_page(), c.url_path);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(*key, c.key);
}

// The case name becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Assets, PathTable, ::testing::ValuesIn(path_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AssetTableTest, KeysCarryTheirLeadingSlash) {
  EXPECT_TRUE(test_page().get("/index.html"));
  // get is an exact lookup without the fallbacks of resolve_asset, and its error repeats the key
  // as it was asked for.
  auto missing = test_page().get("index.html");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "asset not found: index.html");
}

TEST(AssetTableTest, EmptyTableFailsWithThePath) {
  AssetTable empty{};
  // With no /index.html to fall back on, the lookup fails. The error shows the cleaned path:
  // /settings/ is reported as settings, and / as index.html.
  auto key = resolve_asset(empty, "/settings/");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), "asset not found: settings");
  auto served = serve_asset(empty, configured_csp, "/");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), "asset not found: index.html");
}

TEST(AssetTableTest, DigestsAreThoseOfTheScriptsThenThePagesOwn) {
  auto hashes = test_page().csp_hashes("/index.html");
  std::vector<std::string> got;
  for (const CspDigest& d : hashes) got.emplace_back(d.value);
  // A digest covers the exact bytes between the script tags, so this text has to match the test
  // page's inline script down to the last space.
  const std::string inline_script = "window.hashedInlineRan = true;";
  EXPECT_EQ(got, (std::vector<std::string>{sha256_source(*test_page().get("/assets/app.js")),
                                           sha256_source(*test_page().get("/zarn-shell.js")), sha256_source(inline_script)}));
  for (const CspDigest& d : hashes) {
    EXPECT_EQ(d.kind, CspKind::Script);
    // A SHA-256 digest is 32 bytes, or 44 base64 characters. The prefix sha256- adds 7 and the two
    // single quotes add 2, which makes 53.
    EXPECT_EQ(d.value.size(), 53u);
  }
  EXPECT_EQ(test_page().csp_hashes("/about.html").size(), 2u) << "global digests only";
}

struct MimeCase {
  std::string_view key;
  std::string_view mime;
};

TEST(MimeTest, ByExtension) {
  // The extension is matched without regard to case, as /a.HTM shows. Only a dot in the last path
  // segment counts, so /dir.d/noext has no extension and gets the same general type as an unknown
  // one.
  const MimeCase cases[] = {
      {"/index.html", "text/html"},          {"/a.HTM", "text/html"},
      {"/assets/x.js", "text/javascript"},   {"/x.mjs", "text/javascript"},
      {"/x.css", "text/css"},                {"/x.json", "application/json"},
      {"/x.svg", "image/svg+xml"},           {"/x.gif", "image/gif"},
      {"/x.png", "image/png"},               {"/x.woff2", "font/woff2"},
      {"/x.wasm", "application/wasm"},       {"/x.bin", "application/octet-stream"},
      {"/noext", "application/octet-stream"}, {"/dir.d/noext", "application/octet-stream"},
  };
  for (const MimeCase& c : cases) EXPECT_EQ(mime_type(c.key), c.mime) << c.key;
}

TEST(PolicyTest, ParseAndWriteKeepTheOrder) {
  EXPECT_EQ(Policy::parse(configured_csp).to_string(), configured_csp);
  // Runs of spaces shrink to one, empty directives between semicolons disappear, and no semicolon
  // is written at the end.
  EXPECT_EQ(Policy::parse("  a  x y ;; b ;c z  ").to_string(), "a x y; b; c z");
  Policy p = Policy::parse("default-src 'none'");
  // ensure creates the missing directive at the end of the policy and adds the source only if it
  // is not there yet, so the repeated call changes nothing. append then adds to a directive that
  // already exists and leaves its earlier sources in place.
  p.ensure("script-src", "'self'");
  p.ensure("script-src", "'self'");
  p.append("default-src", "f:");
  EXPECT_EQ(p.to_string(), "default-src 'none' f:; script-src 'self'");
}

// Input and expected output of one completion. base is the configured policy before anything is
// added, and an empty frame means that no isolation origin has to be allowed.
struct CompleteCase {
  std::string_view name;
  std::string_view html;
  std::string_view base;
  std::vector<CspDigest> digests;
  std::optional<std::string_view> frame;
  std::string_view body;
  std::string_view policy;
};

void PrintTo(const CompleteCase& c, std::ostream* os) { *os << c.name; }

class CompleteTable : public ::testing::TestWithParam<CompleteCase> {};

TEST_P(CompleteTable, FillsNoncesAndCompletesThePolicy) {
  const CompleteCase& c = GetParam();
  CompletedPage page = complete_page(std::string(c.html), c.base, c.digests, c.frame, counting());
  EXPECT_EQ(page.body, c.body);
  EXPECT_EQ(page.policy, c.policy);
}

// New sources follow those already in a directive: nonces in the order of their placeholders, then
// digests. Two script placeholders therefore give 'nonce-1' 'nonce-2' 'sha256-a' after 'self'. A
// missing script-src is created with 'self' in front, whereas a missing default-src is created
// with the frame's origin alone. New directives go to the end.
INSTANTIATE_TEST_SUITE_P(
    Csp, CompleteTable,
    ::testing::Values(
        CompleteCase{"nothing_to_add", "<p>", "default-src 'self'", {}, std::nullopt, "<p>", "default-src 'self'"},
        CompleteCase{"script_digests_after_self",
                     "<p>",
                     "script-src 'self'; style-src 'self' 'unsafe-inline'",
                     {{CspKind::Script, "'sha256-a'"}, {CspKind::Script, "'sha256-b'"}},
                     std::nullopt,
                     "<p>",
                     "script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' 'unsafe-inline'"},
        CompleteCase{"missing_script_src_created_with_self",
                     "<p>",
                     "default-src 'none'",
                     {{CspKind::Script, "'sha256-a'"}},
                     std::nullopt,
                     "<p>",
                     "default-src 'none'; script-src 'self' 'sha256-a'"},
        CompleteCase{"one_nonce_per_placeholder_then_digests",
                     "<script nonce=\"__ZARN_SCRIPT_NONCE__\"></script><script nonce=\"__ZARN_SCRIPT_NONCE__\">",
                     "script-src 'self'",
                     {{CspKind::Script, "'sha256-a'"}},
                     std::nullopt,
                     "<script nonce=\"1\"></script><script nonce=\"2\">",
                     "script-src 'self' 'nonce-1' 'nonce-2' 'sha256-a'"},
        CompleteCase{"style_nonce_and_digest",
                     "<style nonce=\"__ZARN_STYLE_NONCE__\">",
                     "style-src 'self' 'unsafe-inline'",
                     {{CspKind::Style, "'sha256-s'"}, {CspKind::Script, "'sha256-a'"}},
                     std::nullopt,
                     "<style nonce=\"1\">",
                     "style-src 'self' 'unsafe-inline' 'nonce-1' 'sha256-s'; script-src 'self' 'sha256-a'"},
        CompleteCase{"frame_origin_in_default_src",
                     "<p>",
                     "default-src 'self'; script-src 'self'",
                     {},
                     "isolation-x://localhost/",
                     "<p>",
                     "default-src 'self' isolation-x://localhost/; script-src 'self'"},
        CompleteCase{"frame_origin_creates_default_src",
                     "<p>",
                     "script-src 'self'",
                     {},
                     "isolation-x://localhost/",
                     "<p>",
                     "script-src 'self'; default-src isolation-x://localhost/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompletePageTest, EveryServedDocumentHasFreshNonces) {
  // The page is nothing but the placeholder, so the finished body is the nonce itself and the
  // policy can be checked without knowing its value. No nonce source is passed, which puts the
  // default one under test.
  CompletedPage a = complete_page("__ZARN_SCRIPT_NONCE__", "script-src 'self'", {}, std::nullopt);
  CompletedPage b = complete_page("__ZARN_SCRIPT_NONCE__", "script-src 'self'", {}, std::nullopt);
  EXPECT_NE(a.body, b.body);
  EXPECT_EQ(a.policy, "script-src 'self' 'nonce-" + a.body + "'");
}

struct ServeCase {
  std::string_view url_path;
  std::string_view key;
  std::string_view mime;
  // True for pages, which get their nonces and a policy; for the other types the stored bytes must
  // come back unchanged with an empty policy.
  bool policy;
};

// The web view hides the scheme's response headers from the page, so the
// exact type and policy header of each response are checked here.
TEST(ServeAssetTest, TypesAndPolicyHeader) {
  // In /assets/app%2Djs the escape is a hyphen, not a dot, so the path becomes assets/app-js. No
  // such asset exists and the main page is served.
  const ServeCase cases[] = {
      {"/", "/index.html", "text/html", true},
      {"/settings", "/index.html", "text/html", true},
      {"/about", "/about.html", "text/html", true},
      {"/assets/app%2Djs", "/index.html", "text/html", true},
      {"/assets/app.js", "/assets/app.js", "text/javascript", false},
      {"/assets/style.css", "/assets/style.css", "text/css", false},
      {"/logo.svg", "/logo.svg", "image/svg+xml", false},
      {"/data.json", "/data.json", "application/json", false},
  };
  const std::string frame = "isolation-x://localhost/";
  for (const ServeCase& c : cases) {
    auto served = serve_asset(test_page(), configured_csp, c.url_path, frame, counting());
    ASSERT_TRUE(served) << c.url_path;
    EXPECT_EQ(served->mime, c.mime) << c.url_path;
    if (!c.policy) {
      EXPECT_EQ(served->body, *test_page().get(c.key)) << c.url_path;
      EXPECT_EQ(served->policy, "") << c.url_path;
      continue;
    }
    // The expected policy is built in the order complete_page writes it. The frame's origin closes
    // default-src, and script-src stands last here so that the nonce and digests can simply be
    // added to the end of the string.
    std::string want = "default-src 'self' " + frame +
                       "; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' data:; "
                       "style-src 'self' 'unsafe-inline'; script-src 'self'";
    std::string body = *test_page().get(c.key);
    // Of the two pages in this table only the main one is expected to have a nonce. The 21 is the
    // length of the placeholder, and replacing a single occurrence matches the single nonce in the
    // policy.
    if (c.key == "/index.html") {
      want += " 'nonce-1'";
      body.replace(body.find("__ZARN_SCRIPT_NONCE__"), 21, "1");
    }
    // Digests come after the nonce. /about.html gets them as well, since the digests shared by all
    // pages are part of its list.
    for (const CspDigest& d : test_page().csp_hashes(c.key)) want += " " + std::string(d.value);
    EXPECT_EQ(served->policy, want) << c.url_path;
    EXPECT_EQ(served->body, body) << c.url_path;
  }
}

}  // namespace
}  // namespace zarn::shell
