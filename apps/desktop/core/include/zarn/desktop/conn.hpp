#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <zarn/contract/cancel.hpp>
#include <zarn/desktop/app.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/conn_loops.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/watch.hpp>
#include <zarn/domain/event.hpp>

namespace zarn::desktop {

namespace events {

// The desktop's sink for both loops: statuses go to the watch cell and the
// page, events (as "daemon-event") and the gap marker to the page. Cheap to copy. Any thread.
class DesktopSink final : public conn::StatusSink, public conn::EventSink<domain::Event> {
 public:
  DesktopSink(App* app, WatchSender<ipc::ConnStatus> sender) : m_app(app), m_sender(std::move(sender)) {}

  boost::asio::awaitable<void> conn_status(ipc::ConnStatus status) override;
  boost::asio::awaitable<void> event(domain::Event event) override;
  boost::asio::awaitable<void> resync() override;

 private:
  App* m_app;
  WatchSender<ipc::ConnStatus> m_sender;
};

// Emits "daemon-event", then hands inbound messages and (unless task
// notifications are off) work-item lists to the notifier. A missing AppState
// ends the process. Any thread.
void forward_daemon_event(App& app, domain::Event event);

// Stores the status in the cell (waking its watchers), then emits "conn-event".
void publish_conn_status(App& app, const WatchSender<ipc::ConnStatus>& sender, const ipc::ConnStatus& status);

}  // namespace events

namespace conn {

struct SupervisorTiming {
  std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(10);
  HealthWaits health;
  std::chrono::steady_clock::duration resubscribe = std::chrono::seconds(2);
};

// Makes sure a daemon of ours serves the socket of a configuration
// directory (daemon::ensure_running); blocks its thread.
using EnsureRunning = std::function<DaemonHealth(const std::filesystem::path& config_dir,
                                                 const std::filesystem::path& socket)>;

// Starts the connection supervisor on the runtime and returns at once: a
// daemon client of its own, then the event loop and the health loop, each
// under a child of `token`. `app` and `runtime` outlive the loops.
//
// A failed ping also asks who holds the socket (on the blocking pool): a
// socket served by another user's process makes the health in AppState (when
// it is managed) the foreign owner's, published as "daemon-health-event"; once
// that socket is gone, `ensure` (by default daemon::ensure_running for the
// socket's folder) starts ours and its verdict is published.
void spawn_supervisor(App& app, Runtime& runtime, std::filesystem::path socket,
                      WatchSender<ipc::ConnStatus> sender, contract::CancellationToken token,
                      SupervisorTiming timing = {}, EnsureRunning ensure = {});

}  // namespace conn
}  // namespace zarn::desktop
