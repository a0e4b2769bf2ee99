#pragma once

// One coroutine that runs on a thread of its own while the test acts on what
// it waits for (a request to answer, a clock to move on).
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <zarn/testing/run.hpp>

namespace zarn::testing {

// Started at once on an io_context of its own; stopped when this ends.
template <class T>
class Running {
 public:
  explicit Running(boost::asio::awaitable<T> task) {
    m_future = boost::asio::co_spawn(m_io, std::move(task), boost::asio::use_future);
    m_thread = std::thread([this] { m_io.run(); });
  }
  ~Running() {
    if (m_thread.joinable()) {
      m_io.stop();
      m_thread.join();
    }
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // The result, once the coroutine has ended within `limit`; an exception it
  // threw reaches the caller.
  std::optional<T> result(std::chrono::milliseconds limit = run_limit) {
    if (m_future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    auto value = m_future.get();
    m_io.stop();
    m_thread.join();
    return value;
  }
  boost::asio::io_context& io() { return m_io; }

 private:
  boost::asio::io_context m_io;
  std::future<T> m_future;
  std::thread m_thread;
};

}  // namespace zarn::testing
