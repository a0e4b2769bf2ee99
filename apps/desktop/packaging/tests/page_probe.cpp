// A GTK module that the package check loads into the installed program
// (GTK_MODULES), which otherwise runs as users get it: it reads the window's
// page and writes each new text of the footer's daemon status as a line
// "footer: TEXT" to the FIFO that ZARN_PAGE_PROBE names, which the check
// holds open and reads with a deadline.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

constexpr const char* footer_script =
    "document.querySelector('[data-testid=footer-daemon]')?.textContent ?? ''";

struct Probe {
  int fd = -1;
  std::string last;
  bool asking = false;
};

WebKitWebView* find_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = find_view(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

void answered(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->asking = false;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (!value) return;
  g_autofree char* text = jsc_value_to_string(value);
  g_object_unref(value);
  if (!text || probe->last == text) return;
  probe->last = text;
  std::string line = "footer: " + probe->last + "\n";
  // A line this short goes into the FIFO whole or not at all; the check
  // reads every line, so a lost one only costs it its deadline.
  ssize_t written = ::write(probe->fd, line.data(), line.size());
  (void)written;
}

gboolean ask(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  if (probe->asking) return G_SOURCE_CONTINUE;
  WebKitWebView* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !view; w = w->next) view = find_view(GTK_WIDGET(w->data));
  g_list_free(windows);
  if (!view) return G_SOURCE_CONTINUE;
  probe->asking = true;
  webkit_web_view_evaluate_javascript(view, footer_script, -1, nullptr, nullptr, nullptr, answered, probe);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  const char* fifo = g_getenv("ZARN_PAGE_PROBE");
  if (!fifo) return;
  // Only the desktop's own window is read, not that of any other program
  // that inherits the setting.
  std::error_code ec;
  if (std::filesystem::read_symlink("/proc/self/exe", ec).filename() != "zarn-desktop") return;
  int fd = ::open(fifo, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  auto* probe = new Probe{fd};
  g_timeout_add(100, ask, probe);
}
