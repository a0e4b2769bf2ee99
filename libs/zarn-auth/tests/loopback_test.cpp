/*
 * Checks how a sign-in callback is read, decided and answered, first as plain function calls and
 * then over real sockets. The early tests feed request bytes to RequestReader, take the target out
 * with request_target, turn it into a reply with handle_callback and turn a reply into wire bytes
 * with response_bytes. The Listener tests start a LoopbackRedirect on an io_context run by a
 * second thread, while the test thread plays the browser. Calls that touch the running listener's
 * state are sent to that io_context, and start() must come before the other helpers.
 */
#include <zarn/auth/loopback.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

#include <atomic>
#include <memory>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "support.hpp"

namespace zarn::auth {
namespace {

using namespace testing;

// 22 characters long. The prefix case in the table sends the first 21, so the last character alone
// decides it.
constexpr std::string_view S = "S1234567890abcdefghijk";
// The page texts are repeated here in full, so a changed wording shows up as a failing test. The
// dash is outside ASCII, which matters for the byte counts in the Pages test.
const std::string signed_in = "Signed in — you can close this tab and return to your terminal.";
const std::string failed = "Sign-in failed — you can close this tab and return to your terminal.";
const std::string unverified = "Sign-in couldn't be verified — you can close this tab and return to your terminal.";
const std::string incomplete = "Sign-in callback was incomplete — you can close this tab and return to your terminal.";
const std::string malformed = "Malformed sign-in callback.";

struct DecisionCase {
  std::string_view name;
  // gtest finds this by argument-dependent lookup and prints the case name on failure; without it
  // the report would show the struct's raw bytes.
  friend void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }
  // Owned, because the rows build it from temporaries and a view would dangle.
  std::string target;
  CallbackReply want;
};

// Takes the outcome last so that rows without one can leave it out, though it comes first in
// CallbackReply. The default nullopt means the request is answered but hands nothing to the
// sign-in flow, unlike an unexpected value, which hands over a failure.
CallbackReply r(std::uint16_t status, std::string body, std::optional<CallbackOutcome> outcome = std::nullopt) {
  return {std::move(outcome), status, std::move(body)};
}

// The leading :: matters: within zarn::auth a plain testing finds a zarn namespace before gtest's
// global one.
class Decision : public ::testing::TestWithParam<DecisionCase> {};

// Compares outcome, status and body together, so a right page with a wrong outcome still fails.
TEST_P(Decision, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(handle_callback(c.target, S), c.want);
}

// A std::string copy of S, so the rows can join it to literals with +.
const std::string s = std::string(S);

// State is checked before error and code: a wrong state gives 400 and no outcome even when error
// is present. With the right state, error beats code, and even an empty error counts as a failure,
// while an empty code is merely incomplete. Dot segments go even when written %2e%2E, yet
// %63allback does not become callback. Error text is made printable: a newline becomes \x0a, a
// backslash or quote gains a backslash, and each byte of é is written in hex. An error of 100 e's
// is cut to 64 plus an ellipsis.
INSTANTIATE_TEST_SUITE_P(
    Table, Decision,
    ::testing::Values(
        DecisionCase{"code_handed_over", "/callback?state=" + s + "&code=C", r(200, signed_in, CallbackOutcome("C"))},
        DecisionCase{"favicon_not_found", "/favicon.ico", r(404, "")},
        DecisionCase{"no_state", "/callback?code=C", r(400, unverified)},
        DecisionCase{"wrong_state_with_code", "/callback?state=X&code=C", r(400, unverified)},
        DecisionCase{"wrong_state_with_error", "/callback?state=X&error=access_denied", r(400, unverified)},
        DecisionCase{"state_prefix_is_not_the_state", "/callback?state=" + s.substr(0, 21) + "&code=C",
                     r(400, unverified)},
        DecisionCase{"error_wins_over_code", "/callback?state=" + s + "&code=C&error=access_denied",
                     r(200, failed, std::unexpected(std::string("sign-in failed: access_denied")))},
        DecisionCase{"empty_error", "/callback?state=" + s + "&error=",
                     r(200, failed, std::unexpected(std::string("sign-in failed: ")))},
        DecisionCase{"empty_code", "/callback?state=" + s + "&code=", r(400, incomplete)},
        DecisionCase{"no_code", "/callback?state=" + s, r(400, incomplete)},
        DecisionCase{"escapes_and_plus_decoded", "/callback?state=" + s + "&code=a%2Bb+c",
                     r(200, signed_in, CallbackOutcome("a+b c"))},
        DecisionCase{"last_state_counts", "/callback?state=X&state=" + s + "&code=C",
                     r(200, signed_in, CallbackOutcome("C"))},
        DecisionCase{"trailing_slash_not_found", "/callback/?state=" + s + "&code=C", r(404, "")},
        DecisionCase{"upper_case_not_found", "/CALLBACK?state=" + s + "&code=C", r(404, "")},
        DecisionCase{"escaped_path_not_found", "/%63allback?state=" + s + "&code=C", r(404, "")},
        DecisionCase{"dot_segments_removed", "/x/../callback?state=" + s + "&code=C",
                     r(200, signed_in, CallbackOutcome("C"))},
        DecisionCase{"root_dot_dot_removed", "/../callback?state=" + s + "&code=C",
                     r(200, signed_in, CallbackOutcome("C"))},
        DecisionCase{"encoded_dot_segments_removed", "/x/%2e%2E/callback?state=" + s + "&code=C",
                     r(200, signed_in, CallbackOutcome("C"))},
        DecisionCase{"backslash_is_a_slash", "\\callback?state=" + s + "&code=C",
                     r(200, signed_in, CallbackOutcome("C"))},
        DecisionCase{"error_escaped", "/callback?state=" + s + "&error=a%0Ab%5C%22%C3%A9%1B[2J",
                     r(200, failed, std::unexpected(std::string("sign-in failed: a\\x0ab\\\\\\\"\\xc3\\xa9\\x1b[2J")))},
        DecisionCase{"error_cut", "/callback?state=" + s + "&error=" + std::string(100, 'e'),
                     r(200, failed, std::unexpected("sign-in failed: " + std::string(64, 'e') + "…"))},
        DecisionCase{"bad_port_malformed", ":99999/callback", r(400, malformed)},
        DecisionCase{"description_ignored", "/callback?state=" + s + "&error=denied&error_description=no+way",
                     r(200, failed, std::unexpected(std::string("sign-in failed: denied")))}),
    zarn::testing::case_name);

// The dash takes three bytes in UTF-8, so signed_in has 63 characters but 65 bytes, and
// Content-Length must say 65 or the browser would lose the end of the page. The malformed text is
// plain ASCII, so both counts are 27.
TEST(Pages, ContentLengthCountsBytes) {
  EXPECT_EQ(signed_in.size(), 65u);
  EXPECT_EQ(failed.size(), 70u);
  EXPECT_EQ(unverified.size(), 84u);
  EXPECT_EQ(incomplete.size(), 87u);
  EXPECT_EQ(malformed.size(), 27u);
  EXPECT_EQ(response_bytes(r(404, "")),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(response_bytes(r(200, signed_in)),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 65\r\n"
            "Connection: close\r\n\r\n" +
                signed_in);
  EXPECT_TRUE(response_bytes(r(400, malformed)).starts_with("HTTP/1.1 400 Bad Request\r\n"));
}

// feed returns true once no more input is needed, either because the first line has ended or
// because the buffer is full.
TEST(RequestReader, PiecesGatherUpToTheFirstLine) {
  std::string request = "GET /callback?state=S&code=C HTTP/1.1\r\nHost: a\r\n\r\n";
  // The request is 50 bytes with its first \r at offset 37. Pieces of 1 and 2 bytes split \r from
  // \n, 5 keeps them together, and 64 brings everything in one go.
  for (std::size_t piece : {1u, 2u, 5u, 64u}) {
    RequestReader reader;
    std::size_t at = 0;
    while (at < request.size() && !reader.feed(request.substr(at, piece))) at += piece;
    EXPECT_TRUE(reader.complete()) << piece;
    EXPECT_EQ(request_target(reader.bytes()), "/callback?state=S&code=C") << piece;
  }
  // An unended line is not complete, but its bytes can still give a target.
  RequestReader unfinished;
  EXPECT_FALSE(unfinished.feed("GET /callback?state=S"));
  EXPECT_EQ(request_target(unfinished.bytes()), "/callback?state=S");
  RequestReader overlong;
  // One byte of room is left, so of "yz" only the y fits. The full buffer ends the reading
  // although no line end came.
  EXPECT_FALSE(overlong.feed(std::string(callback_buffer_size - 1, 'x')));
  EXPECT_TRUE(overlong.feed("yz"));
  EXPECT_EQ(overlong.bytes().size(), callback_buffer_size);
  EXPECT_EQ(overlong.room(), 0u);
}

// Runs of spaces and tabs separate words, and the HTTP version may be absent. A byte that is not
// valid UTF-8 becomes U+FFFD. The search stops at the line end, so a path on the second line gives
// nullopt.
TEST(RequestTarget, TakesTheSecondWordOfTheFirstLine) {
  EXPECT_EQ(request_target("GET /callback?x HTTP/1.1\r\nHost: a\r\n\r\n"), "/callback?x");
  EXPECT_EQ(request_target("POST   /callback\tHTTP/1.1\r\n"), "/callback");
  EXPECT_EQ(request_target("GET /callback?state=S&code=C"), "/callback?state=S&code=C");
  EXPECT_EQ(request_target("GET /a\xff"), "/a\uFFFD");
  EXPECT_EQ(request_target("GET"), std::nullopt);
  EXPECT_EQ(request_target("GET\r\n/callback"), std::nullopt);
  EXPECT_EQ(request_target(""), std::nullopt);
}

// A listener on its own io_context thread.
class Listener : public ::testing::Test {
 protected:
  // Returns void because ASSERT_TRUE needs that. The thread starts last, so m_listener is already
  // in place when handlers begin to run.
  void start(std::chrono::milliseconds read_limit = default_callback_read_limit) {
    auto started = LoopbackRedirect::start(m_io.get_executor(), std::string(S), read_limit);
    ASSERT_TRUE(started.has_value()) << started.error();
    m_listener.emplace(std::move(*started));
    m_thread = std::thread([this] { m_io.run(); });
  }
  // The order matters: the listener is stopped while run() still serves posts, then m_io.stop()
  // ends run() in spite of m_work, and the join comes before the members are destroyed. The
  // joinable check covers a start() that failed before making the thread.
  void TearDown() override {
    stop();
    m_io.stop();
    if (m_thread.joinable()) m_thread.join();
  }
  // Runs the listener's stop on the io thread and waits, so it has finished on return. The wait
  // also keeps done alive for the lambda. Calling this from the io thread would deadlock. A test
  // may call it itself; TearDown then calls it again.
  void stop() {
    if (!m_listener) return;
    std::promise<void> done;
    asio::post(m_io, [&] {
      m_listener->stop();
      done.set_value();
    });
    done.get_future().wait();
  }
  // The first outcome, taken on the listener's executor.
  std::optional<CallbackOutcome> next_outcome() {
    // Gives nullopt when nothing arrives within patience, so a missing outcome fails a test
    // instead of hanging it. A wait that runs out is not cancelled: its coroutine stays on m_io.
    auto f = asio::co_spawn(m_io, m_listener->next(), asio::use_future);
    if (f.wait_for(patience) != std::future_status::ready) return std::nullopt;
    return f.get();
  }
  std::uint16_t port() const { return m_listener->port(); }
  RawResponse get(const std::string& target) {
    return http_exchange(port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  // Declared first so that it is destroyed last, after the guard and the listener that use it.
  asio::io_context m_io;
  // Keeps run() from returning when no work is pending; otherwise a post or co_spawn after stop()
  // would never run.
  asio::executor_work_guard<asio::io_context::executor_type> m_work{m_io.get_executor()};
  std::optional<LoopbackRedirect> m_listener;
  std::thread m_thread;
};

// The favicon request comes first to show that a 404 neither ends the listening nor uses up the
// outcome.
TEST_F(Listener, AnswersAndHandsOverTheFirstCode) {
  start();
  EXPECT_EQ(m_listener->redirect_uri(), "http://127.0.0.1:" + std::to_string(port()) + "/callback");
  auto favicon = get("/favicon.ico");
  EXPECT_EQ(favicon.status, 404);
  EXPECT_EQ(favicon.header("content-length"), "0");
  auto first = get("/callback?state=" + s + "&code=first");
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, signed_in);
  EXPECT_EQ(first.header("content-type"), "text/plain; charset=utf-8");
  // A reload is answered alike; its code is dropped.
  auto again = get("/callback?state=" + s + "&code=second");
  EXPECT_EQ(again.status, 200);
  EXPECT_EQ(next_outcome(), CallbackOutcome("first"));
}

TEST_F(Listener, OnlyTheFirstCallbackIsEverTaken) {
  start();
  EXPECT_EQ(get("/callback?state=" + s + "&code=first").status, 200);
  EXPECT_EQ(next_outcome(), CallbackOutcome("first"));
  // Replayed with another code once the first was taken: the same page, and
  // nothing for the flow, now or later.
  auto replay = get("/callback?state=" + s + "&code=second");
  EXPECT_EQ(replay.status, 200);
  EXPECT_EQ(replay.body, signed_in);
  EXPECT_EQ(get("/callback?state=" + s + "&error=access_denied").status, 200);
  // The first outcome was already taken above, so neither the second code nor the error may appear
  // here. Asking again after stop() shows that closing does not release them either.
  EXPECT_FALSE(next_outcome().has_value());
  stop();
  EXPECT_FALSE(next_outcome().has_value());
}

TEST_F(Listener, ErrorAfterTheCodeChangesNothing) {
  start();
  EXPECT_EQ(get("/callback?state=" + s + "&code=C").status, 200);
  // The failure page also has status 200, so the status cannot tell the two apart; the outcome
  // below does.
  EXPECT_EQ(get("/callback?state=" + s + "&error=access_denied").status, 200);
  EXPECT_EQ(next_outcome(), CallbackOutcome("C"));
}

TEST_F(Listener, RealCallbackGetsThroughIdleConnections) {
  // A read limit far longer than the test: only making room for newcomers
  // lets the callback in while idle connections fill every place.
  start(std::chrono::minutes(10));
  auto p = port();
  std::vector<std::unique_ptr<Connection>> idle;
  // Twice the limit, so newcomers are already pushing out older idle connections before the
  // callback arrives.
  for (std::size_t i = 0; i < 2 * max_callback_connections; ++i) {
    idle.push_back(std::make_unique<Connection>(p));
    ASSERT_TRUE(idle.back()->connected());
  }
  // And more keep coming while the browser returns.
  std::atomic<bool> done{false};
  // Uses done and p by reference, so it must be joined before they go out of scope. An ASSERT that
  // returned before the join would destroy a running thread and end the process, hence EXPECT
  // afterwards.
  std::thread loop([&] {
    std::vector<std::unique_ptr<Connection>> more;
    while (!done && more.size() < max_callback_connections / 2) more.push_back(std::make_unique<Connection>(p));
  });
  auto answered = get("/callback?state=" + s + "&code=C");
  done = true;
  loop.join();
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(answered.body, signed_in);
  EXPECT_EQ(next_outcome(), CallbackOutcome("C"));
}

TEST_F(Listener, RequestInPiecesIsDecidedWhole) {
  start();
  Connection c(port());
  std::string request = "GET /callback?state=" + s + "&code=pieced HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // The first piece is "GET /ca"; deciding on it alone would give a 404 for /ca.
  for (std::size_t at = 0; at < request.size(); at += 7) c.send(request.substr(at, 7));
  auto raw = c.read_all();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(parse_response(*raw).status, 200);
  EXPECT_EQ(next_outcome(), CallbackOutcome("pieced"));
}

TEST_F(Listener, MethodIsNotLookedAt) {
  start();
  auto posted = http_exchange(port(), "POST /callback?state=" + s + "&code=C HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(next_outcome(), CallbackOutcome("C"));
}

// A line without a target and a connection closed without a byte both end in an empty read, not an
// error page. The last request shows that the listener goes on serving.
TEST_F(Listener, OneWordOrNothingGetsNoAnswer) {
  start();
  {
    Connection c(port());
    c.send("GET\r\n\r\n");
    auto raw = c.read_all();
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, "");
  }
  {
    Connection c(port());
    c.close_write();
    auto raw = c.read_all();
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, "");
  }
  EXPECT_EQ(get("/callback?state=" + s + "&code=C").status, 200);
}

TEST_F(Listener, LongFirstLineIsCutAt8192Bytes) {
  start();
  std::string prefix = "GET /callback?state=" + s + "&code=";
  // Makes the request 9000 bytes with no line end, so the full buffer has to end the reading. The
  // prefix takes 48 bytes; with 8192 kept, 8144 of the 8952 c's are left, and the shortened code
  // is still handed over.
  std::string code(9000 - prefix.size(), 'c');
  Connection c(port());
  c.send(prefix + code);
  auto raw = c.read_all();
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(parse_response(*raw).status, 200);
  auto outcome = next_outcome();
  // The first test is for an outcome having arrived, the second for it being a code and not an
  // error.
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ((*outcome)->size(), callback_buffer_size - prefix.size());
}

TEST_F(Listener, SilentConnectionDoesNotHoldTheNext) {
  // A read limit far longer than the test: only serving connections side by
  // side lets the second through.
  start(std::chrono::minutes(10));
  Connection silent(port());
  ASSERT_TRUE(silent.connected());
  auto answered = get("/callback?state=" + s + "&code=C");
  EXPECT_EQ(answered.status, 200);
  EXPECT_EQ(next_outcome(), CallbackOutcome("C"));
}

TEST_F(Listener, SilentConnectionIsClosedAfterTheReadLimit) {
  start(std::chrono::milliseconds(100));
  Connection silent(port());
  ASSERT_TRUE(silent.connected());
  // An empty string with a value means the listener closed the connection without sending
  // anything.
  auto raw = silent.read_all();
  ASSERT_TRUE(raw.has_value()) << "the silent connection was kept open";
  EXPECT_EQ(*raw, "");
}

TEST_F(Listener, StopFreesThePort) {
  start();
  auto p = port();
  // Left open so that stop() has a live connection to close as well as the listening port.
  Connection silent(p);
  ASSERT_TRUE(silent.connected());
  stop();
  EXPECT_TRUE(port_refuses(p));
  auto raw = silent.read_all();
  EXPECT_TRUE(raw.has_value()) << "an open connection outlived the listener";
}

}  // namespace
}  // namespace zarn::auth
