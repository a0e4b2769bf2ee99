/*
 * Pings the daemon until cancelled and reports its status only when it changes, with a sleep that
 * cancellation cuts short.
 */
#include <zarn/desktop/conn_loops.hpp>

namespace zarn::desktop::conn {

asio::awaitable<bool> sleep_for(std::chrono::steady_clock::duration wait, CancellationToken token) {
  if (token.is_cancelled()) co_return false;
  auto ex = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(ex, wait);
  // The cancel is posted to the timer's executor because a timer must not be touched from two
  // threads at once; the shared pointer keeps it alive until then.
  auto registration = token.on_cancel([timer, ex] { asio::post(ex, [timer] { timer->cancel(); }); });
  co_await timer->async_wait(detail::use_tuple);
  co_return !token.is_cancelled();
}

asio::awaitable<void> publish_status(ConnStatus status, std::optional<ConnStatus>& last, StatusSink& sink) {
  // Repeated pings with an equal status stay silent; a new version string counts as a change if
  // ConnStatus compares it.
  if (last && *last == status) co_return;
  last = status;
  co_await sink.conn_status(std::move(status));
}

asio::awaitable<void> health_loop(std::shared_ptr<Probe> probe, std::shared_ptr<StatusSink> sink, HealthWaits waits,
                                  std::shared_ptr<ChildToken> token) {
  const auto& cancel = token->token;
  std::optional<ConnStatus> last;
  co_await publish_status(ConnStatus::connecting(), last, *sink);
  for (;;) {
    auto pinged = co_await race(probe->ping(), cancel);
    // An empty race result means cancellation won, so no status is published.
    if (!pinged) co_return;
    bool good = pinged->has_value();
    if (good) {
      co_await publish_status(ConnStatus::online(std::move(**pinged)), last, *sink);
    } else {
      co_await publish_status(ConnStatus::offline(), last, *sink);
    }
    if (!co_await sleep_for(good ? waits.after_good : waits.after_failed, cancel)) co_return;
  }
}

}  // namespace zarn::desktop::conn
