/*
 * Checks that copies of a token share one cancelled state, and that a callback runs once, on the
 * first cancel or at once if that came earlier, as long as its registration is alive.
 */
#include <zarn/contract/cancel.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zarn::contract::cancel_test {
namespace {

TEST(CancellationToken, CopiesShareOneState) {
  CancellationToken token;
  auto copy = token;
  EXPECT_FALSE(token.is_cancelled());
  copy.cancel();
  EXPECT_TRUE(token.is_cancelled());
}

TEST(CancellationToken, CallbackRunsOnceOnCancel) {
  CancellationToken token;
  int calls = 0;
  auto registration = token.on_cancel([&] { ++calls; });
  EXPECT_EQ(calls, 0);
  token.cancel();
  token.cancel();
  EXPECT_EQ(calls, 1);
}

TEST(CancellationToken, CallbackRunsAtOnceWhenAlreadyCancelled) {
  CancellationToken token;
  token.cancel();
  int calls = 0;
  auto registration = token.on_cancel([&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(CancellationToken, DroppedRegistrationDoesNotRun) {
  CancellationToken token;
  int calls = 0;
  { auto registration = token.on_cancel([&] { ++calls; }); }
  // The first registration ended with its block, so only this one may run: 10 shows that, while 11
  // would mean the dropped callback ran too.
  auto kept = token.on_cancel([&] { calls += 10; });
  token.cancel();
  EXPECT_EQ(calls, 10);
}

TEST(CancellationToken, CancelFromAnotherThreadIsSeen) {
  CancellationToken token;
  std::atomic<int> calls = 0;
  auto registration = token.on_cancel([&] { ++calls; });
  // The thread cancels its own copy; joining it first means the cancel has finished before the
  // checks.
  std::thread([token] { token.cancel(); }).join();
  EXPECT_TRUE(token.is_cancelled());
  EXPECT_EQ(calls.load(), 1);
}

}  // namespace
}  // namespace zarn::contract::cancel_test
