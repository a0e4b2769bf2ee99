#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <utility>

namespace zarn::desktop {

template <class T>
class WatchReceiver;

namespace detail {

template <class T>
struct WatchState {
  mutable std::shared_mutex lock;
  T value;
  std::uint64_t version = 0;
  std::mutex wake_mutex;
  std::condition_variable_any wake;
  bool closed = false;

  explicit WatchState(T initial) : value(std::move(initial)) {}

  void close() {
    {
      std::lock_guard guard(wake_mutex);
      closed = true;
    }
    wake.notify_all();
  }
};

// Closes the cell when the last sender copy goes. Not copyable: a copy
// going away would close the cell under the others.
template <class T>
struct SenderLife {
  explicit SenderLife(std::shared_ptr<WatchState<T>> s) : state(std::move(s)) {}
  SenderLife(const SenderLife&) = delete;
  SenderLife& operator=(const SenderLife&) = delete;
  ~SenderLife() { state->close(); }
  std::shared_ptr<WatchState<T>> state;
};

}  // namespace detail

// The publishing side of a watch cell: one current value under a
// reader-writer lock, a version counter, and wake-ups for watchers. Copies
// share the cell; the cell closes when the last copy goes. Any thread.
template <class T>
class WatchSender {
 public:
  explicit WatchSender(T initial) {
    auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
    m_life = std::make_shared<detail::SenderLife<T>>(std::move(state));
  }

  // Stores `value` and wakes every watcher.
  void send(T value) const {
    auto& s = *m_life->state;
    {
      std::unique_lock guard(s.lock);
      s.value = std::move(value);
      std::lock_guard wake_guard(s.wake_mutex);
      ++s.version;
    }
    s.wake.notify_all();
  }

  // A copy of the current value.
  [[nodiscard]] T borrow() const {
    std::shared_lock guard(m_life->state->lock);
    return m_life->state->value;
  }

  [[nodiscard]] WatchReceiver<T> subscribe() const;

 private:
  std::shared_ptr<detail::SenderLife<T>> m_life;
};

// A watcher of the cell: reads copies and waits for publications.
template <class T>
class WatchReceiver {
 public:
  [[nodiscard]] T borrow() const {
    std::shared_lock guard(m_state->lock);
    return m_state->value;
  }

  // Waits until a value newer than the last one seen is published, up to
  // `limit`. Returns that value, or none on timeout or once the cell has
  // closed with nothing new.
  [[nodiscard]] std::optional<T> changed(std::chrono::milliseconds limit) {
    std::unique_lock guard(m_state->wake_mutex);
    m_state->wake.wait_for(guard, limit, [&] { return m_state->version != m_seen || m_state->closed; });
    if (m_state->version == m_seen) return std::nullopt;
    m_seen = m_state->version;
    guard.unlock();
    return borrow();
  }

  // Waits until a value newer than the last one seen is published and
  // returns it; none once the cell has closed with nothing new, or when
  // `stop` is requested.
  [[nodiscard]] std::optional<T> changed(std::stop_token stop) {
    std::unique_lock guard(m_state->wake_mutex);
    m_state->wake.wait(guard, stop, [&] { return m_state->version != m_seen || m_state->closed; });
    if (stop.stop_requested() || m_state->version == m_seen) return std::nullopt;
    m_seen = m_state->version;
    guard.unlock();
    return borrow();
  }

  [[nodiscard]] bool closed() const {
    std::lock_guard guard(m_state->wake_mutex);
    return m_state->closed;
  }

 private:
  friend class WatchSender<T>;
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : m_state(std::move(state)), m_seen(seen) {}
  std::shared_ptr<detail::WatchState<T>> m_state;
  std::uint64_t m_seen = 0;
};

template <class T>
WatchReceiver<T> WatchSender<T>::subscribe() const {
  auto& state = m_life->state;
  std::lock_guard guard(state->wake_mutex);
  return WatchReceiver<T>(state, state->version);
}

}  // namespace zarn::desktop
