/*
 * Lets one party signal cancellation and others react to it through callbacks. Tokens share a
 * State, which a Registration refers to weakly, so a registration may outlive its token. cancel()
 * takes the stored callbacks under the mutex and runs them after releasing it; on_cancel() either
 * stores a callback or, once cancelled, runs it at once in the caller.
 */
#include <zarn/contract/cancel.hpp>

#include <atomic>
#include <map>
#include <mutex>
#include <utility>

namespace zarn::contract {

struct CancellationToken::Registration::State {
  std::mutex mutex;
  std::atomic<bool> cancelled{false};
  // Ids start at 1, which leaves 0 for a registration that holds nothing.
  unsigned long next_id = 1;
  std::map<unsigned long, std::function<void()>> callbacks;
};

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    m_state = std::move(other.m_state);
    m_id = std::exchange(other.m_id, 0);
  }
  return *this;
}

CancellationToken::Registration::~Registration() { reset(); }

void CancellationToken::Registration::reset() {
  if (auto state = m_state.lock()) {
    std::lock_guard lock(state->mutex);
    state->callbacks.erase(m_id);
  }
  m_state.reset();
  m_id = 0;
}

CancellationToken::CancellationToken() : m_state(std::make_shared<Registration::State>()) {}

void CancellationToken::cancel() const {
  std::map<unsigned long, std::function<void()>> callbacks;
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->cancelled.exchange(true)) return;
    callbacks.swap(m_state->callbacks);
  }
  // Called outside the lock so that a callback may drop its registration.
  for (auto& [id, callback] : callbacks) callback();
}

bool CancellationToken::is_cancelled() const { return m_state->cancelled.load(); }

CancellationToken::Registration CancellationToken::on_cancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(m_state->mutex);
    // Tested under the mutex that cancel() holds for its swap, so a callback is either in the
    // swapped map or run below, and cannot fall between the two.
    if (!m_state->cancelled.load()) {
      auto id = m_state->next_id++;
      m_state->callbacks.emplace(id, std::move(callback));
      return Registration(m_state, id);
    }
  }
  callback();
  return {};
}

}  // namespace zarn::contract
