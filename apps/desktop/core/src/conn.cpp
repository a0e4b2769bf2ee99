/*
 * Keeps the page in step with the daemon. spawn_supervisor starts two tasks on the runtime, one
 * reading daemon events and one pinging for health, and both report through a DesktopSink. The
 * sink emits page events, records status in a watch sender and raises notifications for some
 * daemon events. A failed ping also makes ClientProbe look at who holds the socket, which can
 * change the published health or start a daemon. Both tasks run under children of the caller's
 * token, so that one token governs them together.
 */
#include <zarn/desktop/conn.hpp>

#include <zarn/client/client.hpp>
#include <zarn/desktop/blocking_job.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/events.hpp>
#include <zarn/desktop/notify.hpp>
#include <zarn/desktop/process.hpp>
#include <zarn/desktop/state.hpp>

namespace zarn::desktop {

namespace events {

void publish_conn_status(App& app, const WatchSender<ipc::ConnStatus>& sender, const ipc::ConnStatus& status) {
  // The watch is updated before the page hears of it, so whoever reads the watch in response to
  // the event finds the new status, even if the emit fails.
  sender.send(status);
  (void)emit(app, ConnEvent{status});
}

boost::asio::awaitable<void> DesktopSink::conn_status(ipc::ConnStatus status) {
  publish_conn_status(*m_app, m_sender, status);
  co_return;
}

boost::asio::awaitable<void> DesktopSink::event(domain::Event event) {
  forward_daemon_event(*m_app, std::move(event));
  co_return;
}

void forward_daemon_event(App& app, domain::Event event) {
  using Kind = domain::EventKind;
  // What the notifications need is copied out first, because the event itself is moved into the
  // emit below.
  std::optional<domain::Message> message;
  std::optional<Kind::WorkItems> tasks;
  if (auto* inbound = std::get_if<Kind::Inbound>(&event.kind.value)) message = inbound->message;
  if (auto* items = std::get_if<Kind::WorkItems>(&event.kind.value)) {
    auto state = app.state().get<state::AppState>();
    if (!state) fatal("forward_daemon_event: AppState is not managed");
    // With task notifications off the items are not copied, and the empty optional then skips the
    // notification.
    if (state->notifier().task_mode() != notify::mode_off) tasks = *items;
  }
  auto peer = event.peer;
  // The page hears of the event first; its notification follows even when
  // the emit failed.
  (void)emit(app, DaemonEvent{std::move(event)});
  if (message) notify::notify_inbound(app, peer, *message);
  if (tasks) notify::notify_tasks(app, peer, tasks->room, tasks->items);
}

boost::asio::awaitable<void> DesktopSink::resync() {
  (void)emit(*m_app, ResyncEvent{});
  co_return;
}

}  // namespace events

namespace conn {

namespace {

class ClientProbe final : public Probe {
 public:
  ClientProbe(client::Client client, App* app, std::filesystem::path socket, EnsureRunning ensure)
      : m_client(std::move(client)), m_app(app), m_socket(std::move(socket)), m_ensure(std::move(ensure)) {}
  asio::awaitable<std::expected<std::string, std::string>> ping() override {
    auto answer = co_await m_client.ping();
    if (answer) co_return std::move(answer->version);
    auto why = contract::describe(answer.error());
    // Awaited before the failure is returned, so the health loop reports Offline only after this
    // check, including any daemon start it makes. The reason was taken beforehand and stays that
    // of the ping.
    co_await mind_the_owner();
    co_return std::unexpected(std::move(why));
  }

 private:
  // Keeps the lasting health true to who holds the socket: another user's
  // process makes it the foreign owner's; once that socket is gone, ours is
  // started. A socket of ours that did not answer changes nothing here.
  asio::awaitable<void> mind_the_owner() {
    auto state = m_app->state().get<state::AppState>();
    if (!state) co_return;
    auto socket = m_socket;
    // Named first: g++ 12 destroys a temporary argument of a co_await twice.
    std::move_only_function<daemon::SocketPeer()> ask = [socket] { return daemon::socket_peer(socket); };
    auto peer = co_await run_blocking(*m_app, std::move(ask));
    if (!peer) co_return;
    // Only two changes are acted on: Foreign when not yet marked, and None when marked. A foreign
    // socket already marked is not published again, and a missing socket without the mark starts
    // nothing here.
    bool foreign_owner = state->daemon_health().is_foreign_owner();
    if (*peer == daemon::SocketPeer::Foreign && !foreign_owner) {
      state::publish_daemon_health(*m_app, DaemonHealth::foreign_owner());
    } else if (*peer == daemon::SocketPeer::None && foreign_owner) {
      // The configuration directory is taken to be the socket's folder: "/a/b.sock" gives "/a",
      // and a bare "b.sock" gives ".".
      auto config = socket.has_parent_path() ? socket.parent_path() : std::filesystem::path(".");
      std::move_only_function<DaemonHealth()> start = [ensure = m_ensure, config, socket] {
        return ensure(config, socket);
      };
      auto verdict = co_await run_blocking(*m_app, std::move(start));
      // If the job failed, the foreign-owner mark stays, so the next failed ping that finds no
      // socket tries the start again.
      if (verdict) state::publish_daemon_health(*m_app, std::move(*verdict));
    }
  }

  client::Client m_client;
  App* m_app;
  std::filesystem::path m_socket;
  EnsureRunning m_ensure;
};

// Each subscription runs under a fresh child of the source token.
class ClientEventSource final : public EventSource<domain::Event> {
 public:
  ClientEventSource(client::Client client, std::shared_ptr<ChildToken> token)
      : m_client(std::move(client)), m_token(std::move(token)) {}
  Receiver<domain::Event> subscribe() override {
    // Kept as a member because the subscription goes on after this call; assigning it lets go of
    // the child made for the subscription before.
    m_current = child_of(m_token->token);
    return m_client.events(m_current->token);
  }

 private:
  client::Client m_client;
  std::shared_ptr<ChildToken> m_token;
  std::shared_ptr<ChildToken> m_current;
};

}  // namespace

void spawn_supervisor(App& app, Runtime& runtime, std::filesystem::path socket, WatchSender<ipc::ConnStatus> sender,
                      contract::CancellationToken token, SupervisorTiming timing, EnsureRunning ensure) {
  // An empty function means the real daemon start; a caller can pass its own instead.
  if (!ensure)
    ensure = [](const std::filesystem::path& config, const std::filesystem::path& sock) {
      return daemon::ensure_running(config, sock);
    };
  // The client takes a copy of the path, since `socket` is moved into the probe further down.
  client::Client client(socket, timing.request_timeout);
  auto source = std::make_shared<ClientEventSource>(client, child_of(token));
  auto event_sink = std::make_shared<events::DesktopSink>(&app, sender);
  runtime.spawn(event_loop<domain::Event>(source, event_sink, timing.resubscribe, child_of(token)));
  // The sender is moved only now: the event sink above needed its own copy first.
  auto status_sink = std::make_shared<events::DesktopSink>(&app, std::move(sender));
  runtime.spawn(health_loop(std::make_shared<ClientProbe>(client, &app, std::move(socket), std::move(ensure)),
                            status_sink, timing.health, child_of(token)));
}

}  // namespace conn
}  // namespace zarn::desktop
