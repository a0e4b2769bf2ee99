// The tray through libayatana-appindicator3, loaded at run time so that the
// program starts (and fails with a clear error) where it is missing.
#include <zarn/desktop/tray_indicator.hpp>

#include <zarn/base.hpp>
#include <zarn/desktop/log.hpp>

#include <dlfcn.h>

#include <array>
#include <cmath>

#include <cairo.h>
#include <gtk/gtk.h>

namespace zarn::desktop::tray {

namespace {

// The few entry points of the indicator library the tray uses.
struct IndicatorApi {
  using Indicator = void;
  // These signatures are written by hand and `dlsym` checks no types, so they must match the
  // library's C functions. The pointers are null until `load_indicator` has filled them.
  Indicator* (*create)(const char* id, const char* icon_name, int category) = nullptr;
  void (*set_status)(Indicator*, int status) = nullptr;
  void (*set_menu)(Indicator*, GtkMenu* menu) = nullptr;
  void (*set_icon_full)(Indicator*, const char* icon_name, const char* description) = nullptr;
  void (*set_title)(Indicator*, const char* title) = nullptr;
};

// The library's enum values as plain numbers, since its header is not included.
constexpr int category_application_status = 0;
constexpr int status_active = 1;

// Looks up one symbol and takes the pointer type from `out`, so the field's declaration decides
// how the function is called. A missing symbol leaves `out` null and gives false.
template <class Fn>
bool resolve(void* library, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(::dlsym(library, name));
  return out != nullptr;
}

// The library stays loaded for the life of the process: it registers
// GObject types, which cannot be unloaded.
std::expected<IndicatorApi, std::string> load_indicator(const std::vector<std::string>& libraries) {
  // Collects one reason for each name that fails, joined by "; ", so the final error explains the
  // whole search. The names are tried in order and the first usable library wins; an empty list
  // gives an error with no reasons.
  std::string errors;
  for (const auto& name : libraries) {
    // `RTLD_NOW` makes unresolved symbols fail here, where the next name can still be tried, and
    // not at a later call.
    void* library = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = ::dlerror();
      if (!errors.empty()) errors += "; ";
      errors += why ? why : name + ": cannot be loaded";
      continue;
    }
    IndicatorApi api;
    // All five functions are required. A library that lacks one is passed over, so a returned
    // `IndicatorApi` has no null pointer.
    if (resolve(library, "app_indicator_new", api.create) && resolve(library, "app_indicator_set_status", api.set_status) &&
        resolve(library, "app_indicator_set_menu", api.set_menu) &&
        resolve(library, "app_indicator_set_icon_full", api.set_icon_full) &&
        resolve(library, "app_indicator_set_title", api.set_title))
      return api;
    if (!errors.empty()) errors += "; ";
    errors += name + ": not an app indicator library";
  }
  return std::unexpected("no tray library could be loaded: " + errors);
}

struct PixbufDeleter {
  void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using Pixbuf = std::unique_ptr<GdkPixbuf, PixbufDeleter>;

// A green circle around a dark disc, with two light-blue eyes on the face.
Pixbuf draw_icon(bool eyes) {
  constexpr int size = 256;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.18, 0.74, 0.36);
  // The disc of radius 98 drawn next covers the middle of this one of radius 120, which leaves a
  // green ring 22 pixels wide. The corners are never painted and stay transparent.
  cairo_arc(cr, size / 2.0, size / 2.0, 120, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0.09, 0.11, 0.14);
  cairo_arc(cr, size / 2.0, size / 2.0, 98, 0, 2 * M_PI);
  cairo_fill(cr);
  if (eyes) {
    cairo_set_source_rgb(cr, 0.55, 0.84, 1.0);
    // The eyes sit 32 pixels to either side of the centre at 128. A radius of 15 stretched by 1.5
    // makes each 30 wide and 45 tall.
    for (double x : {96.0, 160.0}) {
      cairo_save(cr);
      cairo_translate(cr, x, 118);
      cairo_scale(cr, 1.0, 1.5);
      cairo_arc(cr, 0, 0, 15, 0, 2 * M_PI);
      // Cairo transforms points as they are added to the path, so the ellipse keeps its shape when
      // the scale is undone before the fill.
      cairo_restore(cr);
      cairo_fill(cr);
    }
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // A failed drawing gives a null `Pixbuf`, which `write_icons` turns into an error.
  Pixbuf out(cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS
                 ? gdk_pixbuf_get_from_surface(surface, 0, 0, size, size)
                 : nullptr);
  cairo_surface_destroy(surface);
  return out;
}

// Recolours a copy, so `face` itself can still be saved unchanged. Null means the copy failed or
// the image does not have the four channels the recolouring counts on.
Pixbuf drift_of(const GdkPixbuf* face) {
  Pixbuf drift(gdk_pixbuf_copy(face));
  if (!drift || gdk_pixbuf_get_n_channels(drift.get()) != 4) return nullptr;
  int width = gdk_pixbuf_get_width(drift.get());
  int stride = gdk_pixbuf_get_rowstride(drift.get());
  guchar* pixels = gdk_pixbuf_get_pixels(drift.get());
  // Goes row by row because `stride` may include padding after the pixels. At width 256 each span
  // is 1024 bytes, and row 2 starts at 2 * `stride`.
  for (int y = 0; y < gdk_pixbuf_get_height(drift.get()); ++y)
    drift_recolour({pixels + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4});
  return drift;
}

// Names the files for both writing and showing, so the two cannot differ. A value outside the enum
// also gets the blank face.
std::string icon_file_name(TrayState state) {
  switch (state) {
    case TrayState::Connected: return "face.png";
    case TrayState::Mismatch: return "drift.png";
    case TrayState::Offline: break;
  }
  return "blank.png";
}

// Owns the indicator, its menu and its icon folder. `prepare` must succeed before `build`, which
// makes the first indicator; the setters then change it. State and tooltip are also kept here, so
// an indicator that is made again shows the current values.
class IndicatorBackend final : public TrayBackend {
 public:
  explicit IndicatorBackend(IndicatorOptions options) : m_options(std::move(options)) {}

  ~IndicatorBackend() override {
    // The timer and the pending bus call both carry `this`, so they are stopped before anything
    // they use is released.
    if (m_timer) g_source_remove(m_timer);
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    // The indicator goes before the menu it was given and before the icon files it names.
    drop_indicator();
    if (m_bus) g_object_unref(m_bus);
    if (m_menu) {
      gtk_widget_destroy(GTK_WIDGET(m_menu));
      g_object_unref(m_menu);
    }
    std::error_code ec;
    if (!m_folder.empty()) fs::remove_all(m_folder, ec);
  }

  // The shared session bus: connecting blocks for the socket handshake.
  std::expected<void, std::string> prepare() override {
    if (m_bus) return {};
    GError* error = nullptr;
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (m_bus) return {};
    std::string why = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return std::unexpected("the tray needs the session bus: " + why);
  }

  std::expected<void, std::string> build(std::string_view id, const TrayView& view, const std::vector<MenuItem>& items,
                                         Click on_click) override {
    // Loaded first, so a missing library is reported before any folder or menu is made. When a
    // later step fails, the destructor clears what was already created.
    m_api = ZARN_TRY(load_indicator(m_options.libraries));
    if (auto icons = write_icons(); !icons) return icons;
    m_click = std::move(on_click);

    m_menu = GTK_MENU(gtk_menu_new());
    // A new menu has only a floating reference. Sinking it makes the backend an owner, so the menu
    // survives when one indicator is dropped and can be given to the next.
    g_object_ref_sink(m_menu);
    for (const auto& item : items) {
      // An item with an empty id becomes a separator. It gets no `Entry`, so it can be neither
      // clicked nor changed later.
      GtkWidget* widget = item.id.empty() ? gtk_separator_menu_item_new() : gtk_menu_item_new_with_label(item.label.c_str());
      gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), widget);
      if (item.id.empty()) continue;
      gtk_widget_set_sensitive(widget, item.enabled);
      // Each entry has its own heap allocation because the signal keeps its address, which must
      // not change when the vector grows.
      auto& entry = m_entries.emplace_back(std::make_unique<Entry>(Entry{this, item.id, widget}));
      g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         auto* e = static_cast<Entry*>(data);
                         if (e->owner->m_click) e->owner->m_click(e->id);
                       }),
                       entry.get());
    }
    gtk_widget_show_all(GTK_WIDGET(m_menu));

    // The indicator fetches the session bus in the background and may use it
    // before that finishes; the bus `prepare` already holds is handed over at once.
    if (!m_bus) return std::unexpected(std::string("the tray needs the session bus: not connected"));

    m_id = std::string(id);
    m_state = view.state;
    m_tooltip = view.tooltip;
    if (!make_indicator()) return std::unexpected(std::string("the tray icon could not be created"));
    return {};
  }

  void set_icon(TrayState state) override {
    // Remembered even without an indicator, so the next one made starts with this state.
    m_state = state;
    if (!m_indicator) return;
    m_api.set_icon_full(m_indicator, icon_path(state).c_str(), m_tooltip.c_str());
  }

  // The indicator protocol has no tooltip of its own; hosts show the title.
  void set_tooltip(const std::string& text) override {
    m_tooltip = text;
    if (m_indicator) m_api.set_title(m_indicator, text.c_str());
  }

  void set_label(std::string_view item, const std::string& label) override {
    // An id that is not in the menu is ignored.
    if (auto* widget = find(item)) gtk_menu_item_set_label(GTK_MENU_ITEM(widget), label.c_str());
  }

  void set_enabled(std::string_view item, bool enabled) override {
    if (auto* widget = find(item)) gtk_widget_set_sensitive(widget, enabled);
  }

 private:
  // The data behind one clickable item. `widget` is borrowed from the menu, and `owner` leads the
  // signal back to the click handler.
  struct Entry {
    IndicatorBackend* owner;
    std::string id;
    GtkWidget* widget;
  };

  // Makes the library's indicator with the current icon, title and menu, and
  // starts the wait for its registration.
  bool make_indicator() {
    auto icon = icon_path(m_state);
    // Captures locals by reference, so `make_with` has to call it before returning and must not
    // store it.
    auto make = [&]() -> void* { return m_api.create(m_id.c_str(), icon.c_str(), category_application_status); };
    m_indicator = m_options.make_with ? m_options.make_with(make) : make();
    if (!m_indicator) return false;
    // Reset for the new indicator; what the previous one reported no longer counts.
    m_registered = false;
    m_connection_handler = g_signal_connect(m_indicator, "connection-changed",
                                            G_CALLBACK(+[](GObject*, gboolean connected, gpointer self) {
                                              static_cast<IndicatorBackend*>(self)->m_registered = connected;
                                            }),
                                            this);
    m_api.set_status(m_indicator, status_active);
    m_api.set_menu(m_indicator, m_menu);
    m_api.set_title(m_indicator, m_tooltip.c_str());
    // The timer runs only while another attempt is left. With `remakes` at 1, the first indicator
    // is watched because 0 < 1, and its replacement is not because 1 < 1 is false.
    if (m_remade < m_options.remakes)
      m_timer = g_timeout_add(static_cast<guint>(m_options.registration_wait.count()), &IndicatorBackend::waited, this);
    return true;
  }

  // Released only: the library's dispose cannot run twice (it would release
  // its menu server again).
  void drop_indicator() {
    if (!m_indicator) return;
    // Another holder may keep the indicator alive after the release below, and its signal must not
    // reach a backend that is gone.
    if (m_connection_handler) g_signal_handler_disconnect(m_indicator, m_connection_handler);
    m_connection_handler = 0;
    g_object_unref(m_indicator);
    m_indicator = nullptr;
  }

  static gboolean waited(gpointer data) {
    auto* self = static_cast<IndicatorBackend*>(data);
    // Returning `G_SOURCE_REMOVE` ends this source, so its id is cleared to keep the destructor
    // from removing it a second time.
    self->m_timer = 0;
    if (self->m_registered || !self->m_bus) return G_SOURCE_REMOVE;
    // Only a running host can take the item; without one the library shows
    // its fallback and registers by itself when a host comes.
    g_dbus_connection_call(self->m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, self->m_cancel, &IndicatorBackend::host_known, self);
    return G_SOURCE_REMOVE;
  }

  static void host_known(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    // `data` is not touched before this check, because after a cancel it points to a destroyed
    // backend. Another bus error also ends here and leaves the indicator as it is.
    if (!reply) {
      // Cancelled: the backend is gone.
      g_error_free(error);
      return;
    }
    gboolean running = FALSE;
    g_variant_get(reply, "(b)", &running);
    g_variant_unref(reply);
    auto* self = static_cast<IndicatorBackend*>(data);
    // Checked again because the indicator may have registered while the question was on its way.
    // Without a running host a new indicator would gain nothing.
    if (!running || self->m_registered || !self->m_indicator) return;
    // Counted before `make_indicator`, which compares it with the limit to decide whether to watch
    // the replacement too.
    ++self->m_remade;
    log::warn("zarn_desktop::tray", "the tray icon did not register with the running tray host within " +
                                        std::to_string(self->m_options.registration_wait.count()) +
                                        " ms; making it again (" + std::to_string(self->m_remade) + " of " +
                                        std::to_string(self->m_options.remakes) + ")");
    self->drop_indicator();
    // After this failure `m_indicator` is null, and the setters only record their values or change
    // the menu.
    if (!self->make_indicator()) log::warn("zarn_desktop::tray", "the tray icon could not be made again");
  }

  GtkWidget* find(std::string_view item) const {
    for (const auto& e : m_entries)
      if (e->id == item) return e->widget;
    return nullptr;
  }

  std::string icon_path(TrayState state) const { return (m_folder / icon_file_name(state)).string(); }

  // The indicator takes icons by file name: the three images go into a
  // folder only this user can read, removed when the tray goes.
  std::expected<void, std::string> write_icons() {
    // `g_mkdtemp` replaces the X characters in place, so `pattern` holds the real path afterwards.
    // The fallback builds a fresh pattern for the temporary folder.
    std::string pattern = (fs::path(g_get_user_runtime_dir()) / "zarn-tray-XXXXXX").string();
    if (!g_mkdtemp(pattern.data())) {
      pattern = (fs::path(g_get_tmp_dir()) / "zarn-tray-XXXXXX").string();
      if (!g_mkdtemp(pattern.data())) return std::unexpected(std::string("cannot create the tray icon folder"));
    }
    // Set as soon as the folder exists, so the destructor removes it even if drawing or saving
    // fails below.
    m_folder = pattern;
    auto face = draw_icon(true);
    auto blank = draw_icon(false);
    if (!face || !blank) return std::unexpected(std::string("cannot draw the tray icons"));
    auto drift = drift_of(face.get());
    if (!drift) return std::unexpected(std::string("cannot make the drift icon"));
    // Holds plain pointers; the three `Pixbuf` owners above live until the loop has saved them.
    const std::array<std::pair<TrayState, GdkPixbuf*>, 3> icons{
        {{TrayState::Connected, face.get()}, {TrayState::Mismatch, drift.get()}, {TrayState::Offline, blank.get()}}};
    for (const auto& [state, pixbuf] : icons) {
      GError* error = nullptr;
      if (!gdk_pixbuf_save(pixbuf, icon_path(state).c_str(), "png", &error, nullptr)) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        return std::unexpected("cannot write the tray icon " + icon_file_name(state) + ": " + why);
      }
    }
    return {};
  }

  IndicatorOptions m_options;
  IndicatorApi m_api;
  std::string m_id;
  TrayState m_state = TrayState::Offline;
  bool m_registered = false;
  int m_remade = 0;
  gulong m_connection_handler = 0;
  guint m_timer = 0;
  // One object serves the whole life of the backend and is cancelled only in the destructor, so it
  // never needs a reset.
  GCancellable* m_cancel = g_cancellable_new();
  fs::path m_folder;
  Click m_click;
  GtkMenu* m_menu = nullptr;
  std::vector<std::unique_ptr<Entry>> m_entries;
  IndicatorApi::Indicator* m_indicator = nullptr;
  GDBusConnection* m_bus = nullptr;
  std::string m_tooltip;
};

}  // namespace

// Only stores the options. The bus, the library and the files are not touched until `prepare` and
// `build`.
std::unique_ptr<TrayBackend> indicator_backend(IndicatorOptions options) {
  return std::make_unique<IndicatorBackend>(std::move(options));
}

std::unique_ptr<TrayBackend> indicator_backend(std::vector<std::string> libraries) {
  IndicatorOptions options;
  options.libraries = std::move(libraries);
  return indicator_backend(std::move(options));
}

std::unique_ptr<TrayBackend> indicator_backend() { return indicator_backend(IndicatorOptions{}); }

}  // namespace zarn::desktop::tray
