/*
 * Posts a hundred tasks, each owning a unique_ptr, to a four-thread pool and checks their combined
 * effect after joining.
 */
#include <zarn/ipc/worker_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace zarn::ipc {
namespace {

TEST(WorkerPoolTest, RunsMoveOnlyTasksOnItsThreads) {
  // Declared before the pool's scope because the tasks capture these by reference.
  std::atomic<int> sum = 0;
  std::atomic<int> off_thread = 0;
  auto caller = std::this_thread::get_id();
  {
    WorkerPool pool(4);
    for (int i = 1; i <= 100; ++i)
      pool.post([&, v = std::make_unique<int>(i)] {
        sum += *v;
        if (std::this_thread::get_id() != caller) ++off_thread;
      });
    pool.join();
  }
  // 1 + 2 + ... + 100 = 100 * 101 / 2, so one lost task would lower it.
  EXPECT_EQ(sum, 5050);
  EXPECT_EQ(off_thread, 100);
}

}  // namespace
}  // namespace zarn::ipc
