#pragma once

// The two long-lived loops of the connection supervisor. They see the daemon
// through a probe and an event source and deliver to sinks; they know
// nothing of the shell.

#include <chrono>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#include <zarn/contract/cancel.hpp>
#include <zarn/contract/channel.hpp>
#include <zarn/ipc/conn.hpp>

namespace zarn::desktop::conn {

namespace asio = boost::asio;
using contract::CancellationToken;
using contract::Receiver;
using ipc::ConnStatus;

// The health loop's view of the daemon: the version, or a failure it does
// not look into.
class Probe {
 public:
  virtual ~Probe() = default;
  virtual asio::awaitable<std::expected<std::string, std::string>> ping() = 0;
};

// Where the health loop delivers status changes.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual asio::awaitable<void> conn_status(ConnStatus status) = 0;
};

// The event loop's view of the daemon: each call opens a new subscription.
template <class E>
class EventSource {
 public:
  virtual ~EventSource() = default;
  virtual Receiver<E> subscribe() = 0;
};

// Where the event loop delivers events and the marker of a gap.
template <class E>
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual asio::awaitable<void> event(E event) = 0;
  virtual asio::awaitable<void> resync() = 0;
};

// A token cancelled with its parent; cancelling it leaves the parent alone.
struct ChildToken {
  CancellationToken token;
  CancellationToken::Registration link;
};
[[nodiscard]] inline std::shared_ptr<ChildToken> child_of(const CancellationToken& parent) {
  auto child = std::make_shared<ChildToken>();
  child->link = parent.on_cancel([token = child->token] { token.cancel(); });
  return child;
}

namespace detail {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

template <class T>
struct RaceState {
  explicit RaceState(asio::any_io_executor ex) : wake(std::move(ex)) {
    wake.expires_at(asio::steady_timer::time_point::max());
  }
  std::optional<T> result;
  asio::steady_timer wake;
};

template <class T>
asio::awaitable<void> run_into(std::shared_ptr<RaceState<T>> state, asio::awaitable<T> op) {
  auto value = co_await std::move(op);
  state->result.emplace(std::move(value));
  state->wake.cancel();
}

}  // namespace detail

// Races `op` against the token: the operation's result, or none once the
// token is cancelled (the operation then finishes on its own, unobserved).
// Must run on a strand or a single-threaded executor.
template <class T>
asio::awaitable<std::optional<T>> race(asio::awaitable<T> op, CancellationToken token) {
  auto ex = co_await asio::this_coro::executor;
  auto state = std::make_shared<detail::RaceState<T>>(ex);
  auto registration = token.on_cancel([state, ex] { asio::post(ex, [state] { state->wake.cancel(); }); });
  asio::co_spawn(ex, detail::run_into(state, std::move(op)), asio::detached);
  while (!state->result && !token.is_cancelled()) co_await state->wake.async_wait(detail::use_tuple);
  if (token.is_cancelled()) co_return std::nullopt;
  co_return std::move(state->result);
}

// Waits `wait`; false when the token is cancelled first.
asio::awaitable<bool> sleep_for(std::chrono::steady_clock::duration wait, CancellationToken token);

// Hands `status` to the sink unless it equals `last`; `last` is updated
// before the sink runs.
asio::awaitable<void> publish_status(ConnStatus status, std::optional<ConnStatus>& last, StatusSink& sink);

struct HealthWaits {
  std::chrono::steady_clock::duration after_good = std::chrono::seconds(5);
  std::chrono::steady_clock::duration after_failed = std::chrono::seconds(2);
};

// Publishes Connecting, then pings over and over: Online with the version
// and a wait after a good ping, Offline and a shorter wait after a failed
// one; only changes reach the sink. Ends when the token is cancelled.
asio::awaitable<void> health_loop(std::shared_ptr<Probe> probe, std::shared_ptr<StatusSink> sink, HealthWaits waits,
                                  std::shared_ptr<ChildToken> token);

// The next batch of events in `batch`, whose room is reused; empty once the
// subscription has ended. The batch is the frame's own, so an abandoned
// receive writes into nothing of the caller's.
template <class E>
asio::awaitable<std::vector<E>> next_of(std::shared_ptr<Receiver<E>> receiver, std::vector<E> batch) {
  co_await receiver->receive_some(batch);
  co_return batch;
}

// Keeps a subscription open and hands each event to the sink, in order;
// after a subscription ends it waits `retry` and subscribes again, and the
// first event after such a gap is preceded by one resync. Ends when the
// token is cancelled.
template <class E>
asio::awaitable<void> event_loop(std::shared_ptr<EventSource<E>> source, std::shared_ptr<EventSink<E>> sink,
                                 std::chrono::steady_clock::duration retry, std::shared_ptr<ChildToken> token) {
  const auto& cancel = token->token;
  bool gap = false;
  for (;;) {
    if (cancel.is_cancelled()) co_return;
    // The receiver outlives an abandoned receive, which the race may leave running.
    auto receiver = std::make_shared<Receiver<E>>(source->subscribe());
    std::vector<E> batch;
    for (;;) {
      // Every event ready comes in one wait; each is handed on as if waited for alone.
      auto next = co_await race(next_of(receiver, std::move(batch)), cancel);
      if (!next) co_return;
      if (next->empty()) break;
      batch = std::move(*next);
      for (auto& event : batch) {
        if (cancel.is_cancelled()) co_return;
        if (gap) {
          co_await sink->resync();
          gap = false;
        }
        co_await sink->event(std::move(event));
      }
    }
    gap = true;
    if (!co_await sleep_for(retry, cancel)) co_return;
  }
}

}  // namespace zarn::desktop::conn
