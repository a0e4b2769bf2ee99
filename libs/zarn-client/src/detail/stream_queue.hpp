#pragma once

// The bounded queue between a stream task of the client and its receiver.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace zarn::client::detail {

// The bounded channel between a stream task and its receiver: up to
// `capacity` items in the order sent, then the end. A side waits only
// when it must, the receiver on an empty queue and the sender on a full one, so
// an item of a busy stream costs a lock, not a trip through the scheduler. A
// side that finds it must wait is marked waiting and awaits its bell, which the
// other side rings once when it changes what the waiter found. Any thread.
template <class T>
class StreamQueue {
 public:
  // Up to `capacity` items (at least one); the bells ring on `executor`.
  StreamQueue(const boost::asio::any_io_executor& executor, std::size_t capacity)
      : m_items(std::max<std::size_t>(capacity, 1)), m_sender_bell(executor, 1), m_receiver_bell(executor, 1) {}

  enum class Place : std::uint8_t { ready, full, gone };

  // The place after the last item sent, for the sender to fill without the lock:
  // the receiver and leave() never touch it until it is sent. Unless the queue
  // is full (the sender then awaits room()) or the receiver is gone.
  Place reserve(std::optional<T>*& place) {
    std::lock_guard lock(m_mutex);
    if (m_receiver_gone) return Place::gone;
    if (m_count == m_items.size()) {
      m_sender_waiting = true;
      return Place::full;
    }
    place = &m_items[(m_first + m_count) % m_items.size()];
    return Place::ready;
  }
  auto room() { return m_sender_bell.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable)); }

  // Sends the item filled into the reserved place; false when the receiver has
  // gone meanwhile, the item then dropped.
  bool send(std::optional<T>& place) {
    bool wake = false;
    bool gone = false;
    {
      std::lock_guard lock(m_mutex);
      gone = m_receiver_gone;
      if (!gone) {
        ++m_count;
        wake = std::exchange(m_receiver_waiting, false);
      }
    }
    // Once the receiver is gone no one else touches the place.
    if (gone) place.reset();
    if (wake) m_receiver_bell.try_send(boost::system::error_code{});
    return !gone;
  }

  // The sender has stopped: the receiver sees the end after the items already sent.
  void end() {
    bool wake = false;
    {
      std::lock_guard lock(m_mutex);
      m_ended = true;
      wake = std::exchange(m_receiver_waiting, false);
    }
    if (wake) m_receiver_bell.try_send(boost::system::error_code{});
  }

  // Holds the next item in its place in the ring, and the queue's lock with it,
  // until dropped; then the place is freed. The item is moved out while held,
  // straight into the receiver's result.
  class Taken {
   public:
    explicit Taken(StreamQueue& queue) : m_queue(queue) {}
    Taken(const Taken&) = delete;
    Taken& operator=(const Taken&) = delete;
    ~Taken() {
      if (m_item) m_queue.free_first();
    }
    std::optional<T>* item() const { return m_item; }

   private:
    friend class StreamQueue;
    StreamQueue& m_queue;
    std::optional<T>* m_item = nullptr;
  };

  // True with `taken` holding the next item, or holding none once the sender has
  // stopped and every item is read; false when the receiver must await more() first.
  bool take(Taken& taken) {
    m_mutex.lock();
    if (m_count == 0) {
      bool ended = m_ended;
      if (!ended) m_receiver_waiting = true;
      m_mutex.unlock();
      return ended;
    }
    taken.m_item = &m_items[m_first];
    return true;
  }
  auto more() { return m_receiver_bell.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable)); }

  enum class Batch : std::uint8_t { taken, ended, wait };

  // Moves every item sent and not yet taken into `out`, in order: taken, or ended
  // once the sender has stopped and every item is read, or wait when the receiver
  // must await more() first. The places of the items taken stay the receiver's,
  // counted against the capacity, until release(); as the sender never touches
  // them, the moves run without the lock.
  Batch take_all(std::vector<T>& out) {
    std::size_t start = 0;
    std::size_t n = 0;
    {
      std::lock_guard lock(m_mutex);
      n = m_count - m_held;
      if (n == 0) {
        if (m_ended) return Batch::ended;
        m_receiver_waiting = true;
        return Batch::wait;
      }
      start = (m_first + m_held) % m_items.size();
      m_held += n;
    }
    for (std::size_t i = 0; i < n; ++i) out.push_back(std::move(*m_items[(start + i) % m_items.size()]));
    return Batch::taken;
  }

  // Frees the places of the items that take_all() took. Receiver only.
  void release() {
    if (m_held == 0) return;
    for (std::size_t i = 0; i < m_held; ++i) m_items[(m_first + i) % m_items.size()].reset();
    bool wake = false;
    {
      std::lock_guard lock(m_mutex);
      m_first = (m_first + m_held) % m_items.size();
      m_count -= m_held;
      m_held = 0;
      wake = std::exchange(m_sender_waiting, false);
    }
    if (wake) m_sender_bell.try_send(boost::system::error_code{});
  }

  // The receiving end is gone: the sender stops at its next reserve or send, or now
  // if it awaits room. The items not read are dropped; a place the sender is
  // filling stays its own.
  void leave() {
    bool wake = false;
    {
      std::lock_guard lock(m_mutex);
      m_receiver_gone = true;
      for (; m_count > 0; --m_count) {
        m_items[m_first].reset();
        m_first = (m_first + 1) % m_items.size();
      }
      m_held = 0;
      wake = std::exchange(m_sender_waiting, false);
    }
    if (wake) m_sender_bell.try_send(boost::system::error_code{});
  }

 private:
  using Bell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  // With the lock that take() left held: frees the first place and lets the lock go.
  void free_first() {
    m_items[m_first].reset();
    m_first = (m_first + 1) % m_items.size();
    --m_count;
    bool wake = std::exchange(m_sender_waiting, false);
    m_mutex.unlock();
    if (wake) m_sender_bell.try_send(boost::system::error_code{});
  }

  std::mutex m_mutex;
  // A ring of `capacity` places: no allocation per item.
  std::vector<std::optional<T>> m_items;
  std::size_t m_first = 0;
  std::size_t m_count = 0;
  std::size_t m_held = 0;  // the first items of the ring, taken by take_all() and not yet released
  bool m_ended = false;
  bool m_receiver_gone = false;
  bool m_sender_waiting = false;
  bool m_receiver_waiting = false;
  Bell m_sender_bell;
  Bell m_receiver_bell;
};

}  // namespace zarn::client::detail
