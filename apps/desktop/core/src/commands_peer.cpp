#include <zarn/desktop/commands.hpp>

namespace zarn::desktop::commands {

// The handlers of accounts, peers, sessions, runtime templates and permissions, peer chat, archives
// and log following. None has landed yet; the catalogue refuses each of these commands until its
// handler is added here.
void register_peer_commands(Dispatcher&) {}

}  // namespace zarn::desktop::commands
