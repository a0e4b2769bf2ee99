/*
 * Drives the shell's main window through GTK and checks what the toolkit itself reports: size
 * limits, hiding and showing, colours and theme. Tests call start() before they ask for the
 * window, then use pump_until to wait for mapping or resizing, which come through main loop
 * events. The dark preference belongs to GtkSettings rather than to one window, so the tests that
 * change it go back to Theme::System before they end.
 */
#include "shell_fixture.hpp"

namespace zarn::shell::testing {
namespace {

using WindowTest = ShellTest;

TEST_F(WindowTest, MainWindowStartsHiddenWithConfiguredSize) {
  start();
  Window* w = m_shell->window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->is_visible());
  EXPECT_STREQ(gtk_window_get_title(w->native_window()), "zarn");
  int width = 0, height = 0;
  gtk_window_get_default_size(w->native_window(), &width, &height);
  EXPECT_EQ(width, 1100);
  EXPECT_EQ(height, 720);

  w->present_and_focus();
  ASSERT_TRUE(pump_until([&] {
    int cw = 0, ch = 0;
    gtk_window_get_size(w->native_window(), &cw, &ch);
    return gtk_widget_get_mapped(GTK_WIDGET(w->native_window())) && cw == 1100 && ch == 720;
  }));
  EXPECT_TRUE(w->is_visible());
}

TEST_F(WindowTest, CannotBeMadeSmallerThanMinimum) {
  start();
  Window& w = main_window();
  w.present_and_focus();
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native_window())); }));
  gtk_window_resize(w.native_window(), 300, 200);
  int cw = 0, ch = 0;
  // Waits for any change of size rather than for 600x480, so a wrong minimum fails in the checks
  // below with its real numbers instead of timing out. cw and ch live outside the lambda to carry
  // the last reading there: 300x200 is asked for, 600x480 must come out.
  ASSERT_TRUE(pump_until([&] {
    gtk_window_get_size(w.native_window(), &cw, &ch);
    return cw != 1100 || ch != 720;
  })) << "the resize was never applied";
  EXPECT_EQ(cw, 600);
  EXPECT_EQ(ch, 480);
  gtk_window_resize(w.native_window(), 1400, 900);
  ASSERT_TRUE(pump_until([&] {
    gtk_window_get_size(w.native_window(), &cw, &ch);
    return cw == 1400 && ch == 900;
  })) << "no maximum size: " << cw << "x" << ch;
}

TEST_F(WindowTest, RefusedCloseRequestHidesTheWindow) {
  start();
  Window& w = main_window();
  int requests = 0;
  w.on_close_request([&](Window& window) {
    ++requests;
    window.hide();
    return false;
  });
  w.present_and_focus();
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.native_window())); }));
  gtk_window_close(w.native_window());
  ASSERT_TRUE(pump_until([&] { return requests == 1; }));
  EXPECT_FALSE(w.is_visible());
  ASSERT_NE(m_shell->window("main"), nullptr);
  EXPECT_NE(m_shell->window("main")->native_window(), nullptr) << "the window was destroyed";
  w.present_and_focus();
  EXPECT_TRUE(w.is_visible());
}

TEST_F(WindowTest, BackgroundAndThemeAreApplied) {
  start();
  Window& w = main_window();
  w.set_background({10 / 255.0, 10 / 255.0, 10 / 255.0, 1});
  GdkRGBA rgba{};
  webkit_web_view_get_background_color(w.native_web_view(), &rgba);
  EXPECT_NEAR(rgba.red, 10 / 255.0, 1e-6);
  EXPECT_NEAR(rgba.alpha, 1.0, 1e-6);
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(w.native_window()));
  // Read before the first set_theme: after Dark and Light have overwritten the preference,
  // Theme::System has to bring back this value, so System stands last in the table.
  gboolean original = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &original, nullptr);
  struct Case {
    Theme theme;
    gboolean want;
  } cases[] = {{Theme::Dark, TRUE}, {Theme::Light, FALSE}, {Theme::System, original}};
  for (const Case& c : cases) {
    w.set_theme(c.theme);
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
    EXPECT_EQ(dark, c.want) << static_cast<int>(c.theme);
  }
  // Ends on System: the screen keeps the desktop's own preference.
}

TEST_F(WindowTest, PaintingStepsReportAGoneWindow) {
  start();
  Window& w = main_window();
  Rgba dark{10 / 255.0, 10 / 255.0, 10 / 255.0, 1};
  EXPECT_TRUE(w.set_window_background(dark));
  EXPECT_TRUE(w.set_web_view_background(dark));
  EXPECT_TRUE(w.set_theme(Theme::Dark));
  // The dark preference is the screen's, for every later test in this process.
  EXPECT_TRUE(w.set_theme(Theme::System));
  // The Window object outlives its GTK widget. Once the widget is destroyed native_window() must
  // read null, and the three steps must each return the same error text, which names the window.
  gtk_widget_destroy(GTK_WIDGET(w.native_window()));
  ASSERT_EQ(w.native_window(), nullptr);
  const std::expected<void, std::string> gone = std::unexpected("window `main` is gone");
  for (const auto& got : {w.set_window_background(dark), w.set_web_view_background(dark), w.set_theme(Theme::Light)})
    EXPECT_EQ(got, gone);
}

}  // namespace
}  // namespace zarn::shell::testing
