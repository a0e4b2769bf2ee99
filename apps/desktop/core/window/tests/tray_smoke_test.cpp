// The tray with the real indicator library, under a private X display and
// session bus, read back the way a tray host reads it: through a watcher,
// the item's properties and its exported menu.
#include <zarn/desktop/tray.hpp>
#include <zarn/desktop/tray_indicator.hpp>

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <zarn/desktop/setup.hpp>
#include <zarn/desktop/state.hpp>

#include "fake_app.hpp"
#include "fake_bus_services.hpp"
#include "session_bus.hpp"

namespace zarn::desktop::tray {
namespace {

using testing::call;
using zarn::testing::pump_until;

// Main-thread work goes through the default main context, as in the shell.
class MainLoopApp : public testing::FakeApp {
 public:
  void post(std::move_only_function<void()> task) override {
    auto* job = new std::move_only_function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) {
          (*static_cast<std::move_only_function<void()>*>(data))();
          return gboolean(G_SOURCE_REMOVE);
        },
        job, [](gpointer data) { delete static_cast<std::move_only_function<void()>*>(data); });
  }
};

using Host = testing::TrayHost;

std::vector<std::uint8_t> pixels_of(const std::string& file) {
  GdkPixbuf* p = gdk_pixbuf_new_from_file(file.c_str(), nullptr);
  if (!p) return {};
  EXPECT_EQ(gdk_pixbuf_get_width(p), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(p), 256);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(p));
  std::vector<std::uint8_t> out;
  auto* data = gdk_pixbuf_get_pixels(p);
  for (int y = 0; y < 256; ++y) {
    auto* row = data + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(p);
    out.insert(out.end(), row, row + 256 * 4);
  }
  g_object_unref(p);
  return out;
}

// Whether this connection exports an object at `path`, as its own peers see it.
bool object_exported(GDBusConnection* bus, const char* path) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, g_dbus_connection_get_unique_name(bus), path,
                                                "org.freedesktop.DBus.Introspectable", "Introspect", nullptr,
                                                G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    g_error_free(error);
    return false;
  }
  const gchar* xml = nullptr;
  g_variant_get(reply, "(&s)", &xml);
  bool has_interface = std::string_view(xml).find("<interface ") != std::string_view::npos;
  g_variant_unref(reply);
  return has_interface;
}

class TraySmoke : public ::testing::Test {
 protected:
  testing::XDisplay& display = testing::program_display();
  testing::SessionBus& bus = testing::program_bus();

  GDBusConnection* shared = nullptr;

  void SetUp() override {
    // No accessibility bus: its helpers would outlive this test's display.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // The library uses the shared session connection, which GLib keeps only
    // while someone holds it: held here for the whole test, and told not to
    // end the process when this test's bus goes away.
    shared = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(shared, nullptr);
    g_dbus_connection_set_exit_on_close(shared, FALSE);
  }
  void TearDown() override {
    if (shared) g_object_unref(shared);
  }
};

TEST_F(TraySmoke, TheRealIndicatorShowsTheStateAndItsMenu) {
  testing::FakeTrayWatcher watcher;
  MainLoopApp app;
  auto state = std::make_shared<state::AppState>(nullptr);
  app.state().manage(state);
  TrayDeps deps = default_deps();
  deps.supervised = [](const fs::path&) { return false; };

  std::optional<TrayResult> result;
  setup(app, "/cfg/zarn.sock", state->watch_conn_status(), indicator_backend(), deps,
        [&](TrayResult r) { result = std::move(r); });
  ASSERT_TRUE(pump_until([&] { return result.has_value(); }));
  ASSERT_TRUE(*result) << result->error();
  ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); }));
  Host host(watcher.connection(), watcher.items().front());

  EXPECT_EQ(host.text("Id"), "zarn-tray");
  EXPECT_EQ(host.text("Title"), "zarn — daemon offline");
  auto icon = host.text("IconName");
  auto folder = host.text("IconThemePath");
  auto file = [&](std::string_view name) { return icon.starts_with("/") ? fs::path(icon).parent_path() / name : fs::path(folder) / name; };
  EXPECT_NE(icon.find("blank"), std::string::npos) << icon;

  // The item can register before its menu is exported.
  ASSERT_TRUE(pump_until([&] { return host.menu_exported(); }));
  auto menu = host.menu();
  ASSERT_EQ(menu.size(), 8u);
  std::vector<std::tuple<std::string, std::string, bool>> seen;
  for (const auto& e : menu) seen.emplace_back(e.type, e.label, e.enabled);
  using T = std::tuple<std::string, std::string, bool>;
  EXPECT_EQ(seen, (std::vector<T>{{"", "Daemon offline — start it to connect", false},
                                  {"separator", "", true},
                                  {"", "Show zarn", true},
                                  {"separator", "", true},
                                  {"", "Start daemon", true},
                                  {"", "Stop daemon", false},
                                  {"separator", "", true},
                                  {"", "Quit zarn", true}}));

  // A click in the host reaches the menu handler.
  host.click(menu[2].id);
  EXPECT_TRUE(pump_until([&] { return app.window_calls.size() == 2; }));
  EXPECT_EQ(app.window_calls, (std::vector<std::string>{"show", "focus"}));

  state->conn_status_sender().send(ipc::ConnStatus::online(std::string(desktop_version)));
  EXPECT_TRUE(pump_until([&] { return host.text("Title") == "zarn — Tavlo bridge"; }));
  EXPECT_TRUE(pump_until([&] {
    auto m = host.menu();
    return m.size() == 8 && m[0].label == "Connected — daemon v0.3.11" && !m[4].enabled && m[5].enabled;
  }));
  EXPECT_NE(host.text("IconName").find("face"), std::string::npos);

  state->conn_status_sender().send(ipc::ConnStatus::online("0.3.9"));
  EXPECT_TRUE(pump_until([&] { return host.text("IconName").find("drift") != std::string::npos; }));
  EXPECT_EQ(host.text("Title"), "zarn — version mismatch: daemon 0.3.9, app 0.3.11 (relaunch to fix)");

  // The drift face is the face recoloured pixel by pixel.
  auto face = pixels_of(file("face.png"));
  auto drift = pixels_of(file("drift.png"));
  ASSERT_EQ(face.size(), 256u * 256 * 4);
  EXPECT_EQ(face[3], 0) << "the corner is transparent";
  drift_recolour(face);
  EXPECT_EQ(drift, face);
  EXPECT_EQ(pixels_of(file("blank.png")).size(), 256u * 256 * 4);

  result.reset();
  EXPECT_FALSE(fs::exists(file("face.png")));
}

// The library's lost registration, forced: the first indicator is made while
// a main context that never runs is the thread's default, so the session bus
// connection that it asks for in the background never reaches it and it never
// registers with the running host. The backend makes it again.
TEST_F(TraySmoke, AnIndicatorThatNeverRegistersIsMadeAgain) {
  testing::FakeTrayWatcher watcher;
  MainLoopApp app;
  auto state = std::make_shared<state::AppState>(nullptr);
  app.state().manage(state);
  TrayDeps deps = default_deps();
  deps.supervised = [](const fs::path&) { return false; };
  IndicatorOptions options;
  options.registration_wait = std::chrono::milliseconds(300);
  int made = 0;
  // Kept for the life of the process: what waits on it stays reachable.
  static GMainContext* never_run = g_main_context_new();
  options.make_with = [&made](const std::function<void*()>& make) -> void* {
    if (made++ > 0) return make();
    g_main_context_push_thread_default(never_run);
    void* indicator = make();
    g_main_context_pop_thread_default(never_run);
    return indicator;
  };

  std::optional<TrayResult> result;
  setup(app, "/cfg/zarn.sock", state->watch_conn_status(), indicator_backend(std::move(options)), deps,
        [&](TrayResult r) { result = std::move(r); });
  ASSERT_TRUE(pump_until([&] { return result.has_value(); }));
  ASSERT_TRUE(*result) << result->error();
  ASSERT_TRUE(pump_until([&] { return !watcher.items().empty(); })) << "the item never registered";
  EXPECT_EQ(made, 2);
  ASSERT_EQ(watcher.items().size(), 1u);
  Host host(watcher.connection(), watcher.items().front());
  EXPECT_EQ(host.text("Title"), "zarn — daemon offline");
  ASSERT_TRUE(pump_until([&] { return host.menu_exported(); }));
  EXPECT_EQ(host.menu().size(), 8u);
  // The icon follows the state as before.
  state->conn_status_sender().send(ipc::ConnStatus::online(std::string(desktop_version)));
  EXPECT_TRUE(pump_until([&] { return host.text("Title") == "zarn — Tavlo bridge"; }));
  // What the first indicator waited for runs now, so that it goes and takes
  // its objects off the program's bus before the next test makes its own.
  result.reset();
  EXPECT_TRUE(pump_until([&] {
    while (g_main_context_iteration(never_run, FALSE)) {
    }
    return !object_exported(shared, "/org/ayatana/NotificationItem/zarn_tray/Menu");
  }));
}

TEST_F(TraySmoke, AMissingLibraryFailsTheBuild) {
  auto backend = indicator_backend({"libzarn-no-such-indicator.so.1"});
  auto built = backend->build(tray_id, {}, {}, {});
  ASSERT_FALSE(built);
  EXPECT_TRUE(built.error().starts_with("no tray library could be loaded: libzarn-no-such-indicator.so.1"))
      << built.error();
}

}  // namespace
}  // namespace zarn::desktop::tray
