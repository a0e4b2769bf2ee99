#include <zarn/desktop/setup.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <zarn/desktop/log.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/ipc/commands.hpp>
#include <zarn/testing/run.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "fake_app.hpp"

namespace zarn::desktop {
namespace {

using testing::FakeApp;
using zarn::testing::StandInDaemon;
using zarn::testing::TempDir;

// The expected request body and the key_echoed script spell this value out, so a change here has
// to be made there too.
constexpr std::string_view key = "zk_live_5ecret";

// Moves on by one character after a match, so overlapping matches count as well: "aa" is found
// twice in "aaa".
std::size_t occurrences(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Registers accounts through the client that setup gives AppState, against
// the stand-in daemon; the desktop log of the whole test is kept.
class Registration : public ::testing::Test {
 protected:
  TempDir dir;
  TempDir logs_dir;
  StandInDaemon daemon{dir.path};
  FakeApp app;
  std::shared_ptr<state::AppState> state;

  // Logging starts before setup so that the lines setup writes are searched for the key too. The
  // daemon is not running yet: setup is given just the socket path, and a test starts the daemon
  // before its first call, or not at all to see the offline error.
  void SetUp() override {
    ASSERT_TRUE(log::start({logs_dir.path / "app.log", logs_dir.path / "desktop.log", false}));
    SetupDeps deps;
    deps.appimage_refusal = [] { return std::nullopt; };
    setup(app, {daemon.socket(), false, std::nullopt}, std::move(deps));
    state = app.state().get<state::AppState>();
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->control(), nullptr);
  }
  void TearDown() override { log::stop(); }

  // Runs the command to its end with a fixed profile, URL and key, so that tests differ in the
  // identity and in what the daemon answers.
  std::expected<void, ipc::IpcError> add(domain::AccountIdentity identity = {}) {
    return zarn::testing::run(ipc::commands::add_account(*state->control(), "work", "https://chat.example", std::string(key),
                                          std::move(identity)));
  }

  std::string log_text() const {
    std::ifstream in(logs_dir.path / "desktop.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(Registration, TheKeyStandsOnlyInTheRequestBody) {
  daemon.script("on POST /v1/addAccount\nsend {}\n");
  daemon.start("0.3.11");
  ASSERT_TRUE(add());
  auto requests = daemon.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& raw = requests[0];
  // An empty line ends the HTTP headers; the body begins after its four characters, hence the + 4
  // below.
  auto blank = raw.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  EXPECT_TRUE(raw.starts_with("POST /v1/addAccount HTTP/1.1\r\n")) << raw;
  EXPECT_EQ(raw.substr(blank + 4),
            R"({"profile":"work","base_url":"https://chat.example","user_key":"zk_live_5ecret","identity":{}})");
  // The body comparison has already found the key once, so a total of one rules it out of the
  // request line and the headers.
  EXPECT_EQ(occurrences(raw, key), 1u);
  EXPECT_EQ(log_text().find(key), std::string::npos);
}

TEST_F(Registration, AnIdentityGoesAlongWithOnlyItsMembers) {
  daemon.script("on POST /v1/addAccount\nsend {}\n");
  daemon.start("0.3.11");
  domain::AccountIdentity identity;
  identity.handle = "dana/x";
  identity.email = "dana@example.com";
  ASSERT_TRUE(add(identity));
  auto requests = daemon.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The match runs to the closing braces, so members left unset must be absent, not sent as null.
  // The JSON has email before handle although the test sets handle first.
  EXPECT_TRUE(requests[0].ends_with(R"("identity":{"email":"dana@example.com","handle":"dana/x"}})")) << requests[0];
}

// The daemon's own state: the account is listed signed in, with its identity
// and without its key.
TEST_F(Registration, TheDaemonListsTheAccountWithoutItsKey) {
  // Without a script the daemon answers from its own state, so the account added here can be read
  // back through accounts().
  daemon.start("0.3.11");
  domain::AccountIdentity identity;
  identity.handle = "dana/x";
  ASSERT_TRUE(zarn::testing::run(ipc::commands::add_account(*state->control(), "fresh", "https://chat.example", std::string(key),
                                             identity)));
  auto accounts = zarn::testing::run(state->control()->accounts());
  ASSERT_TRUE(accounts) << contract::describe(accounts.error());
  auto it = std::find_if(accounts->begin(), accounts->end(), [](const auto& a) { return a.profile == "fresh"; });
  ASSERT_NE(it, accounts->end());
  EXPECT_EQ(*it, (domain::AccountInfo{"fresh", "https://chat.example", true, identity}));
  // Searching the serialized list catches the key in any member, not just in those that the
  // comparison above names.
  EXPECT_EQ(json::serialize(*accounts).find(key), std::string::npos);
}

struct FailureCase {
  std::string_view name;
  std::string_view script;  // empty: no daemon at all; "-": the daemon's own state
  std::string_view want;    // the error's JSON; empty: DaemonOffline with the client's dial text
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// A daemon's error text becomes the message, while a reply that is not JSON gives way to the HTTP
// status line. The key_echoed case has the daemon repeat the key in its error, and the text that
// comes back must hold [redacted] in its place.
const FailureCase failure_cases[] = {
    {"daemon_down", "", ""},
    {"refused", "on POST /v1/addAccount\nstatus 409\nsend {\"error\":\"profile work belongs to another user\"}\n",
     R"({"kind":"Conflict","message":"profile work belongs to another user"})"},
    {"bare_500", "on POST /v1/addAccount\nstatus 500\nsend oops\n",
     R"({"kind":"Internal","message":"HTTP 500 Internal Server Error"})"},
    {"empty_profile_refused_by_the_daemon", "-",
     R"({"kind":"Internal","message":"invalid request body: `profile` is empty"})"},
    {"key_echoed", "on POST /v1/addAccount\nstatus 400\nsend {\"error\":\"bad user_key zk_live_5ecret\"}\n",
     R"({"kind":"Internal","message":"bad user_key [redacted]"})"},
};

// Registration already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class RegistrationFailure : public Registration, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RegistrationFailure, ComesBackConvertedWithoutTheKey) {
  const auto& c = GetParam();
  // With an empty script the daemon is never started, and the client has nothing to connect to.
  if (!c.script.empty()) {
    if (c.script != "-") daemon.script(c.script);
    daemon.start("0.3.11");
  }
  // The "-" case sends an empty profile, which has to get past the client and be refused by the
  // daemon's own check; the request count below confirms that it was sent.
  auto added = c.script == "-" ? zarn::testing::run(ipc::commands::add_account(*state->control(), "", "https://chat.example",
                                                                std::string(key), {}))
                               : add();
  ASSERT_FALSE(added);
  auto json = added.error().to_json();
  if (c.want.empty()) {
    EXPECT_EQ(added.error().kind(), ipc::IpcError::Kind::DaemonOffline);
    // Just the start of the dial text is compared; the rest is left open.
    EXPECT_TRUE(added.error().text()->starts_with("dialing daemon: ")) << json;
  } else {
    EXPECT_EQ(json, c.want);
  }
  EXPECT_EQ(json.find(key), std::string::npos);
  EXPECT_EQ(log_text().find(key), std::string::npos);
  if (!c.script.empty()) {
    EXPECT_EQ(daemon.requests().size(), 1u);  // nothing retried
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RegistrationFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn::desktop
