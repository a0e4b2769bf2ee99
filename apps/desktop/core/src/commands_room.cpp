#include <zarn/desktop/commands.hpp>

namespace zarn::desktop::commands {

// The handlers of rooms, room organisation, plans, work items and the task board, usage and dashboard,
// and maintenance (daemon_health, update_status, update_check, set_active_chat,
// set_window_background). None has landed yet; the catalogue refuses each of these commands until its
// handler is added here.
void register_room_commands(Dispatcher&) {}

}  // namespace zarn::desktop::commands
