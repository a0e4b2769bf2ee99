#pragma once

#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace zarn::testing {

// Runs one coroutine to its end on a fresh io_context; an exception it throws
// reaches the caller. Compiled once here: spawning a coroutine is heavy to
// instantiate, and the tests run coroutines of dozens of result types.
void run_to_end(boost::asio::awaitable<void> task);

namespace detail {

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

}  // namespace detail

// Runs one coroutine to its end on a fresh io_context and returns its result.
template <class T>
T run(boost::asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    run_to_end(std::move(task));
  } else {
    std::optional<T> out;
    run_to_end(detail::store_result(std::move(task), out));
    return std::move(*out);
  }
}

}  // namespace zarn::testing
