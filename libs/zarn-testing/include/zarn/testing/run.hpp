#pragma once

// Running one coroutine to its end on the test's thread, with a deadline, so
// that a coroutine that never ends fails the test instead of hanging it. One
// that runs while the test acts on what it waits for: running.hpp.
#include <chrono>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace zarn::testing {

// How long a coroutine that should end may take, under load.
inline constexpr std::chrono::milliseconds run_limit = std::chrono::seconds(60);

// Runs one coroutine to its end on a fresh io_context; an exception it throws
// reaches the caller, and one that has not ended within `limit` is destroyed
// and std::runtime_error thrown. Compiled once here: spawning a coroutine is
// heavy to instantiate, and the tests run coroutines of dozens of result types.
void run_to_end(boost::asio::awaitable<void> task, std::chrono::milliseconds limit = run_limit);

namespace detail {

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

}  // namespace detail

// Runs one coroutine to its end on a fresh io_context and returns its result.
template <class T>
T run(boost::asio::awaitable<T> task, std::chrono::milliseconds limit = run_limit) {
  if constexpr (std::is_void_v<T>) {
    run_to_end(std::move(task), limit);
  } else {
    std::optional<T> out;
    run_to_end(detail::store_result(std::move(task), out), limit);
    return std::move(*out);
  }
}

}  // namespace zarn::testing
