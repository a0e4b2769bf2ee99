#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zarn::ipc {

// A fixed pool of worker threads running posted tasks; with one thread, in the
// order posted. The shell reads the arguments of the page's larger calls on
// one, off the main thread; the command handlers run on desktop::Runtime instead.
// Any thread.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::move_only_function<void()> task);
  // Runs the tasks already posted, then stops the threads.
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::ipc
