/*
 * Runs a Runtime through its two ways of taking work, callables handed to blocking and coroutines
 * handed to spawn, and through its two endings, join and stop. The coroutines take raw pointers to
 * the test's locals. Where a test needs a result, it comes back through a promise, and the test
 * waits on the future before comparing.
 */
#include <zarn/desktop/runtime.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <zarn/testing/wait.hpp>

namespace zarn::desktop {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

TEST(Runtime, BlockingWorkRunsOnceEachOffTheCallingThread) {
  Runtime runtime(1, 3);
  std::atomic<int> sum = 0;
  std::atomic<int> on_caller = 0;
  auto caller = std::this_thread::get_id();
  // The unique_ptr makes each closure move-only, so this compiles only while blocking accepts
  // callables that cannot be copied.
  for (int i = 1; i <= 100; ++i)
    runtime.blocking([&, v = std::make_unique<int>(i)] {
      sum += *v;
      if (std::this_thread::get_id() == caller) ++on_caller;
    });
  // The sum is compared after join, so queued work has to finish first: 1 + 2 + ... + 100 = 100 *
  // 101 / 2 = 5050.
  runtime.join();
  EXPECT_EQ(sum, 5050);
  EXPECT_EQ(on_caller, 0);
}

asio::awaitable<void> add_up(const std::vector<int>* numbers, std::promise<long>* total) {
  total->set_value(std::accumulate(numbers->begin(), numbers->end(), 0L));
  co_return;
}

TEST(Runtime, SpawnedTaskSeesWhatWasWrittenBeforeAndHandsItsResultBack) {
  Runtime runtime(4, 1);
  std::vector<int> numbers(1000);
  std::iota(numbers.begin(), numbers.end(), 0);
  std::promise<long> total;
  auto done = total.get_future();
  runtime.spawn(add_up(&numbers, &total));
  // get blocks until the task has set the promise; 0 + 1 + ... + 999 = 999 * 1000 / 2 = 499500.
  EXPECT_EQ(done.get(), 499500);
}

asio::awaitable<void> hand_to_blocking(Runtime* runtime, std::promise<std::string>* out) {
  std::string text = "from a task";
  runtime->blocking([out, text = std::move(text)] { out->set_value(text + ", through the blocking pool"); });
  co_return;
}

TEST(Runtime, TaskHandsWorkToTheBlockingPool) {
  Runtime runtime(2, 2);
  std::promise<std::string> out;
  auto done = out.get_future();
  runtime.spawn(hand_to_blocking(&runtime, &out));
  EXPECT_EQ(done.get(), "from a task, through the blocking pool");
}

asio::awaitable<void> wait_an_hour(std::atomic<bool>* started) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  started->store(true);
  co_await timer.async_wait(asio::use_awaitable);
}

TEST(Runtime, StopDoesNotWaitForTasksThatWait) {
  Runtime runtime(2, 1);
  std::atomic<bool> started = false;
  runtime.spawn(wait_an_hour(&started));
  // Without this wait, stop could come before the task has begun, and the test would say nothing
  // about a task in the middle of waiting.
  ASSERT_TRUE(zarn::testing::wait_until([&] { return started.load(); }));
  auto began = std::chrono::steady_clock::now();
  runtime.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

}  // namespace
}  // namespace zarn::desktop
