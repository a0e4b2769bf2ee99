/*
 * Runs small jobs through run_on_big_stack and checks what comes back: the job's own result, or an
 * error text when no thread could start. The last test lets fatal end a child process.
 */
#include <zarn/desktop/process.hpp>

#include <gtest/gtest.h>

#include <pthread.h>

namespace zarn::desktop {
namespace {

TEST(BigStack, RunsTheJobOnAThreadWithTheStackAndName) {
  // The job fills these locals by reference, so the checks below rely on the call returning only
  // after the job has ended.
  std::size_t stack = 0;
  std::string name;
  auto done = run_on_big_stack("gen-app-context-long", [&]() -> std::expected<void, std::string> {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    // Deep enough to overflow a small default stack of a few hundred KiB.
    volatile char big[4 * 1024 * 1024];
    // Volatile writes at both ends keep the 4 MiB array from being optimized away.
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    return {};
  });
  EXPECT_TRUE(done);
  EXPECT_GE(stack, context_stack_size);
  // Linux keeps 15 characters of a thread name, so the 20-character name loses "-long".
  EXPECT_EQ(name, "gen-app-context");
}

TEST(BigStack, PassesTheJobsError) {
  auto done = run_on_big_stack("job", [] { return std::expected<void, std::string>(std::unexpected("broke")); });
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "broke");
}

TEST(BigStack, ThreadThatCannotBeCreatedGivesTheFatalText) {
  // A stack size below the minimum makes the attribute call fail.
  auto done = run_on_big_stack("job", [] { return std::expected<void, std::string>(); }, 1);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "unable to create thread with 8MiB stack: Invalid argument");
}

TEST(Fatal, EndsWithStatus101AndOneLineOnStandardError) {
  EXPECT_EXIT(fatal("Failed to setup app: tray broke"), ::testing::ExitedWithCode(101), "Failed to setup app: tray broke");
}

}  // namespace
}  // namespace zarn::desktop
