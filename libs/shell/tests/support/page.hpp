#pragma once

#include <zarn/shell/assets.hpp>
#include <zarn/shell/config.hpp>

#include <string_view>

namespace zarn::shell::testing {

// The test page, embedded by zarn_embed_assets.
const AssetTable& test_page();

inline constexpr std::string_view configured_csp =
    "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self'";

// The desktop's window and policy settings.
AppConfig desktop_config();

}  // namespace zarn::shell::testing
