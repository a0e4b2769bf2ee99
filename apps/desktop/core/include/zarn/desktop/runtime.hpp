#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zarn::desktop {

// The asynchronous runtime: a worker pool for tasks and a separate pool for
// blocking work. Any thread.
class Runtime {
 public:
  Runtime(std::size_t workers, std::size_t blocking_threads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  [[nodiscard]] boost::asio::any_io_executor executor() const;
  // Starts `task` detached on a strand of the worker pool.
  void spawn(boost::asio::awaitable<void> task);
  void blocking(std::move_only_function<void()> work);
  // Stops both pools and joins their threads.
  void stop();
  // Waits until every task has ended on its own (tests).
  void join();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace zarn::desktop
