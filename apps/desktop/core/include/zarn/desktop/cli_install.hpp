#pragma once

// The desktop's side of local setup: the zarn tool shipped beside the
// program, installed, removed and repaired with the desktop's version, and
// the checks that start-up logs.
#include <optional>

#include <zarn/setup/installer.hpp>

namespace zarn::desktop::cli_install {

// The zarn tool shipped beside the running program and the desktop's version.
[[nodiscard]] setup::InstallSource install_source();

// The commands' work, on a fresh environment snapshot. Blocking; any thread.
[[nodiscard]] setup::CliInstall install();
[[nodiscard]] setup::CliUninstall uninstall();
[[nodiscard]] std::optional<setup::CliInstall> reconcile();

// Start-up: repairs the installed tool, then reads the plugin hook status
// (with the process's HOME and PATH and no shipped plugin version), and
// logs what needs attention. Never fails. Blocking: off the main thread.
void start_up_checks();

}  // namespace zarn::desktop::cli_install
