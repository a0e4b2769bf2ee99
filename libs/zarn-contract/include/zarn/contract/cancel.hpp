#pragma once

#include <functional>
#include <memory>

namespace zarn::contract {

// A shared cancellation flag: copies share one state; cancelling any copy
// cancels them all, once and for good. Long-lived tasks take one and end when
// it fires. Any thread.
class CancellationToken {
 public:
  // Unregisters its callback when destroyed; a callback that already ran or
  // is running is not waited for.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class CancellationToken;
    struct State;
    Registration(std::weak_ptr<State> state, unsigned long id) : m_state(std::move(state)), m_id(id) {}
    void reset();
    std::weak_ptr<State> m_state;
    unsigned long m_id = 0;
  };

  CancellationToken();

  void cancel() const;
  [[nodiscard]] bool is_cancelled() const;

  // Runs `callback` once when the token is cancelled, on the cancelling
  // thread; at once, on this thread, when it already is. The callback must not
  // block and must not register or cancel on this token.
  [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

 private:
  std::shared_ptr<Registration::State> m_state;
};

}  // namespace zarn::contract
