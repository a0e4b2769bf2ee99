/*
 * Decides which messages, task changes and daemon notices become pop-ups, cleans their text, and
 * can deliver notifications over D-Bus. The `notify_` functions fetch the `Notifier` from the
 * `AppState`, ask it what to show, and hand the result to the `App`. The `Notifier` remembers
 * earlier events, with a separate mutex for each kind of memory. `DbusNotifications` takes no
 * lock: `show` posts a job to one GLib context, where `pump` connects, asks for the server's
 * capabilities and then sends the queue, each step resuming `pump` when its reply arrives.
 */
#include <zarn/desktop/notify.hpp>

#include <zarn/base.hpp>

#include <cstdlib>
#include <deque>
#include <unordered_map>

#include <gio/gio.h>
#include <glib.h>

#include <zarn/desktop/log.hpp>

#include <zarn/desktop/process.hpp>
#include <zarn/desktop/state.hpp>

namespace zarn::desktop::notify {

namespace {

std::shared_ptr<state::AppState> app_state(App& app, std::string_view caller) {
  auto state = app.state().get<state::AppState>();
  if (!state) fatal(std::string(caller) + ": AppState is not managed");
  return state;
}

}  // namespace

void Notifier::set_active_chat(std::optional<std::string> chat) {
  std::lock_guard guard(m_active_chat_mutex);
  m_active_chat = std::move(chat);
}

// Returns a copy, so the caller compares it without holding the lock.
std::optional<std::string> Notifier::active_chat() const {
  std::lock_guard guard(m_active_chat_mutex);
  return m_active_chat;
}

// The mode and focus tests come before the per-chat gate, so a message they suppress leaves no
// timestamp and cannot delay the chat's next pop-up.
std::optional<Notification> Notifier::message_notification(bool focused, Clock::time_point now,
                                                           const domain::PeerKey&, const domain::Message& message) {
  if (m_mode == mode_off || (m_mode == 1 && !message.addressed_to_user)) return std::nullopt;
  // The user is looking at the chat.
  if (focused && active_chat() == message.chat_id.value) return std::nullopt;
  // Too soon after the chat's last pop-up at `shown`.
  auto too_soon = [&](Clock::time_point shown) {
    // The cast drops fractions: 2.9 seconds counts as 2 and is too soon, while 3.0 is not. A `now`
    // earlier than `shown`, possible when callers reach the lock out of order, is also too soon.
    return now < shown || std::chrono::duration_cast<std::chrono::seconds>(now - shown).count() <= 2;
  };
  {
    std::lock_guard guard(m_last_shown_mutex);
    auto it = m_last_shown.find(message.chat_id.value);
    if (it != m_last_shown.end()) {
      if (too_soon(it->second)) return std::nullopt;
      // The time moves only when a pop-up is let through. Messages at 0, 1, 2 and 3 seconds
      // therefore show the first and the last, and a steady stream cannot silence its chat for
      // good.
      it->second = now;
    } else {
      // A chat that is not too soon any more is as good as unknown.
      if (m_last_shown.size() >= max_gated_chats)
        std::erase_if(m_last_shown, [&](const auto& entry) { return !too_soon(entry.second); });
      // Still full after pruning means that the remembered chats are all within their waiting
      // time. The new chat's message is dropped, which keeps the map at `max_gated_chats` entries
      // or fewer.
      if (m_last_shown.size() >= max_gated_chats) return std::nullopt;
      m_last_shown.emplace(message.chat_id.value, now);
    }
  }
  const auto& sender = message.sender_handle.empty() ? message.sender_name : message.sender_handle;
  return Notification{"zarn — message from " + notification_text(sender), notification_body(message.content)};
}

// Compares the new list with the one stored for the same peer and room. The stored list is
// replaced before the focus test, so changes that happen while the user watches the room are not
// announced later. Items missing from the new list cause nothing.
std::vector<Notification> Notifier::task_notification(bool focused, const domain::PeerKey& peer,
                                                      const domain::ChatId& room,
                                                      const std::vector<domain::WorkItem>& items) {
  std::optional<std::vector<domain::WorkItem>> previous;
  {
    std::lock_guard guard(m_task_items_mutex);
    // `try_emplace` stores the list if the key is new; otherwise the exchange swaps it in and
    // yields the old one. Both happen under one lock, so concurrent callers each compare against
    // the list they replaced.
    auto [it, fresh] = m_task_items.try_emplace({peer.value, room.value}, items);
    if (!fresh) previous = std::exchange(it->second, items);
  }
  // The first list of a peer and room only sets the baseline.
  if (!previous) return {};

  using domain::WorkStatus;
  std::unordered_map<std::string, WorkStatus> before;
  for (const auto& item : *previous) before[item.id] = item.status;

  auto title = "zarn — " + notification_text(peer.value);
  std::vector<Notification> out;
  for (const auto& item : items) {
    auto found = before.find(item.id);
    std::optional<WorkStatus> was;
    if (found != before.end()) was = found->second;
    std::string_view label;
    // A start is a new item already in progress or a move from Pending; going from Completed back
    // to InProgress is silent. The test below also treats an unknown item as not completed, since
    // an empty optional differs from any status.
    if (item.status == WorkStatus::InProgress && (!was || *was == WorkStatus::Pending)) {
      // Task mode 1 leaves out starts and keeps completions.
      if (m_task_mode == 1) continue;
      label = "▶ Started";
    } else if (item.status == WorkStatus::Completed && was != WorkStatus::Completed) {
      label = "✓ Done";
    } else {
      continue;
    }
    out.push_back({title, std::string(label) + ": " + notification_body(item.subject)});
  }
  if (out.empty()) return out;
  // The user is looking at the room.
  if (focused && active_chat() == room.value) return {};
  // At most three pop-ups result. Five changes give the first two and "+3 more task updates";
  // three changes give two and "+1 more task update".
  if (out.size() > 2) {
    auto dropped = out.size() - 2;
    out.resize(2);
    out.push_back({title, "+" + std::to_string(dropped) + " more task update" + (dropped == 1 ? "" : "s")});
  }
  return out;
}

std::size_t Notifier::gated_chats() const {
  std::lock_guard guard(m_last_shown_mutex);
  return m_last_shown.size();
}

bool Notifier::health_notice_is_new(const HealthNotice& notice) {
  std::lock_guard guard(m_shown_health_mutex);
  // The insertion is both test and record, so of two threads with equal notices just one gets
  // true. Nothing here removes a notice again.
  return m_shown_health.insert(notice).second;
}

// A null, invalid or unrecognised value gives 0. Blanks around the word and ASCII case are
// ignored, so with `first` as "user", " User " gives 1 and "OFF" gives 2.
std::uint8_t mode_from_value(const char* value, std::string_view first) {
  if (!value || !valid_utf8(value)) return 0;
  std::string word(trim_unicode(value));
  for (auto& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == first) return 1;
  if (word == "off") return 2;
  return 0;
}

std::uint8_t notify_mode_from_env() { return mode_from_value(std::getenv("ZARN_NOTIFY"), "user"); }
std::uint8_t task_notify_mode_from_env() { return mode_from_value(std::getenv("ZARN_NOTIFY_TASKS"), "done"); }

namespace {

// Unicode's Bidi_Control characters: ALM, LRM, RLM, the embeddings and
// overrides LRE…RLO with PDF, and the isolates LRI…PDI.
bool is_bidi_control(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

// Makes untrusted text fit for one line: control characters go, except that those which are white
// space become a blank, so "a\tb\x07" becomes "a b". Bidi controls are dropped because they could
// reorder the text around them.
std::string notification_text(std::string_view raw) {
  auto text = to_text_lossy(raw);
  std::string out;
  out.reserve(text.size());
  const char* end = text.data() + text.size();
  // Runs to `end` rather than to a NUL, so an embedded NUL is dropped like other controls.
  // `to_text_lossy` must come first, as the GLib calls require valid UTF-8.
  for (const char* p = text.data(); p < end; p = g_utf8_next_char(p)) {
    char32_t c = g_utf8_get_char(p);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      if (zarn::is_white_space(c)) out += ' ';
      continue;
    }
    if (is_bidi_control(c)) continue;
    out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
  }
  return out;
}

// Joins runs of white space into one blank, trims both ends and cuts after 140 code points, not
// bytes. 141 letters give 140 and an ellipsis, while exactly 140 stay whole.
std::string notification_body(std::string_view raw) {
  constexpr std::size_t limit = 140;
  auto text = notification_text(raw);
  std::string out;
  std::size_t points = 0;
  bool pending_blank = false;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    if (zarn::is_white_space(g_utf8_get_char(p))) {
      // The blank is held back until another visible character follows. Leading white space finds
      // `out` empty and is forgotten; trailing white space is never written and adds no ellipsis.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) {
      if (points == limit) return out + "…";
      out += ' ';
      ++points;
      pending_blank = false;
    }
    if (points == limit) return out + "…";
    out.append(p, static_cast<std::size_t>(g_utf8_next_char(p) - p));
    ++points;
  }
  return out;
}

Notification health_notification(const HealthNotice& notice) {
  Notification n{"zarn — daemon", {}};
  switch (notice.kind) {
    case HealthNotice::Kind::StopBlocked:
      n.body = "Couldn't stop zarn — a background service keeps it alive. Run `zarn daemon uninstall` to remove it.";
      break;
    case HealthNotice::Kind::ForeignDaemon:
      n.body = "A different zarn (v" + to_text_lossy(notice.running_version) +
               ") is running, managed by the zarn CLI background service. Run `zarn daemon uninstall` and relaunch "
               "zarn.";
      break;
  }
  return n;
}

// Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character never
// equal these ASCII ones.
std::string escape_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      default: out += c;
    }
  }
  return out;
}

void show_notification(App& app, std::string title, std::string body) {
  // Text already cleaned passes through unchanged, so callers may hand in either kind. For a
  // daemon notice this is where control characters in the version string are removed.
  app.show_notification(notification_text(title), notification_text(body));
}

void notify_inbound(App& app, const domain::PeerKey& peer, const domain::Message& message, Clock::time_point now) {
  auto state = app_state(app, "notify_inbound");
  bool focused = app.window_focused("main");
  auto shown = state->notifier().message_notification(focused, now, peer, message);
  if (shown) show_notification(app, std::move(shown->title), std::move(shown->body));
}

void notify_inbound(App& app, const domain::PeerKey& peer, const domain::Message& message) {
  notify_inbound(app, peer, message, Clock::now());
}

void notify_tasks(App& app, const domain::PeerKey& peer, const domain::ChatId& room,
                  const std::vector<domain::WorkItem>& items) {
  auto state = app_state(app, "notify_tasks");
  bool focused = app.window_focused("main");
  for (auto& n : state->notifier().task_notification(focused, peer, room, items))
    show_notification(app, std::move(n.title), std::move(n.body));
}

void notify_daemon_health(App& app, const HealthNotice& notice) {
  auto state = app_state(app, "notify_daemon_health");
  // The notice is recorded before it is shown, so a pop-up that fails to appear is not tried again
  // for an equal notice.
  if (!state->notifier().health_notice_is_new(notice)) return;
  auto n = health_notification(notice);
  show_notification(app, std::move(n.title), std::move(n.body));
}

// The backend's state, touched only on its context: the pop-ups waiting for
// the bus or the server's capabilities go out in the order they were shown.
struct DbusNotifications::Shared : std::enable_shared_from_this<Shared> {
  Options options;
  GMainContext* context;
  GDBusConnection* bus = nullptr;
  // Whether the server reads markup in the body; none until it has said.
  std::optional<bool> markup;
  // A connection or capability request is under way.
  bool busy = false;
  std::deque<Notification> queue;

  // `options` must stay declared before `context`: members are initialised in declaration order,
  // and `context` reads the member because `o` has been moved from. Without a given context the
  // default main context is used.
  explicit Shared(Options o)
      : options(std::move(o)), context(g_main_context_ref(options.context ? options.context : g_main_context_default())) {}
  ~Shared() {
    if (bus) g_object_unref(bus);
    g_main_context_unref(context);
  }

  void pump();
  void send(const Notification& n, bool escape);
  void fail_queued(GError* error);
};

namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr std::size_t max_queued = 64;
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";

void log_failure(std::string_view why) { log::warn(target, "notification show failed", {log::field("error", why)}); }

// Takes ownership of the error and frees it; null is accepted.
std::string take_message(GError* error) {
  std::string why = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return why;
}

// The replies of calls started here come back to the backend's context.
class OnContext {
 public:
  // GIO delivers an asynchronous reply to the context that was the thread's default when the call
  // began. Pushes and pops must nest, which the scope of the object ensures.
  explicit OnContext(GMainContext* context) : m_context(context) { g_main_context_push_thread_default(context); }
  ~OnContext() { g_main_context_pop_thread_default(m_context); }
  OnContext(const OnContext&) = delete;
  OnContext& operator=(const OnContext&) = delete;

 private:
  GMainContext* m_context;
};

// A shared reference carried through a GIO callback.
using Held = std::shared_ptr<DbusNotifications::Shared>;
// Keeps `Shared` alive while a request is under way, even if its `DbusNotifications` is destroyed.
// Each `hold` needs exactly one `take`, which frees the heap copy.
Held* hold(DbusNotifications::Shared& shared) { return new Held(shared.shared_from_this()); }
Held take(gpointer data) {
  auto* held = static_cast<Held*>(data);
  Held out = std::move(*held);
  delete held;
  return out;
}

}  // namespace

void DbusNotifications::Shared::fail_queued(GError* error) {
  auto why = take_message(error);
  for (std::size_t i = 0; i < queue.size(); ++i) log_failure(why);
  queue.clear();
}

// Needs an open `bus`. The reply handler only logs failures and uses nothing of `Shared`, so no
// reference travels with the call.
void DbusNotifications::Shared::send(const Notification& n, bool escape) {
  auto body = escape ? escape_markup(n.body) : n.body;
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (!options.desktop_entry.empty())
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options.desktop_entry.c_str()));
  // The 0 means that no earlier notification is replaced, and -1 leaves the display time to the
  // server. This call consumes both builders.
  GVariant* args = g_variant_new("(susssasa{sv}i)", options.app_name.c_str(), 0u, options.app_icon.c_str(),
                                 n.title.c_str(), body.c_str(),
                                 &actions, &hints, -1);
  OnContext on(context);
  g_dbus_connection_call(
      bus, bus_name, object_path, interface_name, "Notify", args, G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
      static_cast<int>(options.timeout.count()), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!reply) return log_failure(take_message(error));
        g_variant_unref(reply);
      },
      nullptr);
}

// Goes one step further each time: connect, ask for capabilities, or send. `busy` stops a second
// request while one is pending; pop-ups added meanwhile wait in the queue for the reply.
void DbusNotifications::Shared::pump() {
  if (busy || queue.empty()) return;
  OnContext on(context);
  if (bus && g_dbus_connection_is_closed(bus)) {
    // The bus went away; the next one may have another server.
    g_object_unref(std::exchange(bus, nullptr));
    markup.reset();
  }
  if (!bus) {
    busy = true;
    GTask* task = g_task_new(nullptr, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
      auto self = take(data);
      self->busy = false;
      GError* error = nullptr;
      self->bus = static_cast<GDBusConnection*>(g_task_propagate_pointer(G_TASK(result), &error));
      // A failed connection empties the queue with one log line per pop-up. As `busy` is already
      // cleared, the next `show` dials again.
      if (!self->bus) return self->fail_queued(error);
      self->pump();
    }, hold(*this));
    // Finding and dialling the bus may block, so it runs on a GLib worker.
    g_task_run_in_thread(task, [](GTask* task, gpointer, gpointer, GCancellable*) {
      GError* error = nullptr;
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      if (!address) return g_task_return_error(task, error);
      // A connection of our own: a session bus that goes away must not end
      // the process, as the shared one would.
      auto* connection = g_dbus_connection_new_for_address_sync(
          address,
          GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                               G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_free(address);
      if (!connection) return g_task_return_error(task, error);
      g_dbus_connection_set_exit_on_close(connection, FALSE);
      g_task_return_pointer(task, connection, g_object_unref);
    });
    // GLib holds its own reference to the task until the callback has run, so ours can go now.
    g_object_unref(task);
    return;
  }
  if (!markup) {
    busy = true;
    g_dbus_connection_call(
        bus, bus_name, object_path, interface_name, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options.timeout.count()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto self = take(data);
          self->busy = false;
          GError* error = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (!reply) {
            // Notify will tell what is wrong. Until the server says otherwise
            // the body is escaped, and it is asked again next time.
            g_error_free(error);
            for (const auto& n : self->queue) self->send(n, true);
            self->queue.clear();
            return;
          }
          bool reads_markup = false;
          GVariantIter* caps = nullptr;
          const gchar* cap = nullptr;
          g_variant_get(reply, "(as)", &caps);
          while (g_variant_iter_next(caps, "&s", &cap))
            if (std::string_view(cap) == "body-markup") reads_markup = true;
          g_variant_iter_free(caps);
          g_variant_unref(reply);
          // A server that reads markup gets escaped bodies, so "a<b" is shown literally; another
          // gets the plain text, as it would display "&lt;" as written.
          self->markup = reads_markup;
          self->pump();
        },
        hold(*this));
    return;
  }
  for (const auto& n : queue) send(n, *markup);
  queue.clear();
}

DbusNotifications::DbusNotifications() : DbusNotifications(Options{}) {}
DbusNotifications::DbusNotifications(Options options) : m_shared(std::make_shared<Shared>(std::move(options))) {}
DbusNotifications::~DbusNotifications() = default;

void DbusNotifications::show(std::string title, std::string body) {
  // D-Bus strings must be valid UTF-8.
  struct Job {
    Held shared;
    Notification n;
  };
  // The job holds its own reference to `Shared`, so it can still run after the `DbusNotifications`
  // is gone.
  auto* job = new Job{m_shared, {to_text_lossy(title), to_text_lossy(body)}};
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer data) {
        auto* job = static_cast<Job*>(data);
        auto& queue = job->shared->queue;
        // A bus that never answers must not make the queue grow without end.
        if (queue.size() >= max_queued) {
          log_failure("the notification service is not reachable yet");
          // The oldest pop-up gives way, which keeps the newest 64.
          queue.pop_front();
        }
        queue.push_back(std::move(job->n));
        job->shared->pump();
        return gboolean(G_SOURCE_REMOVE);
      },
      job, [](gpointer data) { delete static_cast<Job*>(data); });
  // Attaching a source is allowed from any thread, so `show` needs no lock. The destroy callback
  // deletes the job even if the source is removed without having run.
  g_source_attach(idle, m_shared->context);
  g_source_unref(idle);
}

}  // namespace zarn::desktop::notify
