#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace zarn::shell {
class Shell;
}

namespace zarn::desktop {

namespace commands {
class Dispatcher;
}

// What a test of the whole program adds to a run: `started` is called on the
// main thread once the shell and the command dispatcher exist, before the
// setup step and the event loop.
struct RunHooks {
  std::function<void(shell::Shell&, commands::Dispatcher&)> started;
  // How long the window's first show waits for the page to paint its theme;
  // none: the desktop's own limit.
  std::optional<std::chrono::milliseconds> first_show_limit;
};

// The whole process entry: arguments, configuration directory, single
// instance, logging, the shell and its setup step. Returns the exit code (0);
// a fatal start-up failure ends the process with 101. Main thread.
int run(int argc, char** argv, const RunHooks& hooks = {});

}  // namespace zarn::desktop
