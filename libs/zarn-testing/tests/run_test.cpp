/*
 * Passes small Asio coroutines to run and Running and checks what reaches the caller: a value, an
 * exception, or the sign that no result came. Most of them suspend first through yield_once, so
 * the outcome is carried by a resumed coroutine. The two classes of failure differ: an abandoned
 * wait is a logic_error, a passed deadline a runtime_error, while Running reports a passed limit
 * as nullopt.
 */
#include <zarn/testing/run.hpp>
#include <zarn/testing/running.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zarn::testing {
namespace {

namespace asio = boost::asio;

// Suspends once on a timer, so the result comes from a resumed coroutine.
asio::awaitable<void> yield_once() {
  // No expiry is set, so the wait is already due, yet Asio still completes it through the executor
  // and the coroutine really suspends.
  asio::steady_timer timer(co_await asio::this_coro::executor);
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<std::unique_ptr<std::string>> move_only() {
  co_await yield_once();
  co_return std::make_unique<std::string>("moved");
}

TEST(Run, ReturnsAMoveOnlyResult) {
  auto got = run(move_only());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "moved");
}

TEST(Run, RunsAVoidCoroutineToItsEnd) {
  bool ended = false;
  // The flag is a parameter, whose reference is kept in the coroutine frame; a capture would live
  // in the lambda object instead.
  run([](bool& ended) -> asio::awaitable<void> {
    co_await yield_once();
    ended = true;
  }(ended));
  EXPECT_TRUE(ended);
}

TEST(Run, AnExceptionReachesTheCaller) {
  auto failing = []() -> asio::awaitable<int> {
    co_await yield_once();
    throw std::runtime_error("from the coroutine");
  };
  try {
    run(failing());
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "from the coroutine");
  }
}

// A coroutine whose wait is abandoned never ends: that is an error, not an
// empty result.
TEST(Run, ACoroutineThatNeverEndsIsAnError) {
  auto abandoned = []() -> asio::awaitable<int> {
    // The initiation drops its completion handler uncalled, so nothing can resume the coroutine.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>([](auto) {}, asio::use_awaitable);
    co_return 1;
  };
  EXPECT_THROW(run(abandoned()), std::logic_error);
}

// One that waits on and on fails the test at the deadline instead of hanging it.
TEST(Run, ACoroutineStillWaitingAtTheDeadlineIsAnError) {
  auto waiting = []() -> asio::awaitable<int> {
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::use_awaitable);
    co_return 1;
  };
  EXPECT_THROW(run(waiting(), std::chrono::milliseconds(50)), std::runtime_error);
}

TEST(Running, GivesTheResultOfACoroutineOnItsOwnThread) {
  Running<std::unique_ptr<std::string>> running(move_only());
  auto got = running.result();
  // The result is an optional around a pointer, so both layers are checked before the string is
  // read.
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, "moved");
}

TEST(Running, GivesNothingWhileTheCoroutineWaits) {
  auto waiting = []() -> asio::awaitable<int> {
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::use_awaitable);
    co_return 1;
  };
  Running<int> running(waiting());
  EXPECT_EQ(running.result(std::chrono::milliseconds(50)), std::nullopt);
}

}  // namespace
}  // namespace zarn::testing
