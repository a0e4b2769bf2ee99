#include <zarn/desktop/window_theme.hpp>

namespace zarn::desktop {

std::expected<void, std::string> paint_window(AppWindow& window, bool dark) {
  const Colour colour = dark ? dark_background : light_background;
  if (auto done = window.set_window_background(colour); !done) return done;
  if (auto done = window.set_web_view_background(colour); !done) return done;
  return window.set_theme(dark);
}

void FirstShow::page_painted(App& app) {
  m_painted = true;
  if (m_wanted) show(app);
}

void FirstShow::show_when_painted(App& app, std::chrono::milliseconds limit) {
  m_wanted = true;
  if (m_painted) return show(app);
  // The page may never paint (a failed load, a busy machine): the window
  // comes up all the same.
  app.post_after(limit, [&app, weak = std::weak_ptr<FirstShow>(app.state().get<FirstShow>())] {
    if (auto self = weak.lock()) self->show(app);
  });
}

void FirstShow::show(App& app) {
  if (m_shown) return;
  m_shown = true;
  if (auto* window = app.window("main")) {
    window->show();
    window->focus();
  }
}

}  // namespace zarn::desktop
