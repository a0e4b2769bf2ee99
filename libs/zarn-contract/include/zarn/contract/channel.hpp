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
    // The next item, or none when the channel has ended.
    virtual boost::asio::awaitable<std::optional<T>> receive() = 0;
  };

  // A receiver whose channel has already ended.
  Receiver() = default;
  explicit Receiver(std::unique_ptr<Source> source) : m_source(std::move(source)) {}

  boost::asio::awaitable<std::optional<T>> receive() {
    if (!m_source) co_return std::nullopt;
    auto item = co_await m_source->receive();
    if (!item) m_source.reset();
    co_return item;
  }

 private:
  std::unique_ptr<Source> m_source;
};

}  // namespace zarn::contract
