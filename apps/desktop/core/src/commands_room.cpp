#include <zarn/desktop/commands.hpp>

#include <zarn/desktop/command_frame.hpp>
#include <zarn/desktop/window_theme.hpp>

namespace zarn::desktop::commands {

namespace {

using contract::Control;

// The page names a lane's room by its chat id, or names none (null on the wire).
std::optional<std::string> room_of(std::optional<domain::ChatId> room) {
  if (!room) return std::nullopt;
  return std::move(room->value);
}

boost::asio::awaitable<CommandResult<std::vector<domain::WorkItem>>> list_work_items(
    std::shared_ptr<state::AppState> state, contract::Target target, std::optional<domain::ChatId> room) {
  const auto& control = state->control();
  if (!control) co_return std::unexpected(no_daemon_client());
  co_return co_await settle(control->list_work_items(std::move(target), room_of(std::move(room))));
}

boost::asio::awaitable<CommandResult<std::vector<domain::TaskChange>>> work_item_history(
    std::shared_ptr<state::AppState> state, contract::Target target, std::optional<domain::ChatId> room,
    std::string item_id) {
  const auto& control = state->control();
  if (!control) co_return std::unexpected(no_daemon_client());
  co_return co_await settle(
      control->work_item_history(std::move(target), room_of(std::move(room)), std::move(item_id)));
}

boost::asio::awaitable<CommandResult<void>> set_work_items(std::shared_ptr<state::AppState> state,
                                                           contract::Target target,
                                                           std::optional<domain::ChatId> room,
                                                           std::vector<domain::WorkItem> items) {
  const auto& control = state->control();
  if (!control) co_return std::unexpected(no_daemon_client());
  co_return co_await settle(control->set_work_items(std::move(target), room_of(std::move(room)), std::move(items)));
}

// A stake taken from the window links no native task of the agent.
boost::asio::awaitable<CommandResult<domain::RoomTask>> room_task_take(std::shared_ptr<state::AppState> state,
                                                                      contract::Target target, std::string chat_id,
                                                                      std::string uid) {
  const auto& control = state->control();
  if (!control) co_return std::unexpected(no_daemon_client());
  co_return co_await settle(control->room_task_take(std::move(target), std::move(chat_id), std::move(uid), ""));
}

// The state commands answer from AppState alone and never fail once it is managed.
boost::asio::awaitable<CommandResult<DaemonHealth>> daemon_health(std::shared_ptr<state::AppState> state) {
  co_return state->daemon_health();
}

boost::asio::awaitable<CommandResult<void>> set_active_chat(std::shared_ptr<state::AppState> state,
                                                            std::optional<std::string> chat_id) {
  state->set_active_chat(std::move(chat_id));
  co_return CommandResult<void>{};
}

// Main thread: the window and its web view are GTK's.
CommandResult<void> set_window_background(App& app, AppWindow& window, bool dark) {
  auto painted = paint_window(window, dark);
  // The page has its colours now: a first show held for them goes ahead.
  if (auto first_show = app.state().get<FirstShow>()) first_show->page_painted(app);
  if (!painted) return std::unexpected(ipc::IpcError::internal(std::move(painted).error()));
  return {};
}

}  // namespace

// Every daemon-backed command here is one operation, its arguments passed
// through as read: the work-item commands hand the room's chat id on as its
// text, and the task take adds its empty native link.
void register_room_commands(Dispatcher& d) {
  // The human's rooms and their organisation.
  d.add<"rooms">(daemon_command<&Control::rooms>);
  d.add<"room_messages">(daemon_command<&Control::room_messages>);
  d.add<"room_participants">(daemon_command<&Control::room_participants>);
  d.add<"room_send">(daemon_command<&Control::room_send>);
  d.add<"create_room">(daemon_command<&Control::create_room>);
  d.add<"room_peers">(daemon_command<&Control::room_peers>);
  d.add<"add_room_participant">(daemon_command<&Control::add_room_participant>);
  d.add<"remove_room_participant">(daemon_command<&Control::remove_room_participant>);
  d.add<"room_org">(daemon_command<&Control::room_org>);
  d.add<"set_room_org">(daemon_command<&Control::set_room_org>);

  // Plans and diagrams.
  d.add<"room_plan">(daemon_command<&Control::get_room_plan>);
  d.add<"set_plan">(daemon_command<&Control::set_plan>);
  d.add<"set_diagram">(daemon_command<&Control::set_diagram>);
  d.add<"clear_plan">(daemon_command<&Control::clear_plan>);
  d.add<"refresh_plan">(daemon_command<&Control::refresh_plan>);
  d.add<"plan_focus">(daemon_command<&Control::plan_focus>);
  d.add<"plan_status">(daemon_command<&Control::plan_status>);
  d.add<"plan_unfocus">(daemon_command<&Control::plan_unfocus>);

  // Work items and the task board.
  d.add<"list_work_items">(list_work_items);
  d.add<"work_item_history">(work_item_history);
  d.add<"set_work_items">(set_work_items);
  d.add<"get_room_board">(daemon_command<&Control::get_room_board>);
  d.add<"room_task_create">(daemon_command<&Control::room_task_create>);
  d.add<"room_task_take">(room_task_take);
  d.add<"room_task_set_status">(daemon_command<&Control::room_task_set_status>);
  d.add<"room_task_remove">(daemon_command<&Control::room_task_remove>);

  // Usage, the dashboard and coding-agent activity.
  d.add<"usage_report">(daemon_command<&Control::usage_report>);
  d.add<"usage_sessions">(daemon_command<&Control::usage_sessions>);
  d.add<"usage_active_block">(daemon_command<&Control::usage_active_block>);
  d.add<"dashboard_stats">(daemon_command<&Control::dashboard>);
  d.add<"activity_list">(daemon_command<&Control::activity>);

  // Update status; the client turns a daemon without the check into its Upstream text.
  d.add<"update_status">(daemon_command<&Control::update>);
  d.add<"update_check">(daemon_command<&Control::update_check>);

  // The core's own state, and the window behind the page.
  d.add<"daemon_health">(daemon_health);
  d.add<"set_active_chat">(set_active_chat);
  d.add<"set_window_background">(set_window_background);
}

}  // namespace zarn::desktop::commands
