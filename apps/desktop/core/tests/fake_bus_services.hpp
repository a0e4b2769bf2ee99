/*
 * Plays the desktop's side of two D-Bus protocols inside the test process and gives the test a
 * client's view of a tray menu. BusService opens a connection, exports one object, takes its name
 * and forwards incoming calls to the subclass, which records and answers them. Those answers are
 * sent only while the main context runs, so waiting goes through iterate_until(), on which call()
 * is built too. TrayHost takes an item the watcher recorded and reads and clicks its menu over the
 * bus. A TestMainContext, where one is used, must be made before the services and outlive them.
 */
#pragma once

// Fake desktop services on a test's private session bus: a notification
// server and a tray watcher. Each has its own bus connection and is served
// on the default main context, which the test iterates.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::desktop::testing {

// Runs this thread's default main context (the global one unless a test
// pushed its own) until `condition` holds or `limit` passes.
inline bool iterate_until(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  GMainContext* context = g_main_context_ref_thread_default();
  // Wakes each blocking iteration, so the deadline is looked at.
  GSource* tick = g_timeout_source_new(10);
  g_source_set_callback(tick, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr, nullptr);
  g_source_attach(tick, context);
  // Checked before the first iteration, so a condition that holds already returns true without
  // dispatching anything.
  bool held = condition();
  while (!held && std::chrono::steady_clock::now() < deadline) {
    // TRUE blocks until some source is ready; the tick bounds that to about 10 ms. The condition
    // is looked at again after each dispatch.
    g_main_context_iteration(context, TRUE);
    held = condition();
  }
  // Destroying detaches the source from the context, which holds a reference of its own; dropping
  // ours alone would leave the tick firing.
  g_source_destroy(tick);
  g_source_unref(tick);
  g_main_context_unref(context);
  return held;
}

// A main context of one test's own, this thread's default while it lives:
// what the test's bus connections answer after it has ended (a server going
// away fails the calls it held) is never dispatched, so it never reaches the
// next test.
class TestMainContext {
 public:
  // GDBus delivers to the context that is the thread's default when a call is made or an object is
  // registered, so this has to be built before the connections it is to contain.
  TestMainContext() : m_context(g_main_context_new()) { g_main_context_push_thread_default(m_context); }
  ~TestMainContext() {
    // Thread defaults form a stack, so the pop must happen on the thread that pushed, with this
    // context on top.
    g_main_context_pop_thread_default(m_context);
    g_main_context_unref(m_context);
  }
  TestMainContext(const TestMainContext&) = delete;
  TestMainContext& operator=(const TestMainContext&) = delete;
  GMainContext* get() const { return m_context; }

 private:
  GMainContext* m_context;
};

// Calls a method without blocking the default main context (the callee may
// be served on it) and returns the reply, or the error text.
inline std::pair<GVariant*, std::string> call(GDBusConnection* bus, const std::string& destination,
                                              const std::string& path, const char* interface, const char* method,
                                              GVariant* args, const char* reply_type) {
  // The callback writes into this local through a pointer. The call's own timeout of 10 s is
  // shorter than the 30 s of iterate_until(), so a silent callee ends in an error reply while the
  // local still exists; keep the two in that order.
  struct Result {
    bool done = false;
    GVariant* reply = nullptr;
    std::string error;
  } result;
  g_dbus_connection_call(
      bus, destination.c_str(), path.c_str(), interface, method, args, G_VARIANT_TYPE(reply_type),
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* r = static_cast<Result*>(data);
        GError* error = nullptr;
        r->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (error) {
          r->error = error->message;
          g_error_free(error);
        }
        r->done = true;
      },
      &result);
  if (!iterate_until([&] { return result.done; })) return {nullptr, "no reply"};
  // The caller owns the reply and must unref it. On failure the reply is null and the text says
  // why, which includes a reply of another type than reply_type.
  return {result.reply, result.error};
}

// One object on a connection of its own that owns a well-known name.
class BusService {
 public:
  BusService(const BusService&) = delete;
  BusService& operator=(const BusService&) = delete;
  virtual ~BusService() {
    // The object goes first, while the connection is still open. Closing then makes the bus
    // release the well-known name, so a later service can take it.
    if (m_registration) g_dbus_connection_unregister_object(m_bus, m_registration);
    g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
    g_object_unref(m_bus);
  }
  GDBusConnection* connection() const { return m_bus; }

 protected:
  BusService(const char* name, const char* path, const char* xml) {
    // Read at construction, so the test's private bus must be up and in the environment before a
    // service is built.
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address) throw std::runtime_error("no session bus");
    GError* error = nullptr;
    // A connection of its own, not the process-wide shared one from g_bus_get(), so that closing
    // it in the destructor cuts off nobody else. The message bus flag makes GDBus say Hello and
    // receive a unique name.
    m_bus = g_dbus_connection_new_for_address_sync(
        address,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_bus) throw std::runtime_error(error->message);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, &error);
    if (!node) throw std::runtime_error(error->message);
    // The C callbacks get this object as user data and pass on to the virtual methods. There is no
    // property setter.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* args,
           GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<BusService*>(self)->on_call(sender, method, args, invocation);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer self) -> GVariant* { return static_cast<BusService*>(self)->on_property(property); },
        nullptr,
        {}};
    // Only the first interface in the XML is exported. The object is registered before the name is
    // requested, so whoever sees the name appear finds the object behind it. The registration
    // holds its own reference to the interface, so the node can be released.
    m_registration =
        g_dbus_connection_register_object(m_bus, path, node->interfaces[0], &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (!m_registration) throw std::runtime_error(error->message);
    // In the D-Bus specification flag 4 means do not queue: if the name is taken, the bus refuses
    // at once instead of lining this connection up. Answer 1 means it is now the primary owner;
    // anything else throws below.
    GVariant* owned = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!owned) throw std::runtime_error(error->message);
    guint32 answer = 0;
    g_variant_get(owned, "(u)", &answer);
    g_variant_unref(owned);
    if (answer != 1) throw std::runtime_error(std::string("cannot own ") + name);
  }

  // An override takes over the invocation and must complete it once, at once or later; until then
  // the caller waits or runs into its timeout.
  virtual void on_call(const char* sender, std::string_view method, GVariant* args,
                       GDBusMethodInvocation* invocation) = 0;
  virtual GVariant* on_property(std::string_view) { return nullptr; }

 private:
  GDBusConnection* m_bus = nullptr;
  guint m_registration = 0;
};

// GDBus checks incoming calls against this XML and refuses undeclared methods and wrong argument
// types itself. That is why on_call() can take whatever is not GetCapabilities to be a Notify with
// the expected arguments.
inline constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)";

// Records every Notify call. A hanging server takes calls and never answers.
class FakeNotificationService : public BusService {
 public:
  struct Notify {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::int32_t expire_timeout = 0;
    // The "desktop-entry" hint; empty without one.
    std::string desktop_entry;
  };

  // The capabilities are only reported to whoever asks; they do not change how a Notify is
  // recorded.
  explicit FakeNotificationService(std::vector<std::string> capabilities = {"body", "body-markup"}, bool hang = false)
      : BusService("org.freedesktop.Notifications", "/org/freedesktop/Notifications", notifications_xml),
        m_capabilities(std::move(capabilities)),
        m_hang(hang) {}
  // Runs before the base destructor closes the connection, so the held calls can still be
  // answered. Returning the error also gives up each invocation.
  ~FakeNotificationService() override {
    for (auto* held : m_held)
      g_dbus_method_invocation_return_dbus_error(held, "org.freedesktop.DBus.Error.Failed", "going away");
  }

  const std::vector<Notify>& calls() const { return m_calls; }
  int capability_requests() const { return m_capability_requests; }
  std::size_t held() const { return m_held.size(); }

 protected:
  void on_call(const char*, std::string_view method, GVariant* args, GDBusMethodInvocation* invocation) override {
    if (method == "GetCapabilities") {
      ++m_capability_requests;
      GVariantBuilder caps;
      g_variant_builder_init(&caps, G_VARIANT_TYPE("as"));
      for (const auto& c : m_capabilities) g_variant_builder_add(&caps, "s", c.c_str());
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &caps));
    }
    Notify n;
    const gchar *app, *icon, *summary, *body;
    GVariant* hints = nullptr;
    // The &s strings are borrowed from args and are copied into the record below. The null skips
    // the actions list, and @a{sv} hands over a new reference to the hints, which is released
    // after the lookup.
    g_variant_get(args, "(&su&s&s&sas@a{sv}i)", &app, &n.replaces_id, &icon, &summary, &body, nullptr, &hints,
                  &n.expire_timeout);
    const gchar* entry = nullptr;
    if (hints && g_variant_lookup(hints, "desktop-entry", "&s", &entry)) n.desktop_entry = entry;
    if (hints) g_variant_unref(hints);
    n.app_name = app;
    n.icon = icon;
    n.summary = summary;
    n.body = body;
    m_calls.push_back(std::move(n));
    // The call is recorded before this point, so a hanging server still shows it in calls() as
    // well as in held().
    if (m_hang) return m_held.push_back(invocation);
    // The id is the number of calls so far: the first Notify gets 1, the third gets 3. It is never
    // 0, and a call with a replaces_id gets a new id too.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", std::uint32_t(m_calls.size())));
  }

 private:
  std::vector<std::string> m_capabilities;
  bool m_hang;
  std::vector<Notify> m_calls;
  std::vector<GDBusMethodInvocation*> m_held;
  int m_capability_requests = 0;
};

inline constexpr const char* watcher_xml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";

// A tray host's watcher: records the items that register.
class FakeTrayWatcher : public BusService {
 public:
  struct Item {
    std::string sender;
    std::string path;
  };
  FakeTrayWatcher()
      : BusService("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", watcher_xml) {}
  const std::vector<Item>& items() const { return m_items; }

 protected:
  void on_call(const char* sender, std::string_view method, GVariant* args,
               GDBusMethodInvocation* invocation) override {
    if (method == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(args, "(&s)", &service);
      // An item names its object path, or its bus name with the default path.
      std::string s(service);
      // With sender :1.7, the argument "/a/b" is stored as :1.7 and /a/b, while "org.example.Item"
      // is stored as that name and /StatusNotifierItem. Registering twice leaves two entries.
      if (s.starts_with("/")) m_items.push_back({sender, s});
      else m_items.push_back({s, "/StatusNotifierItem"});
    }
    // RegisterStatusNotifierHost also ends here: it is accepted with an empty reply and leaves no
    // record.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
  GVariant* on_property(std::string_view property) override {
    // Reports a host from the start, so an item that looks for one before showing itself finds it.
    if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion") return g_variant_new_int32(0);
    // The one declared property left is the list of items. Each is the bus name followed directly
    // by the path, such as :1.7/StatusNotifierItem.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const auto& i : m_items) g_variant_builder_add(&items, "s", (i.sender + i.path).c_str());
    return g_variant_builder_end(&items);
  }

 private:
  std::vector<Item> m_items;
};

// One entry of a tray item's menu, as a host reads it.
struct TrayEntry {
  std::int32_t id = 0;
  std::string type;
  std::string label;
  // A menu leaves out properties that have their default value, so an entry without "enabled"
  // counts as enabled.
  bool enabled = true;
};

// A tray host's view of one registered item: its properties and its exported
// menu, which it reads and clicks.
class TrayHost {
 public:
  // The connection is borrowed without a reference and must outlive this host.
  TrayHost(GDBusConnection* bus, FakeTrayWatcher::Item item) : m_bus(bus), m_item(std::move(item)) {}

  std::string text(const char* property) {
    auto [reply, error] = call(m_bus, m_item.sender, m_item.path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
    if (!reply) return "error: " + error;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    // Strings and object paths come back bare; other types come back in GVariant text form, so a
    // boolean reads as true or false. A failed read gives a text starting with "error: " and does
    // not fail the test by itself.
    std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(value, nullptr)
                          : g_variant_print(value, FALSE);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }

  // Whether the item's menu answers yet: an item can register before its
  // menu object is exported, and a host waits for it.
  bool menu_exported() {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    auto [reply, error] = call(m_bus, m_item.sender, text("Menu"), "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(iias)", 0, -1, &names), "(u(ia{sv}av))");
    // No reply is an ordinary answer here, not a test failure as in menu(), so this can be polled.
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  std::vector<TrayEntry> menu() {
    auto path = text("Menu");
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    // Asks for the layout from the root, id 0, to full depth, -1. The empty list of names asks for
    // all properties.
    auto [reply, error] = call(m_bus, m_item.sender, path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(iias)", 0, -1, &names), "(u(ia{sv}av))");
    EXPECT_NE(reply, nullptr) << error;
    std::vector<TrayEntry> out;
    if (!reply) return out;
    // The reply is the revision and the root node; a node is its id, its properties and its
    // children. So child 1 is the root and child 2 of that is the list of top-level entries.
    GVariant* layout = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      // Children travel as variants, so each is unboxed before its fields are read. The null below
      // skips an entry's own children: submenus are not returned.
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      TrayEntry e;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}av)", &e.id, &props, nullptr);
      const gchar* s = nullptr;
      if (g_variant_lookup(props, "label", "&s", &s)) e.label = s;
      if (g_variant_lookup(props, "type", "&s", &s)) e.type = s;
      // The "b" format writes a gboolean, which is wider than bool, so it cannot go straight into
      // the entry.
      gboolean enabled = TRUE;
      if (g_variant_lookup(props, "enabled", "b", &enabled)) e.enabled = enabled;
      out.push_back(e);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return out;
  }

  // Clicks the entry labelled `label`; false when the menu has none.
  bool click(std::string_view label) {
    // The menu is read afresh for its current ids, and the first entry with the label is clicked,
    // even if it is disabled.
    for (const auto& e : menu())
      if (e.label == label) {
        click(e.id);
        return true;
      }
    return false;
  }

  void click(std::int32_t id) {
    auto path = text("Menu");
    // The arguments are the entry's id, the event name, unused data and a zero timestamp. The wait
    // for the reply runs the main context, so other sources on it can be dispatched before this
    // returns.
    auto [reply, error] = call(m_bus, m_item.sender, path, "com.canonical.dbusmenu", "Event",
                               g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), "()");
    EXPECT_NE(reply, nullptr) << error;
    if (reply) g_variant_unref(reply);
  }

 private:
  GDBusConnection* m_bus;
  FakeTrayWatcher::Item m_item;
};

}  // namespace zarn::desktop::testing
