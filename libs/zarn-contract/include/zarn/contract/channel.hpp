#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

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
    // Every item ready, at least one, in place of what `out` held; false once
    // the channel has ended, `out` then empty. A source that can hand over
    // several items at once does better than this, one at a time.
    virtual boost::asio::awaitable<bool> receive_some(std::vector<T>& out) {
      out.clear();
      auto item = co_await receive();
      if (!item) co_return false;
      out.push_back(std::move(*item));
      co_return true;
    }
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

  // The items ready, in order, at least one, replacing what `out` held: one wait
  // for a busy stream's whole backlog. False once the channel has ended, and
  // again after, `out` then empty. A bounded source may count the items against
  // its capacity until the next receive, holding the sender back as before.
  boost::asio::awaitable<bool> receive_some(std::vector<T>& out) {
    if (!m_source) {
      out.clear();
      return ended_some();
    }
    return m_source->receive_some(out);
  }

 private:
  static boost::asio::awaitable<std::optional<T>> ended() { co_return std::nullopt; }
  static boost::asio::awaitable<bool> ended_some() { co_return false; }

  std::unique_ptr<Source> m_source;
};

}  // namespace zarn::contract
