#include <zarn/auth/signin.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

#include <boost/asio/ip/tcp.hpp>

#include <zarn/auth/browser.hpp>
#include <zarn/auth/build_settings.hpp>
#include <zarn/auth/pkce.hpp>
#include <zarn/auth/url.hpp>

#include <zarn/testing/inheritable_fd.hpp>

#include "support.hpp"

namespace zarn::auth {
namespace {

using namespace testing;
using Step = SignInProgress;

// Expected addresses and bodies below spell this value out as "cid-test", so the two have to
// change together.
constexpr std::string_view client = "cid-test";
// Expected both when discovery gets no connection and when the device start request is dropped
// without an answer.
const std::string unreachable = "couldn't reach the sign-in service — check your connection and try again";

// A port nobody listens on.
std::uint16_t closed_port() {
  // Port 0 lets the system choose a free port. The acceptor closes on return, after the number was
  // read, so a later connection to it finds no listener.
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// A map loses the order of the fields, which is why field_names exists beside it. Looking up a
// missing field with [] yields an empty string, so such a comparison fails instead of throwing.
std::map<std::string, std::string> form(std::string_view body) {
  std::map<std::string, std::string> out;
  parse_query(body, out);
  return out;
}

// The names of a form body's fields, in order.
std::vector<std::string> field_names(std::string_view body) {
  // Names are taken as sent, without percent-decoding. "a=1&b" gives a and b: a piece without '='
  // is taken whole, because substr up to npos runs to its end. A trailing '&' adds no empty name,
  // since the loop stops once nothing is left.
  std::vector<std::string> out;
  while (!body.empty()) {
    auto amp = body.find('&');
    auto piece = body.substr(0, amp);
    out.emplace_back(piece.substr(0, piece.find('=')));
    body = amp == std::string_view::npos ? std::string_view{} : body.substr(amp + 1);
  }
  return out;
}

// The sign-in environment pointed at a stand-in, and what a flow leaves.
class Flow : public ::testing::Test {
 protected:
  // Makes a new clock for each call, so m_clock and its recorded sleeps belong to the latest flow.
  // With auto_advance a wait ends by itself and a 600 second timeout can be tested at once;
  // without it a wait stays parked until the test calls release() or cancels.
  Services services(bool auto_advance = false) {
    m_clock = std::make_shared<TestClock>(auto_advance);
    return {m_clock, default_request_limit, default_callback_read_limit};
  }

  // A plain function that returns the awaitable, not a coroutine: services() runs during the call,
  // so m_clock is already set before the flow takes its first step.
  asio::awaitable<Outcome<Data>> flow(Way way, Browser browser, bool auto_advance = false) {
    return sign_in(m_server.base(), way, browser, m_progress.callback(), m_cancel, services(auto_advance));
  }

  // Plays the browser on the reported address: the server redirects to the
  // loopback listener, whose page is returned. Also returns the code.
  std::pair<RawResponse, std::string> play_browser(const std::string& url) {
    // The redirect is not followed by browse, so the test sees the 302, reads the code from its
    // location and then makes the second request itself.
    auto authorize = browse(url);
    // EXPECT rather than ASSERT, because a fatal GoogleTest assertion needs a function that
    // returns void.
    EXPECT_EQ(authorize.status, 302) << authorize.body;
    auto location = authorize.header("location");
    auto code = form(parse_url(location)->query)["code"];
    return {browse(location), code};
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    std::istringstream lines(read_file(m_dir.path / "opened"));
    std::string line;
    while (std::getline(lines, line)) out.push_back(line);
    return out;
  }

  void expect_no_secret_in_log(const std::vector<std::string>& secrets) {
    for (const auto& line : m_log.lines())
      for (const auto& secret : secrets) {
        // An empty text is found in every line. It would mean that the test failed to look the
        // secret up, for example because form() had no such field, so it is reported as that and
        // not as a leak.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(line.find(secret), std::string::npos) << "log line holds a secret: " << line;
      }
  }

  CapturedLog m_log;
  StandIn m_server;
  TempDir m_dir;
  // Declared after m_server and m_dir because members are initialised in order of declaration and
  // this one reads both.
  zarn::testing::SignInEnvironment m_env{m_server.base(), std::string(client), ZARN_STANDIN_TEST_BIN,
                                         m_dir.path / "opened"};
  ProgressLog m_progress;
  // Copies of the token share one state: sign_in receives this one, cancel_when takes its own
  // copy, and cancelling the copy still ends the flow.
  contract::CancellationToken m_cancel;
  // Null until services() was called for the first time in a test.
  std::shared_ptr<TestClock> m_clock;
};

// ---------------------------------------------------------------- discovery

struct DiscoveryCase {
  std::string_view name;
  friend void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  // Appended to the issuer address in the environment; "///" checks that trailing slashes do not
  // end up in the requested path.
  std::string issuer_suffix;
  Way way;
  std::string want;
  std::vector<std::string> records;  // messages of the log, in order
};

// Uses WithParamInterface because TestWithParam itself derives from ::testing::Test, which Flow
// already does; combining them would give the class two Test bases.
class Discovery : public Flow, public ::testing::WithParamInterface<DiscoveryCase> {};

// `text` with every "{base}" replaced by the stand-in's address.
std::string with_base(std::string text, const std::string& base) {
  // The search goes on behind the inserted address, so inserted text is not searched again. The 6
  // is the length of "{base}".
  for (auto at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size()))
    text.replace(at, 6, base);
  return text;
}

// A failed discovery must end the attempt before the user is shown a step, and after exactly one
// GET: neither a bad status nor a bad document is retried.
TEST_P(Discovery, Fails) {
  const auto& c = GetParam();
  m_server.script(with_base(c.script, m_server.base()));
  // Discovery takes its address from this variable, so the override decides where the GET goes.
  EnvVar issuer("ZARN_FUSIONAUTH_URL", m_server.base() + c.issuer_suffix);
  auto got = run(flow(c.way, Browser::Never));
  ASSERT_FALSE(got.has_value());
  auto want = with_base(c.want, m_server.base());
  // A text ending in ": " ends in the client's own words.
  if (want.ends_with(": "))
    EXPECT_TRUE(got.error().starts_with(want)) << got.error();
  else
    EXPECT_EQ(got.error(), want);
  // The list is compared as a whole, so an additional or reordered log record fails the row as
  // well.
  std::vector<std::string> messages;
  for (const auto& r : m_log.records()) messages.push_back(r.message);
  EXPECT_EQ(messages, c.records);
  EXPECT_TRUE(m_progress.steps().empty());
  auto asked = m_server.requests_to("/.well-known/openid-configuration");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
}

// Start of a script rule: the "on" line names the request, and the lines after it describe the
// answer. The prefixes token, mint and device_start further down work the same way.
const std::string discovery = "on GET /.well-known/openid-configuration\n";
const std::string no_device = "this sign-in service doesn't support the device flow";

// Only the bad status leaves a second log record; a document that cannot be decoded or is refused
// leaves just the one for the GET. For a cut body the wording behind the prefix comes from the
// HTTP client, so that row ends in ": " and is compared by its start. An empty device endpoint
// counts as none, and the array form has no place for one. A foreign device endpoint is refused
// before the device flow is tried.
INSTANTIATE_TEST_SUITE_P(
    Table, Discovery,
    ::testing::Values(
        DiscoveryCase{"status_404", discovery + "status 404\nsend {}\n", "", Way::Chosen,
                      "sign-in service discovery failed (HTTP 404)",
                      {"sign-in: GET OIDC discovery", "sign-in: discovery failed"}},
        DiscoveryCase{"html_body", discovery + "status 200\nheader content-type: text/html\nsend <html></html>\n", "",
                      Way::Chosen, "unexpected discovery response: error decoding response body",
                      {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"no_token_endpoint", discovery + R"(send {"authorization_endpoint":"http://a"})" "\n", "",
                      Way::Chosen, "unexpected discovery response: error decoding response body",
                      {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"body_cut_short", discovery + "send {\"authorization_endpoint\"\ncut\n", "", Way::Chosen,
                      "unexpected discovery response: ", {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"no_device_endpoint", discovery + R"(send {"authorization_endpoint":"a","token_endpoint":"t"})" "\n",
                      "", Way::Device, no_device, {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"empty_device_endpoint",
                      discovery + R"(send {"authorization_endpoint":"a","token_endpoint":"t","device_authorization_endpoint":""})" "\n",
                      "///", Way::Device, no_device, {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"array_form_has_no_device_endpoint",
                      discovery + R"(send ["{base}/oauth2/authorize","{base}/oauth2/token"])" "\n", "", Way::Device,
                      no_device, {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"foreign_issuer",
                      discovery + R"(send {"issuer":"https://evil.example","authorization_endpoint":"{base}/oauth2/authorize","token_endpoint":"{base}/oauth2/token"})" "\n",
                      "", Way::Chosen,
                      R"(sign-in service discovery refused: its issuer "https://evil.example" is not the configured "{base}")",
                      {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"http_token_endpoint_on_another_host",
                      discovery + R"(send {"issuer":"{base}","authorization_endpoint":"{base}/oauth2/authorize","token_endpoint":"http://127.0.0.2:9/oauth2/token"})" "\n",
                      "", Way::Chosen,
                      R"(sign-in service discovery refused: token_endpoint "http://127.0.0.2:9/oauth2/token" is neither https nor on the issuer's own loopback host)",
                      {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"http_authorize_endpoint_elsewhere",
                      discovery + R"(send {"authorization_endpoint":"http://id.example/authorize","token_endpoint":"{base}/oauth2/token"})" "\n",
                      "", Way::Chosen,
                      R"(sign-in service discovery refused: authorization_endpoint "http://id.example/authorize" is neither https nor on the issuer's own loopback host)",
                      {"sign-in: GET OIDC discovery"}},
        DiscoveryCase{"http_device_endpoint_on_another_host",
                      discovery + R"(send {"authorization_endpoint":"{base}/a","token_endpoint":"{base}/t","device_authorization_endpoint":"http://localhost:9/d"})" "\n",
                      "", Way::Device,
                      R"(sign-in service discovery refused: device_authorization_endpoint "http://localhost:9/d" is neither https nor on the issuer's own loopback host)",
                      {"sign-in: GET OIDC discovery"}}),
    zarn::testing::case_name);

// The array form is positional, first the authorization endpoint and then the token endpoint; a
// completed sign-in shows that both were read from the right place.
TEST_F(Flow, ArrayFormDiscoverySignsIn) {
  m_server.script(with_base(discovery + R"(send ["{base}/oauth2/authorize","{base}/oauth2/token"])" "\n", m_server.base()));
  // Started in the background because the flow waits for a browser that the test has to play;
  // run() would not return to let it do so.
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  auto shown = m_progress.wait_for(0);
  ASSERT_TRUE(shown.has_value());
  play_browser(std::get<Step::BrowserUrl>(shown->step).url);
  auto result = running.result();
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value()) << result->error();
}

// The location is a bare path, so it must be resolved against the address that answered before the
// hosts can be compared.
TEST_F(Flow, DiscoveryFollowsARedirectWithinItsHost) {
  m_server.script(with_base(discovery + "status 302\nheader location: /moved/openid-configuration\ntimes 1\n"
                            "on GET /moved/openid-configuration\n"
                            R"(send {"authorization_endpoint":"{base}/a","token_endpoint":"{base}/t"})" "\n",
                            m_server.base()));
  auto got = run(discover(m_server.base(), services()));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->token_endpoint, m_server.base() + "/t");
  EXPECT_EQ(m_server.requests_to("/moved/").size(), 1u);
}

TEST_F(Flow, DiscoveryRefusesARedirectToAnotherHost) {
  StandIn catcher({"--host", "127.0.0.2"});
  m_server.script(discovery + "status 302\nheader location: " + catcher.base() + "/.well-known/openid-configuration\n");
  auto got = run(discover(m_server.base(), services()));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "sign-in service discovery failed (HTTP 302)");
  EXPECT_TRUE(catcher.requests().empty());
}

// The text for the user stays general while the log record carries the cause. field() gives
// "<absent>" for a missing name, so the last check says that some cause was recorded.
TEST_F(Flow, DiscoveryUnreachable) {
  auto port = closed_port();
  EnvVar issuer("ZARN_FUSIONAUTH_URL", "http://127.0.0.1:" + std::to_string(port) + "/");
  auto got = run(flow(Way::Chosen, Browser::Never));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), unreachable);
  auto records = m_log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].level, LogLevel::Warn);
  EXPECT_EQ(records[1].message, "sign-in: discovery did not reach the server");
  EXPECT_EQ(records[1].field("url"), "http://127.0.0.1:" + std::to_string(port) + "/.well-known/openid-configuration");
  EXPECT_NE(records[1].field("error"), "<absent>");
}

TEST_F(Flow, DiscoveryStatusIsLoggedAsANumber) {
  m_server.script(discovery + "status 404\n");
  auto got = run(discover(m_server.base() + "///", services()));
  ASSERT_FALSE(got.has_value());
  auto records = m_log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].field("url"), m_server.base() + "/.well-known/openid-configuration");
  // Looks the status up by position, as the second field of the record. The variant must hold an
  // integer; a status logged as the text "404" would fail here.
  ASSERT_TRUE(std::holds_alternative<std::uint64_t>(records[1].fields.at(1).value));
  EXPECT_EQ(std::get<std::uint64_t>(records[1].fields.at(1).value), 404u);
}

TEST_F(Flow, SettingsFailBeforeAnyRequest) {
  // Blanks alone count as empty. The message names the variable, and the attempt ends before any
  // request leaves.
  EnvVar issuer("ZARN_FUSIONAUTH_URL", "   ");
  auto got = run(flow(Way::Chosen, Browser::Never));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "ZARN_FUSIONAUTH_URL is empty; cannot start browser sign-in");
  EXPECT_TRUE(m_server.requests().empty());
}

// ---------------------------------------------------------------- browser

TEST_F(Flow, BrowserSignInEndToEnd) {
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  // Waits for the first progress step, counted from 0. The address in it is the only way for the
  // test to learn the state value and the listener's port, both made up for this attempt.
  auto shown = m_progress.wait_for(0);
  ASSERT_TRUE(shown.has_value());
  auto url_step = std::get<Step::BrowserUrl>(shown->step);
  EXPECT_FALSE(url_step.opened);
  ASSERT_TRUE(m_progress.wait_for(1).has_value());

  // The address asks for a code with PKCE S256 for the loopback listener.
  auto url = parse_url(url_step.url);
  ASSERT_TRUE(url.has_value());
  EXPECT_TRUE(url_step.url.starts_with(m_server.base() + "/oauth2/authorize?response_type=code&client_id=cid-test&"));
  // The order of the parameters is part of the expectation, which is why the raw query is split
  // here and not only the map from form().
  EXPECT_EQ(field_names(url->query), (std::vector<std::string>{"response_type", "client_id", "redirect_uri", "scope",
                                                               "state", "code_challenge", "code_challenge_method"}));
  EXPECT_NE(url_step.url.find("&scope=openid+email+profile&"), std::string::npos);
  auto query = form(url->query);
  EXPECT_EQ(query["code_challenge_method"], "S256");
  EXPECT_EQ(query["state"].size(), 22u);
  // An S256 challenge is a 32 byte hash in base64url without padding: 256 bits at 6 bits a
  // character make 43 characters.
  EXPECT_EQ(query["code_challenge"].size(), 43u);
  auto redirect = query["redirect_uri"];
  ASSERT_TRUE(redirect.starts_with("http://127.0.0.1:"));
  EXPECT_TRUE(redirect.ends_with("/callback"));
  // Kept for the end of the test, where the port must refuse connections again.
  auto listener_port = split_local(redirect).first;

  auto [page, code] = play_browser(url_step.url);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "Signed in — you can close this tab and return to your terminal.");

  auto result = running.result();
  // Two layers: the outer optional is empty if the flow did not end, the inner Outcome tells
  // whether the sign-in succeeded. Both are checked before data is read.
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << result->error();
  const auto& data = **result;
  EXPECT_EQ(data.handle, "ada");
  EXPECT_TRUE(data.api_key.starts_with(build::user_key_prefix));

  // The exchange carries the code, the redirect address, the client and the
  // verifier whose challenge was sent, in that order.
  auto exchanges = m_server.requests_to("/oauth2/token");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(exchanges[0].method, "POST");
  EXPECT_EQ(exchanges[0].content_type, "application/x-www-form-urlencoded");
  EXPECT_EQ(field_names(exchanges[0].body),
            (std::vector<std::string>{"grant_type", "code", "redirect_uri", "client_id", "code_verifier"}));
  auto sent = form(exchanges[0].body);
  EXPECT_EQ(sent["grant_type"], "authorization_code");
  EXPECT_EQ(sent["code"], code);
  EXPECT_EQ(sent["redirect_uri"], redirect);
  EXPECT_EQ(sent["client_id"], "cid-test");
  EXPECT_EQ(sent["code_verifier"].size(), 43u);
  // Hashing the verifier again must give the challenge from the address, which proves that both
  // come from the same pair; a provider would refuse the exchange otherwise.
  EXPECT_EQ(s256_challenge(sent["code_verifier"]), query["code_challenge"]);

  auto mints = m_server.requests_to("/api/v1/auth/api-keys");
  ASSERT_EQ(mints.size(), 1u);
  EXPECT_EQ(mints[0].content_type, "application/json");
  auto mint_body = json::parse_value(mints[0].body);
  ASSERT_TRUE(mint_body.has_value());
  // The token must be the only member, so nothing else about the attempt reaches the minting
  // endpoint.
  ASSERT_EQ(mint_body->members().size(), 1u);
  auto id_token = mint_body->find("id_token")->as_string();

  EXPECT_EQ(m_progress.names(), (std::vector<std::string>{"BrowserUrl", "WaitingForBrowser", "Minting", "SignedIn"}));
  EXPECT_EQ(std::get<Step::SignedIn>(m_progress.steps().back().step).handle, data.handle);
  // The listener must be gone once the flow has ended, so that no port stays open after a sign-in.
  EXPECT_TRUE(port_refuses(listener_port));

  std::vector<std::string> messages;
  for (const auto& r : m_log.records()) messages.push_back(r.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"sign-in: GET OIDC discovery", "mint: POST Tavlo api-key", "mint: ok"}));
  EXPECT_EQ(m_log.records()[1].field("url"), m_server.base() + "/api/v1/auth/api-keys");
  // Covers what the attempt held in confidence: the code, the verifier, the id token, the new key
  // and the state. Most of these are known only now, from the recorded requests.
  expect_no_secret_in_log({code, sent["code_verifier"], id_token, data.api_key, query["state"]});
}

struct OpenerCase {
  std::string_view name;
  friend void PrintTo(const OpenerCase& c, std::ostream* os) { *os << c.name; }
  std::optional<std::string> exit_code;
  bool on_path;
  bool opened;
};

class Opener : public Flow, public ::testing::WithParamInterface<OpenerCase> {};

// Whether the opener worked changes only the flag in the first step. The flow waits in all three
// rows, because the user can still copy the address by hand.
TEST_P(Opener, ReportsWhetherTheBrowserStarted) {
  const auto& c = GetParam();
  EnvVar exit_code("ZARN_STANDIN_XDG_OPEN_EXIT", c.exit_code);
  EnvVar path("PATH", c.on_path ? std::getenv("PATH") : "/nonexistent");
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Open));
  auto shown = m_progress.wait_for(0);
  ASSERT_TRUE(shown.has_value());
  auto step = std::get<Step::BrowserUrl>(shown->step);
  EXPECT_EQ(step.opened, c.opened);
  // An opener that exits with 3 has noted the address before failing. So the notes tell that it
  // was called, and step.opened whether it succeeded.
  if (c.on_path) EXPECT_EQ(opened(), std::vector<std::string>{step.url});
  else EXPECT_TRUE(opened().empty());
  // The flow waits for the browser either way.
  ASSERT_TRUE(m_progress.wait_for(1).has_value());
  play_browser(step.url);
  auto result = running.result();
  ASSERT_TRUE(result && result->has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, Opener,
                         ::testing::Values(OpenerCase{"opened", std::nullopt, true, true},
                                           OpenerCase{"opener_failed", "3", true, false},
                                           OpenerCase{"no_opener_on_path", std::nullopt, false, false}),
                         zarn::testing::case_name);

// Anything but a web page must be refused before an opener is started. "--version" stands for text
// that the opener would read as an option, and the empty address is refused too.
TEST_F(Flow, OnlyWebPagesAreOpened) {
  for (std::string url : {"file:///etc/passwd", "--version", "javascript:alert(1)", "mailto:a@id.example", ""}) {
    EXPECT_FALSE(run(open_browser(url))) << url;
  }
  EXPECT_TRUE(opened().empty());
  // Characters that a shell would act on must arrive unchanged, which they do only if the address
  // is passed as a single argument without a shell in between.
  auto page = m_server.base() + "/x?a=1&b=$(id)&c=`id`;id";
  EXPECT_TRUE(run(open_browser(page)));
  EXPECT_EQ(opened(), std::vector<std::string>{page});
}

// The browser the opener starts gets no listener or socket of ours.
TEST_F(Flow, OpenerInheritsOnlyTheStandardStreams) {
  // Stays in scope across open_browser, so there is a descriptor beyond the standard streams that
  // the opener could inherit; without one the list would prove little.
  zarn::testing::InheritableFd held;
  auto bin = m_dir.path / "bin";
  std::filesystem::create_directories(bin);
  // The program that lists its descriptors takes the name xdg-open, and PATH is reduced to this
  // one directory, so it is the one found and started.
  std::filesystem::create_symlink(ZARN_FD_LIST, bin / "xdg-open");
  EnvVar path("PATH", bin.string());
  auto list = m_dir.path / "fds";
  EnvVar out("ZARN_FD_LIST_OUT", list.string());
  EXPECT_TRUE(run(open_browser(m_server.base() + "/x")));
  EXPECT_EQ(read_file(list), zarn::testing::only_standard_streams);
}

// An opener that stays in the foreground with the browser it started (as
// one started through $BROWSER does) holds the sign-in up to the limit only;
// it is left running and reaped when it ends.
TEST_F(Flow, OpenerStillRunningAtTheLimitCountsAsOpened) {
  // The opener sleeps for 3000 ms against a limit of 200 ms, so open_browser has to answer while
  // it is still running.
  EnvVar slow("ZARN_STANDIN_XDG_OPEN_SLEEP_MS", "3000");
  auto page = m_server.base() + "/x";
  EXPECT_TRUE(run(open_browser(page, std::chrono::milliseconds(200))));
  // The opener, still running, may not have got as far as its note yet.
  EXPECT_TRUE(eventually([&] { return opened() == std::vector<std::string>{page}; }))
      << read_file(m_dir.path / "opened");
}

TEST_F(Flow, RegisterUrlReplacesTheEndpoint) {
  // The blanks around the address must be trimmed. The address already has a query, so the sign-in
  // parameters are joined with '&' and plan=free stays in front of them.
  EnvVar reg("ZARN_OAUTH_REGISTER_URL", " https://register.example/join?plan=free ");
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  auto shown = m_progress.wait_for(0);
  ASSERT_TRUE(shown.has_value());
  auto url = std::get<Step::BrowserUrl>(shown->step).url;
  EXPECT_TRUE(url.starts_with("https://register.example/join?plan=free&response_type=code&")) << url;
  EXPECT_EQ(url.find("/oauth2/authorize"), std::string::npos);
  // No browser will answer for this address and the clock does not advance by itself, so
  // cancelling is what ends the flow.
  m_cancel.cancel();
  ASSERT_TRUE(running.result().has_value());
}

struct ExchangeCase {
  std::string_view name;
  friend void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  std::string want;
};

class Exchange : public Flow, public ::testing::WithParamInterface<ExchangeCase> {};

// The browser part succeeds in all rows and the exchange then fails. The port must be free again
// on this path as well, and the progress must stop short of Minting.
TEST_P(Exchange, Fails) {
  m_server.script(GetParam().script);
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  auto shown = m_progress.wait_for(0);
  ASSERT_TRUE(shown.has_value());
  auto url = std::get<Step::BrowserUrl>(shown->step).url;
  auto listener_port = split_local(form(parse_url(url)->query)["redirect_uri"]).first;
  play_browser(url);
  auto result = running.result();
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error(), GetParam().want);
  EXPECT_TRUE(port_refuses(listener_port));
  EXPECT_EQ(m_progress.names(), (std::vector<std::string>{"BrowserUrl", "WaitingForBrowser"}));
}

const std::string token = "on POST /oauth2/token\n";

// The provider's error code is not repeated in the message, only the status. A missing id_token
// decodes and is then reported as missing, while a null one already fails the decoding. "drop"
// ends the connection without an answer.
INSTANTIATE_TEST_SUITE_P(
    Table, Exchange,
    ::testing::Values(
        ExchangeCase{"status_400", token + "status 400\nsend {\"error\":\"invalid_grant\"}\n",
                     "sign-in token exchange failed (HTTP 400)"},
        ExchangeCase{"empty_object", token + "send {}\n", "token response carried no id_token"},
        ExchangeCase{"null_id_token", token + "send {\"id_token\":null}\n",
                     "unexpected token response: error decoding response body"},
        ExchangeCase{"no_answer", token + "drop\n", "couldn't reach the sign-in service to finish signing in"}),
    zarn::testing::case_name);

TEST_F(Flow, BrowserReportsTheProvidersError) {
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  auto shown = m_progress.wait_for(0);
  ASSERT_TRUE(shown.has_value());
  auto query = form(parse_url(std::get<Step::BrowserUrl>(shown->step).url)->query);
  // Calls the listener directly, as a provider would after a refusal, with the state taken from
  // the shown address. The page still answers 200; the failure is reported by the flow, which must
  // not ask for a token.
  auto page = browse(query["redirect_uri"] + "?state=" + query["state"] + "&error=access_denied");
  EXPECT_EQ(page.status, 200);
  auto result = running.result();
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error(), "sign-in failed: access_denied");
  EXPECT_TRUE(m_server.requests_to("/oauth2/token").empty());
}

TEST_F(Flow, BrowserWaitTimesOut) {
  auto got = run(flow(Way::Chosen, Browser::Never, true));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "timed out waiting for you to finish signing in");
  // The whole browser wait is one sleep of 600 seconds, not a series of short ones; the advancing
  // clock makes it end at once.
  EXPECT_EQ(m_clock->sleeps(), (std::vector<Clock::duration>{std::chrono::seconds(600)}));
  auto redirect = form(parse_url(std::get<Step::BrowserUrl>(m_progress.steps()[0].step).url)->query)["redirect_uri"];
  EXPECT_TRUE(port_refuses(split_local(redirect).first));
}

// ---------------------------------------------------------------- device

const std::string device_start = "on POST /oauth2/device_authorize\n";

// The extra text goes inside the JSON object right after the last member, so it must begin with a
// comma, as in ,"interval":5. Without it the answer has neither an interval nor an expiry.
std::string device_answer(std::string_view extra = "") {
  return device_start + R"(send {"device_code":"dc-1","user_code":"WXYZ-1234","verification_uri":"https://id.example/device")" +
         std::string(extra) + "}\n";
}

// Several of these for the same path are used up in the order written, each for the given number
// of requests. With times 0 the answer does not run out, which the expiry tests rely on.
std::string poll_answer(unsigned status, std::string_view body, unsigned times = 1) {
  return token + "status " + std::to_string(status) + "\nsend " + std::string(body) + "\ntimes " + std::to_string(times) +
         "\n";
}

// Fixed minting answer for flows whose id_token is made up by the script.
const std::string minted = "on POST /api/v1/auth/api-keys\nsend {\"data\":{\"api_key\":\"tvl_user_scripted\",\"handle\":\"h\"}}\n";

// The client id is appended to the address whatever its scheme, and the user gets to see it.
// Browser::Open asks for an opener, yet none may be started for it. The denied poll only serves to
// end the flow.
TEST_F(Flow, DeviceAddressThatIsNoWebPageIsShownNotOpened) {
  m_server.script(device_start + R"(send {"device_code":"d","user_code":"u","verification_uri":"file:///etc/passwd"})" "\n" +
                  token + "status 400\nsend {\"error\":\"access_denied\"}\n");
  auto got = run(flow(Way::Device, Browser::Open, true));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(std::get<Step::DeviceCode>(m_progress.steps().at(0).step).verification_url,
            "file:///etc/passwd?client_id=cid-test");
  EXPECT_TRUE(opened().empty());
}

TEST_F(Flow, DeviceFlowPollsAtOnceWaitsAndSlowsDown) {
  // Traced with interval 5: pending waits 5 s; slow_down adds 5 and waits 10; the pending answer
  // with status 500 keeps 10; the second slow_down waits 15; the fifth poll gets the token. The
  // 500 shows that the error text decides, not the status.
  m_server.script(device_answer(R"(,"interval":5)") + poll_answer(400, R"({"error":"authorization_pending"})") +
                  poll_answer(400, R"({"error":"slow_down"})") + poll_answer(500, R"({"error":"authorization_pending"})") +
                  poll_answer(400, R"({"error":"slow_down","error_description":"easy"})") +
                  poll_answer(200, R"({"id_token":"eyJ.device.token"})") + minted);
  auto got = run(flow(Way::Device, Browser::Never, true));
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->handle, "h");
  auto polls = m_server.requests_to("/oauth2/token");
  ASSERT_EQ(polls.size(), 5u);
  // Polls must not change from one to the next: same grant type, same device code, same client, in
  // this order.
  for (const auto& p : polls) {
    EXPECT_EQ(field_names(p.body), (std::vector<std::string>{"grant_type", "device_code", "client_id"}));
    EXPECT_EQ(form(p.body)["grant_type"], "urn:ietf:params:oauth:grant-type:device_code");
    EXPECT_EQ(form(p.body)["device_code"], "dc-1");
    EXPECT_EQ(form(p.body)["client_id"], "cid-test");
  }
  // One wait fewer than polls: the first poll follows WaitingForBrowser at once.
  using std::chrono::seconds;
  EXPECT_EQ(m_clock->sleeps(), (std::vector<Clock::duration>{seconds(5), seconds(10), seconds(10), seconds(15)}));
  auto start = m_server.requests_to("/oauth2/device_authorize");
  ASSERT_EQ(start.size(), 1u);
  // Compared as raw text, so the order of the fields and the '+' for blanks are fixed as well.
  EXPECT_EQ(start[0].body, "client_id=cid-test&scope=openid+email+profile");
  EXPECT_EQ(m_progress.names(), (std::vector<std::string>{"DeviceCode", "WaitingForBrowser", "Minting", "SignedIn"}));
  auto code = std::get<Step::DeviceCode>(m_progress.steps()[0].step);
  EXPECT_EQ(code.verification_url, "https://id.example/device?client_id=cid-test");
  EXPECT_EQ(code.user_code, "WXYZ-1234");
  EXPECT_TRUE(opened().empty());
}

struct IntervalCase {
  std::string_view name;
  friend void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }
  std::string extra;
  // The waits between polls. Two entries a row, because the script answers pending twice before it
  // hands out a token.
  std::vector<Clock::duration> sleeps;
};

class DeviceInterval : public Flow, public ::testing::WithParamInterface<IntervalCase> {};

// Three polls with two waits between them: the first poll comes without a wait, so the interval
// shows only from the second one on.
TEST_P(DeviceInterval, Waits) {
  m_server.script(device_answer(GetParam().extra) + poll_answer(400, R"({"error":"authorization_pending"})", 2) +
                  poll_answer(200, R"({"id_token":"eyJ.a.b"})") + minted);
  auto got = run(flow(Way::Device, Browser::Never, true));
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(m_clock->sleeps(), GetParam().sleeps);
}

using std::chrono::seconds;
// Five seconds is the default for a missing interval, and a zero is treated like a missing one;
// otherwise the flow would poll without a pause.
INSTANTIATE_TEST_SUITE_P(Table, DeviceInterval,
                         ::testing::Values(IntervalCase{"zero_means_five", R"(,"interval":0)", {seconds(5), seconds(5)}},
                                           IntervalCase{"absent_means_five", "", {seconds(5), seconds(5)}},
                                           IntervalCase{"seven", R"(,"interval":7)", {seconds(7), seconds(7)}}),
                         zarn::testing::case_name);

struct ExpiryCase {
  std::string_view name;
  friend void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.name; }
  std::string extra;
  // Number of polls that fit before the deadline, counting the one made at once.
  std::size_t polls;
};

class DeviceExpiry : public Flow, public ::testing::WithParamInterface<ExpiryCase> {};

// The pending answer never runs out, so the deadline is the only thing that can end the flow.
TEST_P(DeviceExpiry, TimesOut) {
  m_server.script(device_answer(GetParam().extra) + poll_answer(400, R"({"error":"authorization_pending"})", 0));
  auto got = run(flow(Way::Device, Browser::Never, true));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "timed out waiting for you to finish signing in");
  EXPECT_EQ(m_server.requests_to("/oauth2/token").size(), GetParam().polls);
}

// A poll must start before the deadline. With 5 and 12 the polls come at 0, 5 and 10 s, and 15 is
// too late: 3. With 60 and 120 they come at 0 and 60, and 120 itself no longer counts: 2. An
// expiry of 0 or 900 gives the same six polls as 600, at 0 to 500 s, so 600 is both the default
// and the upper bound.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceExpiry,
    ::testing::Values(ExpiryCase{"twelve_seconds", R"(,"interval":5,"expires_in":12)", 3},
                      ExpiryCase{"hundred_twenty", R"(,"interval":60,"expires_in":120)", 2},
                      ExpiryCase{"zero_means_six_hundred", R"(,"interval":100,"expires_in":0)", 6},
                      ExpiryCase{"nine_hundred_means_six_hundred", R"(,"interval":100,"expires_in":900)", 6},
                      ExpiryCase{"six_hundred", R"(,"interval":100,"expires_in":600)", 6}),
    zarn::testing::case_name);

struct DeviceErrorCase {
  std::string_view name;
  friend void PrintTo(const DeviceErrorCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  std::string want;
  // Steps reported before the failure; empty where the start request already failed, as there was
  // no code to show yet.
  std::vector<std::string> progress;
};

class DeviceError : public Flow, public ::testing::WithParamInterface<DeviceErrorCase> {};

// The advancing clock lets the row with a pending answer reach its second poll without real
// waiting.
TEST_P(DeviceError, Fails) {
  m_server.script(GetParam().script);
  auto got = run(flow(Way::Device, Browser::Never, true));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), GetParam().want);
  EXPECT_EQ(m_progress.names(), GetParam().progress);
}

// Progress of an attempt that fails while polling: the code was shown and the wait had begun, but
// no minting.
const std::vector<std::string> shown = {"DeviceCode", "WaitingForBrowser"};

// A failed poll reports the error text if it can be read and is not empty, and the status
// otherwise. The text is compared with case, so "Authorization_Pending" ends the flow instead of
// waiting. A dropped poll is final as well. In the start answer an empty user_code is reported as
// missing, while an absent one or an interval of 2.5 fails the decoding.
INSTANTIATE_TEST_SUITE_P(
    Table, DeviceError,
    ::testing::Values(
        DeviceErrorCase{"expired_token", device_answer() + poll_answer(400, R"({"error":"expired_token"})"),
                        "device sign-in failed: expired_token", shown},
        DeviceErrorCase{"access_denied_after_pending",
                        device_answer() + poll_answer(400, R"({"error":"authorization_pending"})") +
                            poll_answer(403, R"({"error":"access_denied"})"),
                        "device sign-in failed: access_denied", shown},
        DeviceErrorCase{"empty_body", device_answer() + token + "status 400\n", "device sign-in poll failed (HTTP 400)",
                        shown},
        DeviceErrorCase{"empty_error", device_answer() + poll_answer(400, R"({"error":""})"),
                        "device sign-in poll failed (HTTP 400)", shown},
        DeviceErrorCase{"html_error", device_answer() + poll_answer(400, "<html>no</html>"),
                        "device sign-in poll failed (HTTP 400)", shown},
        DeviceErrorCase{"case_matters", device_answer() + poll_answer(400, R"({"error":"Authorization_Pending"})"),
                        "device sign-in failed: Authorization_Pending", shown},
        DeviceErrorCase{"token_not_json", device_answer() + poll_answer(200, "<html>"),
                        "unexpected device token response: error decoding response body", shown},
        DeviceErrorCase{"token_without_id_token", device_answer() + poll_answer(200, "{}"),
                        "device token response carried no id_token", shown},
        DeviceErrorCase{"poll_unanswered", device_answer() + token + "drop\n",
                        "couldn't reach the sign-in service while waiting", shown},
        DeviceErrorCase{"start_refused", device_start + "status 500\nsend {}\n", "device sign-in start failed (HTTP 500)",
                        {}},
        DeviceErrorCase{"start_unanswered", device_start + "drop\n", unreachable, {}},
        DeviceErrorCase{"start_empty_user_code",
                        device_start + R"(send {"device_code":"d","user_code":"","verification_uri":"v"})" "\n",
                        "device sign-in response missing device_code/user_code", {}},
        DeviceErrorCase{"start_without_user_code", device_start + R"(send {"device_code":"d","verification_uri":"v"})" "\n",
                        "unexpected device sign-in response: error decoding response body", {}},
        DeviceErrorCase{"start_fraction_interval",
                        device_start + R"(send {"device_code":"d","user_code":"u","verification_uri":"v","interval":2.5})" "\n",
                        "unexpected device sign-in response: error decoding response body", {}}),
    zarn::testing::case_name);

TEST_F(Flow, HeadlessChoosesTheDeviceFlow) {
  // A terminal opened over SSH has no browser at hand, so Way::Chosen turns to the device flow.
  // The error text of the device start shows which way was taken.
  EnvVar tty("SSH_TTY", "/dev/pts/3");
  m_server.script(device_start + "status 500\n");
  auto got = run(flow(Way::Chosen, Browser::Never, true));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "device sign-in start failed (HTTP 500)");
}

// Needs exactly two polls: the first is made at once and finds no approval, then the flow parks on
// the clock, and after release() the second one gets the token.
TEST_F(Flow, DeviceSignInEndToEnd) {
  // The person approves in the browser that xdg-open started.
  Running<Outcome<Data>> running(flow(Way::Device, Browser::Open));
  auto shown_code = m_progress.wait_for(0);
  ASSERT_TRUE(shown_code.has_value());
  auto code = std::get<Step::DeviceCode>(shown_code->step);
  EXPECT_EQ(code.verification_url, m_server.base() + "/oauth2/device?client_id=cid-test");
  ASSERT_TRUE(m_progress.wait_for(1).has_value());
  EXPECT_EQ(opened(), std::vector<std::string>{code.verification_url});
  // Approving before the flow is parked could let the first poll succeed, and the count of two
  // polls below would fail. The clock is also released only once there is a wait to end.
  ASSERT_TRUE(eventually([&] { return m_clock->parked() == 1; }));
  auto approved = browse(code.verification_url + "&user_code=" + code.user_code);
  EXPECT_EQ(approved.status, 200);
  m_clock->release();
  auto result = running.result();
  ASSERT_TRUE(result && result->has_value()) << (result ? result->error() : "");
  EXPECT_EQ(m_server.requests_to("/oauth2/token").size(), 2u);
  auto mints = m_server.requests_to("/api/v1/auth/api-keys");
  ASSERT_EQ(mints.size(), 1u);
  auto id_token = json::parse_value(mints[0].body)->find("id_token")->as_string();
  // Read back from the first poll, since the progress step carries the user code and the address
  // but the test has no other sight of the device code.
  auto device_code = form(m_server.requests_to("/oauth2/token")[0].body)["device_code"];
  expect_no_secret_in_log({id_token, (*result)->api_key, device_code});
}

// ---------------------------------------------------------------- minting

struct MintCase {
  std::string_view name;
  friend void PrintTo(const MintCase& c, std::ostream* os) { *os << c.name; }
  std::string script;
  // Holds either the expected key and handle or the exact error text.
  Outcome<Data> want;
  std::vector<std::string> progress;
  std::vector<std::string> records;
};

class Mint : public Flow, public ::testing::WithParamInterface<MintCase> {};

TEST_P(Mint, Answers) {
  const auto& c = GetParam();
  m_server.script(c.script);
  // The trailing slashes must vanish from the request path and from the logged address. The
  // minting stage is called alone, so the progress and log lists hold nothing from discovery.
  auto got = run(mint_api_key(m_server.base() + "//", "eyJ.secret.token", m_progress.callback(), services()));
  // Stops the row if success and failure are mixed up, so the branches below read the same side of
  // both outcomes.
  ASSERT_EQ(got.has_value(), c.want.has_value()) << (got.has_value() ? "" : got.error());
  if (got.has_value()) {
    EXPECT_EQ(got->api_key, c.want->api_key);
    EXPECT_EQ(got->handle, c.want->handle);
  } else {
    EXPECT_EQ(got.error(), c.want.error());
  }
  EXPECT_EQ(m_progress.names(), c.progress);
  std::vector<std::string> messages;
  for (const auto& r : m_log.records()) messages.push_back(r.message);
  EXPECT_EQ(messages, c.records);
  for (const auto& r : m_log.records()) EXPECT_EQ(r.field("url"), m_server.base() + "/api/v1/auth/api-keys");
  auto sent = m_server.requests_to("/api/v1/auth/api-keys");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"id_token":"eyJ.secret.token"})");
  // Checked for all rows, also for the one in which the server sends the token and the key back in
  // its error body.
  expect_no_secret_in_log({"eyJ.secret.token", "tvl_user_k"});
}

const std::string mint = "on POST /api/v1/auth/api-keys\n";
// "mint: ok" records a successful status, before the body is judged. That is why the rows with an
// empty key or a body that is not JSON expect these messages and still end in an error.
const std::vector<std::string> ok_records = {"mint: POST Tavlo api-key", "mint: ok"};
const std::vector<std::string> error_records = {"mint: POST Tavlo api-key", "mint: server returned an error"};

// SignedIn is reported only once a key was read; an empty handle is acceptable, an empty key is
// not. On an error status a known code has its own text. Without one the status decides: 404 and
// 503 have their own texts, and others such as 400 get the general one with the number.
INSTANTIATE_TEST_SUITE_P(
    Table, Mint,
    ::testing::Values(
        MintCase{"created", mint + "status 201\nsend {\"data\":{\"api_key\":\"tvl_user_k\",\"handle\":\"bo\"}}\n",
                 Data{"tvl_user_k", "bo"}, {"Minting", "SignedIn"}, ok_records},
        MintCase{"empty_handle", mint + "send {\"data\":{\"api_key\":\"tvl_user_k\",\"handle\":\"\"}}\n",
                 Data{"tvl_user_k", ""}, {"Minting", "SignedIn"}, ok_records},
        MintCase{"empty_key", mint + "send {\"data\":{\"api_key\":\"\",\"handle\":\"bo\"}}\n",
                 std::unexpected(std::string("sign-in response carried no API key")), {"Minting"}, ok_records},
        MintCase{"not_json", mint + "send <html>\n",
                 std::unexpected(std::string("unexpected sign-in response: error decoding response body")), {"Minting"},
                 ok_records},
        MintCase{"known_code", mint + "status 401\nsend {\"error\":{\"code\":\"account_disabled\"}}\n",
                 std::unexpected(std::string("your account is disabled — contact your admin")), {"Minting"},
                 error_records},
        MintCase{"html_503", mint + "status 503\nheader content-type: text/html\nsend <html>busy</html>\n",
                 std::unexpected(std::string("sign-in isn't available on this server right now — try again later")),
                 {"Minting"}, error_records},
        MintCase{"echoed_secrets", mint + "status 400\nsend {\"error\":{\"code\":\"bad\",\"token\":\"eyJ.secret.token\"},\"key\":\"tvl_user_k\"}\n",
                 std::unexpected(std::string("sign-in didn't go through (HTTP 400) — try again")), {"Minting"},
                 error_records},
        MintCase{"status_404", mint + "status 404\n",
                 std::unexpected("this server doesn't support keyless sign-in yet — pass --user-api-key <" +
                                 std::string(build::user_key_prefix) + "…>"),
                 {"Minting"}, error_records}),
    zarn::testing::case_name);

TEST_F(Flow, MintUnreachableNamesTheBaseAsGiven) {
  // The message repeats the address exactly as passed in, slashes included, so the user recognises
  // it; the log shows the trimmed address that was requested. Minting is reported before the
  // request, so the step appears although nothing was reached.
  auto base = "http://127.0.0.1:" + std::to_string(closed_port()) + "///";
  auto got = run(mint_api_key(base, "eyJ.secret.token", m_progress.callback(), services()));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "couldn't reach " + base + " to finish signing in");
  EXPECT_EQ(m_progress.names(), std::vector<std::string>{"Minting"});
  auto records = m_log.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].message, "mint: request did not reach the server");
  EXPECT_EQ(records[1].field("url"), std::string(trim_trailing_slashes(base)) + "/api/v1/auth/api-keys");
}

// ---------------------------------------------------------------- cancelling

// Cancels once `ready` holds and checks the flow ends at once with the
// cancelled text, reporting nothing further.
void cancel_when(Flow& f, contract::CancellationToken cancel, Running<Outcome<Data>>& running, ProgressLog& progress,
                 const std::function<bool()>& ready) {
  ASSERT_TRUE(eventually(ready));
  // Counted before cancelling and compared after the end. So `ready` must describe a point where
  // the flow stands still; a step reported in between would look like one reported after the
  // cancel.
  auto reported = progress.steps().size();
  cancel.cancel();
  auto result = running.result();
  ASSERT_TRUE(result.has_value()) << "the flow did not end when cancelled";
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "sign-in cancelled");
  EXPECT_EQ(progress.steps().size(), reported);
  (void)f;
}

TEST_F(Flow, CancelDuringDiscoveryRequest) {
  // "hang" accepts the request and leaves it without an answer, so the flow is sure to be inside
  // the request when the cancel comes.
  m_server.script(discovery + "hang\n");
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  cancel_when(*this, m_cancel, running, m_progress, [&] { return !m_server.requests().empty(); });
  EXPECT_EQ(m_log.records().size(), 1u) << "a cancelled request is no failure to log";
}

TEST_F(Flow, CancelDuringBrowserWaitFreesThePort) {
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  // Two steps mean that the address was shown and the wait has begun, so the listener is open at
  // the moment of the cancel.
  cancel_when(*this, m_cancel, running, m_progress, [&] { return m_progress.steps().size() == 2; });
  auto url = std::get<Step::BrowserUrl>(m_progress.steps()[0].step).url;
  EXPECT_TRUE(port_refuses(split_local(form(parse_url(url)->query)["redirect_uri"]).first));
  EXPECT_TRUE(m_server.requests_to("/oauth2/token").empty());
}

TEST_F(Flow, CancelWhileTheBrowserStartsFreesThePort) {
  EnvVar slow("ZARN_STANDIN_XDG_OPEN_SLEEP_MS", "3000");
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Open));
  // The sleeping opener has noted the address but has not returned, and the address is reported
  // only after that. So there are no steps yet, and the port has to be read from the opener's
  // notes.
  cancel_when(*this, m_cancel, running, m_progress, [&] { return !opened().empty(); });
  EXPECT_TRUE(m_progress.steps().empty());
  auto query = form(parse_url(opened()[0])->query);
  EXPECT_TRUE(port_refuses(split_local(query["redirect_uri"]).first));
}

TEST_F(Flow, CancelDuringTokenExchangeFreesThePort) {
  m_server.script(token + "hang\n");
  Running<Outcome<Data>> running(flow(Way::Chosen, Browser::Never));
  auto shown_url = m_progress.wait_for(0);
  ASSERT_TRUE(shown_url.has_value());
  auto url = std::get<Step::BrowserUrl>(shown_url->step).url;
  play_browser(url);
  // The browser part is over and the flow hangs in the exchange. Cancelling here must leave the
  // port free, just as it does during the wait for the browser.
  cancel_when(*this, m_cancel, running, m_progress, [&] { return !m_server.requests_to("/oauth2/token").empty(); });
  EXPECT_TRUE(port_refuses(split_local(form(parse_url(url)->query)["redirect_uri"]).first));
}

TEST_F(Flow, CancelDuringDevicePollWait) {
  m_server.script(device_answer() + poll_answer(400, R"({"error":"authorization_pending"})", 0));
  Running<Outcome<Data>> running(flow(Way::Device, Browser::Never));
  // One parked sleep means that the first poll was answered and the flow waits for the next. The
  // clock is not released, so the cancel itself has to end the wait, and no second poll may
  // follow.
  cancel_when(*this, m_cancel, running, m_progress, [&] { return m_clock && m_clock->parked() == 1; });
  EXPECT_EQ(m_server.requests_to("/oauth2/token").size(), 1u);
}

TEST_F(Flow, CancelDuringMintMintsNothing) {
  // The device way needs no browser to be played: the first poll already yields a token, and the
  // flow runs straight into the hanging mint request. Minting is then the last step, without a
  // SignedIn.
  m_server.script(device_answer() + poll_answer(200, R"({"id_token":"eyJ.a.b"})") + mint + "hang\n");
  Running<Outcome<Data>> running(flow(Way::Device, Browser::Never));
  cancel_when(*this, m_cancel, running, m_progress,
              [&] { return !m_server.requests_to("/api/v1/auth/api-keys").empty(); });
  EXPECT_EQ(m_progress.names(), (std::vector<std::string>{"DeviceCode", "WaitingForBrowser", "Minting"}));
}

// ---------------------------------------------------------------- redirects

struct SecretRedirectCase {
  std::string_view name;
  friend void PrintTo(const SecretRedirectCase& c, std::ostream* os) { *os << c.name; }
  // The endpoint that answers with a redirect, and how.
  std::string path;
  // 307 and 308 keep the method and the body, so following one would send the secret a second
  // time.
  unsigned status;
  // To a second host, or back to the same endpoint.
  bool elsewhere;
  Way way;
  std::string want;
};

class SecretRedirect : public Flow, public ::testing::WithParamInterface<SecretRedirectCase> {};

TEST_P(SecretRedirect, EndsTheAttemptWithTheSecretSentOnce) {
  const auto& c = GetParam();
  // A second host on the same machine, there to record whether anything was sent on to it.
  StandIn catcher({"--host", "127.0.0.2"});
  auto location = (c.elsewhere ? catcher.base() : m_server.base()) + c.path;
  auto redirect = "on POST " + c.path + "\nstatus " + std::to_string(c.status) + "\nheader location: " + location + "\n";
  m_server.script(c.way == Way::Device ? device_answer() + redirect : redirect);
  Running<Outcome<Data>> running(flow(c.way, Browser::Never, c.way == Way::Device));
  // The device way runs by itself on the advancing clock. The browser way would wait on, since no
  // code arrives until the browser is played.
  if (c.way == Way::Chosen) {
    auto shown_url = m_progress.wait_for(0);
    ASSERT_TRUE(shown_url.has_value());
    play_browser(std::get<Step::BrowserUrl>(shown_url->step).url);
  }
  auto result = running.result();
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error(), c.want);
  // The one request that had to carry the secret, and nothing more: not to
  // the same place again, not to the second host.
  EXPECT_EQ(m_server.requests_to(c.path).size(), 1u);
  EXPECT_TRUE(catcher.requests().empty());
}

// The same path serves as the redirecting endpoint and as the one whose requests are counted.
const std::string mint_path = "/api/v1/auth/api-keys";

// The redirect status is reported like any other failed status of that stage. Rows that point back
// to the same endpoint show that even an unchanged host is no reason to follow, unlike in
// discovery, where a redirect within the host is taken.
INSTANTIATE_TEST_SUITE_P(
    Table, SecretRedirect,
    ::testing::Values(
        SecretRedirectCase{"token_307_elsewhere", "/oauth2/token", 307, true, Way::Chosen,
                           "sign-in token exchange failed (HTTP 307)"},
        SecretRedirectCase{"token_308_to_itself", "/oauth2/token", 308, false, Way::Chosen,
                           "sign-in token exchange failed (HTTP 308)"},
        SecretRedirectCase{"mint_308_elsewhere", mint_path, 308, true, Way::Chosen,
                           "sign-in didn't go through (HTTP 308) — try again"},
        SecretRedirectCase{"mint_307_to_itself", mint_path, 307, false, Way::Chosen,
                           "sign-in didn't go through (HTTP 307) — try again"},
        SecretRedirectCase{"device_poll_307_elsewhere", "/oauth2/token", 307, true, Way::Device,
                           "device sign-in poll failed (HTTP 307)"}),
    zarn::testing::case_name);

TEST_F(Flow, CancelledBeforeStartEndsAtOnce) {
  // The cancel comes before the flow is even created, so the token has to be looked at before the
  // first step and not only while waiting.
  m_cancel.cancel();
  auto got = run(flow(Way::Chosen, Browser::Never));
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "sign-in cancelled");
  // Nothing was started that could outlive the flow: no request, no record.
  EXPECT_TRUE(m_log.records().empty());
  EXPECT_TRUE(m_server.requests().empty());
  EXPECT_TRUE(m_progress.steps().empty());
}

}  // namespace
}  // namespace zarn::auth
