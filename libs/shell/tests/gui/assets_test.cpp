/*
 * Loads the test page in a web view and checks from scripts inside it that files are served
 * correctly and that the content security policy is enforced. Each test calls start_page() before
 * js(), which runs a script in the page and hands back its return value as JSON text, so expected
 * values are written as JSON. The lookup tests compare fetched bodies with the files test_page()
 * holds, and the policy tests provoke violations or read the policy out of one.
 */
#include "shell_fixture.hpp"
#include "script_digest.hpp"

#include <regex>

namespace zarn::shell::testing {
namespace {

// The policy the page actually runs under, as a violation reports it.
constexpr const char* effective_policy =
    "const p = new Promise(r => document.addEventListener('securitypolicyviolation', "
    "  e => r(e.originalPolicy), {once: true})); "
    "const s = document.createElement('script'); s.textContent = '1'; document.head.appendChild(s); "
    "const policy = await p; ";

// One lookup: the path the page asks for and the key of the file whose bytes must come back. The
// name becomes the test's suffix, so it must be unique and made of letters and digits.
struct Fetched {
  std::string_view name;
  std::string path;
  std::string key;
  // Found by GoogleTest through the argument's type, so a failure shows the case's name.
  friend void PrintTo(const Fetched& c, std::ostream* os) { *os << c.name; }
};

class SchemeTest : public ShellTest, public ::testing::WithParamInterface<Fetched> {};

// The web view hides the custom scheme's headers from fetch(); bodies are
// compared here and headers in the table test of serve_asset.
TEST_P(SchemeTest, FetchGetsTheFileOfTheKey) {
  // The path is pasted into a single-quoted script string, so it must not contain a quote.
  const Fetched& c = GetParam();
  start_page();
  auto raw = test_page().get(c.key);
  ASSERT_TRUE(raw) << raw.error();
  std::string got = js("const r = await fetch('" + c.path + "'); return [r.status, await r.text()];");
  // The status holds no comma, so the first one ends it even if the body has more: [200,"a,b"]
  // leaves "a,b"] here, and the next line drops the bracket. What remains is still a JSON string,
  // which is why the nonce pattern expects a backslash before each quote.
  std::string body = got.substr(got.find(',') + 1);
  body.pop_back();
  EXPECT_EQ(got.substr(0, got.find(',')), "[200");
  // The served entry document carries a fresh nonce where the file has its marker.
  body = std::regex_replace(body, std::regex(R"(nonce=\\"[0-9]+\\")"), R"(nonce=\"__ZARN_SCRIPT_NONCE__\")");
  // The stored file is encoded the same way, so both sides carry the same escapes.
  EXPECT_EQ(body, ipc::json_string(*raw));
}

// An unknown path still answers 200, with the entry document, so the status alone would not reveal
// a wrong lookup; the body decides.
INSTANTIATE_TEST_SUITE_P(Lookup, SchemeTest,
                         ::testing::Values(Fetched{"TrailingSlashDropped", "/index.html/", "/index.html"},
                                           Fetched{"HtmlExtensionAdded", "/about", "/about.html"},
                                           Fetched{"DirectoryIndex", "/sub/", "/sub/index.html"},
                                           Fetched{"UnknownPathServesTheEntry", "/settings", "/index.html"},
                                           Fetched{"EscapedDot", "/assets/app%2Ejs", "/assets/app.js"},
                                           Fetched{"Json", "/data.json", "/data.json"},
                                           Fetched{"QueryIgnored", "/zarn-shell.js?v=1", "/zarn-shell.js"}),
                         [](const auto& info) { return std::string(info.param.name); });

using PolicyTest = ShellTest;

// One observable effect stands for each type: the module sets a flag, the stylesheet takes the
// body's margin to 0px (browsers default to 8px), and the image fires load. The error handler also
// resolves the promise, so a failure shows as a value and not as a hang.
TEST_F(PolicyTest, FilesAreServedWithWorkingTypes) {
  start_page();
  // Module scripts need a JavaScript type, stylesheets text/css, SVG images image/svg+xml.
  EXPECT_EQ(js("const i = new Image(); const p = new Promise(r => { i.onload = () => r('loaded'); "
               "i.onerror = () => r('error'); }); i.src = '/logo.svg'; "
               "return [window.moduleRan === true, getComputedStyle(document.body).marginTop, await p];"),
            "[true,\"0px\",\"loaded\"]");
}

TEST_F(PolicyTest, DocumentRunsUnderTheCompletedPolicy) {
  start_page();
  // A blocked script leaves its flag undefined, which the strict comparison turns into false.
  EXPECT_EQ(js("return [window.hashedInlineRan === true, window.nonceInlineRan === true];"), "[true,true]");
  // The shared snippet leaves the policy in a constant named policy, so each user only adds its
  // own return statement.
  std::string policy = js(std::string(effective_policy) + "return policy;");
  for (const char* key : {"/assets/app.js", "/zarn-shell.js"}) {
    auto raw = test_page().get(key);
    ASSERT_TRUE(raw);
    // The digest of the stored bytes must be listed in the policy; the check below then hashes
    // what the page received, tying file, policy and response together.
    EXPECT_NE(policy.find(sha256_source(*raw)), std::string::npos) << key << " in " << policy;
    // The digest is that of the bytes the page receives.
    std::string served = js(std::string("const b = await (await fetch('") + key +
                            "')).arrayBuffer(); const d = new Uint8Array(await crypto.subtle.digest('SHA-256', b)); "
                            "return \"'sha256-\" + btoa(String.fromCharCode(...d)) + \"'\";");
    EXPECT_EQ(served, "\"" + sha256_source(*raw) + "\"");
  }
  // The configured policy, with the isolation frame's origin after 'self' in default-src.
  std::string frame = std::string(desktop_frame().scheme) + "://localhost/";
  // The match stops at the nonce because its digits change with each load.
  EXPECT_NE(policy.find("default-src 'self' " + frame +
                        "; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' data:; "
                        "style-src 'self' 'unsafe-inline'; script-src 'self' 'nonce-"),
            std::string::npos)
      << policy;
}

TEST_F(PolicyTest, EveryLoadHasAFreshNonce) {
  start_page();
  std::string nonce_and_policy =
      std::string(effective_policy) + "return [document.scripts[1].nonce, policy.match(/'nonce-([0-9]+)'/)[1]];";
  // The snippet appends its blocked script before the list is read, so index 1 counts that script
  // too, in document order. Adding or moving scripts in the page can shift it.
  std::string first = js(nonce_and_policy);
  webkit_web_view_reload(view());
  // Without this wait the second script could still run in the old document and read the old
  // nonce.
  wait_loaded();
  std::string second = js(nonce_and_policy);
  // Splits ["12","34"] into its two strings: the separator is found at 4, so the first is 2
  // characters from index 2, and the second starts at 7 with 11 - 4 - 5 = 2 characters.
  auto pair = [](const std::string& s) {
    auto comma = s.find("\",\"");
    return std::pair{s.substr(2, comma - 2), s.substr(comma + 3, s.size() - comma - 5)};
  };
  auto [a_script, a_policy] = pair(first);
  auto [b_script, b_policy] = pair(second);
  // Within a load the script and the policy must agree; only across loads must the nonce differ.
  EXPECT_EQ(a_script, a_policy) << first;
  EXPECT_EQ(b_script, b_policy) << second;
  EXPECT_NE(a_script, b_script);
}

TEST_F(PolicyTest, InlineScriptWithoutDigestIsBlocked) {
  start_page();
  // The listener goes in before the script is appended, or the violation could be missed. It
  // reports script-src-elem, the directive for script elements, though the policy names only
  // script-src.
  EXPECT_EQ(js("const v = new Promise(r => document.addEventListener('securitypolicyviolation', "
               "  e => r([e.effectiveDirective, e.blockedURI]), {once: true})); "
               "const s = document.createElement('script'); s.textContent = 'window.injected = true;'; "
               "document.head.appendChild(s); const got = await v; return [window.injected === undefined, got];"),
            "[true,[\"script-src-elem\",\"inline\"]]");
}

TEST_F(PolicyTest, ScriptFromAnotherOriginIsBlocked) {
  start_page();
  // Both the failed load and the violation are awaited, so a mere network error does not pass as a
  // block.
  EXPECT_EQ(js("const v = new Promise(r => document.addEventListener('securitypolicyviolation', "
               "  e => r(e.blockedURI), {once: true})); "
               "const s = document.createElement('script'); s.src = 'https://example.com/evil.js'; "
               "const outcome = new Promise(r => { s.onload = () => r('loaded'); s.onerror = () => r('error'); }); "
               "document.head.appendChild(s); return [await outcome, await v];"),
            "[\"error\",\"https://example.com/evil.js\"]");
}

TEST_F(PolicyTest, DataImageLoads) {
  start_page();
  // The SVG needs its namespace to load as an image, and encoding keeps its markup from breaking
  // the URL.
  EXPECT_EQ(js("const i = new Image(); const p = new Promise(r => { i.onload = () => r('loaded'); "
               "i.onerror = () => r('error'); }); i.src = 'data:image/svg+xml,' + "
               "encodeURIComponent(\"<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>\"); "
               "return await p;"),
            "\"loaded\"");
}

}  // namespace
}  // namespace zarn::shell::testing
