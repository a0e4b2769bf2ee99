#include <zarn/desktop/conn.hpp>

#include <zarn/client/client.hpp>
#include <zarn/desktop/events.hpp>
#include <zarn/desktop/notify.hpp>
#include <zarn/desktop/process.hpp>
#include <zarn/desktop/state.hpp>

namespace zarn::desktop {

namespace events {

void publish_conn_status(App& app, const WatchSender<ipc::ConnStatus>& sender, const ipc::ConnStatus& status) {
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
  std::optional<domain::Message> message;
  std::optional<Kind::WorkItems> tasks;
  if (auto* inbound = std::get_if<Kind::Inbound>(&event.kind.value)) message = inbound->message;
  if (auto* items = std::get_if<Kind::WorkItems>(&event.kind.value)) {
    auto state = app.state().get<state::AppState>();
    if (!state) fatal("forward_daemon_event: AppState is not managed");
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
  explicit ClientProbe(client::Client client) : m_client(std::move(client)) {}
  asio::awaitable<std::expected<std::string, std::string>> ping() override {
    auto answer = co_await m_client.ping();
    if (!answer) co_return std::unexpected(contract::describe(answer.error()));
    co_return std::move(answer->version);
  }

 private:
  client::Client m_client;
};

// Each subscription runs under a fresh child of the source token.
class ClientEventSource final : public EventSource<domain::Event> {
 public:
  ClientEventSource(client::Client client, std::shared_ptr<ChildToken> token)
      : m_client(std::move(client)), m_token(std::move(token)) {}
  Receiver<domain::Event> subscribe() override {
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
                      contract::CancellationToken token, SupervisorTiming timing) {
  client::Client client(std::move(socket), timing.request_timeout);
  auto source = std::make_shared<ClientEventSource>(client, child_of(token));
  auto event_sink = std::make_shared<events::DesktopSink>(&app, sender);
  runtime.spawn(event_loop<domain::Event>(source, event_sink, timing.resubscribe, child_of(token)));
  auto status_sink = std::make_shared<events::DesktopSink>(&app, std::move(sender));
  runtime.spawn(health_loop(std::make_shared<ClientProbe>(client), status_sink, timing.health, child_of(token)));
}

}  // namespace conn
}  // namespace zarn::desktop
