// The page's script dialogs answered by a GTK dialog of the app's own, modal
// to its window and titled with the app's name, and the window's icons.
#include "shell_fixture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>
#include <vector>

namespace zarn::shell::testing {
namespace {

// Checks that a page's confirm, alert and prompt calls appear as GTK message dialogs, and that
// window icons come from the given pictures. A dialog test starts its script without waiting,
// finds the dialog among the toplevels, responds to it, then polls the page for the value the
// script stored. The page must be loaded first, and each dialog answered before the page is
// queried. The icon tests need no page: they set the pictures, start the shell and read the sizes
// back from GTK.
class ScriptDialogs : public ShellTest {
 protected:
  // Runs `script` without waiting for it: a dialog holds the page until it is answered.
  void start_script(const std::string& script) {
    webkit_web_view_evaluate_javascript(view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

  // The message dialog shown, once there is one.
  GtkMessageDialog* shown_dialog() {
    GtkMessageDialog* found = nullptr;
    // Keeps the main loop turning between looks, since the dialog can only appear while events are
    // handled. Hidden dialogs don't count; if several are visible, the last one listed wins.
    pump_until([&] {
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
          found = GTK_MESSAGE_DIALOG(l->data);
      // Frees the list alone; the windows in it still belong to GTK.
      g_list_free(all);
      return found != nullptr;
    });
    return found;
  }

  static std::string text_of(GtkMessageDialog* dialog) {
    gchar* text = nullptr;
    // Reading the property hands over a copy, which must be freed here.
    g_object_get(dialog, "text", &text, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
};

TEST_F(ScriptDialogs, ConfirmIsAModalDialogOfTheAppTitledWithItsName) {
  start_page();
  main_window().present_and_focus();
  for (auto [response, want] : {std::pair{GTK_RESPONSE_OK, "true"}, std::pair{GTK_RESPONSE_CANCEL, "false"}}) {
    SCOPED_TRACE(want);
    start_script("window.__answer = window.confirm('Delete local data for \"default\"?');");
    GtkMessageDialog* dialog = shown_dialog();
    ASSERT_NE(dialog, nullptr) << "no dialog of the app's own";
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "zarn");
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), main_window().native_window());
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(text_of(dialog), "Delete local data for \"default\"?");
    gtk_dialog_response(GTK_DIALOG(dialog), response);
    // The result arrives as JSON, so the string true reads as "true" with its quotes. The second
    // round expects a different answer, so a value left from the first can't satisfy it.
    ASSERT_TRUE(pump_until([&] { return js("return String(window.__answer);") == "\"" + std::string(want) + "\""; }));
  }
  // The page has the keyboard again.
  EXPECT_TRUE(pump_until([&] { return gtk_widget_has_focus(GTK_WIDGET(view())); }));
}

TEST_F(ScriptDialogs, AlertAndPromptToo) {
  start_page();
  // The flag is set only once alert returns, which shows the page was released.
  start_script("window.alert('Saved.'); window.__after_alert = true;");
  GtkMessageDialog* alert = shown_dialog();
  ASSERT_NE(alert, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(alert)), "zarn");
  EXPECT_EQ(text_of(alert), "Saved.");
  gtk_dialog_response(GTK_DIALOG(alert), GTK_RESPONSE_OK);
  ASSERT_TRUE(pump_until([&] { return js("return window.__after_alert === true;") == "true"; }));

  start_script("window.__name = window.prompt('Profile?', 'default');");
  GtkMessageDialog* prompt = shown_dialog();
  ASSERT_NE(prompt, nullptr);
  // Nothing is typed, so OK returns the prompt's default text.
  gtk_dialog_response(GTK_DIALOG(prompt), GTK_RESPONSE_OK);
  ASSERT_TRUE(pump_until([&] { return js("return String(window.__name);") == "\"default\""; }));
}

TEST_F(ScriptDialogs, ADialogOpenWhenItsWindowGoesLeavesNothingBehind) {
  start_page();
  start_script("window.confirm('Still there?');");
  ASSERT_NE(shown_dialog(), nullptr);
  // Destroys the shell while confirm is still unanswered.
  m_shell.reset();
  auto dialogs_left = [] {
    int n = 0;
    GList* all = gtk_window_list_toplevels();
    // Counts hidden dialogs too, unlike shown_dialog.
    for (GList* l = all; l; l = l->next) n += GTK_IS_MESSAGE_DIALOG(l->data) ? 1 : 0;
    g_list_free(all);
    return n;
  };
  EXPECT_TRUE(pump_until([&] { return dialogs_left() == 0; })) << "a dialog outlived its window";
}

// A square PNG of `size` pixels.
std::string png_of(int size) {
  GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  gdk_pixbuf_fill(image, 0x16a34aff);
  gchar* bytes = nullptr;
  gsize length = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(image, &bytes, &length, "png", nullptr, nullptr));
  // PNG data contains zero bytes, so the length must be passed.
  std::string out(bytes, length);
  g_free(bytes);
  g_object_unref(image);
  return out;
}

// Takes over the list but not its pixbufs, and keeps their order.
std::vector<int> sizes_of(GList* icons) {
  std::vector<int> out;
  for (GList* l = icons; l; l = l->next) out.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(l->data)));
  g_list_free(icons);
  return out;
}

using WindowIcons = ShellTest;

TEST_F(WindowIcons, EveryGivenSizeIsTheWindowsIconAndTheProcessDefault) {
  // Must be set before start(), which copies it into the options. The undecodable entry is
  // skipped, leaving 16 and 48.
  m_window_icons = {png_of(16), "not a picture", png_of(48)};
  start();
  EXPECT_EQ(sizes_of(gtk_window_get_icon_list(main_window().native_window())), (std::vector<int>{16, 48}));
  EXPECT_EQ(sizes_of(gtk_window_get_default_icon_list()), (std::vector<int>{16, 48}));
  // The default list is process-wide and would otherwise carry over into later tests.
  gtk_window_set_default_icon_list(nullptr);
}

}  // namespace
}  // namespace zarn::shell::testing
