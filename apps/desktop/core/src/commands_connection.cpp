/*
 * Registers two commands that call no daemon: one gives the desktop's own version, the other the
 * connection status AppState holds at that moment, with nothing awaited.
 */
#include <zarn/desktop/commands.hpp>

#include <zarn/desktop/setup.hpp>

namespace zarn::desktop::commands {

namespace {

std::string app_version() { return std::string(desktop_version); }

boost::asio::awaitable<std::expected<ipc::ConnStatus, ipc::IpcError>> connection_status(
    std::shared_ptr<state::AppState> state) {
  co_return state->conn_status();
}

}  // namespace

void register_connection_commands(Dispatcher& d) {
  d.add<"app_version">(app_version);
  d.add<"connection_status">(connection_status);
}

}  // namespace zarn::desktop::commands
