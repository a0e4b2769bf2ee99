#include <zarn/desktop/commands.hpp>

namespace zarn::desktop::commands {

// The handlers of sign_in and cancel_sign_in. None has landed yet; the catalogue refuses each of these
// commands until its handler is added here.
void register_sign_in_commands(Dispatcher&) {}

}  // namespace zarn::desktop::commands
