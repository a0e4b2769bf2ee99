#pragma once

#include <zarn/shell/assets.hpp>
#include <zarn/shell/config.hpp>
#include <zarn/shell/isolation.hpp>
#include <zarn/shell/shell.hpp>

#include <filesystem>
#include <string_view>

namespace zarn::shell::testing {

// The test page, embedded by zarn_embed_assets.
const AssetTable& test_page();

// The desktop's isolation frame and hook, embedded by zarn_isolation_frame.
IsolationFrame desktop_frame();

inline constexpr std::string_view configured_csp = desktop_csp;

// The desktop's window and policy settings.
AppConfig desktop_config();

// Everything the shell needs to show the test page from `data_dir`, with a
// fresh run key.
ShellOptions test_options(const std::filesystem::path& data_dir);

}  // namespace zarn::shell::testing
