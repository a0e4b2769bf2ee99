#include <zarn/desktop/commands.hpp>

#include <zarn/desktop/state.hpp>

namespace zarn::desktop {

namespace {

boost::asio::awaitable<void> run_task(ipc::Dispatcher::Task task) {
  task();
  co_return;
}

}  // namespace

ipc::Dispatcher make_dispatcher(Runtime& runtime) {
  return ipc::Dispatcher([&runtime](ipc::Dispatcher::Task task) { runtime.spawn(run_task(std::move(task))); });
}

void register_commands(ipc::Dispatcher& dispatcher, const ipc::StateRegistry& states) {
  dispatcher.add_sync("connection_status", [&states](ipc::Call call) {
    if (auto state = ipc::state_param<state::AppState>(call, states)) call.reply.resolve(state->conn_status().to_json());
  });
}

}  // namespace zarn::desktop
