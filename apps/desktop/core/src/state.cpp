/*
 * Holds what the application's parts share: the daemon's health, the log follower and the sign-in
 * under way. Each has a mutex of its own, and no method holds two at once. Tokens are swapped out
 * under the lock and cancelled after it.
 */
#include <zarn/desktop/state.hpp>

#include <zarn/desktop/events.hpp>
#include <zarn/desktop/process.hpp>

namespace zarn::desktop::state {

AppState::AppState(std::shared_ptr<const contract::Control> control)
    : m_control(std::move(control)),
      m_notifier(notify::notify_mode_from_env(), notify::task_notify_mode_from_env()) {}

void AppState::replace_log_follow(CancellationToken token) {
  std::optional<CancellationToken> old;
  {
    std::lock_guard guard(m_log_follow_mutex);
    old = std::exchange(m_log_follow, std::move(token));
  }
  // Cancelled outside the lock, so whatever this sets off may call back into AppState without a
  // deadlock.
  if (old) old->cancel();
}

void AppState::stop_log_follow() {
  std::optional<CancellationToken> old;
  {
    std::lock_guard guard(m_log_follow_mutex);
    old = std::exchange(m_log_follow, std::nullopt);
  }
  if (old) old->cancel();
}

DaemonHealth AppState::daemon_health() const {
  std::lock_guard guard(m_daemon_health_mutex);
  return m_daemon_health;
}

void AppState::set_daemon_health(DaemonHealth health) {
  std::lock_guard guard(m_daemon_health_mutex);
  m_daemon_health = std::move(health);
}

std::optional<AppState::SignInPermit> AppState::try_sign_in() {
  // Does not wait: if the gate is taken, the caller gets nothing at once.
  if (!m_sign_in_gate.try_acquire()) return std::nullopt;
  return SignInPermit(&m_sign_in_gate);
}

// The previous token is replaced without being cancelled, unlike in replace_log_follow.
void AppState::set_sign_in(std::optional<CancellationToken> token) {
  std::lock_guard guard(m_sign_in_mutex);
  m_sign_in = std::move(token);
}

void AppState::cancel_sign_in() {
  std::optional<CancellationToken> old;
  {
    std::lock_guard guard(m_sign_in_mutex);
    old = std::exchange(m_sign_in, std::nullopt);
  }
  if (old) old->cancel();
}

void publish_daemon_health(App& app, DaemonHealth health) {
  auto state = app.state().get<AppState>();
  if (!state) fatal("publish_daemon_health: AppState is not managed");
  // Stored before the event goes out, so a page that asks on hearing it reads the new value.
  state->set_daemon_health(health);
  // The stored value stands whether or not the page hears of it.
  (void)events::emit(app, events::DaemonHealthEvent{std::move(health)});
}

}  // namespace zarn::desktop::state
