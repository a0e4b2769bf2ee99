#pragma once

#include <expected>
#include <string>

#include <zarn/shell/isolation.hpp>
#include <zarn/shell/shell.hpp>

namespace zarn::desktop {

// The embedded web build (generated at build time).
const zarn::shell::AssetTable& embedded_assets();

// The application's icon, one PNG per size under "/SIZExSIZE/apps/"
// (apps/desktop/icons/hicolor, generated at build time).
const zarn::shell::AssetTable& window_icon_files();

// The isolation frame page and hook (generated at build time).
zarn::shell::IsolationFrame isolation_frame();

// The application context handed whole to the shell: the configuration
// record, the embedded assets, the isolation pattern with this run's key and
// the access table, and the application's icon in every size it ships. Built once at start-up on the context
// thread.
[[nodiscard]] std::expected<zarn::shell::ShellOptions, std::string> generated_context();

}  // namespace zarn::desktop
