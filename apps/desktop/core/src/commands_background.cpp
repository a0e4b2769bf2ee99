#include <zarn/desktop/commands.hpp>

namespace zarn::desktop::commands {

// The handlers of background mode: daemon_autostart_status, set_daemon_autostart,
// reload_daemon_autostart. None has landed yet; the catalogue refuses each of these commands until its
// handler is added here.
void register_background_commands(Dispatcher&) {}

}  // namespace zarn::desktop::commands
