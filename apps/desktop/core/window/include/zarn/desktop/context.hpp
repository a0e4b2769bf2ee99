#pragma once

#include <expected>
#include <string>

#include <zarn/shell/isolation.hpp>
#include <zarn/shell/shell.hpp>

namespace zarn::desktop {

// The embedded web build (generated at build time).
const zarn::shell::AssetTable& embedded_assets();

// The isolation frame page and hook (generated at build time).
zarn::shell::IsolationFrame isolation_frame();

// The application context handed whole to the shell: the configuration
// record, the embedded assets, the isolation pattern with this run's key and
// the access table. Built once at start-up on the context
// thread.
[[nodiscard]] std::expected<zarn::shell::ShellOptions, std::string> generated_context();

}  // namespace zarn::desktop
