#include <zarn/desktop/sign_in.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <zarn/auth/build_settings.hpp>
#include <zarn/auth/log.hpp>
#include <zarn/auth/url.hpp>
#include <zarn/client/client.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/json/writer.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/run.hpp>
#include <zarn/testing/signin.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "calls.hpp"
#include "fake_app.hpp"

namespace zarn::desktop::commands {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using desktop::testing::Answer;
using desktop::testing::Answers;
using desktop::testing::FakeApp;
using zarn::testing::browse;
using zarn::testing::EnvVar;
using zarn::testing::port_refuses;
using zarn::testing::SignInStandIn;
using zarn::testing::split_local;
using zarn::testing::StandInDaemon;
using zarn::testing::TempDir;
using zarn::testing::wait_until;

const std::string compiled(auth::build::service_base_url);
// Answers are compared as exact JSON text, so a change in member order or wording fails too.
const std::string cancelled_answer = R"({"kind":"Upstream","message":"sign-in cancelled"})";
const std::string conflict_answer = R"({"kind":"Conflict","message":"sign-in is already in progress"})";

// Waits of the device flow last until the test releases them (or the flow
// is cancelled).
class HeldClock final : public auth::Clock {
 public:
  // Real time: the clock holds back the sleeps but does not pretend that time has passed.
  time_point now() const override { return std::chrono::steady_clock::now(); }
  // Ignores the requested duration. The timer is set to the end of time, so the sleep ends when
  // the timer is cancelled, either by release() or with the flow.
  asio::awaitable<void> sleep_for(duration) override {
    auto ex = co_await asio::this_coro::executor;
    // Shared, because the handler posted by release() may run after this sleep has ended and left
    // the list.
    auto timer = std::make_shared<asio::steady_timer>(ex, asio::steady_timer::time_point::max());
    {
      // The lock has its own block so that it is gone before the wait below. Held across it, it
      // would block parked() and release(), and the coroutine might resume on a thread that does
      // not own the mutex.
      std::lock_guard lock(m_mutex);
      m_parked.push_back(timer);
    }
    // As a tuple, the cancelled wait yields its error code as a value instead of throwing, so a
    // released sleep returns normally and the removal below still runs.
    co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
    std::lock_guard lock(m_mutex);
    std::erase(m_parked, timer);
  }
  // Tests poll this to learn that the flow has reached its wait between two polls.
  std::size_t parked() const {
    std::lock_guard lock(m_mutex);
    return m_parked.size();
  }
  // Cancels on the timer's own executor and not from the test's thread, as a timer object must not
  // be used from two threads at once. Sleeps that begin later are not affected and park again.
  void release() {
    std::lock_guard lock(m_mutex);
    for (auto& timer : m_parked) asio::post(timer->get_executor(), [timer] { timer->cancel(); });
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<asio::steady_timer>> m_parked;
};

// A URL that cannot be parsed gives an empty map. Looking up a missing name with [] then yields an
// empty string, so the test fails on a comparison instead of crashing.
std::map<std::string, std::string> query_of(std::string_view url) {
  std::map<std::string, std::string> out;
  auto parsed = auth::parse_url(url);
  if (parsed) auth::parse_query(parsed->query, out);
  return out;
}

// A form body has the same encoding as a URL's query, so the same parser reads it.
std::map<std::string, std::string> form_of(std::string_view body) {
  std::map<std::string, std::string> out;
  auth::parse_query(body, out);
  return out;
}

// Gives the placeholder when the node is no object, or the member is missing or not a string, so
// that a comparison fails with readable text.
std::string text_member(const json::Node& node, std::string_view key) {
  const auto* v = node.kind() == json::Node::Kind::object ? node.find(key) : nullptr;
  return v && v->kind() == json::Node::Kind::string ? v->as_string() : std::string("<absent>");
}

// Writes the arguments as the page would send them: sign_in_args(true) gives
// {"profile":"work","baseUrl":"","device":true}. An empty base URL selects the compiled one.
std::string sign_in_args(bool device, std::string_view profile = "work", std::string_view base_url = "") {
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("profile");
  w.string(profile);
  w.key("baseUrl");
  w.string(base_url);
  w.key("device");
  w.boolean(device);
  w.end_object();
  return out;
}

// The commands on the real dispatcher, the sign-in environment pointed at
// the stand-in sign-in server, the account saved in the stand-in daemon, and
// the desktop's log (with the sign-in library's records) in a file.
class SignIn : public ::testing::Test {
 public:
  // The log is started first, so that records from the steps after it reach the file; if it cannot
  // start, the test body is skipped.
  void SetUp() override {
    ASSERT_TRUE(log::start({dir.path / "app.log", dir.path / "desktop.log", false}));
    log::forward_auth_records();
    state = std::make_shared<state::AppState>(std::make_shared<client::Client>(daemon.socket(), 10s));
    app.state().manage(state);
    SignInDeps deps;
    deps.services.clock = clock;
    deps.mint_base_url = server.base();
    register_sign_in_commands(dispatcher, std::move(deps));
  }
  // The runtime stops first, so that no sign-in task still writes records while the sink is
  // removed and the log closed.
  void TearDown() override {
    runtime.stop();
    auth::set_log_sink({});
    log::stop();
  }

  // Returns once the dispatcher has accepted the command. The result comes later through
  // `answers`, which therefore has to live until the command has answered.
  void call(std::string_view command, Answers& answers, std::string_view args = "{}") {
    auto c = desktop::testing::make_call(command, answers, args);
    ASSERT_TRUE(dispatcher.invoke(c));
  }
  Answer cancel() {
    Answers answers;
    call("cancel_sign_in", answers);
    auto got = answers.wait(1);
    // Without an answer in time the placeholder is returned, so the caller's comparison fails
    // instead of reading an empty list.
    return got.empty() ? Answer{false, "<no answer>"} : got[0];
  }

  // Parses the events emitted so far. The list may grow between two calls while a flow is running.
  std::vector<json::Node> events() const {
    std::vector<json::Node> out;
    for (const auto& [name, payload] : app.emitted("sign-in-event")) out.push_back(json::parse_value(payload).value());
    return out;
  }
  std::vector<std::string> event_kinds() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(text_member(e, "kind"));
    return out;
  }
  // The event at `index` once it has come.
  std::optional<json::Node> event(std::size_t index) const {
    // Waits until the list is longer than `index`: event(1) needs two events, which in the browser
    // flow are browserUrl and waitingForBrowser.
    if (!wait_until([&] { return app.emitted("sign-in-event").size() > index; })) return std::nullopt;
    return events()[index];
  }

  std::vector<std::string> opened() const {
    std::vector<std::string> out;
    std::istringstream lines(zarn::testing::read(dir.path / "opened"));
    std::string line;
    while (std::getline(lines, line)) out.push_back(line);
    return out;
  }
  std::string log_text() const { return zarn::testing::read(dir.path / "desktop.log"); }

  // The bodies of the addAccount requests the daemon received.
  std::vector<json::Node> saved() const {
    std::vector<json::Node> out;
    for (const auto& raw : daemon.requests()) {
      // The daemon keeps requests as raw HTTP text, so they are told apart by their request line.
      if (!raw.starts_with("POST /v1/addAccount ")) continue;
      // The body begins after the blank line: the position of "\r\n\r\n" plus its four characters.
      out.push_back(json::parse_value(raw.substr(raw.find("\r\n\r\n") + 4)).value());
    }
    return out;
  }

  // Plays the browser on the sign-in address: the server redirects to the
  // loopback listener, whose page is returned. Returns the code it carried.
  std::string play_browser(const std::string& url) {
    // The redirect is followed by hand, because the code has to be read from the address of the
    // redirect and not from the page.
    auto authorize = browse(url);
    EXPECT_EQ(authorize.status, 302) << authorize.body;
    auto location = authorize.header("location");
    auto page = browse(location);
    EXPECT_EQ(page.status, 200) << page.body;
    return query_of(location)["code"];
  }

  // No secret in the log, the page's events or the answers.
  void expect_nowhere(const std::vector<std::string>& secrets, const std::vector<Answer>& answers) {
    // Gathers the log, the emitted events and the answers, and searches them for the secrets. Call
    // it after the flow has answered, so that its last records are included.
    std::vector<std::pair<std::string, std::string>> places = {{"log", log_text()}};
    for (const auto& [name, payload] : app.emitted()) places.emplace_back("event " + name, payload);
    for (const auto& a : answers) places.emplace_back("answer", a.json);
    for (const auto& secret : secrets) {
      // A value that could not be extracted, such as an empty string from a missing form field, is
      // reported here as a mistake of the test and not as a leak.
      ASSERT_GE(secret.size(), 8u) << "not a real secret: " << secret;
      for (const auto& [where, text] : places) EXPECT_EQ(text.find(secret), std::string::npos) << where << ": " << text;
    }
  }

  TempDir dir;
  SignInStandIn server;
  zarn::testing::SignInEnvironment m_env{server.base(), "cid-test", ZARN_STANDIN_TEST_BIN, dir.path / "opened"};
  StandInDaemon daemon{zarn::testing::StandInOptions{}};
  FakeApp app;
  // The same object goes into the command's services, which lets a test release a wait inside the
  // running flow.
  std::shared_ptr<HeldClock> clock = std::make_shared<HeldClock>();
  std::shared_ptr<state::AppState> state;
  Runtime runtime{2, 1};
  Dispatcher dispatcher{app, [this](asio::awaitable<void> task) { runtime.spawn(std::move(task)); }};
};

// The full browser flow. Besides the answer it checks what was stored in the daemon, which records
// were written, that the secrets stayed out of them, and that the loopback port was closed.
TEST_F(SignIn, InTheBrowserSavesTheAccountThroughTheDaemon) {
  Answers answers;
  // The profile has blanks around it and the base URL a trailing slash. Both must be normalized:
  // the account is saved as "work" under the compiled URL without the slash.
  call("sign_in", answers, sign_in_args(false, " \twork ", compiled + "/"));
  // At the second event the flow is waiting for the browser, so the address has been reported and
  // the browser has been started.
  auto waiting = event(1);
  ASSERT_TRUE(waiting.has_value());
  auto shown = events()[0];
  auto url = text_member(shown, "url");
  EXPECT_TRUE(shown.find("opened")->as_bool());
  // The browser was started on the address, as its one argument.
  EXPECT_EQ(opened(), std::vector<std::string>{url});
  auto code = play_browser(url);

  auto got = answers.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Answer{true, R"({"profile":"work","base_url":"https://tavlo.example","handle":"ada"})"}));
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"browserUrl", "waitingForBrowser", "minting", "signedIn"}));
  EXPECT_EQ(app.emitted("sign-in-event").back().second, R"({"kind":"signedIn","handle":"ada"})");

  // Saved once, under the trimmed profile, with the compiled URL, the minted
  // key and the handle as the identity; the daemon lists it signed in.
  auto bodies = saved();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(text_member(bodies[0], "profile"), "work");
  EXPECT_EQ(text_member(bodies[0], "base_url"), compiled);
  auto key = text_member(bodies[0], "user_key");
  EXPECT_TRUE(key.starts_with(auth::build::user_key_prefix)) << key;
  EXPECT_EQ(json::to_json(*bodies[0].find("identity")), R"({"handle":"ada"})");
  // Asks the daemon through the desktop's own client as well, which shows that the request was
  // accepted and not merely sent.
  auto accounts = zarn::testing::run(state->control()->accounts());
  ASSERT_TRUE(accounts.has_value());
  domain::AccountIdentity identity;
  identity.handle = "ada";
  EXPECT_EQ(*accounts, (std::vector<domain::AccountInfo>{{"work", compiled, true, identity}}));

  // The command's records and the sign-in library's, under their targets.
  auto log = log_text();
  for (const auto& line :
       {"[zarn_desktop::commands][INFO] desktop keyless sign-in started profile=work base_url=" + compiled +
            " device=false\n",
        "[zarn_auth][INFO] sign-in: GET OIDC discovery url=" + server.base() + "/.well-known/openid-configuration\n",
        "[zarn_auth][INFO] mint: ok url=" + server.base() + "/api/v1/auth/api-keys status=201\n",
        "[zarn_desktop::commands][INFO] desktop keyless sign-in completed profile=work base_url=" + compiled +
            " handle=ada\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nnot in\n" << log;

  auto exchanges = server.requests_to("/oauth2/token");
  ASSERT_EQ(exchanges.size(), 1u);
  auto verifier = form_of(exchanges[0].body)["code_verifier"];
  auto mints = server.requests_to("/api/v1/auth/api-keys");
  ASSERT_EQ(mints.size(), 1u);
  auto id_token = text_member(json::parse_value(mints[0].body).value(), "id_token");
  expect_nowhere({key, id_token, code, verifier}, got);
  // The listener is gone with the flow.
  EXPECT_TRUE(port_refuses(split_local(query_of(url)["redirect_uri"]).first));
}

// The device flow polls for approval. The held clock stops it between the first poll and the
// second, so the approval falls between them and the poll count is exact.
TEST_F(SignIn, ByDeviceCodePollsUntilApprovedAndSavesTheAccount) {
  Answers answers;
  // A profile of blanks is empty after trimming and becomes "default".
  call("sign_in", answers, sign_in_args(true, "  "));
  auto shown = event(0);
  ASSERT_TRUE(shown.has_value());
  EXPECT_EQ(text_member(*shown, "kind"), "deviceCode");
  auto verification_url = text_member(*shown, "verification_url");
  EXPECT_EQ(verification_url, server.base() + "/oauth2/device?client_id=cid-test");
  auto user_code = text_member(*shown, "user_code");
  // The first poll goes out at once and finds the code not yet approved.
  ASSERT_TRUE(wait_until([&] { return clock->parked() == 1; }));
  EXPECT_EQ(server.requests_to("/oauth2/token").size(), 1u);
  // Approves the code as the user would in the browser. This has to come before the release: the
  // next poll would otherwise still find it pending and park again, and no answer would come.
  EXPECT_EQ(browse(server.base() + "/oauth2/device?user_code=" + user_code).status, 200);
  clock->release();

  auto got = answers.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Answer{true, R"({"profile":"default","base_url":"https://tavlo.example","handle":"ada"})"}));
  EXPECT_EQ(event_kinds(), (std::vector<std::string>{"deviceCode", "waitingForBrowser", "minting", "signedIn"}));
  EXPECT_EQ(opened(), std::vector<std::string>{verification_url});
  auto bodies = saved();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(text_member(bodies[0], "profile"), "default");
  auto polls = server.requests_to("/oauth2/token");
  // Two polls: the first one before the approval, and the one after the release that brought the
  // token.
  ASSERT_EQ(polls.size(), 2u);
  auto device_code = form_of(polls[0].body)["device_code"];
  auto mints = server.requests_to("/api/v1/auth/api-keys");
  ASSERT_EQ(mints.size(), 1u);
  auto id_token = text_member(json::parse_value(mints[0].body).value(), "id_token");
  expect_nowhere({text_member(bodies[0], "user_key"), id_token, device_code}, got);
  EXPECT_NE(log_text().find("desktop keyless sign-in started profile=default base_url=" + compiled + " device=true"),
            std::string::npos);
}

// A mint that returns no handle: the account is saved without an identity.
TEST_F(SignIn, WithoutAHandleNoIdentityIsSaved) {
  // Replaces the server's answer to the minting request with one that holds a key and no handle.
  server.script("on POST /api/v1/auth/api-keys\nstatus 201\nsend {\"data\":{\"api_key\":\"tvl_user_scripted\"}}\n");
  Answers answers;
  call("sign_in", answers, sign_in_args(false));
  auto waiting = event(1);
  ASSERT_TRUE(waiting.has_value());
  play_browser(text_member(events()[0], "url"));
  auto got = answers.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (Answer{true, R"({"profile":"work","base_url":"https://tavlo.example","handle":""})"}));
  auto bodies = saved();
  ASSERT_EQ(bodies.size(), 1u);
  // The member is left out altogether, not sent as null or as an object with an empty handle.
  EXPECT_EQ(bodies[0].find("identity"), nullptr);
  EXPECT_EQ(text_member(bodies[0], "user_key"), "tvl_user_scripted");
}

// The key is minted but the daemon is gone: the client's error, nothing kept,
// and the next attempt is let in.
TEST_F(SignIn, ADaemonThatIsDownGetsNoAccountAndTheKeyIsNotShown) {
  // A scripted key gives the test a known text to search for, as no saved request exists to read
  // it from.
  server.script("on POST /api/v1/auth/api-keys\nstatus 201\nsend {\"data\":{\"api_key\":\"tvl_user_scripted\"}}\n");
  // Stopped before the flow starts, but the daemon is first needed for saving, so the failure
  // comes after the key has been minted.
  daemon.stop();
  Answers answers;
  call("sign_in", answers, sign_in_args(false));
  auto waiting = event(1);
  ASSERT_TRUE(waiting.has_value());
  play_browser(text_member(events()[0], "url"));
  auto got = answers.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].resolved);
  // Compares the beginning alone, since the rest of the message is the system's own connection
  // error.
  EXPECT_TRUE(got[0].json.starts_with(R"({"kind":"DaemonOffline","message":"dialing daemon: )")) << got[0].json;
  expect_nowhere({"tvl_user_scripted"}, got);
  EXPECT_TRUE(state->try_sign_in().has_value());
}

// One attempt at a time is let in. The refused one must leave the running one untouched: no
// answer, no further event, and a listener still open on its port.
TEST_F(SignIn, ASecondAttemptWhileOneRunsIsAConflict) {
  Answers first;
  call("sign_in", first, sign_in_args(false));
  ASSERT_TRUE(event(1).has_value());
  Answers second;
  // Asks for the device flow while the browser flow runs, so the gate is seen to cover both kinds.
  call("sign_in", second, sign_in_args(true));
  EXPECT_EQ(second.wait(1), (std::vector<Answer>{{false, conflict_answer}}));
  // The first goes on, still waiting for the browser.
  EXPECT_TRUE(first.now().empty());
  auto url = text_member(events()[0], "url");
  auto port = split_local(query_of(url)["redirect_uri"]).first;
  EXPECT_FALSE(port_refuses(port));
  EXPECT_EQ(event_kinds().size(), 2u);

  EXPECT_EQ(cancel(), (Answer{true, "null"}));
  EXPECT_EQ(first.wait(1), (std::vector<Answer>{{false, cancelled_answer}}));
  // Once answered, a new attempt is let in.
  Answers third;
  call("sign_in", third, sign_in_args(false));
  // The cancelled attempt left events 0 and 1, so the new one is waiting for the browser once
  // event 3 has come.
  ASSERT_TRUE(event(3).has_value());
  EXPECT_TRUE(third.now().empty());
  EXPECT_EQ(cancel(), (Answer{true, "null"}));
  EXPECT_EQ(third.wait(1), (std::vector<Answer>{{false, cancelled_answer}}));
  EXPECT_TRUE(saved().empty());
}

// A cancel outside an attempt resolves with null and leaves nothing behind that could stop the
// next attempt. The sign-in between the two cancels has to run to its end.
TEST_F(SignIn, CancelWithNothingRunningChangesNothing) {
  EXPECT_EQ(cancel(), (Answer{true, "null"}));
  // The next attempt has a token of its own, not the one cancelled before.
  Answers answers;
  call("sign_in", answers, sign_in_args(false));
  ASSERT_TRUE(event(1).has_value());
  play_browser(text_member(events()[0], "url"));
  auto got = answers.wait(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].resolved) << got[0].json;
  // Cancelling after the answer finds nothing to stop.
  EXPECT_EQ(cancel(), (Answer{true, "null"}));
  EXPECT_EQ(saved().size(), 1u);
}

// The refusal comes before the first request, event and browser start, and before the "started"
// record is logged.
TEST_F(SignIn, AForeignBaseUrlIsRefusedBeforeAnythingStarts) {
  const std::string refused =
      R"({"kind":"Internal","message":"custom Tavlo base URL selection is not compiled into this desktop build"})";
  for (int attempt = 0; attempt < 2; ++attempt) {
    // The permit is given back: the second call is refused for its URL, not as a conflict.
    Answers answers;
    call("sign_in", answers, sign_in_args(false, "work", "https://evil.example"));
    EXPECT_EQ(answers.wait(1), (std::vector<Answer>{{false, refused}})) << attempt;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_TRUE(opened().empty());
  auto log = log_text();
  EXPECT_NE(log.find("[zarn_desktop::commands][WARN] custom Tavlo base URL rejected by production desktop build "
                     "attempted_base_url=https://evil.example compiled_base_url=" +
                     compiled),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("sign-in started"), std::string::npos);
}

// An error from the sign-in service is passed on with its own text as Upstream, and the permit is
// free again after it.
TEST_F(SignIn, AFailedFlowIsUpstreamWithItsText) {
  server.script("on GET /.well-known/openid-configuration\nstatus 404\nsend nope\n");
  Answers answers;
  call("sign_in", answers, sign_in_args(false));
  EXPECT_EQ(answers.wait(1),
            (std::vector<Answer>{{false, R"x({"kind":"Upstream","message":"sign-in service discovery failed (HTTP 404)"})x"}}));
  EXPECT_NE(log_text().find("[zarn_auth][WARN] sign-in: discovery failed url=" + server.base() +
                            "/.well-known/openid-configuration status=404\n"),
            std::string::npos)
      << log_text();
  EXPECT_TRUE(state->try_sign_in().has_value());
}

// ---------------------------------------------------------------- cancelling

const std::string discovery = "on GET /.well-known/openid-configuration\n";
// First lines of server scripts, each naming the request to intercept. A case appends the answer,
// or "hang" to leave the request without one.
const std::string token = "on POST /oauth2/token\n";
const std::string mint = "on POST /api/v1/auth/api-keys\n";

// One point at which an attempt can be cancelled, and how to get there.
struct CancelCase {
  std::string_view name;
  bool device;
  std::string script;
  // How long the browser stand-in takes, in milliseconds; none: at once.
  std::optional<std::string> browser_ms;
  // Brings the attempt to its wait and tells when it is there.
  std::function<bool(SignIn&)> ready;
  // Whether a loopback listener was open.
  bool listens;
  friend void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }
};

// Adds the table's parameter to the SignIn fixture, whose members are public so that the `ready`
// functions of the table can use them.
class SignInCancel : public SignIn, public ::testing::WithParamInterface<CancelCase> {
 public:
  // Takes the loopback port from the reported address. An attempt cancelled while the browser was
  // still starting has not reported one, so the address given to the browser is used instead. A
  // device flow's address holds no redirect_uri and gives no port.
  std::optional<std::uint16_t> listener_port() const {
    for (const auto& e : events())
      if (text_member(e, "kind") == "browserUrl") return split_local(query_of(text_member(e, "url"))["redirect_uri"]).first;
    auto shown = opened();
    if (!shown.empty() && shown[0].find("redirect_uri") != std::string::npos)
      return split_local(query_of(shown[0])["redirect_uri"]).first;
    return std::nullopt;
  }
};

const CancelCase cancel_cases[] = {
    {"discovery_request", false, discovery + "hang\n", std::nullopt,
     [](SignIn& t) { return !t.server.requests().empty(); }, false},
    {"browser_start", false, "", "3000", [](SignIn& t) { return !t.opened().empty(); }, true},
    {"browser_wait", false, "", std::nullopt, [](SignIn& t) { return t.event_kinds().size() == 2; }, true},
    {"token_exchange", false, token + "hang\n", std::nullopt,
     [](SignIn& t) {
       // This function is polled until it returns true, so it must be repeatable. The browser is
       // played once: after that the server has an authorize request on record and the step is
       // skipped.
       if (t.event_kinds().size() < 2) return false;
       if (t.server.requests_to("/oauth2/authorize").empty()) t.play_browser(text_member(t.events()[0], "url"));
       return !t.server.requests_to("/oauth2/token").empty();
     },
     true},
    {"device_poll_wait", true, token + "status 400\nsend {\"error\":\"authorization_pending\"}\n", std::nullopt,
     [](SignIn& t) { return t.clock->parked() == 1; }, false},
    {"mint_request", true, token + "send {\"id_token\":\"eyJhbGciOiJub25lIn0.secret-id-token.sig\"}\n" + mint + "hang\n",
     std::nullopt, [](SignIn& t) { return !t.server.requests_to("/api/v1/auth/api-keys").empty(); }, false},
};

// Brings the attempt to its wait, cancels, and checks that it ends with the cancelled answer, no
// further event, a closed port and no saved account. A second attempt then shows that neither the
// permit nor the old token was left behind.
TEST_P(SignInCancel, EndsTheAttemptFreesThePortAndSavesNothing) {
  const auto& c = GetParam();
  server.script(c.script);
  std::optional<EnvVar> browser_ms;
  browser_ms.emplace("ZARN_STANDIN_XDG_OPEN_SLEEP_MS", c.browser_ms);
  Answers answers;
  call("sign_in", answers, sign_in_args(c.device));
  ASSERT_TRUE(wait_until([&] { return c.ready(*this); }));
  // Taken at the wait and compared after the cancel, so an event reported late by the ended flow
  // would show.
  auto reported = event_kinds();
  EXPECT_TRUE(answers.now().empty());

  EXPECT_EQ(cancel(), (Answer{true, "null"}));
  EXPECT_EQ(answers.wait(1), (std::vector<Answer>{{false, cancelled_answer}}));
  EXPECT_EQ(event_kinds(), reported) << "nothing is reported after the cancel";
  if (c.listens) {
    auto port = listener_port();
    ASSERT_TRUE(port.has_value());
    EXPECT_TRUE(port_refuses(*port));
  }
  EXPECT_TRUE(saved().empty());
  EXPECT_TRUE(server.requests_to("/api/v1/auth/api-keys").size() <= 1u);
  // The permit is free and the slot empty: the next attempt runs its own course.
  server.script("");
  // The script and the browser's delay are both taken back, so that the next attempt gets to its
  // browser wait undisturbed.
  browser_ms.reset();
  Answers next;
  call("sign_in", next, sign_in_args(false));
  // The next attempt adds two events to those already there: after browser_wait, which had
  // reported two, the count has to reach four.
  ASSERT_TRUE(wait_until([&] { return event_kinds().size() >= reported.size() + 2; }));
  EXPECT_TRUE(next.now().empty());
  EXPECT_EQ(cancel(), (Answer{true, "null"}));
  EXPECT_EQ(next.wait(1), (std::vector<Answer>{{false, cancelled_answer}}));
  // The mint_request case scripts an id token that contains this text, and the cancelled attempt
  // may not leave it in the log.
  EXPECT_EQ(log_text().find("secret-id-token"), std::string::npos);
}

// GoogleTest wants a std::string made of letters, digits and underscores as the name, hence the
// conversion and the underscores in the table.
INSTANTIATE_TEST_SUITE_P(Table, SignInCancel, ::testing::ValuesIn(cancel_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn::desktop::commands
