#include <zarn/desktop/commands.hpp>

namespace zarn::desktop::commands {

// The handlers of local-setup tool commands: cli_version, install_cli, uninstall_cli,
// install_claude_plugin, cli_resolution. None has landed yet; the catalogue refuses each of these
// commands until its handler is added here.
void register_setup_commands(Dispatcher&) {}

}  // namespace zarn::desktop::commands
