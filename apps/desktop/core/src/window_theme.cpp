#include <zarn/desktop/window_theme.hpp>

namespace zarn::desktop {

std::expected<void, std::string> paint_window(AppWindow& window, bool dark) {
  const Colour colour = dark ? dark_background : light_background;
  if (auto done = window.set_window_background(colour); !done) return done;
  if (auto done = window.set_web_view_background(colour); !done) return done;
  return window.set_theme(dark);
}

}  // namespace zarn::desktop
