#pragma once

#include <string_view>

namespace zarn::shell::detail {

// The script injected into every page of the asset scheme before the page's
// own scripts run: the low-level channel that the page-side library uses.
// __ZARN_FRAME_ORIGIN__ and __ZARN_HIDE_RULE__ are filled in (as JSON
// strings) when the shell starts.
extern const std::string_view bridge_script;

// Name of the page's message handler (window.webkit.messageHandlers.NAME).
inline constexpr const char* message_handler = "zarn";

}  // namespace zarn::shell::detail
