#pragma once

// The desktop's start-up side of local setup: the zarn tool shipped beside
// the program, repaired with the desktop's version, and the checks that
// start-up logs.
#include <optional>

#include <zarn/setup/installer.hpp>

namespace zarn::desktop::cli_install {

// The zarn tool shipped beside the running program and the desktop's version.
[[nodiscard]] setup::InstallSource install_source();

// The start-up repair, on a fresh environment snapshot. Blocking; any
// thread. Installing and removing the tool are the commands' own
// (`install_cli`, `uninstall_cli` in commands_setup.cpp).
[[nodiscard]] std::optional<setup::CliInstall> reconcile();

// Start-up: repairs the installed tool, then reads the plugin hook status
// (with the process's HOME and PATH and no shipped plugin version), and
// logs what needs attention. Never fails. Blocking: off the main thread.
void start_up_checks();

}  // namespace zarn::desktop::cli_install
