/*
 * Tests the client over Unix sockets against a daemon that plays a script or sends fixed bytes,
 * comparing both what the client sends and how it reports the answer. A typical case starts the
 * daemon, opens a Client on its socket with a deadline and drives one coroutine with run(). call()
 * turns three client routines into one kind of result, so the tables need just a routine and a
 * wanted text or error. Error texts name the stage that failed, such as dialing, reading or
 * decoding.
 */
#include <zarn/client/client.hpp>

#include <zarn/base.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <zarn/client/envelope.hpp>
#include <zarn/testing/raw_daemon.hpp>

#include <zarn/testing/foreign_owner.hpp>

#include "support.hpp"

namespace zarn::client::client_test {
namespace {

using namespace std::chrono_literals;
using testing::StandInDaemon;
using testing::run;

// A one-member envelope whose value is kept as text.
struct StatusResp {
  // Keeps the member's JSON as it was sent, so a test can compare {"a":1} without a type for it.
  RawValue status;
  // The name becomes part of decoding errors, as in "expected struct StatusResp", which the tables
  // below spell out.
  static constexpr json::TypeInfo info = json::type_info("StatusResp", "zarn_client");
  static constexpr auto fields() { return json::Pack{json::field("status", &StatusResp::status)}; }
};

TEST(ClientRequest, PostBytesAreExact) {
  StandInDaemon daemon;
  daemon.script("on POST /v1/stop\nstatus 200\n");
  Client client(daemon.socket(), 10s);
  std::string body = R"({"target":{"profile":"p","scope":"s","handle":"o/h"},"keep":false})";
  auto result = run(client.post_unit("/v1/stop", body));
  ASSERT_TRUE(result) << result.error();
  ASSERT_EQ(daemon.request_count(), 1u);
  // The whole request is compared as one string, so header order, header count and line ends are
  // fixed along with the values; a new or reordered header breaks this test.
  EXPECT_EQ(daemon.request(1), "POST /v1/stop HTTP/1.1\r\n"
                               "content-type: application/json\r\n"
                               "host: " + testing::hex_host(daemon.socket()) + "\r\n"
                               "content-length: " + std::to_string(body.size()) + "\r\n"
                               "\r\n" + body);
}

TEST(ClientRequest, GetBytesAreExact) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/list\nsend {\"peers\":[]}\n");
  Client client(daemon.socket(), 10s);
  auto result = run(client.request(Method::Get, "/v1/list", {}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, 200u);
  EXPECT_EQ(result->body, R"({"peers":[]})");
  // With an empty body there is no content-length line, while content-type is sent all the same.
  EXPECT_EQ(daemon.request(1), "GET /v1/list HTTP/1.1\r\n"
                               "content-type: application/json\r\n"
                               "host: " + testing::hex_host(daemon.socket()) + "\r\n"
                               "\r\n");
}

TEST(ClientRequest, HostIsLowerCaseHex) {
  // Each byte of the path becomes two hex digits, so / is 2f and Z is 5a, and :0 follows. The
  // path's own letter case is kept; only the digits are lower-case.
  EXPECT_EQ(request_host("/tmp/Z.sock"), "2f746d702f5a2e736f636b:0");
}

TEST(ClientRequest, PathThatWouldSplitTheRequestIsRefused) {
  // An empty path, no leading slash, a line end that would start a header of its own, and a
  // control byte. All must fail while the bytes are built, so no daemon is needed.
  for (std::string_view path : {"", "v1/ping", "/v1/ping HTTP/1.1\r\nx: y", "/v1/\x7f"}) {
    auto bytes = request_bytes(Method::Get, path, "00:0", {});
    ASSERT_FALSE(bytes) << path;
    EXPECT_EQ(bytes.error(), ControlError::transport("building request: invalid request path"));
  }
}

enum class Routine { Status, Unit, Ping };

struct AnswerCase {
  std::string_view name;
  std::string_view script;
  Routine routine;
  Result<std::string> want;
  bool prefix = false;  // the error text only has to begin with the wanted one
  friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

// Brings each routine's outcome to text or error. ZARN_TRY hands an error back from here, so rows
// see the client's own kind and message.
Result<std::string> call(const Client& client, Routine routine) {
  switch (routine) {
    case Routine::Status: {
      auto r = ZARN_TRY(run(get<StatusResp>(client, "/v1/status")));
      return r.status.text;
    }
    case Routine::Unit: {
      ZARN_TRY(run(client.post_unit("/v1/status", "{}")));
      return std::string("unit");
    }
    case Routine::Ping: {
      auto r = ZARN_TRY(run(client.ping()));
      // A missing update and a null one both read as none; otherwise the record is written back as
      // JSON, so its text shows what was understood.
      return r.version + "|" + (r.update ? json::serialize(*r.update) : std::string("none"));
    }
  }
  // Reached only for a value outside the enum. The switch has no default, so compilers can warn
  // when a new Routine is not handled.
  return {};
}

using E = ControlError;
// Success ends between 299 and 300. A 404 is not_running for "no running worker for p/s" but
// not_found for "no Running Worker", as letter case counts. An error's text is the body's "error"
// member if the whole body is JSON and the member is a string, else the status and its reason.
// Decoding errors give the column where reading stopped: in {"status":1,"status":2} the second key
// ends at column 20.
const AnswerCase answer_cases[] = {
    {"length", "on * *\nsend {\"status\":{\"a\":1}}\n", Routine::Status, R"({"a":1})"},
    {"chunked", "on * *\nframing chunked\nsend {\"status\":\npause 20\nsend {\"a\":1}}\n", Routine::Status,
     R"({"a":1})"},
    {"read_to_close", "on * *\nframing close\nsend {\"status\":\npause 20\nsend 7}\n", Routine::Status, "7"},
    {"no_content_unit", "on * *\nstatus 204\n", Routine::Unit, "unit"},
    {"no_content_value", "on * *\nstatus 204\n", Routine::Status,
     std::unexpected(E::transport("decoding response: EOF while parsing a value at line 1 column 0"))},
    {"unit_ignores_body", "on * *\nsend not json at all\n", Routine::Unit, "unit"},
    {"status_299", "on * *\nstatus 299\nsend {\"status\":1}\n", Routine::Status, "1"},
    {"status_300", "on * *\nstatus 300\nsend {\"status\":1}\n", Routine::Status,
     std::unexpected(E::internal("HTTP 300 Multiple Choices"))},
    {"not_running", "on * *\nstatus 404\nsend {\"error\":\"no running worker for p/s\"}\n", Routine::Status,
     std::unexpected(E::not_running("no running worker for p/s"))},
    {"not_found_other_case", "on * *\nstatus 404\nsend {\"error\":\"no Running Worker\"}\n", Routine::Unit,
     std::unexpected(E::not_found())},
    {"not_found_empty", "on * *\nstatus 404\n", Routine::Status, std::unexpected(E::not_found())},
    {"conflict", "on * *\nstatus 409\nsend {\"error\":\"already bound\"}\n", Routine::Unit,
     std::unexpected(E::conflict("already bound"))},
    {"upstream", "on * *\nstatus 503\nsend {\"error\":\"tavlo unreachable\"}\n", Routine::Status,
     std::unexpected(E::upstream("tavlo unreachable"))},
    {"internal_empty", "on * *\nstatus 500\n", Routine::Status,
     std::unexpected(E::internal("HTTP 500 Internal Server Error"))},
    {"internal_unknown_code", "on * *\nstatus 599\n", Routine::Unit,
     std::unexpected(E::internal("HTTP 599 <unknown status code>"))},
    {"error_resp_text", "on * *\nstatus 500\nsend {\"error\":\"disk full\",\"code\":7}\n", Routine::Status,
     std::unexpected(E::internal("disk full"))},
    {"non_json_error_body", "on * *\nstatus 418\nheader content-type: text/plain\nsend oops\n", Routine::Unit,
     std::unexpected(E::internal("HTTP 418 I'm a teapot"))},
    {"error_null", "on * *\nstatus 503\nsend {\"error\":null}\n", Routine::Status,
     std::unexpected(E::upstream("HTTP 503 Service Unavailable"))},
    {"error_resp_then_text", "on * *\nstatus 409\nsend {\"error\":\"x\"} more\n", Routine::Status,
     std::unexpected(E::conflict("HTTP 409 Conflict"))},
    {"extra_member", "on * *\nsend {\"other\":[1,{\"a\":null}],\"status\":5}\n", Routine::Status, "5"},
    {"array_form", "on * *\nsend [7]\n", Routine::Status, "7"},
    {"empty_object", "on * *\nsend {}\n", Routine::Status,
     std::unexpected(E::transport("decoding response: missing field `status` at line 1 column 2"))},
    {"empty_array", "on * *\nsend []\n", Routine::Status,
     std::unexpected(E::transport(
         "decoding response: invalid length 0, expected struct StatusResp with 1 element at line 1 column 2"))},
    {"null", "on * *\nsend null\n", Routine::Status,
     std::unexpected(
         E::transport("decoding response: invalid type: null, expected struct StatusResp at line 1 column 4"))},
    {"duplicate", "on * *\nsend {\"status\":1,\"status\":2}\n", Routine::Status,
     std::unexpected(E::transport("decoding response: duplicate field `status` at line 1 column 20"))},
    {"trailing_line_feed", "on * *\nsend {\"status\":1}\\n\n", Routine::Status, "1"},
    {"second_value", "on * *\nsend {\"status\":1} {\"status\":2}\n", Routine::Status,
     std::unexpected(E::transport("decoding response: trailing characters at line 1 column 14"))},
    {"bad_json", "on * *\nsend {\"status\":\n", Routine::Status,
     std::unexpected(E::transport("decoding response: EOF while parsing a value at line 1 column 10"))},
    {"ping_version_only", "on GET /v1/ping\nsend {\"version\":\"0.3.11\"}\n", Routine::Ping, "0.3.11|none"},
    {"ping_update_only", "on GET /v1/ping\nsend {\"update\":null}\n", Routine::Ping,
     std::unexpected(E::transport("decoding response: missing field `version` at line 1 column 15"))},
    {"ping_array_one", "on GET /v1/ping\nsend [\"v\"]\n", Routine::Ping, "v|none"},
    {"ping_array_empty", "on GET /v1/ping\nsend []\n", Routine::Ping,
     std::unexpected(E::transport(
         "decoding response: invalid length 0, expected struct PingResp with 2 elements at line 1 column 2"))},
    {"length_cut_short", "on * *\nsend {\"status\":1}\ncut\n", Routine::Status,
     std::unexpected(E::transport("reading response: ")), true},
    {"chunked_cut_short", "on * *\nframing chunked\nsend {\"status\":1}\ncut\n", Routine::Unit,
     std::unexpected(E::transport("reading response: ")), true},
    {"dropped", "on * *\ndrop\n", Routine::Status, std::unexpected(E::transport("dialing daemon: ")), true},
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, AreClassified) {
  const auto& c = GetParam();
  StandInDaemon daemon;
  daemon.script(c.script);
  Client client(daemon.socket(), 10s);
  auto got = call(client, c.routine);
  // Only an error row with prefix set takes the looser checks; the others must match in full.
  if (c.want || !c.prefix) {
    testing::expect_result(got, c.want);
  } else {
    ASSERT_FALSE(got) << *got;
    EXPECT_EQ(got.error().kind, c.want.error().kind) << got.error();
    EXPECT_TRUE(got.error().message.starts_with(c.want.error().message)) << got.error();
    // A strictly longer message proves that a cause follows the stage; "dialing daemon: " alone
    // would not do.
    EXPECT_GT(got.error().message.size(), c.want.error().message.size()) << got.error();
  }
}

INSTANTIATE_TEST_SUITE_P(Client, Answers, ::testing::ValuesIn(answer_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The ping's update status is read by the record's own rules: a malformed
// one fails the ping with the reader's text.
struct PingUpdateCase {
  std::string_view name;
  std::string update;  // the member's JSON text; empty: no member
  Result<std::string> want;
  friend void PrintTo(const PingUpdateCase& c, std::ostream* os) { *os << c.name; }
};

// The members stand in the order in which the record is written back, so the whole row can want
// the same text it sent. This must be defined before the table below, which copies it at start-up,
// when globals of one file are set up in order of definition.
const std::string full_update =
    R"({"current":"0.3.11","latest":"0.4.0","state":"update_available","channel":"shell",)"
    R"("upgrade_hint":"zarn update","checked_at":1765000000})";

// Columns count from the start of the whole body. The text before the update value,
// {"version":"2","update":, is 24 bytes, so {"current":"1"} with its 15 bytes ends at 39 and
// "fresh" with its quotes at 31. In unknown_state the variant's closing quote is byte 47 of the
// value, giving 71. The missing_state row lacks latest too, but the error names state.
const PingUpdateCase ping_update_cases[] = {
    {"none", "", "2|none"},
    {"null", "null", "2|none"},
    {"whole", full_update, "2|" + full_update},
    {"one_member_form_of_state",
     R"({"current":"1","latest":null,"state":{"unknown":null},"channel":"unknown","upgrade_hint":null,"checked_at":null})",
     R"(2|{"current":"1","latest":null,"state":"unknown","channel":"unknown","upgrade_hint":null,"checked_at":null})"},
    {"missing_state", R"({"current":"1"})",
     std::unexpected(E::transport("decoding response: missing field `state` at line 1 column 39"))},
    {"unknown_state",
     R"({"current":"1","latest":null,"state":"sideways","channel":"shell","upgrade_hint":null,"checked_at":null})",
     std::unexpected(E::transport("decoding response: unknown variant `sideways`, expected one of `up_to_date`, "
                                  "`update_available`, `dev_ahead`, `unknown` at line 1 column 71"))},
    {"text", R"("fresh")",
     std::unexpected(E::transport(
         "decoding response: invalid type: string \"fresh\", expected struct UpdateStatus at line 1 column 31"))},
};

class PingUpdate : public ::testing::TestWithParam<PingUpdateCase> {};

TEST_P(PingUpdate, IsReadAsTheUpdateStatus) {
  const auto& c = GetParam();
  StandInDaemon daemon;
  // An empty update text leaves the member out altogether, unlike the null row, which sends it as
  // null.
  std::string body = c.update.empty() ? R"({"version":"2"})" : R"({"version":"2","update":)" + c.update + "}";
  daemon.script("on GET /v1/ping\nsend " + body + "\n");
  Client client(daemon.socket(), 10s);
  testing::expect_result(call(client, Routine::Ping), c.want);
}

INSTANTIATE_TEST_SUITE_P(Client, PingUpdate, ::testing::ValuesIn(ping_update_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers as bytes on the socket, for what a tolerant HTTP/1.1 reader takes and what
// it refuses as a bad answer.
struct RawCase {
  std::string_view name;
  std::string bytes;
  Routine routine;
  Result<std::string> want;
};

// Exactly 12 bytes. length_12 and the rows that write content-length: 12 or the chunk size c, 12
// in hex, depend on it, so a change here must be made there too.
const std::string status_body = R"({"status":1})";
const std::string length_12 = "content-length: 12\r\n";

// Where the connection ends decides the prefix: before the final head is whole it is "dialing
// daemon: ", as in closed_in_head and closed_after_interim, while closed_in_body has its head and
// gets "reading response: ". A malformed answer is "reading response: bad answer: " even if the
// status line is what is wrong. The rows head_of_60_kib and header_flood lie on either side of the
// 64 KiB limit.
const RawCase raw_cases[] = {
    {"interim_skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + length_12 + "\r\n" + status_body,
     Routine::Status, "1"},
    {"interim_before_error", "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 409 Conflict\r\ncontent-length: 13\r\n\r\n"
     R"({"error":"x"})", Routine::Unit, std::unexpected(E::conflict("x"))},
    {"no_reason", "HTTP/1.1 200\r\n" + length_12 + "\r\n" + status_body, Routine::Status, "1"},
    {"no_reason_error", "HTTP/1.1 500\r\n\r\n", Routine::Status,
     std::unexpected(E::internal("HTTP 500 Internal Server Error"))},
    {"line_feeds_only", "HTTP/1.1 200 OK\ncontent-length: 12\n\n" + status_body, Routine::Status, "1"},
    {"chunked_wins_over_length",
     "HTTP/1.1 200 OK\r\ncontent-length: 3\r\ntransfer-encoding: chunked\r\n\r\nc\r\n" + status_body +
         "\r\n0\r\n\r\n",
     Routine::Status, "1"},
    {"read_to_close", "HTTP/1.1 200 OK\r\n\r\n" + status_body, Routine::Status, "1"},
    {"switching_protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", Routine::Unit,
     std::unexpected(E::internal("HTTP 101 Switching Protocols"))},
    {"head_of_60_kib", "HTTP/1.1 200 OK\r\nx-big: " + std::string(60 << 10, 'a') + "\r\n" + length_12 + "\r\n" +
         status_body, Routine::Status, "1"},
    {"header_flood", "HTTP/1.1 200 OK\r\nx-big: " + std::string(70 << 10, 'a') + "\r\n" + length_12 + "\r\n" +
         status_body, Routine::Status,
     std::unexpected(E::transport("reading response: bad answer: head larger than 64 KiB"))},
    {"many_header_lines", "HTTP/1.1 200 OK\r\n" + [] {
       std::string lines;
       // Each line is short, but 8000 of them come to 86890 bytes: 7 fixed bytes per line and
       // 30890 digits. The limit must thus hold for the head as a whole, not for a single line.
       for (int i = 0; i < 8000; ++i) lines += "x-n: " + std::to_string(i) + "\r\n";
       return lines;
     }() + "\r\n", Routine::Unit, std::unexpected(E::transport("reading response: bad answer: head larger than 64 KiB"))},
    {"status_600", "HTTP/1.1 600 Beyond\r\n" + length_12 + "\r\n" + status_body, Routine::Status,
     std::unexpected(E::transport("reading response: bad answer: status 600 outside 100 to 599"))},
    {"status_000", "HTTP/1.1 000 None\r\n\r\n", Routine::Unit,
     std::unexpected(E::transport("reading response: bad answer: status 000 outside 100 to 599"))},
    {"not_http", "SSH-2.0-OpenSSH\r\n\r\n", Routine::Ping,
     std::unexpected(E::transport("reading response: bad answer: malformed status line"))},
    {"bad_length", "HTTP/1.1 200 OK\r\ncontent-length: twelve\r\n\r\n" + status_body, Routine::Status,
     std::unexpected(E::transport("reading response: bad answer: malformed content-length"))},
    {"bad_chunk", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nxyz\r\n", Routine::Unit,
     std::unexpected(E::transport("reading response: bad answer: malformed chunk size"))},
    {"closed_before_answer", "", Routine::Status, std::unexpected(E::transport("dialing daemon: end of stream"))},
    {"closed_in_head", "HTTP/1.1 200 OK\r\ncontent-", Routine::Status,
     std::unexpected(E::transport("dialing daemon: partial message"))},
    {"closed_after_interim", "HTTP/1.1 100 Continue\r\n\r\n", Routine::Status,
     std::unexpected(E::transport("dialing daemon: partial message"))},
    {"closed_in_body", "HTTP/1.1 200 OK\r\n" + length_12 + "\r\n{", Routine::Status,
     std::unexpected(E::transport("reading response: partial message"))},
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RawAnswers : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawAnswers, AreReadOrRefused) {
  const auto& c = GetParam();
  testing::RawDaemon daemon(c.bytes);
  Client client(daemon.socket(), 10s);
  testing::expect_result(call(client, c.routine), c.want);
}

INSTANTIATE_TEST_SUITE_P(Client, RawAnswers, ::testing::ValuesIn(raw_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClientFailure, NoSocketFailsAtDial) {
  // The test creates neither the directory nor the socket, so connecting fails with ENOENT and the
  // wanted text is the system's own.
  auto dir = std::filesystem::temp_directory_path() / "zarn-client-test-absent";
  Client client(dir / "zarn.sock", 10s);
  auto got = run(client.ping());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ControlError::transport("dialing daemon: No such file or directory"));
}

// The client sends user keys: a socket served by another user is not our daemon,
// however well it answers.
TEST(ClientPeer, DaemonOfAnotherUserIsRefused) {
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char dir[] = "/tmp/zarn-client-peer-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  auto socket = std::filesystem::path(dir) / "zarn.sock";
  {
    // The answer is a valid ping, its length of 20 matching the body, so the wanted failure cannot
    // come from the answer itself. The inner scope ends the foreign server before the directory is
    // removed.
    testing::ForeignOwnedSocket foreign(socket, "HTTP/1.1 200 OK\r\ncontent-type: application/json\r\n"
                                                "content-length: 20\r\nconnection: close\r\n\r\n"
                                                "{\"version\":\"0.3.11\"}");
    if (!foreign.available()) {
      // GTEST_SKIP returns at once, so the directory has to be removed first.
      std::filesystem::remove_all(dir);
      GTEST_SKIP() << "needs root to serve a socket as another user";
    }
    Client client(socket, 10s);
    auto got = run(client.ping());
    ASSERT_FALSE(got);
    // The part after "dialing daemon: " is the message of check_daemon_peer, so the refusal is
    // reported as a failure to connect.
    EXPECT_EQ(got.error(), ControlError::transport("dialing daemon: refusing the daemon socket: its peer runs as uid "
                                                   "65534, neither the current user nor root"));
  }
  std::filesystem::remove_all(dir);
}

TEST(ClientFailure, SilentDaemonTimesOut) {
  StandInDaemon daemon;
  daemon.script("on * *\nhang\n");
  Client client(daemon.socket(), 200ms);
  auto got = run(client.request(Method::Get, "/v1/list", {}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ControlError::transport("daemon request timed out: /v1/list"));
}

TEST(ClientFailure, BodyStillArrivingAtDeadlineTimesOut) {
  StandInDaemon daemon;
  // The head and the first chunk come at once and the rest after 5000 ms, well past the 200 ms
  // allowed. The deadline thus has to cover the body, not only the wait for the head.
  daemon.script("on * *\nframing chunked\nsend {\"status\":\npause 5000\nsend 1}\n");
  Client client(daemon.socket(), 200ms);
  auto got = run(get<StatusResp>(client, "/v1/status"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), ControlError::transport("daemon request timed out: /v1/status"));
}

TEST(ClientFailure, ClientIsUsableAfterAFailure) {
  StandInDaemon daemon;
  daemon.script("on * *\nstatus 500\n");
  Client client(daemon.socket(), 10s);
  EXPECT_FALSE(run(client.ping()));
  // Replacing the script removes the 500 rule; the same Client object must then get a good ping.
  daemon.script("");
  auto got = run(client.ping());
  ASSERT_TRUE(got) << got.error();
  EXPECT_FALSE(got->version.empty());
}

TEST(ClientConcurrency, ManyRequestsOnOneClient) {
  StandInDaemon daemon;
  // The pause in the middle of each body leaves time for other requests to be under way on the
  // same client.
  daemon.script("on GET /v1/ping\nframing chunked\nsend {\"version\":\npause 10\nsend \"9.9\"}\n");
  const Client client(daemon.socket(), 10s);
  boost::asio::io_context io;
  constexpr int count = 64;
  std::atomic<int> ok = 0;
  std::atomic<int> done = 0;
  for (int i = 0; i < count; ++i) {
    // Only queues the coroutine; nothing runs before io.run(). The locals captured by reference
    // outlive the coroutines because the threads are joined in this same scope.
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
          auto r = co_await client.ping();
          if (r && r->version == "9.9") ++ok;
          // Counted for failed pings too, so a coroutine that never finished can be told from one
          // whose ping failed.
          ++done;
        },
        boost::asio::detached);
  }
  std::vector<std::thread> threads;
  // The threads start after all coroutines are queued, as run() returns once there is no work
  // left. Any of the four may resume any coroutine, which is why the counters are atomic.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(done.load(), count);
  EXPECT_EQ(ok.load(), count);
  // One request per ping: none is shared between pings or sent twice.
  EXPECT_EQ(daemon.request_count(), static_cast<std::size_t>(count));
}

TEST(ClientNoop, CompletesAndSendsNothing) {
  StandInDaemon daemon;
  Client client(daemon.socket(), 10s);
  run(client.noop());
  // The daemon is up and listening, so a request would have been counted.
  EXPECT_EQ(daemon.request_count(), 0u);
}

}  // namespace
}  // namespace zarn::client::client_test
