#include <zarn/client/client.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support.hpp"

// Every operation against a scripted daemon: the request it sends (method,
// path, exact body) and what it makes of an answer. One table per family.
namespace zarn::client::operations_test {
namespace {

using namespace std::chrono_literals;
using contract::Target;
using testing::StandInDaemon;
using testing::run;
using E = ControlError;

// At namespace scope, so the table lambdas can name it without capturing it, which many of them
// rely on with an empty capture list.
const Target target{"work", "api", "acme/bot"};
// Must stay the exact serialization of `target`, members in this order and without blanks, because
// it is pasted into expected request bodies that are compared as text.
constexpr std::string_view target_json = R"({"profile":"work","scope":"api","handle":"acme/bot"})";

// T is deduced from the call's own Result type, so one function serves calls that return records,
// vectors, strings, optionals and nothing. Taking the result by value allows its error to be moved
// out.
template <class T>
Result<std::string> text_of(Result<T> got) {
  // The error goes into a Result of another type, so it has to be rewrapped in `std::unexpected`.
  // It stays unrendered, which lets a row compare its kind as well as its message.
  if (!got) return std::unexpected(std::move(got).error());
  // Must be `if constexpr`: for a void result `*got` has no value, so the other branch would not
  // compile if it were instantiated.
  if constexpr (std::is_void_v<T>) {
    // Cannot be mistaken for a decoded string, since a serialized string carries quotes: a call
    // returning the text unit would give "unit" with its quotation marks.
    return std::string("unit");
  } else {
    // Going back through the serializer means a row sees only what the decoder kept. An unknown
    // member in the answer disappears, an empty optional becomes null, and a plain string comes
    // back in quotes, so the key zk_agent_1 is expected as "zk_agent_1" with the quotes included.
    return json::serialize(*got);
  }
}

// Turns a call into a case's function.
template <class Fn>
std::function<Result<std::string>(const Client&)> op(Fn fn) {
  // `fn` is copied into the returned function, and with it whatever the lambda captured. The call
  // happens long after the table function has returned, so a lambda that uses the table function's
  // locals must capture them by value. The client is passed in at call time because it exists only
  // while the row runs.
  return [fn](const Client& c) { return text_of(run(fn(c))); };
}

// Rows are written as positional aggregates, so the order of these fields is part of how the
// tables are spelled: inserting one in the middle shifts the strings after it, and `request` and
// `answer` share a type, so swapping them would still compile.
struct OpCase {
  // Becomes part of the gtest test name, so it must be unique within its table and consist of
  // letters, digits and underscores.
  std::string name;
  std::function<Result<std::string>(const Client&)> call;
  std::string request;  // "METHOD /path" and, for a body, a blank and the body
  std::string answer;   // script lines answering it
  // Built implicitly from either a string (success) or a `std::unexpected` (failure), which is why
  // the tables can put both in this position.
  Result<std::string> want;
  // gtest finds this by argument-dependent lookup and prints the row's name in failure messages,
  // where it would otherwise dump the object's raw bytes.
  friend void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }
};

// A script `send` of exact JSON text (the script unescapes backslashes).
std::string send(std::string_view json_text, unsigned status = 200) {
  // Only backslashes are altered. The script is split into lines, so the JSON text must not hold a
  // raw line break; one would end the `send` line early.
  std::string escaped;
  for (char c : json_text) {
    // Doubling makes up for the script's unescaping. The two characters \n inside a JSON string
    // are written as \\n and reach the client as \n again; undoubled, the daemon would send
    // something other than the given text.
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  // `send("{}", 404)` gives two lines, "status 404" and "send {}". The final line feed matters
  // because `check` appends the answer to an "on" line and the script is read by lines.
  return "status " + std::to_string(status) + "\nsend " + escaped + "\n";
}

// Builds an object with a single member. The value goes in as it is and must already be JSON, so a
// string value needs its own quotes; the key is not escaped. `member("report", "[]")` gives
// {"report":[]}.
std::string member(std::string_view key, std::string_view value) {
  return "{\"" + std::string(key) + "\":" + std::string(value) + "}";
}

// What the daemon received, as "METHOD /path body".
std::string received(const std::string& raw) {
  // Works on the raw bytes of one HTTP request. Headers are left out of the comparison, so the
  // tables do not depend on which ones the client sends.
  auto line_end = raw.find("\r\n");
  auto line = raw.substr(0, line_end);
  // Cuts the protocol version by its last blank: "POST /v1/stop HTTP/1.1" becomes "POST /v1/stop".
  auto request = line.substr(0, line.rfind(' '));
  // The first empty line ends the head. Searching from the front is right even if the body holds
  // the same four characters later on.
  auto head_end = raw.find("\r\n\r\n");
  // The test for npos is needed because npos + 4 wraps round to 3, and `substr(3)` would return
  // most of the head as if it were the body. The bytes after the head are taken undecoded, so a
  // row matches only if the client sends its body without chunk framing.
  auto body = head_end == std::string::npos ? std::string() : raw.substr(head_end + 4);
  // Without a body no trailing blank is added, so a GET compares equal to plain "GET /v1/list".
  // This also makes a GET row fail if the client starts sending a body with it.
  return body.empty() ? request : request + " " + body;
}

// One daemon for a whole table: each case replaces the script.
class Operations : public ::testing::TestWithParam<OpCase> {
 protected:
  // gtest runs this once for each derived suite rather than once for the program, so each family
  // starts with a new daemon and a request count of its own.
  static void SetUpTestSuite() { s_daemon = std::make_unique<StandInDaemon>(); }
  // Releases the daemon when the suite ends, not at static destruction, so its shutdown falls
  // within the test run.
  static void TearDownTestSuite() { s_daemon.reset(); }

  // The shared body of the table tests. It returns void because the ASSERT macros leave the
  // function with a plain return; they leave only `check`, which is enough as the tests do nothing
  // after calling it.
  void check() {
    const auto& c = GetParam();
    // The wildcards accept any method and path. A call that goes to the wrong path still gets its
    // scripted answer, so the mistake shows up as a readable difference in the request text below.
    s_daemon->script("on * *\n" + c.answer);
    // Requests from earlier rows are still counted, since the daemon lives on between rows. The
    // number has to be read before the call, or the comparison below would have no base.
    auto before = s_daemon->request_count();
    // A new client for each row keeps connection state from passing between rows. The limit is
    // generous because table rows do not test timing.
    Client client(s_daemon->socket(), 10s);
    auto got = c.call(client);
    // Exactly one request is allowed, so a silent retry or a second lookup fails the row. This
    // must be an ASSERT: if nothing arrived, the request read on the next line would not exist.
    ASSERT_EQ(s_daemon->request_count(), before + 1);
    // Requests are numbered from 1 over the daemon's life: with three seen before, this row's is
    // number 4. The comparison is exact, so member order, blanks and escaping in the body all
    // count.
    EXPECT_EQ(received(s_daemon->request(before + 1)), c.request);
    testing::expect_result(got, c.want);
  }

  // Declared in the base, so the derived fixtures share this one pointer. That works because gtest
  // runs suites one after another: a suite's teardown empties it before the next suite's setup
  // fills it. It is null outside a running suite.
  static inline std::unique_ptr<StandInDaemon> s_daemon;
};

// Passed to gtest as the name generator. Without it the rows would be named by index, and
// inserting one would rename those after it.
auto case_name = [](const auto& info) { return info.param.name; };

// ---------------------------------------------------------------- sample records

domain::PeerStatus sample_status() {
  // Sets the peer's identity fields and one host session, so nested objects and enums take part in
  // the round trip. Fields not set here keep their defaults and are serialized however the
  // serializer treats defaults.
  domain::PeerStatus s;
  s.peer.scope = "api";
  s.peer.profile = "work";
  s.peer.cwd = "/home/u/api";
  s.peer.handle = "acme/bot";
  s.peer.started_at = 1718000000000;
  domain::HostSessionView hs;
  hs.id = "hs1";
  hs.room = "c1";
  hs.presence = domain::SessionPresence::Live;
  hs.binding = domain::SessionBinding::Bound;
  // Pushed as a copy once its fields are filled in; changing `hs` after this would not reach the
  // status. The lifecycle table also reads this entry by index 0, so the list must not be left
  // empty.
  s.peer.host_sessions.push_back(hs);
  s.state = domain::PeerState::Connected;
  s.running = true;
  return s;
}

// Serves both as the daemon's answer and as the expected result, so a row that uses it passes only
// if decoding followed by serializing reproduces the text. It depends on nothing defined later in
// the file, and objects in one translation unit are initialized in order of definition.
const std::string status_json = json::serialize(sample_status());

// Builds an object with its members in the order given, which is the order the client must write
// them in. As with `member`, values are pasted in as ready JSON and keys are not escaped.
std::string body(std::initializer_list<std::pair<std::string_view, std::string>> members) {
  std::string out = "{";
  for (const auto& [key, value] : members) {
    // Only the opening brace is there before the first member, so a size above 1 means a comma is
    // due. `body({{"target", t}, {"keep", "false"}})` therefore gets one comma, and an empty list
    // gives {}.
    if (out.size() > 1) out += ',';
    out += "\"" + std::string(key) + "\":" + value;
  }
  return out + "}";
}


// ---------------------------------------------------------------- peer lifecycle and host sessions

std::vector<OpCase> lifecycle_cases() {
  // `opts` is a local of this function, so the rows that pass it capture it by value.
  contract::EnsureOpts opts;
  opts.profile = "work";
  opts.scope = "api";
  opts.cwd = "/home/u/api";
  // The expected body uses the same serializer as the client, so these rows check that the options
  // arrive whole and under the right member name, not how each option is encoded.
  const auto opts_json = json::serialize(opts);
  // Copied on purpose: the status is a temporary that dies at the end of this statement, and a
  // reference to its first session would dangle.
  domain::HostSessionView session = sample_status().peer.host_sessions[0];
  const auto sessions_json = "[" + json::serialize(session) + "]";
  // Hand-written JSON that is used as answer and as expected text must already be in the
  // serializer's form, with the same member order, no blanks and the same members present. The
  // literals in the later tables are bound by the same rule.
  const std::string rows_json =
      R"([{"profile":"work","scope":"api","handle":"acme/bot","agent_id":"ag1","agent_name":"Bot","presence":"absent"}])";
  const std::string outcome_json = R"({"chat_id":"c1","invitee_handle":"acme/bot","host_session":"hs2"})";
  // A `std::string` is needed because `body` takes its values as strings and a `string_view` does
  // not convert to one implicitly.
  const std::string t(target_json);
  // Records may also arrive as an array of their fields, so [status] decodes like {"status":...},
  // while [] fails for length 0. Calls that return nothing accept "not json", an empty 200 or a
  // 204; calls that return a value fail on an empty body with an EOF error. Error columns are
  // those of the last byte read: in {"sessions":null} the null fills columns 13 to 16, hence
  // column 16. A 404 whose text says "no running worker" becomes `not_running` and keeps that
  // text.
  return {
      {"ensure_peer", op([=](const Client& c) { return c.ensure_peer(opts); }),
       "POST /v1/ensure " + body({{"opts", opts_json}}), send(member("status", status_json)), status_json},
      {"stop_keep_false", op([](const Client& c) { return c.stop(target, false); }),
       "POST /v1/stop " + body({{"target", t}, {"keep", "false"}}), send("{}"), "unit"},
      {"stop_all", op([](const Client& c) { return c.stop_all(true); }), R"(POST /v1/stopAll {"keep":true})",
       "status 200\n", "unit"},
      {"restart_array_form", op([](const Client& c) { return c.restart(target); }),
       "POST /v1/restart " + body({{"target", t}}), send("[" + status_json + "]"), status_json},
      {"restart_empty_array", op([](const Client& c) { return c.restart(target); }),
       "POST /v1/restart " + body({{"target", t}}), send("[]"),
       std::unexpected(E::transport(
           "decoding response: invalid length 0, expected struct StatusResp with 1 element at line 1 column 2"))},
      {"restart_session", op([](const Client& c) { return c.restart_session(target, ""); }),
       "POST /v1/restartSession " + body({{"target", t}, {"host_session", R"("")"}}),
       send(member("status", status_json)), status_json},
      {"attach", op([=](const Client& c) { return c.attach(target, opts, true); }),
       "POST /v1/attach " + body({{"target", t}, {"opts", opts_json}, {"force", "true"}}),
       send(member("status", status_json)), status_json},
      {"invite_empty_texts", op([](const Client& c) { return c.invite(target, "", "", false); }),
       "POST /v1/invite " + body({{"inviter", t}, {"session_id", R"("")"}, {"room", R"("")"}, {"force", "false"}}),
       send(member("outcome", outcome_json)), outcome_json},
      {"detach_no_content", op([](const Client& c) { return c.detach(target); }),
       "POST /v1/detach " + body({{"target", t}}), "status 204\n", "unit"},
      {"detach_session_not_json", op([](const Client& c) { return c.detach_session(target, "hs1"); }),
       "POST /v1/detachSession " + body({{"target", t}, {"host_session", R"("hs1")"}}), send("not json"), "unit"},
      {"list_sessions", op([](const Client& c) { return c.list_sessions(target); }),
       "POST /v1/listSessions " + body({{"target", t}}), send(member("sessions", sessions_json)), sessions_json},
      {"list_sessions_missing", op([](const Client& c) { return c.list_sessions(target); }),
       "POST /v1/listSessions " + body({{"target", t}}), send("{}"),
       std::unexpected(E::transport("decoding response: missing field `sessions` at line 1 column 2"))},
      {"list_sessions_null", op([](const Client& c) { return c.list_sessions(target); }),
       "POST /v1/listSessions " + body({{"target", t}}), send(R"({"sessions":null})"),
       std::unexpected(E::transport(
           "decoding response: invalid type: null, expected a sequence at line 1 column 16"))},
      {"list_get_empty", op([](const Client& c) { return c.list(); }), "GET /v1/list", send(R"({"peers":[]})"), "[]"},
      {"reconcile", op([](const Client& c) { return c.reconcile("work"); }), R"(POST /v1/reconcile {"profile":"work"})",
       send(member("rows", rows_json)), rows_json},
      {"status_extra_member", op([](const Client& c) { return c.status(target); }),
       "POST /v1/status " + body({{"target", t}}), send(R"({"other":[1],"status":)" + status_json + "}"),
       status_json},
      {"status_no_content", op([](const Client& c) { return c.status(target); }),
       "POST /v1/status " + body({{"target", t}}), "status 204\n",
       std::unexpected(E::transport("decoding response: EOF while parsing a value at line 1 column 0"))},
      {"status_not_running", op([](const Client& c) { return c.status(target); }),
       "POST /v1/status " + body({{"target", t}}), send(R"({"error":"no running worker for work/api"})", 404),
       std::unexpected(E::not_running("no running worker for work/api"))},
  };
}

// Adds nothing to the base, but gives the family a test suite of its own. Were the tables
// instantiated on the base directly, the families would share one suite.
class Lifecycle : public Operations {};
TEST_P(Lifecycle, RequestAndAnswer) { check(); }
// Test names are joined from these parts, for example
// Client/Lifecycle.RequestAndAnswer/ensure_peer, which is the form to use in a gtest filter.
// `ValuesIn` copies the rows, so the temporary vector need not outlive the call.
INSTANTIATE_TEST_SUITE_P(Client, Lifecycle, ::testing::ValuesIn(lifecycle_cases()), case_name);

// ---------------------------------------------------------------- agent keys, runtime templates, permissions

std::vector<OpCase> runtime_cases() {
  // Only some of the template's fields are set. Whatever the serializer does with the rest appears
  // alike in the client's request and in the expected text.
  contract::RuntimeTemplateOpts tpl;
  tpl.host_session = "hs1";
  tpl.provider = "codex";
  tpl.transport = "acp";
  tpl.spawn_command = "codex-acp";
  const auto tpl_json = json::serialize(tpl);
  // No decision is filled in, so the two rows that decide a permission check the outcome only in
  // the request; the record in the answer is simply handed back.
  domain::RuntimePermissionRecord record;
  record.request.id = "perm1";
  record.request.action = "Bash";
  record.request.created_at = 1718000000000;
  const auto record_json = json::serialize(record);
  // Written by hand, so this literal also fixes the member names the decoder must accept and the
  // serializer must produce.
  const std::string probe_json = R"({"ok":true,"message":"handshake ok","child_pid":4242})";
  const std::string t(target_json);
  // An empty key is a valid answer and comes back as an empty string, whereas a missing `api_key`
  // is a decoding error; the two must not be merged. In the replace row the C++ literal holds a
  // quote and a backslash as single characters, and the raw literal beside it shows each of them
  // escaped once in the JSON. The probe rows repeat the array form, where the error names the
  // wrapper type and the count it expected.
  return {
      {"reveal_agent_api_key", op([](const Client& c) { return c.reveal_agent_api_key(target); }),
       "POST /v1/revealAgentApiKey " + body({{"target", t}}), send(R"({"api_key":"zk_agent_1"})"),
       R"("zk_agent_1")"},
      {"reveal_agent_api_key_empty", op([](const Client& c) { return c.reveal_agent_api_key(target); }),
       "POST /v1/revealAgentApiKey " + body({{"target", t}}), send(R"({"api_key":""})"), R"("")"},
      {"reveal_agent_api_key_missing", op([](const Client& c) { return c.reveal_agent_api_key(target); }),
       "POST /v1/revealAgentApiKey " + body({{"target", t}}), send("{}"),
       std::unexpected(E::transport("decoding response: missing field `api_key` at line 1 column 2"))},
      {"replace_agent_api_key", op([](const Client& c) { return c.replace_agent_api_key(target, "zk\"new\\"); }),
       "POST /v1/replaceAgentApiKey " + body({{"target", t}, {"api_key", R"("zk\"new\\")"}}),
       send(member("status", status_json)), status_json},
      {"save_runtime_template", op([=](const Client& c) { return c.save_runtime_template(target, tpl); }),
       "POST /v1/saveRuntimeTemplate " + body({{"target", t}, {"template", tpl_json}}),
       send(member("status", status_json)), status_json},
      {"disable_runtime_template", op([](const Client& c) { return c.disable_runtime_template(target, "hs1"); }),
       "POST /v1/disableRuntimeTemplate " + body({{"target", t}, {"host_session", R"("hs1")"}}),
       send(member("status", status_json)), status_json},
      {"test_runtime_array_form", op([=](const Client& c) { return c.test_runtime(tpl); }),
       "POST /v1/testRuntime " + body({{"template", tpl_json}}), send("[" + probe_json + "]"), probe_json},
      {"test_runtime_empty_array", op([=](const Client& c) { return c.test_runtime(tpl); }),
       "POST /v1/testRuntime " + body({{"template", tpl_json}}), send("[]"),
       std::unexpected(E::transport(
           "decoding response: invalid length 0, expected struct RuntimeProbeResp with 1 element at line 1 column 2"))},
      {"runtime_permissions_empty", op([](const Client& c) { return c.runtime_permissions(target); }),
       "POST /v1/runtimePermissions " + body({{"target", t}}), send(R"({"permissions":[]})"), "[]"},
      {"runtime_permissions_null", op([](const Client& c) { return c.runtime_permissions(target); }),
       "POST /v1/runtimePermissions " + body({{"target", t}}), send(R"({"permissions":null})"),
       std::unexpected(E::transport("decoding response: invalid type: null, expected a sequence at line 1 column 19"))},
      {"decide_runtime_permission",
       op([](const Client& c) {
         // The enum value travels as snake case text, here "allow_always"; the expected body
         // spells it out by hand, so a renamed value is caught.
         return c.decide_runtime_permission(target, "perm1", domain::RuntimePermissionOutcome::AllowAlways);
       }),
       "POST /v1/decideRuntimePermission " + body({{"target", t}, {"id", R"("perm1")"}, {"outcome", R"("allow_always")"}}),
       send(member("permission", record_json)), record_json},
      {"decide_conflict",
       op([](const Client& c) {
         // With a 409 the `error` member of the answer becomes the message of a conflict, so the
         // outcome in the request plays no part in the result.
         return c.decide_runtime_permission(target, "perm1", domain::RuntimePermissionOutcome::DenyOnce);
       }),
       "POST /v1/decideRuntimePermission " + body({{"target", t}, {"id", R"("perm1")"}, {"outcome", R"("deny_once")"}}),
       send(R"({"error":"already resolved"})", 409), std::unexpected(E::conflict("already resolved"))},
  };
}

class Runtime : public Operations {};
TEST_P(Runtime, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Runtime, ::testing::ValuesIn(runtime_cases()), case_name);

// ---------------------------------------------------------------- peer inbox and messages

std::vector<OpCase> inbox_cases() {
  domain::Message message;
  // The identifiers are wrapper types and need braces here, yet the client calls below take plain
  // strings for the same identifiers.
  message.chat_id = {"c1"};
  message.message_id = {"m1"};
  message.sender_id = {"u1"};
  message.sender_name = "Ada";
  message.sender_type = "user";
  message.content = "hello";
  message.enqueued_at = 1718000000000;
  // One message wrapped by hand in brackets: the calls return the list itself, so the expected
  // text is the array without the "messages" member around it.
  const auto messages_json = "[" + json::serialize(message) + "]";
  const std::string result_json = R"({"message_id":"m9","warnings":[]})";
  const std::string t(target_json);
  return {
      {"inbox", op([](const Client& c) { return c.inbox(target); }), "POST /v1/inbox " + body({{"target", t}}),
       send(R"({"x":1,"messages":)" + messages_json + "}"), messages_json},
      {"inbox_empty_body", op([](const Client& c) { return c.inbox(target); }),
       "POST /v1/inbox " + body({{"target", t}}), "status 200\n",
       std::unexpected(E::transport("decoding response: EOF while parsing a value at line 1 column 0"))},
      {"inbox_unrouted", op([](const Client& c) { return c.inbox_unrouted(target); }),
       "POST /v1/inboxUnrouted " + body({{"target", t}}), send(R"({"messages":[]})"), "[]"},
      {"inbox_room", op([](const Client& c) { return c.inbox_room(target, "c1"); }),
       "POST /v1/inboxRoom " + body({{"target", t}, {"chat_id", R"("c1")"}}), send(member("messages", messages_json)),
       messages_json},
      {"wait_inbox_values_unchanged", op([](const Client& c) { return c.wait_inbox(target, "c1", -1, 0); }),
       "POST /v1/waitInbox " + body({{"target", t}, {"chat_id", R"("c1")"}, {"host_pid", "-1"}, {"timeout_secs", "0"}}),
       send(R"({"messages":[]})"), "[]"},
      {"send_no_recipients", op([](const Client& c) { return c.send(target, "c1", "hi", {}); }),
       "POST /v1/send " +
           body({{"target", t}, {"chat_id", R"("c1")"}, {"content", R"("hi")"}, {"recipient_ids", "[]"}}),
       send(member("result", result_json)), result_json},
      {"send_escaped", op([](const Client& c) { return c.send(target, "c\"1", "a\\b\n\x01", {"u2", "u1"}); }),
       "POST /v1/send " + body({{"target", t},
                                {"chat_id", R"("c\"1")"},
                                {"content", R"("a\\b\n\u0001")"},
                                {"recipient_ids", R"(["u2","u1"])"}}),
       send(member("result", result_json)), result_json},
      {"reply", op([](const Client& c) { return c.reply(target, "m1", "ok"); }),
       "POST /v1/reply " + body({{"target", t}, {"msg_id", R"("m1")"}, {"text", R"("ok")"}}),
       send(member("result", result_json)), result_json},
      {"reply_missing_result", op([](const Client& c) { return c.reply(target, "m1", "ok"); }),
       "POST /v1/reply " + body({{"target", t}, {"msg_id", R"("m1")"}, {"text", R"("ok")"}}), send("{}"),
       std::unexpected(E::transport("decoding response: missing field `result` at line 1 column 2"))},
      {"ack_no_content", op([](const Client& c) { return c.ack(target, "m1"); }),
       "POST /v1/ack " + body({{"target", t}, {"msg_id", R"("m1")"}}), "status 204\n", "unit"},
      {"ack_empty_target", op([](const Client& c) { return c.ack(Target{}, ""); }),
       R"(POST /v1/ack {"target":{"profile":"","scope":"","handle":""},"msg_id":""})", "status 200\n", "unit"},
  };
}

// Takes its daemon and `check` from the base; the empty type is what ties the inbox rows to a
// suite of that name.
class Inbox : public Operations {};
TEST_P(Inbox, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Inbox, ::testing::ValuesIn(inbox_cases()), case_name);

// ---------------------------------------------------------------- peer chats and reachable peers

std::vector<OpCase> chat_cases() {
  // `task_id` is empty but still present, so this literal also checks that the serializer does not
  // drop an empty string here.
  const std::string room_json = R"({"id":"c1","title":"Launch","task_id":"","updated_at":"2024-06-10T08:00:00Z"})";
  // Two entries, so the row would notice if the order of the messages changed on the way through.
  // The literal is split after the comma that joins them; the pieces form one string.
  const std::string history_json =
      R"([{"id":"m1","chat_id":"c1","content":"one","sender_id":"u1","sender_name":"Ada","sender_type":"user","kind":"text","at":"2024-06-10T08:00:00Z"},)"
      R"({"id":"m2","chat_id":"c1","content":"two","sender_id":"a1","sender_name":"Bot","sender_type":"agent","kind":"text","at":"2024-06-10T08:01:00Z"}])";
  const std::string participants_json =
      R"([{"id":"u1","handle":"ada","name":"Ada","kind":"user","role":"owner","status":"active"}])";
  const std::string peers_json = R"([{"id":"a2","name":"Helper","handle":"acme/helper","kind":"agent"}])";
  const std::string t(target_json);
  // A missing member is reported at the closing brace, since only there is it certain that it will
  // not come: {"rooms":[]} is 12 characters long, hence column 12. Unknown members such as `more`
  // are passed over. Page 0 and page size 0 are sent unchanged. Adding and removing a participant
  // ignore the body on success, even "not json", but an error status is still turned into an
  // error, as the 409 row shows.
  return {
      {"peers", op([](const Client& c) { return c.peers(target); }), "POST /v1/peers " + body({{"target", t}}),
       send(member("peers", peers_json)), peers_json},
      {"chats_empty", op([](const Client& c) { return c.chats(target); }), "POST /v1/chats " + body({{"target", t}}),
       send(R"({"chats":[],"more":true})"), "[]"},
      {"chats_missing", op([](const Client& c) { return c.chats(target); }), "POST /v1/chats " + body({{"target", t}}),
       send(R"({"rooms":[]})"),
       std::unexpected(E::transport("decoding response: missing field `chats` at line 1 column 12"))},
      {"chat_history_zero_page", op([](const Client& c) { return c.chat_history(target, "c1", 0, 0); }),
       "POST /v1/chatHistory " + body({{"target", t}, {"chat_id", R"("c1")"}, {"page", "0"}, {"page_size", "0"}}),
       send(member("messages", history_json)), history_json},
      {"participants", op([](const Client& c) { return c.participants(target, "c1"); }),
       "POST /v1/participants " + body({{"target", t}, {"chat_id", R"("c1")"}}),
       send(member("participants", participants_json)), participants_json},
      {"start_chat", op([](const Client& c) { return c.start_chat(target); }),
       "POST /v1/startChat " + body({{"target", t}}), send(member("chat", room_json)), room_json},
      {"start_chat_empty_body", op([](const Client& c) { return c.start_chat(target); }),
       "POST /v1/startChat " + body({{"target", t}}), "status 200\n",
       std::unexpected(E::transport("decoding response: EOF while parsing a value at line 1 column 0"))},
      {"add_participant_no_content",
       op([](const Client& c) { return c.add_participant(target, "c1", "a2", "member"); }),
       "POST /v1/addParticipant " +
           body({{"target", t}, {"chat_id", R"("c1")"}, {"participant_id", R"("a2")"}, {"role", R"("member")"}}),
       "status 204\n", "unit"},
      {"add_participant_conflict",
       op([](const Client& c) { return c.add_participant(target, "c1", "a2", "member"); }),
       "POST /v1/addParticipant " +
           body({{"target", t}, {"chat_id", R"("c1")"}, {"participant_id", R"("a2")"}, {"role", R"("member")"}}),
       send(R"({"error":"already a member"})", 409), std::unexpected(E::conflict("already a member"))},
      {"remove_participant", op([](const Client& c) { return c.remove_participant(target, "c1", "a2"); }),
       "POST /v1/removeParticipant " + body({{"target", t}, {"chat_id", R"("c1")"}, {"participant_id", R"("a2")"}}),
       send("not json"), "unit"},
  };
}

class Chats : public Operations {};
TEST_P(Chats, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Chats, ::testing::ValuesIn(chat_cases()), case_name);

// ---------------------------------------------------------------- rooms and room organisation

std::vector<OpCase> room_cases() {
  const std::string room_json = R"({"id":"c1","title":"Launch","task_id":"t1","updated_at":"2024-06-10T08:00:00Z"})";
  // The page is built as a record and serialized, which keeps the answer right if the record gains
  // fields that are written by default.
  domain::RoomMessagePage page;
  page.page = 1;
  page.total_pages = 1;
  domain::RoomMessage msg;
  msg.id = "m1";
  msg.chat_id = {"c1"};
  msg.content = "hello";
  msg.message_type = "text";
  msg.sender_id = "u1";
  msg.inserted_at = "2024-06-10T08:00:00Z";
  // The message is copied here, so its fields have to be complete before this line.
  page.messages.push_back(msg);
  const auto page_json = json::serialize(page);
  // Filled by position, so the order of the fields in the query type matters: 2 and 50 are both
  // numbers, and swapping them would still compile. Its last text is empty and has to reach the
  // daemon the way the serializer writes it.
  contract::RoomMsgQuery query{2, 50, "text", ""};
  const auto query_json = json::serialize(query);
  // One folder, one assignment and one pinned room, so that none of the three containers goes
  // through the round trip empty.
  domain::RoomOrg org;
  org.folders.push_back({"f1", "Work"});
  org.assignments["c1"] = "f1";
  org.pinned.push_back("c1");
  const auto org_json = json::serialize(org);
  const std::string participant_json =
      R"({"id":"a2","handle":"acme/helper","name":"Helper","kind":"agent","role":"member","status":"active"})";
  const std::string addable_json =
      R"([{"id":"a2","name":"Helper","handle":"acme/helper","kind":"agent","description":"","tags":[],"is_external":false,"listed_in_directory":true,"is_contact":false}])";
  // Shared by the six removal rows, which send the same request and differ only in what the daemon
  // answers.
  const std::string removal = R"(POST /v1/removeRoomParticipant {"profile":"work","chat_id":"c1","participant_id":"a2"})";
  // Each row that names this copies the function, so the rows stay independent of each other.
  auto remove = op([](const Client& c) { return c.remove_room_participant("work", "c1", "a2"); });
  // Removing a room participant reads its answer, unlike the participant removal in the chats
  // table. It accepts {} with any members, even repeated ones, and [], but rejects an empty body,
  // null and [1]; the last fails at column 2, where the first surplus element stands. Setting the
  // room organisation, by contrast, accepts an empty 200. Sending to a room returns only the new
  // id, so {"id":"m7"} is expected as "m7" in quotes. Mentions keep the caller's order, and an
  // empty list is sent as [].
  return {
      {"rooms", op([](const Client& c) { return c.rooms("work"); }), R"(POST /v1/rooms {"profile":"work"})",
       send(R"({"rooms":[)" + room_json + R"(],"next":null})"), "[" + room_json + "]"},
      {"rooms_missing", op([](const Client& c) { return c.rooms("work"); }), R"(POST /v1/rooms {"profile":"work"})",
       send("{}"), std::unexpected(E::transport("decoding response: missing field `rooms` at line 1 column 2"))},
      {"room_messages", op([=](const Client& c) { return c.room_messages("work", "c1", query); }),
       "POST /v1/roomMessages " + body({{"profile", R"("work")"}, {"chat_id", R"("c1")"}, {"query", query_json}}),
       send(member("page", page_json)), page_json},
      {"room_participants", op([](const Client& c) { return c.room_participants("work", "c1"); }),
       R"(POST /v1/roomParticipants {"profile":"work","chat_id":"c1"})",
       send(member("participants", "[" + participant_json + "]")), "[" + participant_json + "]"},
      {"room_send_no_mentions", op([](const Client& c) { return c.room_send("work", "c1", "hi", {}); }),
       R"(POST /v1/roomSend {"profile":"work","chat_id":"c1","content":"hi","mentions":[]})", send(R"({"id":"m7"})"),
       R"("m7")"},
      {"room_send_mentions_in_order",
       op([](const Client& c) { return c.room_send("work", "c\\1", "\"quoted\"\t", {"u9", "a2"}); }),
       R"(POST /v1/roomSend {"profile":"work","chat_id":"c\\1","content":"\"quoted\"\t","mentions":["u9","a2"]})",
       send(R"({"id":"m8"})"), R"("m8")"},
      {"create_room_no_task", op([](const Client& c) { return c.create_room("work", ""); }),
       R"(POST /v1/createRoom {"profile":"work","task_id":""})", send(member("chat", room_json)), room_json},
      {"room_peers_empty_kind", op([](const Client& c) { return c.room_peers("work", "c1", ""); }),
       R"(POST /v1/roomPeers {"profile":"work","chat_id":"c1","kind":""})", send(member("peers", addable_json)),
       addable_json},
      {"add_room_participant",
       op([](const Client& c) { return c.add_room_participant("work", "c1", "a2", "member"); }),
       R"(POST /v1/addRoomParticipant {"profile":"work","chat_id":"c1","participant_id":"a2","role":"member"})",
       send(member("participant", participant_json)), participant_json},
      {"remove_room_participant_empty_object", remove, removal, send("{}"), "unit"},
      {"remove_room_participant_any_members", remove, removal, send(R"({"a":1,"a":[2]})"), "unit"},
      {"remove_room_participant_empty_array", remove, removal, send("[]"), "unit"},
      {"remove_room_participant_empty_body", remove, removal, "status 200\n",
       std::unexpected(E::transport("decoding response: EOF while parsing a value at line 1 column 0"))},
      {"remove_room_participant_null", remove, removal, send("null"),
       std::unexpected(E::transport("decoding response: invalid type: null, expected struct OkResp at line 1 column 4"))},
      {"remove_room_participant_one_element", remove, removal, send("[1]"),
       std::unexpected(E::transport("decoding response: trailing characters at line 1 column 2"))},
      {"room_org", op([](const Client& c) { return c.room_org("work"); }), R"(POST /v1/roomOrg {"profile":"work"})",
       send(member("org", org_json)), org_json},
      {"set_room_org_empty_answer", op([=](const Client& c) { return c.set_room_org("work", org); }),
       "POST /v1/setRoomOrg " + body({{"profile", R"("work")"}, {"org", org_json}}), "status 200\n", "unit"},
      {"set_room_org_conflict", op([=](const Client& c) { return c.set_room_org("work", org); }),
       "POST /v1/setRoomOrg " + body({{"profile", R"("work")"}, {"org", org_json}}),
       send(R"({"error":"stale organisation"})", 409), std::unexpected(E::conflict("stale organisation"))},
  };
}

class Rooms : public Operations {};
TEST_P(Rooms, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Rooms, ::testing::ValuesIn(room_cases()), case_name);

// ---------------------------------------------------------------- room plans

std::vector<OpCase> plan_cases() {
  domain::RoomPlan plan;
  plan.chat_id = {"c1"};
  // The source and the cache are assigned as whole values, in the positional order of their
  // fields, so that both are present in the serialized plan.
  plan.source = domain::PlanSource{"plan.md", "/home/u/plan.md", "Plan"};
  plan.cache = domain::PlanContent{"# Plan", "markdown", 1718000000000, 6};
  // A plan can carry a failure as data. The refresh row gets this plan in a 200 answer and must
  // return it as a success with the text kept, not turn it into an error.
  plan.last_error = "cannot read /home/u/plan.md: gone";
  plan.overlay.focus = "n1";
  const auto plan_json = json::serialize(plan);
  // One answer for nearly all rows, because the plan calls return the whole plan whatever they
  // changed. These rows therefore tell the calls apart by their requests alone.
  const auto answer = send(member("plan", plan_json));
  // Reading a plan sends only the chat id, while the calls that change it also send the profile.
  // Empty labels and notes are sent as empty strings, not dropped. In the `set_plan` row the path
  // contains two quotes and one backslash, which appear escaped once in the raw literal. The first
  // unfocus row adds a member after the plan, so the decoder has to read on to the end of the
  // object rather than stop at the member it wants.
  return {
      {"get_room_plan_chat_only", op([](const Client& c) { return c.get_room_plan("c1"); }),
       R"(POST /v1/getRoomPlan {"chat_id":"c1"})", answer, plan_json},
      {"set_plan_empty_label", op([](const Client& c) { return c.set_plan("work", "c1", "/tmp/my \"plan\"\\a.md", ""); }),
       R"(POST /v1/setPlan {"profile":"work","chat_id":"c1","source":"/tmp/my \"plan\"\\a.md","label":""})", answer,
       plan_json},
      {"set_diagram", op([](const Client& c) { return c.set_diagram("work", "c1", "layer a", "Arch"); }),
       R"(POST /v1/setDiagram {"profile":"work","chat_id":"c1","body":"layer a","label":"Arch"})", answer, plan_json},
      {"clear_plan", op([](const Client& c) { return c.clear_plan("work", "c1"); }),
       R"(POST /v1/clearPlan {"profile":"work","chat_id":"c1"})", answer, plan_json},
      {"refresh_plan_with_read_failure", op([](const Client& c) { return c.refresh_plan("work", "c1"); }),
       R"(POST /v1/refreshPlan {"profile":"work","chat_id":"c1"})", answer, plan_json},
      {"plan_focus_empty_note", op([](const Client& c) { return c.plan_focus("work", "c1", "n1", ""); }),
       R"(POST /v1/planFocus {"profile":"work","chat_id":"c1","node_id":"n1","note":""})", answer, plan_json},
      {"plan_status",
       op([](const Client& c) { return c.plan_status("work", "c1", "n1", domain::NodeStatus::Blocked, "waiting"); }),
       R"(POST /v1/planStatus {"profile":"work","chat_id":"c1","node_id":"n1","status":"blocked","note":"waiting"})",
       answer, plan_json},
      {"plan_unfocus", op([](const Client& c) { return c.plan_unfocus("work", "c1"); }),
       R"(POST /v1/planUnfocus {"profile":"work","chat_id":"c1"})", send(R"({"plan":)" + plan_json + R"(,"x":0})"),
       plan_json},
      {"plan_unfocus_missing", op([](const Client& c) { return c.plan_unfocus("work", "c1"); }),
       R"(POST /v1/planUnfocus {"profile":"work","chat_id":"c1"})", send("{}"),
       std::unexpected(E::transport("decoding response: missing field `plan` at line 1 column 2"))},
  };
}

// As with the other families, the daemon is created when this suite begins and released when it
// ends.
class Plans : public Operations {};
TEST_P(Plans, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Plans, ::testing::ValuesIn(plan_cases()), case_name);

// ---------------------------------------------------------------- accounts

std::vector<OpCase> account_cases() {
  // The account has just two identity members. An identity written back with further empty members
  // would no longer equal this text.
  const std::string accounts_json =
      R"([{"profile":"work","base_url":"https://tavlo.example","signed_in":true,"identity":{"user_id":"u1","email":"ada@example.com"}}])";
  const std::string user_json =
      R"({"id":"u1","email":"ada@example.com","first_name":"Ada","last_name":"L","role":"member"})";
  // Only the id and the address are set, and the expected request holds just those two members, so
  // unset identity fields must be left out when serialized.
  domain::AccountIdentity identity;
  identity.user_id = "u1";
  identity.email = "ada@example.com";
  // No identity means the member is left out altogether, while a present but empty identity is
  // sent as {}; the daemon can tell the two apart. A 404 with ordinary text becomes `not_found`
  // and its text is dropped, so "no account work" does not appear in the expected error, whereas a
  // 409 keeps its text. In {"cached":true} the closing brace is character 15, which gives the
  // column for the missing `user`.
  return {
      {"accounts", op([](const Client& c) { return c.accounts(); }), "GET /v1/accounts",
       send(member("accounts", accounts_json)), accounts_json},
      {"accounts_array_form", op([](const Client& c) { return c.accounts(); }), "GET /v1/accounts",
       send("[" + accounts_json + "]"), accounts_json},
      {"accounts_missing", op([](const Client& c) { return c.accounts(); }), "GET /v1/accounts", send("{}"),
       std::unexpected(E::transport("decoding response: missing field `accounts` at line 1 column 2"))},
      {"add_account_without_identity",
       op([](const Client& c) { return c.add_account("work", "https://tavlo.example", "uk_\"1\\\n", std::nullopt); }),
       R"(POST /v1/addAccount {"profile":"work","base_url":"https://tavlo.example","user_key":"uk_\"1\\\n"})",
       "status 200\n", "unit"},
      {"add_account_with_identity",
       op([=](const Client& c) { return c.add_account("work", "https://tavlo.example", "uk_1", identity); }),
       R"(POST /v1/addAccount {"profile":"work","base_url":"https://tavlo.example","user_key":"uk_1","identity":{"user_id":"u1","email":"ada@example.com"}})",
       send("not json"), "unit"},
      {"add_account_with_empty_identity",
       op([](const Client& c) {
         // The type is named because a bare {} would make an empty optional, the same as passing
         // `std::nullopt`, and the row would then test the wrong case.
         return c.add_account("work", "https://tavlo.example", "uk_1", domain::AccountIdentity{});
       }),
       R"(POST /v1/addAccount {"profile":"work","base_url":"https://tavlo.example","user_key":"uk_1","identity":{}})",
       "status 204\n", "unit"},
      {"sign_out_account", op([](const Client& c) { return c.sign_out_account("work"); }),
       R"(POST /v1/signOutAccount {"profile":"work"})", "status 200\n", "unit"},
      {"delete_local_account_data", op([](const Client& c) { return c.delete_local_account_data("work"); }),
       R"(POST /v1/deleteLocalAccountData {"profile":"work"})", send("{}"), "unit"},
      {"delete_account_not_found", op([](const Client& c) { return c.delete_account("work"); }),
       R"(POST /v1/deleteAccount {"profile":"work"})", send(R"({"error":"no account work"})", 404),
       std::unexpected(E::not_found())},
      {"delete_account_conflict", op([](const Client& c) { return c.delete_account("work"); }),
       R"(POST /v1/deleteAccount {"profile":"work"})", send(R"({"error":"peers still running"})", 409),
       std::unexpected(E::conflict("peers still running"))},
      {"whoami", op([](const Client& c) { return c.whoami("work"); }), R"(POST /v1/whoami {"profile":"work"})",
       send(R"({"cached":true,"user":)" + user_json + "}"), user_json},
      {"whoami_missing", op([](const Client& c) { return c.whoami("work"); }), R"(POST /v1/whoami {"profile":"work"})",
       send(R"({"cached":true})"),
       std::unexpected(E::transport("decoding response: missing field `user` at line 1 column 15"))},
  };
}

class Accounts : public Operations {};
TEST_P(Accounts, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Accounts, ::testing::ValuesIn(account_cases()), case_name);

// ---------------------------------------------------------------- dashboard, work items and room boards

std::vector<OpCase> board_cases() {
  // The snapshot holds one range and one count, enough to show that the answer is decoded and not
  // replaced by a default record.
  domain::DashboardSnapshot snapshot;
  snapshot.range = domain::TimeRange::D7;
  snapshot.executions = 12;
  const auto snapshot_json = json::serialize(snapshot);
  domain::WorkItem item;
  item.id = "w1";
  item.subject = "Write tests";
  item.status = domain::WorkStatus::InProgress;
  // Used as the expected request body when items are set and as the answer when they are listed,
  // so both directions share one text.
  const auto items_json = "[" + json::serialize(item) + "]";
  domain::RoomTask task;
  task.uid = "#1";
  task.subject = "Ship";
  const auto task_json = json::serialize(task);
  domain::RoomBoard board;
  board.chat_id = {"c1"};
  // The board takes a copy of the finished task, whose JSON was made just above; the two agree
  // only because the task is not changed in between.
  board.tasks.push_back(task);
  board.next_seq = 2;
  const auto board_json = json::serialize(board);
  // Gives the old and new status in their JSON spelling, which the decoder must accept if these
  // members are enums and leave alone if they are text.
  const std::string changes_json = R"([{"ts":1718000000000,"field":"status","from":"pending","to":"in_progress"}])";
  const std::string t(target_json);
  // The first text in entry i is what the client must send for entry i of the enum list further
  // down. The two arrays are matched by index alone, so they have to keep the same order and
  // length.
  const std::string ranges[][2] = {{"today", ""}, {"yesterday", ""}, {"7d", ""}, {"30d", ""},
                                   {"3m", ""},    {"6m", ""},        {"12m", ""}};
  // Not returned directly like the other tables, because the dashboard rows are appended
  // afterwards. An absent room is sent as an explicit null here, unlike the absent identity in the
  // accounts table, which is left out. The board row uses the array form once more. The task calls
  // return the task itself, except for removal, which returns nothing and accepts an empty 200;
  // its 404 becomes `not_found` without the daemon's text.
  std::vector<OpCase> cases = {
      {"set_work_items_no_room", op([](const Client& c) { return c.set_work_items(target, std::nullopt, {}); }),
       "POST /v1/setWorkItems " + body({{"target", t}, {"room", "null"}, {"items", "[]"}}), send("not json"), "unit"},
      {"set_work_items", op([=](const Client& c) { return c.set_work_items(target, "c1", {item}); }),
       "POST /v1/setWorkItems " + body({{"target", t}, {"room", R"("c1")"}, {"items", items_json}}), "status 204\n",
       "unit"},
      {"list_work_items_no_room", op([](const Client& c) { return c.list_work_items(target, std::nullopt); }),
       "POST /v1/listWorkItems " + body({{"target", t}, {"room", "null"}}), send(member("items", items_json)),
       items_json},
      {"list_work_items_room", op([](const Client& c) { return c.list_work_items(target, "c1"); }),
       "POST /v1/listWorkItems " + body({{"target", t}, {"room", R"("c1")"}}), send(R"({"items":[]})"), "[]"},
      {"work_item_history", op([](const Client& c) { return c.work_item_history(target, "c1", "w1"); }),
       "POST /v1/workItemHistory " + body({{"target", t}, {"room", R"("c1")"}, {"item_id", R"("w1")"}}),
       send(member("changes", changes_json)), changes_json},
      {"work_item_history_none", op([](const Client& c) { return c.work_item_history(target, std::nullopt, "w1"); }),
       "POST /v1/workItemHistory " + body({{"target", t}, {"room", "null"}, {"item_id", R"("w1")"}}),
       send(R"({"changes":[]})"), "[]"},
      {"work_item_history_missing", op([](const Client& c) { return c.work_item_history(target, "c1", "w1"); }),
       "POST /v1/workItemHistory " + body({{"target", t}, {"room", R"("c1")"}, {"item_id", R"("w1")"}}), send("{}"),
       std::unexpected(E::transport("decoding response: missing field `changes` at line 1 column 2"))},
      {"get_room_board_array_form", op([](const Client& c) { return c.get_room_board("c1"); }),
       R"(POST /v1/getRoomBoard {"chat_id":"c1"})", send("[" + board_json + "]"), board_json},
      {"room_task_create", op([](const Client& c) { return c.room_task_create(target, "c1", "Ship \"it\"", "a\nb"); }),
       "POST /v1/roomTaskCreate " +
           body({{"target", t}, {"chat_id", R"("c1")"}, {"subject", R"("Ship \"it\"")"}, {"detail", R"("a\nb")"}}),
       send(member("task", task_json)), task_json},
      {"room_task_take_unlinked", op([](const Client& c) { return c.room_task_take(target, "c1", "#1", ""); }),
       "POST /v1/roomTaskTake " +
           body({{"target", t}, {"chat_id", R"("c1")"}, {"uid", R"("#1")"}, {"linked_native_id", R"("")"}}),
       send(member("task", task_json)), task_json},
      {"room_task_set_status",
       op([](const Client& c) { return c.room_task_set_status(target, "c1", "#1", domain::WorkStatus::InProgress); }),
       "POST /v1/roomTaskSetStatus " +
           body({{"target", t}, {"chat_id", R"("c1")"}, {"uid", R"("#1")"}, {"status", R"("in_progress")"}}),
       send(member("task", task_json)), task_json},
      {"room_task_remove", op([](const Client& c) { return c.room_task_remove(target, "c1", "#1"); }),
       "POST /v1/roomTaskRemove " + body({{"target", t}, {"chat_id", R"("c1")"}, {"uid", R"("#1")"}}),
       "status 200\n", "unit"},
      {"room_task_remove_not_found", op([](const Client& c) { return c.room_task_remove(target, "c1", "#9"); }),
       "POST /v1/roomTaskRemove " + body({{"target", t}, {"chat_id", R"("c1")"}, {"uid", R"("#9")"}}),
       send(R"({"error":"no task #9"})", 404), std::unexpected(E::not_found())},
  };
  // A new range needs an entry both here and in the list of texts above. The loop is bounded by
  // this array, so an extra value here would read past the end of the other.
  const domain::TimeRange values[] = {domain::TimeRange::Today, domain::TimeRange::Yesterday, domain::TimeRange::D7,
                                      domain::TimeRange::D30,   domain::TimeRange::M3,        domain::TimeRange::M6,
                                      domain::TimeRange::M12};
  // For i = 2 the value is `D7` and the text "7d", which gives the row `dashboard_2` with the body
  // {"profile":"work","range":"7d"}. The index keeps the names unique and free of characters gtest
  // does not allow.
  for (std::size_t i = 0; i < std::size(values); ++i) {
    // A local copy, so the lambda carries just this one value with it after the loop and the
    // function have ended.
    auto range = values[i];
    // The same snapshot answers each range, and its own range is `D7` throughout. These rows
    // therefore check which range is sent, not that the answer belongs to it.
    cases.push_back({"dashboard_" + std::to_string(i), op([=](const Client& c) { return c.dashboard("work", range); }),
                     R"(POST /v1/dashboard {"profile":"work","range":")" + ranges[i][0] + "\"}",
                     send(member("snapshot", snapshot_json)), snapshot_json});
  }
  return cases;
}

class Boards : public Operations {};
TEST_P(Boards, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Boards, ::testing::ValuesIn(board_cases()), case_name);

// ---------------------------------------------------------------- archives and adoption

std::vector<OpCase> archive_cases() {
  // The reason here differs from the one in the options below, so the archive row would fail if
  // the client returned what it sent instead of what it received.
  domain::PeerArchive archive;
  archive.id = "ar1";
  archive.reason = domain::ArchiveReason::RemoteDeleted;
  archive.archived_at = 1718000000000;
  archive.profile = "work";
  archive.scope = "api";
  const auto archive_json = json::serialize(archive);
  // Filled by position. The expected body spells out this object by hand instead of serializing
  // it, which fixes the member names, their order and the text "manual" for the reason.
  contract::ArchiveOpts archive_opts{domain::ArchiveReason::Manual, "present", false};
  // Only the profile is set, so the adopt row also covers options whose other fields have their
  // defaults.
  contract::EnsureOpts opts;
  opts.profile = "work";
  const auto opts_json = json::serialize(opts);
  const std::string t(target_json);
  // In [[archive]] the outer array stands for the answer record and the inner one is its list, so
  // the result is [archive] with one level fewer. A 404 without any body still gives `not_found`,
  // so the mapping does not need an error text. The escaped id shows that ids travel in the JSON
  // body and not in the path, where they would need other escaping. Restoring and adopting return
  // a peer status, not an archive.
  return {
      {"archive_peer", op([=](const Client& c) { return c.archive_peer(target, archive_opts); }),
       "POST /v1/archive " + body({{"target", t}, {"opts", R"({"reason":"manual","remote_presence":"present","force":false})"}}),
       send(member("archive", archive_json)), archive_json},
      {"archives_empty", op([](const Client& c) { return c.archives(); }), "GET /v1/archives",
       send(R"({"archives":[]})"), "[]"},
      {"archives_array_form", op([](const Client& c) { return c.archives(); }), "GET /v1/archives",
       send("[[" + archive_json + "]]"), "[" + archive_json + "]"},
      {"archives_missing", op([](const Client& c) { return c.archives(); }), "GET /v1/archives", send("{}"),
       std::unexpected(E::transport("decoding response: missing field `archives` at line 1 column 2"))},
      {"purge_archive_escaped", op([](const Client& c) { return c.purge_archive("a\"r\\1"); }),
       R"(POST /v1/purgeArchive {"id":"a\"r\\1"})", "status 200\n", "unit"},
      {"purge_archive_not_found", op([](const Client& c) { return c.purge_archive("ar9"); }),
       R"(POST /v1/purgeArchive {"id":"ar9"})", "status 404\n", std::unexpected(E::not_found())},
      {"restore_archive", op([](const Client& c) { return c.restore_archive("ar1"); }),
       R"(POST /v1/restoreArchive {"id":"ar1"})", send(member("status", status_json)), status_json},
      {"restore_archive_bad_answer", op([](const Client& c) { return c.restore_archive("ar1"); }),
       R"(POST /v1/restoreArchive {"id":"ar1"})", send("{}"),
       std::unexpected(E::transport("decoding response: missing field `status` at line 1 column 2"))},
      {"adopt", op([=](const Client& c) { return c.adopt(opts, "zk_agent"); }),
       "POST /v1/adopt " + body({{"opts", opts_json}, {"agent_key", R"("zk_agent")"}}),
       send(member("status", status_json)), status_json},
  };
}

// Runs the archive rows through the same `check`; there is no setup of its own to keep in step.
class Archives : public Operations {};
TEST_P(Archives, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Archives, ::testing::ValuesIn(archive_cases()), case_name);

// ---------------------------------------------------------------- usage, activity and updates

std::vector<OpCase> usage_cases() {
  domain::UsageReport report;
  // A row filled by position: several numbers follow one another, so a field added in the middle
  // of the type would shift them without a compile error wherever the types convert.
  report.rows.push_back(domain::UsageRow{"2024-06-10", false, 10, 20, 0, 0, 0.5, {}});
  const auto report_json = json::serialize(report);
  domain::BillingBlock block;
  block.start_ms = 1718000000000;
  block.end_ms = 1718018000000;
  block.is_active = true;
  const auto block_json = json::serialize(block);
  // A report with nothing in it, so the row checks that an empty record survives the round trip as
  // well.
  const auto sessions_json = json::serialize(domain::UsageSessionsReport{});
  // The members are in camel case here, unlike the snake case of the other answers, and have to be
  // matched exactly.
  const std::string outcome_json = R"({"archivedSessions":3,"archivedDays":2,"archivedCost":1.25})";
  domain::ActivityReport activity;
  activity.provider = "claudecode";
  activity.at_epoch_ms = 1718000000000;
  // Assigning one alternative chooses the kind of activity, and the serializer must write enough
  // for the decoder to choose the same one again, since the log row compares the entry after a
  // full round trip.
  activity.kind.value = domain::ActivityKind::Notification{"waiting"};
  const auto activity_json = json::serialize(activity);
  // Takes a copy of the activity, so this line has to follow the assignments that fill it in.
  domain::ActivityLogEntry entry{"work/api", "s1", "c1", activity};
  const auto entries_json = "[" + json::serialize(entry) + "]";
  const std::string update_json =
      R"({"current":"0.3.11","latest":"0.4.0","state":"update_available","channel":"shell","upgrade_hint":"zarn update","checked_at":1718000000})";
  // The whole text is compared, so a change to the client's wording must be made here too. The hex
  // escapes spell one character in UTF-8 and keep the source in ASCII; a hex escape takes in all
  // hex digits that follow it, so the blank after the last one also serves to end it.
  const std::string too_old =
      "this zarn daemon is too old for on-demand update checks \xE2\x80\x94 restart it (`zarn daemon install`, or "
      "relaunch the zarn app) to pick up the new version";
  // Shared by the update check rows, which differ only in the answer. A 404 that would be
  // `not_found`, with or without a body, is rewritten into the `too_old` upstream error. A 404
  // about a missing worker stays `not_running`, and a 503 is an upstream error with the daemon's
  // own text. The plain update call gets no such rewriting and keeps `not_found`.
  auto check_update = op([](const Client& c) { return c.update_check(); });
  contract::UsageReportRequest bounded{domain::UsageReportKind::Weekly, "2024-06-01", "2024-06-30"};
  // The active block may be null or missing, both giving null, but naming it twice is an error at
  // column 21, where the second key ends. Unset bounds of a usage report are left out, while unset
  // activity filters are sent as null, so {} as a query becomes two nulls and a limit of 0. Calls
  // that POST without arguments send the body null, which a GET does not.
  return {
      {"usage_report_kind_only",
       op([](const Client& c) { return c.usage_report({domain::UsageReportKind::Daily, std::nullopt, std::nullopt}); }),
       R"(POST /v1/usageReport {"req":{"kind":"daily"}})", send(member("report", report_json)), report_json},
      {"usage_report_bounded", op([=](const Client& c) { return c.usage_report(bounded); }),
       R"(POST /v1/usageReport {"req":{"kind":"weekly","since":"2024-06-01","until":"2024-06-30"}})",
       send(member("report", report_json)), report_json},
      {"usage_active_block", op([](const Client& c) { return c.usage_active_block(); }), "GET /v1/usageActiveBlock",
       send(member("block", block_json)), block_json},
      {"usage_active_block_null", op([](const Client& c) { return c.usage_active_block(); }),
       "GET /v1/usageActiveBlock", send(R"({"block":null})"), "null"},
      {"usage_active_block_missing", op([](const Client& c) { return c.usage_active_block(); }),
       "GET /v1/usageActiveBlock", send("{}"), "null"},
      {"usage_active_block_twice", op([](const Client& c) { return c.usage_active_block(); }),
       "GET /v1/usageActiveBlock", send(R"({"block":null,"block":null})"),
       std::unexpected(E::transport("decoding response: duplicate field `block` at line 1 column 21"))},
      {"usage_sessions_empty_request", op([](const Client& c) { return c.usage_sessions({}); }),
       R"(POST /v1/usageSessions {"req":{}})", send(member("report", sessions_json)), sessions_json},
      {"usage_refresh_null_body", op([](const Client& c) { return c.usage_refresh(); }), "POST /v1/usageRefresh null",
       send(member("outcome", outcome_json)), outcome_json},
      {"activity_report", op([=](const Client& c) { return c.activity_report(activity); }),
       "POST /v1/activityReport " + member("report", activity_json), "status 200\n", "unit"},
      {"activity_report_conflict", op([=](const Client& c) { return c.activity_report(activity); }),
       "POST /v1/activityReport " + member("report", activity_json), send(R"({"error":"unknown session"})", 409),
       std::unexpected(E::conflict("unknown session"))},
      {"activity", op([](const Client& c) { return c.activity({"work/api", std::nullopt, 20}); }),
       R"(POST /v1/activity {"query":{"peer":"work/api","session_uuid":null,"limit":20}})",
       send(member("entries", entries_json)), entries_json},
      {"activity_empty", op([](const Client& c) { return c.activity({}); }),
       R"(POST /v1/activity {"query":{"peer":null,"session_uuid":null,"limit":0}})", send(R"({"entries":[]})"), "[]"},
      {"update", op([](const Client& c) { return c.update(); }), "GET /v1/update", send(member("update", update_json)),
       update_json},
      {"update_not_found_stays", op([](const Client& c) { return c.update(); }), "GET /v1/update",
       send(R"({"error":"no such endpoint"})", 404), std::unexpected(E::not_found())},
      {"update_check_null_body", check_update, "POST /v1/updateCheck null", send(member("update", update_json)),
       update_json},
      {"update_check_too_old", check_update, "POST /v1/updateCheck null", send(R"({"error":"no such endpoint"})", 404),
       std::unexpected(E::upstream(too_old))},
      {"update_check_too_old_no_body", check_update, "POST /v1/updateCheck null", "status 404\n",
       std::unexpected(E::upstream(too_old))},
      {"update_check_not_running_stays", check_update, "POST /v1/updateCheck null",
       send(R"({"error":"no running worker"})", 404), std::unexpected(E::not_running("no running worker"))},
      {"update_check_upstream_stays", check_update, "POST /v1/updateCheck null",
       send(R"({"error":"update server unreachable"})", 503),
       std::unexpected(E::upstream("update server unreachable"))},
  };
}

// The last of the table suites; the timing tests below do not use the shared daemon and are
// unaffected by its teardown.
class Usage : public Operations {};
TEST_P(Usage, RequestAndAnswer) { check(); }
INSTANTIATE_TEST_SUITE_P(Client, Usage, ::testing::ValuesIn(usage_cases()), case_name);

// ---------------------------------------------------------------- time limits

TEST(OperationTimeLimit, WaitInboxOutlivesTheRequestLimit) {
  // A daemon of its own, because this test needs a rule for one path and several steps in its
  // answer, which the table's catch-all script does not offer.
  StandInDaemon daemon;
  // The two `send` lines join to {"messages":[]}. The pause falls between them, after the answer
  // has begun and before it is complete, so the client has to keep waiting in the middle of a
  // body. Chunked framing lets the daemon send the parts without announcing a length first.
  daemon.script("on POST /v1/waitInbox\nframing chunked\nsend {\"messages\":\npause 600\nsend []}\n");
  // Far shorter than the tables' 10 s, so that an ordinary call would run out of time here.
  Client client(daemon.socket(), 150ms);
  auto got = run(client.wait_inbox(target, "c1", 42, 1));
  // Stops the test if the call failed, since the next line reads the value; the error is printed
  // to show whether it was a timeout.
  ASSERT_TRUE(got) << got.error();
  EXPECT_TRUE(got->empty());
}

// The counterpart of the test above: with the same client limit, a plain inbox read is cut off, so
// the exemption belongs to the waiting call alone.
TEST(OperationTimeLimit, InboxDoesNot) {
  StandInDaemon daemon;
  // No status or body is scripted, so the time limit is the only thing that ends the call, and the
  // test takes about that long.
  daemon.script("on POST /v1/inbox\nhang\n");
  Client client(daemon.socket(), 150ms);
  auto got = run(client.inbox(target));
  // Must come before `error()` is used, because reading the error of a successful result is
  // undefined behaviour.
  ASSERT_FALSE(got);
  // The message names the path but neither the method nor the limit, and the whole error is
  // compared, its kind included.
  EXPECT_EQ(got.error(), E::transport("daemon request timed out: /v1/inbox"));
}

// Guards the boundary of the rewriting for old daemons: it must react to a 404 answer, not to any
// failure of the call.
TEST(OperationTimeLimit, UpdateCheckTimeoutIsNotRewritten) {
  StandInDaemon daemon;
  daemon.script("on * *\nhang\n");
  // Short because the test has to sit through the whole limit before it can check anything.
  Client client(daemon.socket(), 150ms);
  auto got = run(client.update_check());
  ASSERT_FALSE(got);
  // If the rewriting were applied too widely, this would be the `too_old` upstream error, telling
  // the user to restart a daemon that is merely slow.
  EXPECT_EQ(got.error(), E::transport("daemon request timed out: /v1/updateCheck"));
}

// Covers the failure before any request can be sent, where there is no daemon and hence no status
// code to interpret.
TEST(OperationFailure, UpdateCheckWithoutDaemonIsADialFailure) {
  // The socket's directory is not created by this test, so there should be nothing to connect to.
  // Building the client must succeed all the same; the failure is expected from the call. The
  // limit is long, so a result that came from waiting would be noticeable.
  Client client(std::filesystem::temp_directory_path() / "zarn-client-test-absent" / "zarn.sock", 10s);
  auto got = run(client.update_check());
  ASSERT_FALSE(got);
  // Checked apart from the message, because here the full text is not known in advance and the
  // error cannot be compared as a whole.
  EXPECT_EQ(got.error().kind, E::Kind::Transport);
  // Only the start is fixed. What follows describes the failed connection and may differ between
  // systems, so comparing it would make the test depend on the platform.
  EXPECT_TRUE(got.error().message.starts_with("dialing daemon: ")) << got.error();
}

}  // namespace
}  // namespace zarn::client::operations_test
