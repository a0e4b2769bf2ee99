/*
 * Reads the monotonic steady clock and sleeps on the awaiting coroutine's own executor, through
 * one instance shared by the process.
 */
#include <zarn/auth/clock.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zarn::auth {

namespace {

namespace asio = boost::asio;

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  asio::awaitable<void> sleep_for(duration wait) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    // The error comes back in the tuple and is dropped, so a cancelled wait ends early without
    // throwing here.
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace zarn::auth
