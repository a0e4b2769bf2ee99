#pragma once

// Blocking work on a thread of its own, awaited without holding a worker of
// the runtime. A cancelled wait returns at once; the work is asked to stop
// through its abort hook and finishes on its thread, unobserved.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zarn::auth::detail {

namespace asio = boost::asio;

template <class T>
class Handoff {
 public:
  using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  // Installs the hook that asks the running work to stop; false when the
  // waiter has already given up (the work should stop now). Work thread.
  bool set_abort(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    if (m_given_up) return false;
    m_abort = std::move(hook);
    return true;
  }

  [[nodiscard]] bool given_up() const {
    std::lock_guard lock(m_mutex);
    return m_given_up;
  }

  void finish(T value) {
    std::lock_guard lock(m_mutex);
    m_result.emplace(std::move(value));
    m_abort = nullptr;
    if (m_wake) m_wake->try_send(boost::system::error_code{});
  }

  void attach(Wake* wake) {
    std::lock_guard lock(m_mutex);
    m_wake = wake;
  }

  std::optional<T> take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_result, std::nullopt);
  }

  // The waiter leaves: the work is never looked at again.
  void leave() {
    std::lock_guard lock(m_mutex);
    m_wake = nullptr;
    if (m_result) return;
    m_given_up = true;
    if (m_abort) m_abort();
    m_abort = nullptr;
  }

 private:
  mutable std::mutex m_mutex;
  std::optional<T> m_result;
  Wake* m_wake = nullptr;
  std::function<void()> m_abort;
  bool m_given_up = false;
};

// Runs `work(handoff)` on a new thread and awaits its value; none when the
// awaiting task was cancelled first or no thread could be started.
template <class T, class Work>
asio::awaitable<std::optional<T>> off_thread(Work work) {
  auto ex = co_await asio::this_coro::executor;
  auto handoff = std::make_shared<Handoff<T>>();
  typename Handoff<T>::Wake wake(ex, 1);
  handoff->attach(&wake);
  struct Leave {
    std::shared_ptr<Handoff<T>> handoff;
    ~Leave() { handoff->leave(); }
  } leave{handoff};
  try {
    std::thread([handoff, work = std::move(work)]() mutable { handoff->finish(work(*handoff)); }).detach();
  } catch (const std::system_error&) {
    co_return std::nullopt;
  }
  for (;;) {
    if (auto value = handoff->take()) co_return value;
    auto [ec] = co_await wake.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return std::nullopt;
  }
}

}  // namespace zarn::auth::detail
