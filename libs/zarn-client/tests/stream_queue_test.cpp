/*
 * Checks a bounded queue that passes items from one sender to one receiver, first step by step on
 * a single thread, then with the two running in parallel. The sender reserves a place, fills it
 * and sends it, waiting on `room` when the queue is full. The receiver takes items singly or in
 * batches, waiting on `more` when there is nothing yet. Capacity counts places rather than unread
 * items, so a taken batch still blocks the sender until it is released. The single-threaded tests
 * drive the io_context by hand with `poll`, which lets them look at a waiting coroutine before and
 * after the event that wakes it.
 */
#include "detail/stream_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <zarn/testing/wait.hpp>

namespace zarn::client::detail::stream_queue_test {
namespace {

namespace asio = boost::asio;
using Queue = StreamQueue<std::string>;
using namespace std::chrono_literals;

// Sends `text` as the sender does; false when the queue is full or the
// receiver gone.
bool try_send(Queue& queue, std::string text) {
  std::optional<std::string>* place = nullptr;
  // A full queue and a departed receiver both end here, before `place` is used; it may only be
  // dereferenced after `ready`.
  if (queue.reserve(place) != Queue::Place::ready) return false;
  place->emplace(std::move(text));
  return queue.send(*place);
}

// The next item as the receiver takes it: the item, or none at the end; a
// queue with nothing to take yet gives "(wait)".
std::optional<std::string> try_take(Queue& queue) {
  // The return value is moved out before `taken` is destroyed, so the text has left the queue's
  // place by the time the sender can reuse it.
  Queue::Taken taken(queue);
  if (!queue.take(taken)) return "(wait)";
  if (!taken.item()) return std::nullopt;
  return std::move(**taken.item());
}

class StreamQueueAlone : public ::testing::Test {
 protected:
  asio::io_context io;
  // Declared after `io`, so it is destroyed first, while the context behind its executor still
  // exists.
  Queue queue{io.get_executor(), 3};
};

TEST_F(StreamQueueAlone, ItemsComeInOrderThenTheEnd) {
  EXPECT_EQ(try_take(queue), "(wait)");
  ASSERT_TRUE(try_send(queue, "a"));
  ASSERT_TRUE(try_send(queue, "b"));
  // Ending with two items unread must not discard them: the end shows only after "b", and then on
  // every further take.
  queue.end();
  EXPECT_EQ(try_take(queue), "a");
  EXPECT_EQ(try_take(queue), "b");
  EXPECT_EQ(try_take(queue), std::nullopt);
  EXPECT_EQ(try_take(queue), std::nullopt);
}

TEST_F(StreamQueueAlone, AFullQueueHoldsTheSenderUntilAnItemIsTaken) {
  ASSERT_TRUE(try_send(queue, "a"));
  ASSERT_TRUE(try_send(queue, "b"));
  ASSERT_TRUE(try_send(queue, "c"));
  std::optional<std::string>* place = nullptr;
  ASSERT_EQ(queue.reserve(place), Queue::Place::full);
  bool rung = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await queue.room();
        rung = true;
      },
      asio::detached);
  // Nothing else runs `io`, so this poll starts the coroutine and carries it up to its wait on
  // `room`.
  io.poll();
  EXPECT_FALSE(rung);
  EXPECT_EQ(try_take(queue), "a");
  io.poll();
  EXPECT_TRUE(rung);
  // Taking "a" freed one of the three places; "d" fills it and must still come out behind "b" and
  // "c".
  EXPECT_TRUE(try_send(queue, "d"));
  EXPECT_EQ(try_take(queue), "b");
  EXPECT_EQ(try_take(queue), "c");
  EXPECT_EQ(try_take(queue), "d");
}

TEST_F(StreamQueueAlone, ABatchKeepsItsPlacesUntilReleased) {
  ASSERT_TRUE(try_send(queue, "a"));
  ASSERT_TRUE(try_send(queue, "b"));
  std::vector<std::string> out;
  ASSERT_EQ(queue.take_all(out), Queue::Batch::taken);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b"}));
  // Two places are held by the batch and "c" uses the third, so the next send finds 2 + 1 = 3
  // places in use.
  ASSERT_TRUE(try_send(queue, "c"));
  EXPECT_FALSE(try_send(queue, "d")) << "the batch's two places still count";
  out.clear();
  ASSERT_EQ(queue.take_all(out), Queue::Batch::taken);
  EXPECT_EQ(out, (std::vector<std::string>{"c"}));
  queue.release();
  // "d" and "e" both fit only if at least two of the three places came back.
  EXPECT_TRUE(try_send(queue, "d"));
  EXPECT_TRUE(try_send(queue, "e"));
  queue.end();
  out.clear();
  ASSERT_EQ(queue.take_all(out), Queue::Batch::taken);
  EXPECT_EQ(out, (std::vector<std::string>{"d", "e"}));
  queue.release();
  out.clear();
  EXPECT_EQ(queue.take_all(out), Queue::Batch::ended);
  EXPECT_TRUE(out.empty());
}

TEST_F(StreamQueueAlone, AnEmptyQueueAsksTheReceiverToWaitAndTheNextItemRingsIt) {
  std::vector<std::string> out;
  ASSERT_EQ(queue.take_all(out), Queue::Batch::wait);
  bool rung = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await queue.more();
        rung = true;
      },
      asio::detached);
  io.poll();
  EXPECT_FALSE(rung);
  ASSERT_TRUE(try_send(queue, "a"));
  io.poll();
  EXPECT_TRUE(rung);
}

TEST_F(StreamQueueAlone, AReceiverThatLeavesStopsTheSenderAndDropsWhatWasNotRead) {
  auto item = std::make_shared<int>(1);
  // Hides the fixture's queue. Shared pointers make dropped items visible: two queued copies raise
  // the use count to 3, and it must fall back to 1.
  StreamQueue<std::shared_ptr<int>> queue(io.get_executor(), 2);
  std::optional<std::shared_ptr<int>>* place = nullptr;
  ASSERT_EQ(queue.reserve(place), decltype(queue)::Place::ready);
  place->emplace(item);
  ASSERT_TRUE(queue.send(*place));
  ASSERT_EQ(queue.reserve(place), decltype(queue)::Place::ready);
  place->emplace(item);
  ASSERT_TRUE(queue.send(*place));
  ASSERT_EQ(queue.reserve(place), decltype(queue)::Place::full);
  bool rung = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await queue.room();
        rung = true;
      },
      asio::detached);
  io.poll();
  EXPECT_FALSE(rung);
  queue.leave();
  io.poll();
  EXPECT_TRUE(rung) << "a sender waiting for room is woken";
  EXPECT_EQ(item.use_count(), 1) << "the items not read are dropped";
  // `gone` takes the place of the earlier `full`, so a sender looping on `full` stops instead of
  // waiting again.
  EXPECT_EQ(queue.reserve(place), decltype(queue)::Place::gone);
}

TEST_F(StreamQueueAlone, AnItemSentAfterTheReceiverLeftIsDropped) {
  auto item = std::make_shared<int>(1);
  StreamQueue<std::shared_ptr<int>> queue(io.get_executor(), 2);
  std::optional<std::shared_ptr<int>>* place = nullptr;
  ASSERT_EQ(queue.reserve(place), decltype(queue)::Place::ready);
  place->emplace(item);
  // The receiver leaves between filling and sending, so the sender holds a place that was `ready`
  // and learns of the departure only from `send`.
  queue.leave();
  EXPECT_FALSE(queue.send(*place));
  EXPECT_EQ(item.use_count(), 1);
}

// A sender and a receiver on two threads, laid out as the client lays them
// out (the sender on a strand of the receiver's pool, the bells on that
// strand), through a queue much smaller than what is sent: every item
// arrives once, in order, and the end after them.
struct ThreadCase {
  std::string_view name;
  std::size_t capacity;
  bool batches;
  // GoogleTest finds this through argument-dependent lookup and prints the case's name in its
  // messages.
  friend void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }
};

class StreamQueueThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(StreamQueueThreads, SenderAndReceiverOnOtherThreadsLoseAndReorderNothing) {
  const auto& c = GetParam();
  constexpr int total = 20000;
  asio::thread_pool pool(2);
  auto strand = asio::make_strand(pool.get_executor());
  Queue queue(strand, c.capacity);
  std::atomic<bool> sent_all{false};
  std::atomic<bool> done{false};
  std::vector<std::string> got;

  asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<void> {
        for (int i = 0; i < total; ++i) {
          std::optional<std::string>* place = nullptr;
          auto at = queue.reserve(place);
          // Being woken is no promise of a place: the receiver may have left, so the state is
          // asked for again after each wait.
          while (at == Queue::Place::full) {
            co_await queue.room();
            at = queue.reserve(place);
          }
          if (at == Queue::Place::gone) break;
          place->emplace(std::to_string(i));
          if (!queue.send(*place)) break;
        }
        // Reached from the `break` paths too, so the receiver is told of the end however the loop
        // stops.
        queue.end();
        sent_all = true;
      },
      asio::detached);
  asio::co_spawn(
      pool,
      [&]() -> asio::awaitable<void> {
        std::vector<std::string> batch;
        for (;;) {
          if (c.batches) {
            // Places go back before any wait. With capacity 1, waiting on `more` while still
            // holding the last batch would leave both sides asleep. The first round has nothing to
            // release.
            queue.release();
            batch.clear();
            auto b = queue.take_all(batch);
            if (b == Queue::Batch::ended) break;
            if (b == Queue::Batch::wait) {
              co_await queue.more();
              continue;
            }
            for (auto& item : batch) got.push_back(std::move(item));
          } else {
            std::optional<std::string> item;
            // An empty `item` alone could mean either "nothing yet" or "the end"; this flag tells
            // them apart after the scope closes.
            bool ended = false;
            {
              // The inner scope destroys `taken` before the `co_await` below, handing the place
              // back first.
              Queue::Taken taken(queue);
              if (!queue.take(taken)) {
                // Nothing is held across the wait.
              } else if (!taken.item()) {
                ended = true;
              } else {
                item = std::move(**taken.item());
              }
            }
            if (ended) break;
            if (!item) {
              co_await queue.more();
              continue;
            }
            got.push_back(std::move(*item));
          }
        }
        done = true;
      },
      asio::detached);
  // The result is only stored here: an assertion failing at this point would return while pool
  // threads still use the locals.
  bool finished = zarn::testing::wait_until([&] { return done.load(); }, 120s);
  // Whatever happened, no thread touches this frame after the test.
  pool.stop();
  pool.join();
  ASSERT_TRUE(finished);
  // The receiver can see the end and set `done` before the sender stores `sent_all`. No suspension
  // lies between `end` and that store, so `join` waits for it.
  EXPECT_TRUE(sent_all);
  // Must stop the test on a mismatch, since the loop below indexes `got` up to `total`.
  ASSERT_EQ(got.size(), static_cast<std::size_t>(total));
  for (int i = 0; i < total; ++i)
    if (got[static_cast<std::size_t>(i)] != std::to_string(i))
      FAIL() << "item " << i << " is " << got[static_cast<std::size_t>(i)];
}

// Capacity 1 makes sender and receiver alternate on every item, while 4 allows batches of up to
// four. Each way of taking runs with both.
INSTANTIATE_TEST_SUITE_P(Table, StreamQueueThreads,
                         ::testing::Values(ThreadCase{"one_place_one_by_one", 1, false},
                                           ThreadCase{"one_place_in_batches", 1, true},
                                           ThreadCase{"four_places_one_by_one", 4, false},
                                           ThreadCase{"four_places_in_batches", 4, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn::client::detail::stream_queue_test
