// The shell's own module commands ("plugin:MODULE|COMMAND"): events, the
// page's log records, the window's drag and maximise, and the URL opener.
#include "detail/core.hpp"

#include <zarn/ipc/args.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/json/node.hpp>
#include <zarn/shell/access.hpp>
#include <zarn/shell/text.hpp>

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace zarn::shell {

// Started with an argument vector: no shell reads the URL. Not waited for:
// GLib reaps it.
std::expected<void, std::string> open_with_default_handler(const std::string& url) {
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(url.c_str()), nullptr};
  GError* error = nullptr;
  if (g_spawn_async(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDIN_FROM_DEV_NULL),
                    nullptr, nullptr, nullptr, &error))
    return {};
  std::string message = error ? error->message : "cannot open " + url;
  g_clear_error(&error);
  return std::unexpected(std::move(message));
}

void Shell::Core::handle_plugin(Window& window, ipc::Call& call) {
  Page& page = pages[window.m_view];
  const std::string& command = call.command;
  auto item = [&](std::string_view key) { return ipc::CommandItem{command, key, call.payload}; };
  auto fail = [&](const ipc::InvalidArgs& e) { call.reply.reject(e.to_json()); };
  auto event_name = [&]() -> std::optional<std::string> {
    auto event = ipc::from_command<std::string>(item("event"));
    if (!event) return fail(event.error()), std::nullopt;
    if (!valid_event_name(*event)) return fail({command, "event", "invalid event name"}), std::nullopt;
    return std::move(*event);
  };
  if (command == "plugin:event|listen") {
    auto event = event_name();
    if (!event) return;
    auto handler = ipc::from_command<std::uint32_t>(item("handler"));
    if (!handler) return fail(handler.error());
    // Every listener costs each delivery of its event a call into the page.
    std::size_t listening = 0;
    for (const auto& [name, list] : page.listeners) listening += list.size();
    if (listening >= max_listeners) return call.reply.reject_text(too_many_listeners_text);
    std::uint32_t id = page.next_listener++;
    page.listeners[*event].push_back({id, *handler});
    // Events dropped before the page was ready: its first resync listener
    // hears of them, ahead of this answer.
    if (*event == detail::resync_event && page.resync_owed) {
      page.resync_owed = false;
      page.pending.push(detail::resync_delivery());
    }
    return call.reply.resolve(std::to_string(id));
  }
  if (command == "plugin:event|unlisten") {
    auto event = event_name();
    if (!event) return;
    auto id = ipc::from_command<std::uint32_t>(item("eventId"));
    if (!id) return fail(id.error());
    if (auto it = page.listeners.find(*event); it != page.listeners.end())
      std::erase_if(it->second, [&](const Listener& l) { return l.id == *id; });
    return call.reply.resolve("null");
  }
  if (command == "plugin:event|emit") {
    auto event = event_name();
    if (!event) return;
    auto value = ipc::find_argument(item("payload"));
    std::string json = value ? json::to_json(**value) : "null";
    push({Delivery::Kind::Event, {}, 0, 0, std::move(*event), std::move(json)});
    return call.reply.resolve("null");
  }
  if (command == "plugin:log|log") {
    auto level = ipc::from_command<std::int32_t>(item("level"));
    if (!level) return fail(level.error());
    auto message = ipc::from_command<std::string>(item("message"));
    if (!message) return fail(message.error());
    // The page's text is one record: no line break or terminal control of its own.
    if (log_sink) log_sink(*level, escape_controls(*message));
    return call.reply.resolve("null");
  }
  if (command == "plugin:window|start_dragging") {
    window.start_dragging();
    return call.reply.resolve("null");
  }
  if (command == "plugin:window|internal_toggle_maximize") {
    window.toggle_maximize();
    return call.reply.resolve("null");
  }
  if (command == "plugin:opener|open_url") {
    auto url = ipc::from_command<std::string>(item("url"));
    if (!url) return fail(url.error());
    if (auto admitted = admit_open_url(*options.access, *url); !admitted)
      return call.reply.reject_text(admitted.error());
    auto opened = options.open_url ? options.open_url(*url) : open_with_default_handler(*url);
    if (!opened) return call.reply.reject_text(opened.error());
    return call.reply.resolve("null");
  }
  // Admitted by the table but not provided by this shell.
  call.reply.reject_text(ipc::command_not_found(command));
}

bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  return std::ranges::all_of(name, [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

}  // namespace zarn::shell
