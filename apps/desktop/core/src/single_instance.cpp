/*
 * Lets one process per name be the primary instance, using the D-Bus session bus as the referee. A
 * launch exports its object, then asks for the name: if it gets the name it stays as the primary,
 * otherwise it sends its arguments and working directory to the owner. The primary passes such
 * hand-overs to its handler, or queues them until one is set. The connection lives exactly as long
 * as Impl, so a launch that does not become primary drops its connection when the claim returns.
 */
#include <zarn/desktop/single_instance.hpp>

#include <zarn/base.hpp>

#include <gio/gio.h>

#include <deque>
#include <utility>

namespace zarn::desktop {

namespace {

constexpr const char* introspection = R"(<node>
  <interface name="IFACE">
    <method name="Handover">
      <arg type="as" name="args" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>)";

std::string interface_for(std::string_view name) { return std::string(name) + ".SingleInstance"; }


// Takes over the error and frees it, so the caller must not use the pointer again. A null error
// still gives a text.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

// Object paths allow no dots or hyphens, so com.example.my-app becomes /com/example/my_app. Both
// sides derive the path here, which is how a later launch finds the primary's object.
std::string object_path_for(std::string_view name) {
  std::string path = "/";
  for (char c : name) path += (c == '.') ? '/' : (c == '-' ? '_' : c);
  return path;
}

// Owns the GLib objects, and null or 0 marks what was never made, so a claim that stops halfway
// can be destroyed at any point. The bus registration holds a bare pointer to this struct, so it
// must keep its address while registered.
struct SingleInstance::Impl {
  GDBusConnection* connection = nullptr;
  GDBusNodeInfo* node = nullptr;
  guint registration = 0;
  std::string name;
  Handler handler;
  std::deque<std::pair<std::vector<std::string>, std::string>> pending;

  ~Impl() {
    // The object goes first, while its connection is still open, because it refers to this Impl.
    if (connection && registration) g_dbus_connection_unregister_object(connection, registration);
    if (connection) {
      // Closing the connection releases the name for the next launch.
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
    if (node) g_dbus_node_info_unref(node);
  }

  // A hand-over may come in as soon as the name is owned, before the application has a handler. It
  // is kept then, not lost, since the sender has already had its reply.
  void deliver(std::vector<std::string> args, std::string cwd) {
    if (handler) {
      handler(std::move(args), std::move(cwd));
    } else {
      pending.emplace_back(std::move(args), std::move(cwd));
    }
  }
};

namespace {

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                    GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
  auto* impl = static_cast<SingleInstance::Impl*>(user_data);
  // The type is checked before unpacking, because g_variant_get requires a format that matches the
  // value.
  if (g_strcmp0(method, "Handover") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ass)"))) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "unknown method");
    return;
  }
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // The & forms lend strings that belong to parameters; only the iterator has to be freed.
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  std::vector<std::string> args;
  const gchar* arg = nullptr;
  while (g_variant_iter_loop(iter, "&s", &arg)) args.emplace_back(arg);
  g_variant_iter_free(iter);
  // Copied before the reply, because replying gives up the invocation, which holds the parameters
  // that cwd points into.
  std::string dir = cwd ? cwd : "";
  // Answer first: the later launch waits for this reply before it exits.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  impl->deliver(std::move(args), std::move(dir));
}

const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {nullptr}};

GDBusConnection* open_session_bus(std::string& error) {
  GError* err = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!address) {
    error = take_error(err);
    return nullptr;
  }
  // A private connection: closing it gives the name back at once.
  auto* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &err);
  g_free(address);
  if (!connection) {
    error = take_error(err);
    return nullptr;
  }
  // Losing the bus must not end the application.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  return connection;
}

// RequestName without queueing: 1 primary owner, 3 exists, 4 already owner.
guint32 request_name(GDBusConnection* connection, const std::string& name, std::string& error) {
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &err);
  // 0 stands for a call that failed, as the bus's own answers start at 1.
  if (!reply) {
    error = take_error(err);
    return 0;
  }
  guint32 code = 0;
  g_variant_get(reply, "(u)", &code);
  g_variant_unref(reply);
  return code;
}

bool hand_over(GDBusConnection* connection, const std::string& name, std::span<const std::string> args,
               std::string_view cwd, std::string& error) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  // D-Bus strings must be valid UTF-8, while arguments and paths on Linux can hold any bytes, so
  // bad ones are replaced.
  for (const auto& arg : args) g_variant_builder_add(&builder, "s", to_text_lossy(arg).c_str());
  // g_variant_new uses up the builder, and the call below takes the floating params, so neither is
  // freed here.
  auto params = g_variant_new("(ass)", &builder, to_text_lossy(cwd).c_str());
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(connection, name.c_str(), object_path_for(name).c_str(),
                                                interface_for(name).c_str(), "Handover", params, nullptr,
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &err);
  if (!reply) {
    error = take_error(err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SingleInstance::~SingleInstance() = default;

void SingleInstance::set_handler(Handler handler) {
  m_impl->handler = std::move(handler);
  // Queued hand-overs are delivered in order of arrival. Each leaves the queue before its call, so
  // a handler that sets another handler does not get it twice. The condition looks at the handler
  // again each time, so clearing it ends the loop.
  while (m_impl->handler && !m_impl->pending.empty()) {
    auto [args, cwd] = std::move(m_impl->pending.front());
    m_impl->pending.pop_front();
    m_impl->handler(std::move(args), std::move(cwd));
  }
}

// Decides whether this launch is the primary and blocks on the bus while doing so. An instance is
// returned only for the primary, and dropping it releases the name.
SingleInstance::Claim SingleInstance::claim(std::string_view name_view, std::span<const std::string> args,
                                            std::string_view cwd) {
  std::string name(name_view);
  Claim out;
  auto impl = std::make_unique<Impl>();
  impl->name = name;
  impl->connection = open_session_bus(out.error);
  if (!impl->connection) {
    out.outcome = Outcome::NoBus;
    return out;
  }

  std::string xml = introspection;
  xml.replace(xml.find("IFACE"), 5, interface_for(name));
  GError* err = nullptr;
  impl->node = g_dbus_node_info_new_for_xml(xml.c_str(), &err);
  if (!impl->node) {
    out.error = take_error(err);
    return out;
  }
  // The object is in place before the name is taken, so that no later launch
  // can reach the name without it.
  impl->registration = g_dbus_connection_register_object(impl->connection, object_path_for(name).c_str(),
                                                         impl->node->interfaces[0], &vtable, impl.get(), nullptr, &err);
  if (!impl->registration) {
    out.error = take_error(err);
    return out;
  }

  // A primary that goes away between our request and our hand-over leaves the
  // name free; one more round then makes us the primary.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    auto code = request_name(impl->connection, name, error);
    // Code 4 means this connection has the name already, which is as good as getting it now.
    if (code == 1 || code == 4) {
      out.outcome = Outcome::Primary;
      out.error.clear();
      // Moving the unique_ptr leaves Impl at its address, so the pointer registered with the bus
      // stays valid.
      out.instance.reset(new SingleInstance(std::move(impl)));
      return out;
    }
    if (code != 3) {
      out.outcome = Outcome::NoBus;
      out.error = error.empty() ? "the bus refused the name " + name : error;
      return out;
    }
    // The name belongs to another process, which now gets the arguments. A failure leads to the
    // second round, in case the owner has just gone.
    if (hand_over(impl->connection, name, args, cwd, error)) {
      out.outcome = Outcome::HandedOver;
      out.error.clear();
      return out;
    }
    out.error = error;
  }
  // The name was taken in both rounds, so this launch is not the primary. The last error stays in
  // out.error, which a completed hand-over clears.
  out.outcome = Outcome::HandedOver;
  return out;
}

}  // namespace zarn::desktop
