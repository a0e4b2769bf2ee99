#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

namespace zarn::contract {

// The receiving end of a bounded stream channel. It yields the items in the
// order sent and then, once the sending task has stopped and every item has
// been read, none for good. Dropping it tells the sender to stop at its next
// send. One reader at a time; the reader may run on any thread.
template <class T>
class Receiver {
 public:
  class Source {
   public:
    virtual ~Source() = default;
    // The next item, or none when the channel has ended, and none again after.
    virtual boost::asio::awaitable<std::optional<T>> receive() = 0;
  };

  // A receiver whose channel has already ended.
  Receiver() = default;
  explicit Receiver(std::unique_ptr<Source> source) : m_source(std::move(source)) {}

  // The source's own wait, handed on: a coroutine frame of our own, holding an
  // item besides the result, would cost every item of a busy stream an
  // allocation too large for the runtime's recycled frames.
  boost::asio::awaitable<std::optional<T>> receive() {
    if (!m_source) return ended();
    return m_source->receive();
  }

 private:
  static boost::asio::awaitable<std::optional<T>> ended() { co_return std::nullopt; }

  std::unique_ptr<Source> m_source;
};

}  // namespace zarn::contract
