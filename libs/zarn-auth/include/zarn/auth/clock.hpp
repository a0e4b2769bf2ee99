#pragma once

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace zarn::auth {

// Time as the flows see it: the monotonic now and waits. Tests give their own.
class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  [[nodiscard]] virtual time_point now() const = 0;
  // Waits `wait`; ends early, quietly, when the awaiting task is cancelled.
  [[nodiscard]] virtual boost::asio::awaitable<void> sleep_for(duration wait) = 0;
};

// The steady clock and the runtime's timers.
[[nodiscard]] std::shared_ptr<Clock> steady_clock();

}  // namespace zarn::auth
