/*
 * Drives a GTK window and the web view it holds: visibility, focus, background, theme, maximizing
 * and dragging. Methods test the stored pointers before use, since a window can be gone while this
 * object remains. The void ones then do nothing, whereas those returning expected report the loss
 * through one shared message. Background and theme state is attached to the GTK objects
 * themselves, so it lasts between calls and is released with them.
 */
#include <zarn/shell/shell.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

namespace zarn::shell {

Window::~Window() = default;

void Window::show() {
  if (m_window) gtk_widget_show(GTK_WIDGET(m_window));
}

void Window::hide() {
  if (m_window) gtk_widget_hide(GTK_WIDGET(m_window));
}

bool Window::is_visible() const { return m_window && gtk_widget_get_visible(GTK_WIDGET(m_window)); }

void Window::present_and_focus() {
  if (!m_window) return;
  // Shown first because hide() may have been called, and a hidden widget cannot take the keyboard
  // focus.
  gtk_widget_show(GTK_WIDGET(m_window));
  gtk_window_present(m_window);
  gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

std::string Window::gone_text() const { return "window `" + m_label + "` is gone"; }

// Both results are dropped, so a failure on the window does not keep the web view from being
// coloured.
void Window::set_background(Rgba colour) {
  (void)set_window_background(colour);
  (void)set_web_view_background(colour);
}

std::expected<void, std::string> Window::set_window_background(Rgba colour) {
  if (!m_window) return std::unexpected(gone_text());
  // One provider is kept per window and reloaded on later calls, so a new colour replaces the last
  // rule instead of piling up providers.
  GtkCssProvider* provider = GTK_CSS_PROVIDER(g_object_get_data(G_OBJECT(m_window), "zarn-background"));
  if (!provider) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(m_window)), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Hands our reference to the window, which drops it when finalized; the style context holds
    // its own.
    g_object_set_data_full(G_OBJECT(m_window), "zarn-background", provider, g_object_unref);
  }
  // Colour channels are scaled from fractions to 0-255 and rounded, so 0.5 becomes 127.5 and then
  // 128.
  g_autofree char* css = g_strdup_printf("window { background-color: rgba(%d, %d, %d, %.3f); }",
                                         static_cast<int>(std::lround(colour.red * 255)),
                                         static_cast<int>(std::lround(colour.green * 255)),
                                         static_cast<int>(std::lround(colour.blue * 255)), colour.alpha);
  g_autoptr(GError) error = nullptr;
  if (!gtk_css_provider_load_from_data(provider, css, -1, &error))
    return std::unexpected(error ? std::string(error->message) : gone_text());
  return {};
}

std::expected<void, std::string> Window::set_web_view_background(Rgba colour) {
  if (!m_view) return std::unexpected(gone_text());
  GdkRGBA rgba{colour.red, colour.green, colour.blue, colour.alpha};
  webkit_web_view_set_background_color(m_view, &rgba);
  return {};
}

std::expected<void, std::string> Window::set_theme(Theme theme) {
  if (!m_window) return std::unexpected(gone_text());
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(m_window));
  if (!settings) return std::unexpected("window `" + m_label + "` has no settings");
  // GTK 3 has one dark preference per screen; remember the desktop's own
  // choice so that System can return to it.
  auto* saved = static_cast<gboolean*>(g_object_get_data(G_OBJECT(settings), "zarn-system-dark"));
  // Must be read before the first override below, or the saved value would be our own. If the
  // desktop prefers dark, Light sets FALSE and System later restores TRUE. Windows sharing this
  // settings object share the saved value and the resulting theme.
  if (!saved) {
    saved = g_new(gboolean, 1);
    g_object_get(settings, "gtk-application-prefer-dark-theme", saved, nullptr);
    g_object_set_data_full(G_OBJECT(settings), "zarn-system-dark", saved, g_free);
  }
  gboolean dark = theme == Theme::System ? *saved : theme == Theme::Dark;
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  return {};
}

void Window::toggle_maximize() {
  if (!m_window) return;
  if (gtk_window_is_maximized(m_window))
    gtk_window_unmaximize(m_window);
  else
    gtk_window_maximize(m_window);
}

void Window::start_dragging() {
  // Only a shown window can be moved.
  if (!m_window || !gtk_widget_get_visible(GTK_WIDGET(m_window))) return;
  // Any link in this chain may be null, for example on a seat without a pointer, and then no drag
  // starts.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // Button 1 and the current time stand in for the button press event that GTK would normally take
  // these from; x and y are root coordinates, as the call expects.
  gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
}

}  // namespace zarn::shell
