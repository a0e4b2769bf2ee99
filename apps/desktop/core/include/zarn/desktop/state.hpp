#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>

#include <zarn/contract/cancel.hpp>
#include <zarn/contract/control.hpp>
#include <zarn/desktop/app.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/notify.hpp>
#include <zarn/desktop/watch.hpp>
#include <zarn/ipc/conn.hpp>
#include <zarn/ipc/events.hpp>

namespace zarn::desktop::state {

using contract::CancellationToken;

// The one record of shared, mutable state of the desktop core, managed by
// the shell from setup until exit. Every mutable member has its own lock and
// no operation holds two. Any thread.
class AppState {
 public:
  // The daemon client shared by every command.
  explicit AppState(std::shared_ptr<const contract::Control> control);
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  [[nodiscard]] const std::shared_ptr<const contract::Control>& control() const { return m_control; }

  // A copy of the current connection status.
  [[nodiscard]] ipc::ConnStatus conn_status() const { return m_conn_status.borrow(); }
  // A clone of the status cell's sender, for the connection supervisor.
  [[nodiscard]] WatchSender<ipc::ConnStatus> conn_status_sender() const { return m_conn_status; }
  // A watcher of the status cell, for the tray.
  [[nodiscard]] WatchReceiver<ipc::ConnStatus> watch_conn_status() const { return m_conn_status.subscribe(); }
  // The root of the connection supervisor's cancellation tree.
  [[nodiscard]] CancellationToken conn_cancel() const { return m_conn_cancel; }

  // Cancels the log follow held (if any) and keeps `token` instead.
  void replace_log_follow(CancellationToken token);
  // Takes the log follow's token out and cancels it.
  void stop_log_follow();

  [[nodiscard]] notify::Notifier& notifier() { return m_notifier; }
  // The chat the page shows, none when it shows none: the notifier holds
  // back pop-ups of that chat while the window has the focus.
  void set_active_chat(std::optional<std::string> chat_id) { m_notifier.set_active_chat(std::move(chat_id)); }

  [[nodiscard]] DaemonHealth daemon_health() const;
  void set_daemon_health(DaemonHealth health);

  // The one-permit sign-in gate, taken without waiting; released when the
  // returned permit goes. None when an attempt is already running.
  class SignInPermit {
   public:
    SignInPermit(SignInPermit&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
    SignInPermit& operator=(SignInPermit&&) = delete;
    ~SignInPermit() {
      if (m_gate) m_gate->release();
    }

   private:
    friend class AppState;
    explicit SignInPermit(std::binary_semaphore* gate) : m_gate(gate) {}
    std::binary_semaphore* m_gate;
  };
  [[nodiscard]] std::optional<SignInPermit> try_sign_in();
  void set_sign_in(std::optional<CancellationToken> token);
  // Takes the running attempt's token out and cancels it.
  void cancel_sign_in();

 private:
  std::shared_ptr<const contract::Control> m_control;
  WatchSender<ipc::ConnStatus> m_conn_status{ipc::ConnStatus::connecting()};
  CancellationToken m_conn_cancel;
  std::mutex m_log_follow_mutex;
  std::optional<CancellationToken> m_log_follow;
  notify::Notifier m_notifier;
  mutable std::mutex m_daemon_health_mutex;
  DaemonHealth m_daemon_health = DaemonHealth::healthy();
  std::mutex m_sign_in_mutex;
  std::optional<CancellationToken> m_sign_in;
  std::binary_semaphore m_sign_in_gate{1};
};

// Stores `health` in the managed AppState, then emits "daemon-health-event".
// A missing AppState is a programming error that ends the process. Any thread.
void publish_daemon_health(App& app, DaemonHealth health);

}  // namespace zarn::desktop::state
