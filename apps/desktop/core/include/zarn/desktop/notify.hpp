#pragma once

#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <zarn/desktop/app.hpp>
#include <zarn/domain/ids.hpp>
#include <zarn/domain/message.hpp>
#include <zarn/domain/workitem.hpp>

typedef struct _GMainContext GMainContext;

namespace zarn::desktop::notify {

inline constexpr std::string_view target = "zarn_desktop::notify";

using Clock = std::chrono::steady_clock;

// One pop-up: a title and a plain-text body.
struct Notification {
  std::string title;
  std::string body;
  bool operator==(const Notification&) const = default;
};

// The daemon trouble a pop-up announces, each at most once per process.
struct HealthNotice {
  enum class Kind { StopBlocked, ForeignDaemon };
  Kind kind = Kind::StopBlocked;
  // Only for ForeignDaemon.
  std::string running_version;

  static HealthNotice stop_blocked() { return {Kind::StopBlocked, {}}; }
  static HealthNotice foreign_daemon(std::string version) { return {Kind::ForeignDaemon, std::move(version)}; }
  auto operator<=>(const HealthNotice&) const = default;
};

// Chats the message gate remembers at once. A chat whose last pop-up is 3 s
// old or more is forgotten when room is needed, which changes nothing; when
// this many chats all had a pop-up within 3 s, a new chat gets none.
inline constexpr std::size_t max_gated_chats = 1024;

// Decides what deserves a pop-up, so the user is not flooded: the chat the
// window shows, a per-chat time of the last message pop-up (at most
// `max_gated_chats`), the last work items of every peer and room, and the
// daemon notices already shown. Every member has its own lock and no call
// holds two. Any thread.
class Notifier {
 public:
  Notifier(std::uint8_t mode, std::uint8_t task_mode) : m_mode(mode), m_task_mode(task_mode) {}

  void set_active_chat(std::optional<std::string> chat);
  [[nodiscard]] std::optional<std::string> active_chat() const;

  // 0 every message, 1 only those addressed to the user, 2 off.
  [[nodiscard]] std::uint8_t mode() const { return m_mode; }
  // 0 started and done, 1 done only, 2 off.
  [[nodiscard]] std::uint8_t task_mode() const { return m_task_mode; }

  // The message gate: none when the mode declines, the user is looking at
  // the chat, or the chat had a pop-up less than 3 whole seconds before
  // `now`; otherwise remembers `now` for the chat and gives the pop-up.
  [[nodiscard]] std::optional<Notification> message_notification(bool focused, Clock::time_point now,
                                                                 const domain::PeerKey& peer,
                                                                 const domain::Message& message);

  // The work-item differ: remembers `items` for the peer and room and gives
  // the pop-ups for what started or finished since the last list (none for
  // the first list, which is the baseline), at most three.
  [[nodiscard]] std::vector<Notification> task_notification(bool focused, const domain::PeerKey& peer,
                                                            const domain::ChatId& room,
                                                            const std::vector<domain::WorkItem>& items);

  // Records `notice`; false when an equal one was recorded before.
  [[nodiscard]] bool health_notice_is_new(const HealthNotice& notice);

  // How many chats the message gate remembers.
  [[nodiscard]] std::size_t gated_chats() const;

 private:
  mutable std::mutex m_active_chat_mutex;
  std::optional<std::string> m_active_chat;
  mutable std::mutex m_last_shown_mutex;
  std::map<std::string, Clock::time_point, std::less<>> m_last_shown;
  std::mutex m_task_items_mutex;
  std::map<std::pair<std::string, std::string>, std::vector<domain::WorkItem>> m_task_items;
  std::mutex m_shown_health_mutex;
  std::set<HealthNotice> m_shown_health;
  std::uint8_t m_mode;
  std::uint8_t m_task_mode;
};

inline constexpr std::uint8_t mode_off = 2;

// A mode from a variable's value: trimmed, ASCII lower-cased, `first` gives
// 1, "off" gives 2, anything else (unset included) 0.
[[nodiscard]] std::uint8_t mode_from_value(const char* value, std::string_view first);
[[nodiscard]] std::uint8_t notify_mode_from_env();
[[nodiscard]] std::uint8_t task_notify_mode_from_env();

// The text a pop-up may carry: ill-formed bytes replaced, control characters
// (C0, DEL and C1) and bidirectional formatting characters (the marks, the
// embeddings, overrides and isolates) dropped, a control that is white space
// (tab, line end, NEL) turned into a blank.
[[nodiscard]] std::string notification_text(std::string_view text);

// `notification_text`, then white-space runs collapsed to one blank, ends
// trimmed, and cut to 140 code points followed by "…" when longer.
[[nodiscard]] std::string notification_body(std::string_view text);

// The pop-up that announces `notice`.
[[nodiscard]] Notification health_notification(const HealthNotice& notice);

// Shows `title` and `body`, each through `notification_text`, with the
// application's notification service. Any thread; never waits for the service.
void show_notification(App& app, std::string title, std::string body);

// An inbound message for `peer`, through the gate at `now`. A missing
// AppState ends the process. Any thread.
void notify_inbound(App& app, const domain::PeerKey& peer, const domain::Message& message, Clock::time_point now);
void notify_inbound(App& app, const domain::PeerKey& peer, const domain::Message& message);

// A room's complete work-item list, through the differ. Any thread.
void notify_tasks(App& app, const domain::PeerKey& peer, const domain::ChatId& room,
                  const std::vector<domain::WorkItem>& items);

// Shows `notice` the first time only. Any thread.
void notify_daemon_health(App& app, const HealthNotice& notice);

// `<`, `>` and `&` as entities, for a body that a server may read as markup.
[[nodiscard]] std::string escape_markup(std::string_view text);

// Pop-ups through org.freedesktop.Notifications on the session bus. Every
// call is asynchronous with a time-out, so an absent or hanging service
// never holds up a thread; a failure is logged as "notification show failed".
// The body is sent as plain text: escaped when the server reads markup (or
// does not say). Any thread; the bus work runs on `context` (the process's
// default main context when null), which must be iterated.
class DbusNotifications {
 public:
  struct Options {
    std::string app_name = "zarn";
    // The application's icon by its theme name, and its launcher: servers
    // show the one and group by the other.
    std::string app_icon = "com.kestova.zarn";
    std::string desktop_entry = "com.kestova.zarn";
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
    GMainContext* context = nullptr;
  };
  DbusNotifications();
  explicit DbusNotifications(Options options);
  ~DbusNotifications();
  DbusNotifications(const DbusNotifications&) = delete;
  DbusNotifications& operator=(const DbusNotifications&) = delete;

  void show(std::string title, std::string body);

  struct Shared;

 private:
  std::shared_ptr<Shared> m_shared;
};

}  // namespace zarn::desktop::notify
