#include <zarn/desktop/commands.hpp>

#include <zarn/base.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <zarn/desktop/command_frame.hpp>
#include <zarn/desktop/events.hpp>

namespace zarn::desktop::commands {

// commands_account.cpp
void register_account_commands(Dispatcher& d);

namespace {

using contract::Control;

// Emits every line of a follow, in order, until the client's stream task has
// closed the channel and the queued lines are out. A line the page cannot be
// sent is dropped; the follow goes on.
boost::asio::awaitable<void> forward_log_lines(App& app, contract::Receiver<std::string> lines) {
  while (auto line = co_await lines.receive()) (void)events::emit(app, events::LogLine{std::move(*line)});
}

// One follow at a time: the follow before is cancelled before the new
// request goes out, also when that request then fails.
boost::asio::awaitable<CommandResult<void>> start_logs(App& app, std::shared_ptr<state::AppState> state,
                                                       contract::Target target) {
  const auto& control = state->control();
  if (!control) co_return std::unexpected(no_daemon_client());
  contract::CancellationToken token;
  state->replace_log_follow(token);
  auto opened = co_await settle(control->logs(std::move(target), true, std::move(token)));
  auto lines = ZARN_CO_TRY(std::move(opened));
  // The application outlives every task of the runtime.
  boost::asio::co_spawn(co_await boost::asio::this_coro::executor, forward_log_lines(app, std::move(lines)),
                        boost::asio::detached);
  co_return CommandResult<void>{};
}

boost::asio::awaitable<CommandResult<void>> stop_logs(std::shared_ptr<state::AppState> state) {
  state->stop_log_follow();
  co_return CommandResult<void>{};
}

}  // namespace

// Every command here but the log follow is one daemon operation, its
// arguments passed through as read.
void register_peer_commands(Dispatcher& d) {
  register_account_commands(d);

  // Peer lifecycle.
  d.add<"list_peers">(daemon_command<&Control::list>);
  d.add<"peer_status">(daemon_command<&Control::status>);
  d.add<"ensure_peer">(daemon_command<&Control::ensure_peer>);
  d.add<"stop_peer">(daemon_command<&Control::stop>);
  d.add<"restart_peer">(daemon_command<&Control::restart>);

  // Host sessions, the agent key and runtime templates.
  d.add<"restart_session">(daemon_command<&Control::restart_session>);
  d.add<"detach_session">(daemon_command<&Control::detach_session>);
  d.add<"list_sessions">(daemon_command<&Control::list_sessions>);
  // The key goes back to the calling page only; nothing here keeps or logs it.
  d.add<"reveal_agent_api_key">(daemon_command<&Control::reveal_agent_api_key>);
  d.add<"replace_agent_api_key">(daemon_command<&Control::replace_agent_api_key>);
  d.add<"save_runtime_template">(daemon_command<&Control::save_runtime_template>);
  d.add<"disable_runtime_template">(daemon_command<&Control::disable_runtime_template>);
  d.add<"test_runtime">(daemon_command<&Control::test_runtime>);

  // Runtime permissions.
  d.add<"runtime_permissions">(daemon_command<&Control::runtime_permissions>);
  d.add<"decide_runtime_permission">(daemon_command<&Control::decide_runtime_permission>);

  // The peer's inbox.
  d.add<"inbox">(daemon_command<&Control::inbox>);
  d.add<"send">(daemon_command<&Control::send>);
  d.add<"reply">(daemon_command<&Control::reply>);
  d.add<"ack">(daemon_command<&Control::ack>);

  // The peer's rooms.
  d.add<"chats">(daemon_command<&Control::chats>);
  d.add<"chat_history">(daemon_command<&Control::chat_history>);
  d.add<"participants">(daemon_command<&Control::participants>);
  d.add<"peers">(daemon_command<&Control::peers>);
  d.add<"start_chat">(daemon_command<&Control::start_chat>);
  d.add<"add_participant">(daemon_command<&Control::add_participant>);
  d.add<"remove_participant">(daemon_command<&Control::remove_participant>);

  // Archives.
  d.add<"archive_peer">(daemon_command<&Control::archive_peer>);
  d.add<"archives">(daemon_command<&Control::archives>);
  d.add<"purge_archive">(daemon_command<&Control::purge_archive>);

  // Log following.
  d.add<"start_logs">(start_logs);
  d.add<"stop_logs">(stop_logs);
}

}  // namespace zarn::desktop::commands
