#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zarn::desktop {

// The asynchronous runtime: the program's thread pools, a worker pool for tasks
// and a separate pool for blocking work. Not to be confused with a peer's
// runtime template (zarn/contract/runtime_template.hpp: how the daemon
// launches the peer's coding agent). Any thread.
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
