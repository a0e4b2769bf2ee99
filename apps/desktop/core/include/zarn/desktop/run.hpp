#pragma once

namespace zarn::desktop {

// The whole process entry: arguments, configuration directory, single
// instance, logging, the shell and its setup step. Returns the exit code (0);
// a fatal start-up failure ends the process with 101. Main thread.
int run(int argc, char** argv);

}  // namespace zarn::desktop
