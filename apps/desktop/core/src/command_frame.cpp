/*
 * Builds the offline error for commands that find no daemon client.
 */
#include <zarn/desktop/command_frame.hpp>

namespace zarn::desktop::commands {

ipc::IpcError no_daemon_client() { return ipc::IpcError::daemon_offline("the daemon client is not set up yet"); }

}  // namespace zarn::desktop::commands
