#pragma once

// The window behind the page in the page's theme: what setup paints before
// the window shows (light) and what `set_window_background` paints on every
// theme change.

#include <expected>
#include <string>

#include <zarn/desktop/app.hpp>

namespace zarn::desktop {

// The theme's base colour, always opaque.
inline constexpr Colour light_background{255, 255, 255, 255};
inline constexpr Colour dark_background{10, 10, 10, 255};

// Paints the window, then its web view, in the theme's colour and sets the
// window's theme. The first step that fails ends it with that step's text;
// the later ones are not made. Main thread.
[[nodiscard]] std::expected<void, std::string> paint_window(AppWindow& window, bool dark);

}  // namespace zarn::desktop
