#include <zarn/client/client.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <zarn/testing/raw_daemon.hpp>

#include "support.hpp"

namespace zarn::client::stream_test {
namespace {

using namespace std::chrono_literals;
using contract::CancellationToken;
using contract::Receiver;
using testing::StandInDaemon;
using testing::run;

template <class T>
boost::asio::awaitable<std::vector<T>> drain(Receiver<T> receiver) {
  std::vector<T> items;
  while (auto item = co_await receiver.receive()) items.push_back(std::move(*item));
  co_return items;
}

// Events as the page form writes them, for comparing.
boost::asio::awaitable<std::vector<std::string>> drain_events(Receiver<domain::Event> receiver) {
  std::vector<std::string> lines;
  auto events = co_await drain(std::move(receiver));
  for (auto& event : events) {
    std::string line;
    domain::Event::serialize(event, line);
    lines.push_back(std::move(line));
  }
  co_return lines;
}

// One event line, as the daemon sends it and as it is written again.
std::string ev(std::string_view peer, int at) {
  return "{\"peer\":\"" + std::string(peer) + "\",\"kind\":{\"kind\":\"peer_activity\",\"last_activity_at\":" +
         std::to_string(at) + "}}";
}

// Every event of the channel as its line, taken by single receives and batches
// in turn: both hand their places back to the sender.
boost::asio::awaitable<std::vector<std::string>> drain_mixed(Receiver<domain::Event> receiver) {
  std::vector<std::string> lines;
  std::vector<domain::Event> batch;
  for (int round = 0;; ++round) {
    if (round % 2 == 0) {
      auto event = co_await receiver.receive();
      if (!event) break;
      batch.clear();
      batch.push_back(std::move(*event));
    } else if (!co_await receiver.receive_some(batch)) {
      break;
    }
    for (auto& event : batch) {
      std::string line;
      domain::Event::serialize(event, line);
      lines.push_back(std::move(line));
    }
  }
  co_return lines;
}

// A stream far longer than one read, the lines of its events in `want`, in
// chunks cut without regard to lines.
std::string long_chunked_stream(std::vector<std::string>& want) {
  std::string body;
  for (int i = 0; body.size() < (1u << 20) + 12345; ++i) {
    want.push_back(ev("p", i));
    body += want.back() + "\n";
  }
  std::string answer = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
  char size[20];
  for (std::size_t at = 0, step = 1; at < body.size(); at += step, step = step * 7 % 4093 + 1) {
    auto piece = body.substr(at, step);
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    answer += size + piece + "\r\n";
  }
  return answer + "0\r\n\r\n";
}

struct StreamCase {
  std::string_view name;
  std::string_view script;
  std::vector<std::string> want;
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

struct EventCase {
  std::string name;
  std::string script;
  std::vector<std::string> want;
  friend void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<EventCase> event_cases() {
  const std::string head = "on GET /v1/events\nframing chunked\n";
  auto first = ev("a/b", 1);
  auto second = ev("a/c", 2);
  return {
      {"line_split_across_chunks",
       head + "send " + first + "\\n" + second.substr(0, 20) + "\npause 30\nsend " + second.substr(20) + "\\n\n",
       {first, second}},
      {"crlf_allowed", head + "send " + first + "\\r\\n\n", {first}},
      {"object_member_order_and_spacing",
       head + "send  {\"kind\": {\"last_activity_at\":1,\"kind\":\"peer_activity\"}, \"peer\":\"a/b\"}\\n\n",
       {first}},
      {"junk_dropped",
       head + "send \\n\nsend not json\\n\nsend {\"peer\":1,\"kind\":2}\\n\nsend {\"peer\":\"p\",\"kind\":2}\\n\n"
              "send {\"peer\":\"p\",\"kind\":{\"kind\":\"no_such_kind\"}}\\n\nsend " + second + "\\n\n",
       {second}},
      {"partial_last_line_discarded", head + "send " + first + "\\n" + second + "\n", {first}},
      {"length_framed", "on GET /v1/events\nsend " + first + "\\n\n", {first}},
      {"status_not_looked_at", "on GET /v1/events\nstatus 500\nsend " + first + "\\n\n", {first}},
      {"not_found_error_resp", "on GET /v1/events\nstatus 404\nsend {\"error\":\"no events here\"}\n", {}},
      {"dropped", "on GET /v1/events\ndrop\n", {}},
      // An unknown member is passed over whatever it holds; the event still arrives.
      {"unknown_member_out_of_range",
       head + "send {\"peer\":\"a/b\",\"zz\":1e400,\"kind\":{\"kind\":\"peer_activity\",\"last_activity_at\":1}}\\n\n",
       {first}},
      {"unknown_member_lone_surrogate",
       head + "send {\"zz\":[\"\\\\uDE00\",\"\\\\uD800x\"],\"peer\":\"a/b\",\"kind\":{\"kind\":\"peer_activity\","
              "\"last_activity_at\":1}}\\n\n",
       {first}},
      {"unknown_member_invalid_byte",
       head + "send {\"peer\":\"a/b\",\"kind\":{\"kind\":\"peer_activity\",\"last_activity_at\":1},\"zz\":\"\\xff\"}\\n\n",
       {first}},
  };
}

class EventStream : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventStream, DeliversWholeEvents) {
  const auto& c = GetParam();
  StandInDaemon daemon;
  daemon.script(c.script);
  Client client(daemon.socket(), 10s);
  EXPECT_EQ(run(drain_events(client.events(CancellationToken()))), c.want);
}

INSTANTIATE_TEST_SUITE_P(Client, EventStream, ::testing::ValuesIn(event_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(EventStreamRequest, IsAGetWithoutContentType) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nframing chunked\n");
  Client client(daemon.socket(), 10s);
  EXPECT_TRUE(run(drain(client.events(CancellationToken()))).empty());
  EXPECT_EQ(daemon.request(1), "GET /v1/events HTTP/1.1\r\nhost: " + testing::hex_host(daemon.socket()) + "\r\n\r\n");
}

// The answer's head and framing go through the same tolerant reader as every answer.
TEST(EventStreamRequest, TolerantHeadAndFraming) {
  auto line = ev("a/b", 1) + "\n";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", line.size());
  testing::RawDaemon daemon("HTTP/1.1 100 Continue\n\nHTTP/1.1 200\ncontent-length: 3\ntransfer-encoding: chunked\n\n" +
                            std::string(size) + "\n" + line + "\n0\n\n");
  Client client(daemon.socket(), 10s);
  EXPECT_EQ(run(drain_events(client.events(CancellationToken()))), std::vector<std::string>{ev("a/b", 1)});
}

TEST(EventStreamRequest, HeaderFloodEndsTheStream) {
  testing::RawDaemon daemon("HTTP/1.1 200 OK\r\nx-big: " + std::string(70 << 10, 'a') + "\r\n\r\n" + ev("a/b", 1) +
                            "\n");
  Client client(daemon.socket(), 10s);
  EXPECT_TRUE(run(drain(client.events(CancellationToken()))).empty());
}

// A stream far longer than one read, in chunks cut without regard to lines:
// every line arrives whole and in order, across chunk and read boundaries.
TEST(EventStreamRequest, LongStreamArrivesWholeAndInOrder) {
  std::vector<std::string> want;
  testing::RawDaemon daemon(long_chunked_stream(want));
  Client client(daemon.socket(), 10s);
  EXPECT_EQ(run(drain_events(client.events(CancellationToken()))), want);
}

// A line that never ends may not grow without bound: past the line limit the
// stream ends, and the events after it do not arrive.
TEST(EventStreamRequest, LineOverTheLimitEndsTheStream) {
  testing::RawDaemon daemon("HTTP/1.1 200 OK\r\nconnection: close\r\n\r\n" + ev("a/b", 1) + "\n" +
                            std::string((16u << 20) + (1u << 20), 'x') + "\n" + ev("a/c", 2) + "\n");
  Client client(daemon.socket(), 10s);
  EXPECT_EQ(run(drain_events(client.events(CancellationToken()))), std::vector<std::string>{ev("a/b", 1)});
}

// A line just under the limit is no line over it: the stream reads on.
TEST(EventStreamRequest, LongLineUnderTheLimitIsPassedOver) {
  testing::RawDaemon daemon("HTTP/1.1 200 OK\r\nconnection: close\r\n\r\n" + ev("a/b", 1) + "\n" +
                            std::string((15u << 20), 'x') + "\n" + ev("a/c", 2) + "\n");
  Client client(daemon.socket(), 10s);
  EXPECT_EQ(run(drain_events(client.events(CancellationToken()))),
            (std::vector<std::string>{ev("a/b", 1), ev("a/c", 2)}));
}

// The lines of a read whose framing turns out bad are not delivered: the
// answer arrives in one piece, a good line and then a broken chunk.
TEST(EventStreamRequest, LinesOfAFailedReadAreNotDelivered) {
  auto line = ev("a/b", 1) + "\n";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", line.size());
  testing::RawDaemon daemon("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" +
                            line + "\r\nzz\r\n");
  Client client(daemon.socket(), 10s);
  EXPECT_TRUE(run(drain(client.events(CancellationToken()))).empty());
}

// The stream's task and its reader on a pool of threads: the sender decodes into
// its places while the reader takes items, alone and in batches, on another
// thread. Every event once, in order.
TEST(ClientConcurrency, EventStreamReadOnAnotherThread) {
  std::string answer = "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n";
  std::vector<std::string> want;
  char size[20];
  for (int i = 0; i < 20000; ++i) {
    want.push_back(ev("p", i));
    std::snprintf(size, sizeof size, "%zx\r\n", want.back().size() + 1);
    answer += size + want.back() + "\n\r\n";
  }
  answer += "0\r\n\r\n";
  testing::RawDaemon daemon(answer);
  Client client(daemon.socket(), 10s);
  boost::asio::io_context io;
  std::vector<std::string> got;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { got = co_await drain_mixed(client.events(CancellationToken())); },
      boost::asio::detached);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(got, want);
}

// Once ended, the channel stays ended: each further receive gives none at once.
TEST(EventStreamRequest, EndedChannelGivesNoneAgain) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nframing chunked\nsend " + ev("a/b", 1) + "\\n\n");
  Client client(daemon.socket(), 10s);
  auto got = run([&]() -> boost::asio::awaitable<std::vector<bool>> {
    auto receiver = client.events(CancellationToken());
    std::vector<bool> items;
    for (int i = 0; i < 4; ++i) items.push_back((co_await receiver.receive()).has_value());
    co_return items;
  }());
  EXPECT_EQ(got, (std::vector<bool>{true, false, false, false}));
}

TEST(EventStreamRequest, NoSocketEndsAtOnce) {
  Client client(std::filesystem::temp_directory_path() / "zarn-client-test-absent" / "zarn.sock", 10s);
  EXPECT_TRUE(run(drain(client.events(CancellationToken()))).empty());
}

// Runs `body` on an io_context; true when every task, the stream's included,
// has ended within the limit.
template <class Fn>
bool runs_to_end(Fn body) {
  boost::asio::io_context io;
  boost::asio::co_spawn(io, body(), boost::asio::detached);
  io.run_for(10s);
  return io.stopped();
}

// A daemon that takes the subscription and never answers: the wait for the head is
// bounded by the request limit, and the channel ends so that the caller can subscribe again.
TEST(EventStreamRequest, SilentHeadEndsWithinTheRequestLimit) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nhang\n");
  Client client(daemon.socket(), 1s);
  std::optional<std::vector<domain::Event>> got;
  bool ended = runs_to_end([&]() -> boost::asio::awaitable<void> { got = co_await drain(client.events(CancellationToken())); });
  EXPECT_TRUE(ended);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  // The daemon records the request on its own thread, maybe after the limit ran out.
  EXPECT_TRUE(testing::wait_until([&] { return daemon.request_count() == 1u; }));
  EXPECT_EQ(daemon.request_count(), 1u);
}

TEST(EventStreamCancel, WhileWaitingForTheHead) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nhang\n");
  Client client(daemon.socket(), 10s);
  CancellationToken token;
  std::optional<std::vector<domain::Event>> got;
  std::thread canceller([&] {
    // The request is recorded before the daemon starts to stay silent.
    if (testing::wait_until([&] { return daemon.request_count() == 1; })) token.cancel();
  });
  bool ended = runs_to_end([&]() -> boost::asio::awaitable<void> { got = co_await drain(client.events(token)); });
  canceller.join();
  EXPECT_TRUE(ended);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
}

std::string many_lines(int count) {
  std::string send = "send ";
  for (int i = 0; i < count; ++i) send += ev("p", i) + "\\n";
  return send + "\n";
}

TEST(EventStreamCancel, WhileTheChannelIsFull) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nframing chunked\n" + many_lines(300) + "hold\n");
  Client client(daemon.socket(), 10s);
  CancellationToken token;
  std::vector<domain::Event> got;
  boost::asio::io_context io;
  boost::asio::steady_timer gate(io, std::chrono::hours(1));
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto receiver = client.events(token);
        auto first = co_await receiver.receive();
        if (!first) co_return;
        got.push_back(*first);
        co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        while (auto item = co_await receiver.receive()) got.push_back(std::move(*item));
      },
      boost::asio::detached);
  ASSERT_TRUE(testing::wait_until([&] {
    io.poll();
    return !got.empty();
  }));
  // The daemon wrote every line at once: when nothing more is ready, the
  // sender is waiting for room in the full channel.
  while (io.poll() > 0) {
  }
  token.cancel();
  gate.cancel();
  io.run_for(10s);
  EXPECT_TRUE(io.stopped());
  ASSERT_GE(got.size(), 1 + stream_capacity);
  for (std::size_t i = 0; i < got.size(); ++i) {
    std::string line;
    domain::Event::serialize(got[i], line);
    ASSERT_EQ(line, ev("p", static_cast<int>(i)));
  }
}

TEST(EventStreamCancel, DroppedReceiverEndsTheTask) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nframing chunked\n" + many_lines(300) + "hold\n");
  Client client(daemon.socket(), 10s);
  std::optional<domain::Event> first;
  bool ended = runs_to_end([&]() -> boost::asio::awaitable<void> {
    auto receiver = client.events(CancellationToken());
    first = co_await receiver.receive();
  });
  EXPECT_TRUE(ended);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->peer.value, "p");
}

// A long stream taken in batches: every event once, in order, no batch empty or
// over the channel's capacity; then the end, and the end again.
TEST(EventStreamBatch, LongStreamArrivesWholeAndInOrder) {
  std::vector<std::string> want;
  testing::RawDaemon daemon(long_chunked_stream(want));
  Client client(daemon.socket(), 10s);
  struct Got {
    std::vector<std::string> lines;
    std::vector<std::size_t> sizes;
    bool ended_again = true;
  };
  auto got = run([&]() -> boost::asio::awaitable<Got> {
    Got got;
    auto receiver = client.events(CancellationToken());
    std::vector<domain::Event> batch;
    while (co_await receiver.receive_some(batch)) {
      got.sizes.push_back(batch.size());
      for (auto& event : batch) {
        std::string line;
        domain::Event::serialize(event, line);
        got.lines.push_back(std::move(line));
      }
    }
    got.ended_again = batch.empty() && !co_await receiver.receive_some(batch) && !co_await receiver.receive();
    co_return got;
  }());
  EXPECT_EQ(got.lines, want);
  for (auto n : got.sizes) {
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, stream_capacity);
  }
  EXPECT_TRUE(got.ended_again);
}

// Single receives and batches mixed on one channel: each event once, in order.
TEST(EventStreamBatch, MixedWithSingleReceives) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nframing chunked\n" + many_lines(300) + "pause 20\n" + many_lines(300));
  Client client(daemon.socket(), 10s);
  auto got = run(drain_mixed(client.events(CancellationToken())));
  std::vector<std::string> want;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 300; ++i) want.push_back(ev("p", i));
  }
  EXPECT_EQ(got, want);
}

// The sender waits while the receiver holds a full batch; the token still ends
// the stream, after the events already sent.
TEST(EventStreamBatch, CancelWhileABatchIsHeld) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nframing chunked\n" + many_lines(600) + "hold\n");
  Client client(daemon.socket(), 10s);
  CancellationToken token;
  std::vector<std::string> got;
  std::size_t first_batch = 0;
  boost::asio::io_context io;
  boost::asio::steady_timer gate(io, std::chrono::hours(1));
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        auto receiver = client.events(token);
        std::vector<domain::Event> batch;
        auto keep = [&] {
          for (auto& event : batch) {
            std::string line;
            domain::Event::serialize(event, line);
            got.push_back(std::move(line));
          }
        };
        // Wait until the channel is full, so that the first batch is too.
        while (co_await receiver.receive_some(batch)) {
          keep();
          if (got.size() >= stream_capacity) break;
        }
        first_batch = got.size();
        co_await gate.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
        while (co_await receiver.receive_some(batch)) keep();
      },
      boost::asio::detached);
  ASSERT_TRUE(testing::wait_until([&] {
    io.poll();
    return first_batch > 0;
  }));
  while (io.poll() > 0) {
  }
  token.cancel();
  gate.cancel();
  io.run_for(10s);
  EXPECT_TRUE(io.stopped());
  ASSERT_GE(got.size(), first_batch);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], ev("p", static_cast<int>(i)));
}

// Dropping the receiver while it holds a batch ends the task; the batch stays whole.
TEST(EventStreamBatch, DroppedReceiverHoldingABatchEndsTheTask) {
  StandInDaemon daemon;
  daemon.script("on GET /v1/events\nframing chunked\n" + many_lines(300) + "hold\n");
  Client client(daemon.socket(), 10s);
  std::vector<domain::Event> batch;
  bool ended = runs_to_end([&]() -> boost::asio::awaitable<void> {
    auto receiver = client.events(CancellationToken());
    co_await receiver.receive_some(batch);
  });
  EXPECT_TRUE(ended);
  ASSERT_FALSE(batch.empty());
  for (std::size_t i = 0; i < batch.size(); ++i) EXPECT_EQ(batch[i].peer.value, "p");
}

const StreamCase log_cases[] = {
    {"lines_crlf_empty_invalid_utf8", "on POST /v1/logs\nframing chunked\nsend word\\r\\n\\nsecond\\xff\\n\n",
     {"word\r", "", "second\xEF\xBF\xBD"}},
    {"character_split_across_chunks", "on POST /v1/logs\nframing chunked\nsend caf\\xc3\npause 30\nsend \\xa9\\n\n",
     {"caf\xC3\xA9"}},
    {"partial_last_line_discarded", "on POST /v1/logs\nframing chunked\nsend one\\ntwo\n", {"one"}},
    {"read_to_close", "on POST /v1/logs\nframing close\nsend a\\nb\\n\n", {"a", "b"}},
};

class LogStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(LogStream, DeliversEveryLine) {
  const auto& c = GetParam();
  StandInDaemon daemon;
  daemon.script(c.script);
  Client client(daemon.socket(), 10s);
  auto got = run([&]() -> boost::asio::awaitable<std::vector<std::string>> {
    auto receiver = co_await client.logs_with_body(R"({"target":{},"follow":true})", CancellationToken());
    if (!receiver) co_return std::vector<std::string>{"failed: " + describe(receiver.error())};
    co_return co_await drain(std::move(*receiver));
  }());
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Client, LogStream, ::testing::ValuesIn(log_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogStreamRequest, BytesAreExact) {
  StandInDaemon daemon;
  daemon.script("on POST /v1/logs\nframing chunked\n");
  Client client(daemon.socket(), 10s);
  std::string body = R"({"target":{"profile":"p","scope":"s","handle":"h"},"follow":false})";
  // The receiver is dropped inside the run: its channel lives on that io_context.
  auto opened = run([&]() -> boost::asio::awaitable<std::optional<ControlError>> {
    auto got = co_await client.logs_with_body(body, CancellationToken());
    if (!got) co_return got.error();
    co_return std::nullopt;
  }());
  ASSERT_FALSE(opened.has_value()) << *opened;
  EXPECT_EQ(daemon.request(1), "POST /v1/logs HTTP/1.1\r\ncontent-type: application/json\r\nhost: " +
                                   testing::hex_host(daemon.socket()) + "\r\ncontent-length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
}

TEST(LogStreamRequest, RefusalsFailBeforeAnyLine) {
  struct Case {
    std::string_view script;
    ControlError want;
  };
  const Case cases[] = {
      {"on POST /v1/logs\nstatus 404\nframing chunked\nsend {\"error\":\"no running worker for p\"}\n",
       ControlError::not_running("no running worker for p")},
      {"on POST /v1/logs\nstatus 404\n", ControlError::not_found()},
      {"on POST /v1/logs\nstatus 409\nsend {\"error\":\"busy\"}\n", ControlError::conflict("busy")},
  };
  for (const auto& c : cases) {
    StandInDaemon daemon;
    daemon.script(c.script);
    Client client(daemon.socket(), 10s);
    auto got = run(client.logs_with_body("{}", CancellationToken()));
    ASSERT_FALSE(got) << c.script;
    EXPECT_EQ(got.error(), c.want);
  }
  Client absent(std::filesystem::temp_directory_path() / "zarn-client-test-absent" / "zarn.sock", 10s);
  auto got = run(absent.logs_with_body("{}", CancellationToken()));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("dialing daemon: ")) << got.error();
}

TEST(LogStreamCancel, WhileWaitingForData) {
  StandInDaemon daemon;
  daemon.script("on POST /v1/logs\nframing chunked\nsend first\\n\nhold\n");
  Client client(daemon.socket(), 10s);
  CancellationToken token;
  std::vector<std::string> got;
  bool ended = runs_to_end([&]() -> boost::asio::awaitable<void> {
    auto receiver = co_await client.logs_with_body("{}", token);
    if (!receiver) co_return;
    auto first = co_await receiver->receive();
    if (first) got.push_back(*first);
    token.cancel();
    while (auto item = co_await receiver->receive()) got.push_back(*item);
  });
  EXPECT_TRUE(ended);
  EXPECT_EQ(got, std::vector<std::string>{"first"});
}

TEST(TextLossy, ReplacesEachInvalidSequence) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                      // a truncated sequence is one replacement
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogates are not UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_text_lossy(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace zarn::client::stream_test
