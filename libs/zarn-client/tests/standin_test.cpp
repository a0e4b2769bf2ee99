#include <zarn/client/client.hpp>

#include <algorithm>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "support.hpp"

// The client against the stand-in daemon's own state: what one operation
// changes, the next one reads back and the event stream reports.
namespace zarn::client::standin_test {
namespace {

using namespace std::chrono_literals;
using contract::CancellationToken;
using contract::Target;
using testing::StandInDaemon;
using testing::StandInOptions;
using testing::run;
using E = ControlError;

// Runs operations and streams side by side on one loop thread.
class Loop {
 public:
  // The members are built in declaration order: the context, then the guard that counts as
  // outstanding work, then the thread. With the guard already in place, run() does not return
  // while no coroutine has been started yet.
  Loop() : m_guard(m_io.get_executor()), m_thread([this] { m_io.run(); }) {}
  // Dropping the guard alone would let run() go on until every pending coroutine ended, and an
  // event stream may still be open, so stop() makes it return at once. The join must follow,
  // because destroying a joinable std::thread terminates the process. Tests declare the loop after
  // the client, so the thread has ended before the client that its coroutines refer to is
  // destroyed.
  ~Loop() {
    m_guard.reset();
    m_io.stop();
    m_thread.join();
  }

  template <class T>
  std::future<T> start(boost::asio::awaitable<T> task) {
    // Starts the task on the loop thread and returns at once; an exception thrown in the task
    // comes out of the future's get().
    return boost::asio::co_spawn(m_io, std::move(task), boost::asio::use_future);
  }

  template <class T>
  T call(boost::asio::awaitable<T> task) {
    // Blocks the calling thread until the loop thread has finished the task. Called from a
    // coroutine on the loop itself it would wait for ever, since that thread would be the one to
    // finish the work.
    return start(std::move(task)).get();
  }

  // Collects events until `count` have matched `keep`.
  template <class Keep>
  std::future<std::vector<domain::Event>> collect(const Client& client, CancellationToken token, std::size_t count,
                                                  Keep keep) {
    // The coroutine outlives this function, so it shares ownership of the promise. If it throws,
    // detached drops the exception, the promise dies unset and get() on the future throws
    // broken_promise.
    auto promise = std::make_shared<std::promise<std::vector<domain::Event>>>();
    auto future = promise->get_future();
    // The client is captured by reference and must outlive the coroutine; the token, count, filter
    // and promise are held by value. co_spawn keeps the lambda itself alive while its coroutine
    // runs.
    boost::asio::co_spawn(
        m_io,
        [&client, token, count, keep, promise]() -> boost::asio::awaitable<void> {
          auto receiver = client.events(token);
          std::vector<domain::Event> got;
          while (got.size() < count) {
            auto event = co_await receiver.receive();
            // A stream that ends early still fulfils the promise with what was gathered, so
            // callers must check the size before they index the result.
            if (!event) break;
            if (keep(*event)) got.push_back(std::move(*event));
          }
          promise->set_value(std::move(got));
        },
        boost::asio::detached);
    return future;
  }

 private:
  boost::asio::io_context m_io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_guard;
  std::thread m_thread;
};

// The user id given here is what the daemon later reports as the sender of messages from this
// account.
domain::AccountIdentity ada() {
  domain::AccountIdentity id;
  id.user_id = "u-ada";
  id.email = "ada@example.com";
  id.first_name = "Ada";
  id.last_name = "Lovelace";
  id.handle = "ada";
  return id;
}

// Waits until the daemon has read the event-stream request, which it answers
// only after registering the subscriber.
void wait_for_subscription(const StandInDaemon& daemon, std::size_t before) {
  // Any request raises the count, so nothing else may be in flight between taking `before` and
  // this wait. It also needs a daemon that records requests, as the count stays at 0 without that.
  ASSERT_TRUE(testing::wait_until([&] { return daemon.request_count() > before; }));
}

TEST(StandInState, RoomMessageIsReadBackAndPublished) {
  StandInDaemon daemon;
  Client client(daemon.socket(), 10s);
  Loop loop;
  ASSERT_TRUE(loop.call(client.add_account("work", "https://tavlo.example.com", "uk_1", ada())));
  auto room = loop.call(client.create_room("work", ""));
  // Reading through a result that holds an error is undefined, so each result is asserted before
  // its value is used.
  ASSERT_TRUE(room) << room.error();

  CancellationToken token;
  // Taken before the stream starts. Taken afterwards, it might already include the stream's
  // request, and the wait would then run to its limit.
  auto before = daemon.request_count();
  auto events = loop.collect(client, token, 1, [](const domain::Event& e) {
    return std::holds_alternative<domain::EventKind::RoomMessage>(e.kind.value);
  });
  wait_for_subscription(daemon, before);

  // The quotes and the newline must survive JSON escaping in the request, the page, the event and
  // the room title.
  auto sent = loop.call(client.room_send("work", room->id.value, "Hello, \"room\"\n", {}));
  ASSERT_TRUE(sent) << sent.error();
  auto page = loop.call(client.room_messages("work", room->id.value, contract::RoomMsgQuery{}));
  ASSERT_TRUE(page) << page.error();
  ASSERT_EQ(page->messages.size(), 1u);
  EXPECT_EQ(page->messages[0].id, *sent);
  EXPECT_EQ(page->messages[0].content, "Hello, \"room\"\n");
  EXPECT_EQ(page->messages[0].sender_id, "u-ada");
  EXPECT_EQ(page->page, 1u);
  EXPECT_EQ(page->total_pages, 1u);

  // The bounded wait turns a missing event into a failure; a bare get() would hang.
  ASSERT_EQ(events.wait_for(10s), std::future_status::ready);
  auto got = events.get();
  token.cancel();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].peer.value, "human/work");
  const auto& kind = std::get<domain::EventKind::RoomMessage>(got[0].kind.value);
  EXPECT_EQ(kind.chat_id, room->id);
  EXPECT_EQ(kind.message, page->messages[0]);

  // The room took its title from the first message.
  auto rooms = loop.call(client.rooms("work"));
  ASSERT_TRUE(rooms) << rooms.error();
  ASSERT_EQ(rooms->size(), 1u);
  EXPECT_EQ((*rooms)[0].title, "Hello, \"room\"\n");
}

TEST(StandInState, PeerBroughtUpPublishesItsState) {
  StandInDaemon daemon;
  Client client(daemon.socket(), 10s);
  Loop loop;
  CancellationToken token;
  auto before = daemon.request_count();
  // Keeping every event, not just the expected kinds, also checks the order: the peer is added
  // first, then its state is reported, with nothing in between.
  auto events = loop.collect(client, token, 2, [](const domain::Event&) { return true; });
  wait_for_subscription(daemon, before);

  contract::EnsureOpts opts;
  opts.profile = "work";
  opts.scope = "api";
  opts.cwd = "/home/ada/api";
  auto status = loop.call(client.ensure_peer(opts));
  ASSERT_TRUE(status) << status.error();
  EXPECT_TRUE(status->running);
  EXPECT_EQ(status->state, domain::PeerState::Connected);

  ASSERT_EQ(events.wait_for(10s), std::future_status::ready);
  auto got = events.get();
  token.cancel();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].peer.value, "work/api");
  ASSERT_TRUE(std::holds_alternative<domain::EventKind::PeerAdded>(got[0].kind.value));
  EXPECT_EQ(got[1].peer.value, "work/api");
  ASSERT_TRUE(std::holds_alternative<domain::EventKind::PeerState>(got[1].kind.value));
  EXPECT_EQ(std::get<domain::EventKind::PeerState>(got[1].kind.value).state, domain::PeerState::Connected);

  auto listed = loop.call(client.list());
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0], *status);
}

TEST(StandInState, WaitInboxReturnsWhenAMessageArrives) {
  StandInDaemon daemon;
  // The waits go through a client whose request limit is far below the wait;
  // the set-up goes through one with room to spare on a loaded machine.
  Client client(daemon.socket(), 150ms);
  // The wait of 1 second below is well over the other client's 150 ms, so it succeeds only if the
  // request limit does not cut an inbox wait short.
  Client setup(daemon.socket(), 10s);
  Loop loop;
  ASSERT_TRUE(loop.call(setup.add_account("work", "https://tavlo.example.com", "uk_1", ada())));
  auto room = loop.call(setup.create_room("work", ""));
  ASSERT_TRUE(room) << room.error();
  contract::EnsureOpts opts;
  opts.profile = "work";
  opts.scope = "api";
  // Bringing the worker up with this room is what makes a message sent there reach its inbox.
  opts.room = room->id.value;
  ASSERT_TRUE(loop.call(setup.ensure_peer(opts)));
  const Target api{"work", "api", ""};

  // Nothing queued: the daemon holds the request for its whole second, past the client's limit.
  auto empty = loop.call(client.wait_inbox(api, room->id.value, 0, 1));
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());

  // The message may go out only once the waiting request has reached the daemon. Sent earlier, it
  // could already be queued and the call would return without having waited.
  auto before = daemon.request_count();
  auto waiting = loop.start(client.wait_inbox(api, room->id.value, 0, 30));
  ASSERT_TRUE(testing::wait_until([&] { return daemon.request_count() > before; }));
  auto sent = loop.call(setup.room_send("work", room->id.value, "ping", {}));
  ASSERT_TRUE(sent) << sent.error();
  // The daemon was asked to hold the request for up to 30 seconds, so being ready within 10 shows
  // that the message ended the wait and not its expiry.
  ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
  auto got = waiting.get();
  ASSERT_TRUE(got) << got.error();
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].message_id.value, *sent);
  EXPECT_EQ((*got)[0].content, "ping");
  EXPECT_TRUE((*got)[0].addressed_to_user);

  // Acknowledged, it is gone from the queue.
  ASSERT_TRUE(loop.call(setup.ack(api, *sent)));
  auto inbox = loop.call(setup.inbox(api));
  ASSERT_TRUE(inbox) << inbox.error();
  EXPECT_TRUE(inbox->empty());
}

// The views point at string literals, which live as long as the program. The name is also used as
// the test's suffix, so it must be unique and hold only letters, digits and underscores.
struct RawCase {
  std::string_view name;
  Method method;
  std::string_view path;
  std::string_view body;
  unsigned status;
  std::string_view answer;
  friend void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }
};

// These go out as raw bodies because the typed methods could not produce most of them. A known
// path with the wrong method gets the same 404 as an unknown path. A wrongly typed value is quoted
// in the error, as with `5`, except for `user_key`, whose content must not appear. In the ping
// answer {v} marks each place where the version belongs.
const RawCase raw_cases[] = {
    {"unknown_path", Method::Post, "/v1/nothing", "{}", 404, R"({"error":"no such endpoint: POST /v1/nothing"})"},
    {"wrong_method", Method::Post, "/v1/list", "{}", 404, R"({"error":"no such endpoint: POST /v1/list"})"},
    {"not_json", Method::Post, "/v1/rooms", "{profile", 400,
     R"({"error":"invalid request body: key must be a string at line 1 column 2"})"},
    {"not_an_object", Method::Post, "/v1/rooms", "[]", 400,
     R"({"error":"invalid request body: expected a JSON object"})"},
    {"missing_member", Method::Post, "/v1/rooms", "{}", 400,
     R"({"error":"invalid request body: missing field `profile`"})"},
    {"wrong_type", Method::Post, "/v1/rooms", R"({"profile":5})", 400,
     R"({"error":"invalid request body: `profile`: invalid type: integer `5`, expected a string at line 1 column 1"})"},
    {"user_key_never_quoted", Method::Post, "/v1/addAccount",
     R"({"profile":"work","base_url":"u","user_key":{"uk":"sekrit-user-key"}})", 400,
     R"({"error":"invalid request body: `user_key` does not read as a string"})"},
    {"null_body_wanted", Method::Post, "/v1/updateCheck", "{}", 400,
     R"({"error":"invalid request body: expected null"})"},
    {"no_account", Method::Post, "/v1/rooms", R"({"profile":"nobody"})", 404,
     R"({"error":"no account for profile `nobody`"})"},
    {"no_worker", Method::Post, "/v1/inbox", R"({"target":{"profile":"work","scope":"api","handle":""}})", 404,
     R"({"error":"no running worker for `work/api`"})"},
    {"ping", Method::Get, "/v1/ping", "", 200,
     R"({"version":"{v}","update":{"current":"{v}","latest":null,"state":"unknown","channel":"app_bundle","upgrade_hint":null,"checked_at":null}})"},
};

class StandInAnswers : public ::testing::TestWithParam<RawCase> {};

TEST_P(StandInAnswers, AreExact) {
  const auto& c = GetParam();
  StandInDaemon daemon;
  Client client(daemon.socket(), 10s);
  // The client is not tied to an io_context, so each run can bring a fresh one.
  auto got = run(client.request(c.method, std::string(c.path), std::string(c.body)));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->status, c.status);
  auto answer = got->body;
  if (c.name == "ping") {
    // The version is the build's.
    auto version = std::string(R"("version":")");
    auto at = answer.find(version);
    ASSERT_NE(at, std::string::npos);
    auto end = answer.find('"', at + version.size());
    // The marker is 11 characters long and found at 1, so the version starts at 12. For a version
    // of 1.2.3 the closing quote is at 17, and 17 - 1 - 11 gives its 5 characters.
    auto built = answer.substr(at + version.size(), end - at - version.size());
    std::string want(c.answer);
    // Stepping past the inserted text keeps the search from reading it again. With 1.2.3, the
    // first {v} at 12 is replaced and the search resumes at 17.
    for (std::size_t p = 0; (p = want.find("{v}", p)) != std::string::npos; p += built.size()) want.replace(p, 3, built);
    EXPECT_EQ(answer, want);
    return;
  }
  EXPECT_EQ(answer, c.answer);
}

INSTANTIATE_TEST_SUITE_P(StandInDaemon, StandInAnswers, ::testing::ValuesIn(raw_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StandInSecrets, KeysStayOutOfErrorsAndRecords) {
  // Recording is off because a recorded request would put the keys on disk; the count of 0 further
  // down confirms that none was kept.
  StandInDaemon daemon({.demo = false, .record = false});
  Client client(daemon.socket(), 10s);
  ASSERT_TRUE(run(client.add_account("work", "https://tavlo.example.com", "uk_very_secret", ada())));
  contract::EnsureOpts opts;
  opts.profile = "work";
  opts.scope = "api";
  ASSERT_TRUE(run(client.ensure_peer(opts)));
  const Target api{"work", "api", ""};

  auto replaced = run(client.replace_agent_api_key(api, "not-an-agent-key-secret"));
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error().kind, E::Kind::Conflict);
  EXPECT_EQ(replaced.error().message.find("not-an-agent-key-secret"), std::string::npos) << replaced.error();
  auto adopted = run(client.adopt(opts, "bad-agent-key-secret"));
  ASSERT_FALSE(adopted);
  // Comparing the whole error also proves that the refused key is not in its message.
  EXPECT_EQ(adopted.error(), E::conflict("the agent key was not accepted by the service"));

  // The user key is kept but never answered; nothing was written to disk.
  auto accounts = run(client.accounts());
  ASSERT_TRUE(accounts) << accounts.error();
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_TRUE((*accounts)[0].signed_in);
  // Searching the serialized list covers all the fields it writes, not just those a test might
  // name.
  EXPECT_EQ(json::serialize(*accounts).find("uk_very_secret"), std::string::npos);
  EXPECT_EQ(daemon.request_count(), 0u);

  // The agent key is answered only when asked for.
  ASSERT_TRUE(run(client.replace_agent_api_key(api, "zk_agent_new")));
  EXPECT_EQ(run(client.reveal_agent_api_key(api)), "zk_agent_new");
}

TEST(StandInState, ClassifiedFailures) {
  StandInDaemon daemon;
  Client client(daemon.socket(), 10s);
  EXPECT_EQ(run(client.whoami("nobody")), std::unexpected(E::not_found()));
  // The raw cases show a 404 for a missing account and for a missing worker alike. The client
  // tells them apart: the first becomes a plain not_found, the second a not_running that keeps the
  // daemon's text.
  EXPECT_EQ(run(client.inbox({"work", "api", ""})), std::unexpected(E::not_running("no running worker for `work/api`")));
  EXPECT_EQ(run(client.rooms("")), std::unexpected(E::not_found()));
  // An unreadable body is a 400, which the client reports as Internal.
  EXPECT_EQ(run(client.usage_report({domain::UsageReportKind::Daily, "June", std::nullopt})),
            std::unexpected(E::internal("invalid date `June`: expected YYYY-MM-DD or YYYYMMDD")));
}

// A rule with `times N` answers N requests; later ones go to the rules below
// it, and a new script counts afresh.
TEST(StandInScript, TimesPassesLaterRequestsOn) {
  StandInDaemon daemon;
  Client client(daemon.socket(), 10s);
  // The first two calls use up the 409 rule and the third falls to the 503 rule, which has no
  // count. The client reports 409 as a conflict and 503 as an upstream error.
  daemon.script("on GET /v1/list\ntimes 2\nstatus 409\nsend {\"error\":\"busy\"}\n"
                "on GET /v1/list\nstatus 503\nsend {\"error\":\"down\"}");
  EXPECT_EQ(run(client.list()), std::unexpected(E::conflict("busy")));
  EXPECT_EQ(run(client.list()), std::unexpected(E::conflict("busy")));
  EXPECT_EQ(run(client.list()), std::unexpected(E::upstream("down")));
  daemon.script("on GET /v1/list\ntimes 1\nstatus 409\nsend {\"error\":\"again\"}");
  EXPECT_EQ(run(client.list()), std::unexpected(E::conflict("again")));
  // Past its count and with no rule below, the daemon's own state answers.
  auto peers = run(client.list());
  ASSERT_TRUE(peers) << peers.error();
  EXPECT_TRUE(peers->empty());
}

// Purging is idempotent; an account may be saved without an identity.
TEST(StandInState, PurgeTwiceAndAccountWithoutIdentity) {
  StandInDaemon daemon({.demo = true});
  Client client(daemon.socket(), 10s);
  const Target notes{"personal", "notes", ""};
  auto archived = run(client.archive_peer(notes, {domain::ArchiveReason::Manual, "", false}));
  ASSERT_TRUE(archived) << archived.error();
  EXPECT_TRUE(run(client.purge_archive(archived->id)));
  EXPECT_TRUE(run(client.purge_archive(archived->id)));
  EXPECT_TRUE(run(client.purge_archive("never-there")));
  auto archives = run(client.archives());
  ASSERT_TRUE(archives) << archives.error();
  // The demo's own archives stay; only the purged one is gone.
  EXPECT_TRUE(std::ranges::none_of(*archives, [&](const auto& a) { return a.id == archived->id; }));
  EXPECT_TRUE(run(client.add_account("spare", "https://tavlo.example.com", "uk_spare", std::nullopt)));
  auto accounts = run(client.accounts());
  ASSERT_TRUE(accounts) << accounts.error();
  // The demo starts with two accounts, and the spare one makes three.
  EXPECT_EQ(accounts->size(), 3u);
}

// The counts mirror the demo data and must change along with it. The message and board checks also
// rely on the first room listed being the one with that content.
TEST(StandInDemo, HasSomethingToShow) {
  StandInDaemon daemon({.demo = true});
  Client client(daemon.socket(), 10s);
  auto accounts = run(client.accounts());
  ASSERT_TRUE(accounts) << accounts.error();
  EXPECT_EQ(accounts->size(), 2u);
  auto peers = run(client.list());
  ASSERT_TRUE(peers) << peers.error();
  EXPECT_EQ(peers->size(), 3u);
  auto rooms = run(client.rooms("work"));
  ASSERT_TRUE(rooms) << rooms.error();
  ASSERT_EQ(rooms->size(), 2u);
  auto page = run(client.room_messages("work", (*rooms)[0].id.value, contract::RoomMsgQuery{}));
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->messages.size(), 3u);
  auto board = run(client.get_room_board((*rooms)[0].id.value));
  ASSERT_TRUE(board) << board.error();
  EXPECT_EQ(board->tasks.size(), 2u);
  auto report = run(client.usage_report({domain::UsageReportKind::Daily, std::nullopt, std::nullopt}));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(report->rows.size(), 14u);
  auto block = run(client.usage_active_block());
  ASSERT_TRUE(block) << block.error();
  // The call can succeed and still hold no block, so the inner optional is checked separately from
  // the result.
  EXPECT_TRUE(block->has_value());
  auto activity = run(client.activity({}));
  ASSERT_TRUE(activity) << activity.error();
  EXPECT_EQ(activity->size(), 1u);
}

}  // namespace
}  // namespace zarn::client::standin_test
