#pragma once

#include <zarn/desktop/runtime.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/ipc/state.hpp>

namespace zarn::desktop {

// A dispatcher whose asynchronous commands run as tasks on `runtime`, which
// outlives it.
[[nodiscard]] ipc::Dispatcher make_dispatcher(Runtime& runtime);

// Enters the program's commands that have landed: so far `connection_status`,
// answered on the calling thread from AppState in `states` (refused until
// setup has registered it). `states` outlives the dispatcher.
void register_commands(ipc::Dispatcher& dispatcher, const ipc::StateRegistry& states);

}  // namespace zarn::desktop
