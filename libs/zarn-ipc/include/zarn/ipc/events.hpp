#pragma once

#include <zarn/domain/event.hpp>
#include <zarn/ipc/conn.hpp>
#include <zarn/json/tagged.hpp>

#include <array>
#include <string>
#include <string_view>
#include <variant>

namespace zarn::ipc::events {

// The seven event names, in the order the typed builder registers them.
inline constexpr std::array<std::string_view, 7> names = {
    "daemon-event", "conn-event", "log-line", "open-chat", "resync-event", "daemon-health-event", "sign-in-event"};

// A daemon event forwarded to the page: the Event itself, in its page form.
struct DaemonEvent {
  static constexpr std::string_view name = "daemon-event";
  domain::Event event;
  [[nodiscard]] std::string to_json() const;
};

// A connection-status transition: the ConnStatus itself.
struct ConnEvent {
  static constexpr std::string_view name = "conn-event";
  ConnStatus status;
  [[nodiscard]] std::string to_json() const { return status.to_json(); }
};

// One line of a peer's log: a bare JSON string.
struct LogLine {
  static constexpr std::string_view name = "log-line";
  std::string line;
  [[nodiscard]] std::string to_json() const;
};

// The daemon's event stream resumed after a gap: `null`.
struct ResyncEvent {
  static constexpr std::string_view name = "resync-event";
  [[nodiscard]] std::string to_json() const { return "null"; }
};

// A daemon-lifecycle health transition: the health record itself. The record
// belongs to the desktop, hence the parameter.
template <class Health>
struct DaemonHealthEvent {
  static constexpr std::string_view name = "daemon-health-event";
  Health health;
  [[nodiscard]] std::string to_json() const { return json::serialize(health); }
};

// Non-secret sign-in progress, tagged by "kind".
struct SignInEvent {
  static constexpr std::string_view name = "sign-in-event";
  struct BrowserUrl {
    std::string url;
    bool opened = false;
  };
  struct WaitingForBrowser {};
  struct DeviceCode {
    std::string verification_url;
    std::string user_code;
  };
  struct Minting {};
  struct SignedIn {
    std::string handle;
  };
  std::variant<BrowserUrl, WaitingForBrowser, DeviceCode, Minting, SignedIn> step;
  [[nodiscard]] std::string to_json() const;
};

// Registered and described, never emitted.
struct OpenChat {
  static constexpr std::string_view name = "open-chat";
  std::string peer_id;
  std::string chat_id;
  [[nodiscard]] std::string to_json() const;
};

}  // namespace zarn::ipc::events
