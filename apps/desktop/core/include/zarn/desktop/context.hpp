#pragma once

#include <expected>
#include <string>

#include <zarn/shell/shell.hpp>

namespace zarn::desktop {

// The embedded web build (generated at build time).
const zarn::shell::AssetTable& embedded_assets();

// The application context handed whole to the shell: the configuration
// record and the embedded assets. Built once at start-up on the context
// thread.
[[nodiscard]] std::expected<zarn::shell::ShellOptions, std::string> generated_context();

}  // namespace zarn::desktop
