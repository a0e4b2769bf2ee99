#pragma once

// The window behind the page in the page's theme: what setup paints before
// the window shows (light) and what `set_window_background` paints on every
// theme change.

#include <chrono>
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

// How long the first show of the window waits for the page to paint its theme.
inline constexpr std::chrono::milliseconds page_paint_limit{2000};

// The window's first show, held until the page has painted its theme (its
// first `set_window_background`: the web view's background is then the
// page's colour) or until a limit passes, whichever comes first. So the
// window never shows a white web view before a dark page. Setup manages one
// in the application's state before the page can call. Main thread.
class FirstShow {
 public:
  // The page painted its theme: the window shows now if setup asked for it.
  void page_painted(App& app);
  // Setup's show and focus of the window "main", once the page has painted or
  // `limit` has passed.
  void show_when_painted(App& app, std::chrono::milliseconds limit = page_paint_limit);
  // Whether the page has painted its theme, so that setup's default paint
  // would undo it.
  [[nodiscard]] bool painted() const { return m_painted; }

 private:
  void show(App& app);
  bool m_painted = false;
  bool m_wanted = false;
  bool m_shown = false;
};

}  // namespace zarn::desktop
