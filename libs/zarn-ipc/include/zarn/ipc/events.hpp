/*
 * Gives the page events their JSON form, chosen by the static members a struct declares. With
 * `wrapped` the payload is the one member's own JSON, with `is_marker` it is null, with fields()
 * an object, and with variants() an object tagged by kind. In all of them to_json hands the struct
 * to json::serialize, which works from these descriptions. The event's name is not part of the
 * payload, so a sender has to pass it along separately.
 */
#pragma once

// The payloads of the seven page events. Each is a record of its own, described
// under the module "zarn_desktop::events"; `name` is the event's name (the
// record's name in kebab-case) and `to_json` its payload as the page receives it.

#include <zarn/domain/event.hpp>
#include <zarn/ipc/conn.hpp>
#include <zarn/json/tagged.hpp>
#include <zarn/json/wrapper.hpp>

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

namespace zarn::ipc::events {

// Shared by the records nested in SignInEvent too, so that they are described under the same
// module as the events.
inline constexpr std::string_view events_module = "zarn_desktop::events";

// The seven event names, in the order the typed builder registers them.
inline constexpr std::array<std::string_view, 7> names = {
    "daemon-event", "conn-event", "log-line", "open-chat", "resync-event", "daemon-health-event", "sign-in-event"};

// A daemon event forwarded to the page: the Event itself, in its page form.
struct DaemonEvent {
  // Spelled a second time in `names`, as are the names of the other events; nothing ties the two
  // together, so a rename has to touch both.
  static constexpr std::string_view name = "daemon-event";
  domain::Event event;
  static constexpr json::TypeInfo info = json::type_info(
      "DaemonEvent", events_module, json::doc("A daemon event forwarded to the WebView (peer state, inbound message, …)."));
  // Leaves out the outer object: the page gets the event's own JSON, not {"event":...}.
  static constexpr auto wrapped = &DaemonEvent::event;
  [[nodiscard]] std::string to_json() const { return json::serialize(*this); }
};

// A connection-status transition: the ConnStatus itself.
struct ConnEvent {
  static constexpr std::string_view name = "conn-event";
  ConnStatus status;
  static constexpr json::TypeInfo info =
      json::type_info("ConnEvent", events_module, json::doc("A connection-status transition forwarded to the WebView."));
  // A status of online("1.2") goes out as {"state":"Online","version":"1.2"}, the same form the
  // ConnStatus writes by itself, with no "status" key around it.
  static constexpr auto wrapped = &ConnEvent::status;
  [[nodiscard]] std::string to_json() const { return json::serialize(*this); }
};

// One line of a peer's log: a bare JSON string.
struct LogLine {
  static constexpr std::string_view name = "log-line";
  std::string line;
  static constexpr json::TypeInfo info = json::type_info(
      "LogLine", events_module, json::doc("One line of a peer's log, streamed to the WebView while a Logs pane is open."));
  // The line becomes a JSON string with its quotes and control characters escaped, not an object
  // with a "line" key.
  static constexpr auto wrapped = &LogLine::line;
  [[nodiscard]] std::string to_json() const { return json::serialize(*this); }
};

// The daemon's event stream resumed after a gap: `null`.
struct ResyncEvent {
  static constexpr std::string_view name = "resync-event";
  static constexpr json::TypeInfo info = json::type_info(
      "ResyncEvent", events_module,
      json::doc("The daemon event stream resumed after a gap (a daemon restart or a dropped\n"
                " connection): events may have been missed, so the WebView re-hydrates its\n"
                " daemon-derived state. A bare marker — no payload."));
  // With no member to wrap or list, this flag is what makes the payload null.
  static constexpr bool is_marker = true;
  [[nodiscard]] std::string to_json() const { return json::serialize(*this); }
};

// A daemon-lifecycle health transition: the health record itself. The record
// belongs to the desktop, hence the parameter.
template <class Health>
struct DaemonHealthEvent {
  static constexpr std::string_view name = "daemon-health-event";
  // Health needs a JSON mapping of its own, because to_json writes it through `wrapped`. As a
  // parameter it keeps this library from including the desktop's header.
  Health health;
  static constexpr json::TypeInfo info = json::type_info(
      "DaemonHealthEvent", events_module,
      json::doc("A daemon-lifecycle health transition forwarded to the WebView (doc 39). The banner\n"
                " reads the durable state on mount via the `daemon_health` command, then stays live via\n"
                " this event (read-on-mount + events-for-updates; doc-37 P1 — a missed event must not\n"
                " lose the state, so the command read is the source of truth, the event a nudge)."));
  static constexpr auto wrapped = &DaemonHealthEvent::health;
  [[nodiscard]] std::string to_json() const { return json::serialize(*this); }
};

// Non-secret sign-in progress, tagged by "kind" with camelCase tags.
struct SignInEvent {
  static constexpr std::string_view name = "sign-in-event";
  // The alternatives with data describe their members through fields(); the empty ones need no
  // description beyond their tag in variants().
  struct BrowserUrl {
    std::string url;
    // Starts as false, so a sender that sets just the URL reports it as not opened.
    bool opened = false;
    static constexpr json::TypeInfo info = json::type_info("BrowserUrl", events_module);
    static constexpr auto fields() {
      return json::Pack{json::field("url", &BrowserUrl::url), json::field("opened", &BrowserUrl::opened)};
    }
    bool operator==(const BrowserUrl&) const = default;
  };
  // Carries nothing but its tag, which is written as "waitingForBrowser".
  struct WaitingForBrowser {
    bool operator==(const WaitingForBrowser&) const = default;
  };
  // The camelCase naming in variants() covers the tags and not the members. The keys here are
  // given as literal text and reach the page in snake_case, as "verification_url" and "user_code".
  struct DeviceCode {
    std::string verification_url;
    std::string user_code;
    static constexpr json::TypeInfo info = json::type_info("DeviceCode", events_module);
    static constexpr auto fields() {
      return json::Pack{json::field("verification_url", &DeviceCode::verification_url),
                        json::field("user_code", &DeviceCode::user_code)};
    }
    bool operator==(const DeviceCode&) const = default;
  };
  // Looks the same as WaitingForBrowser, but the separate type gives it its own place in the
  // variant and its own tag, "minting".
  struct Minting {
    bool operator==(const Minting&) const = default;
  };
  struct SignedIn {
    std::string handle;
    static constexpr json::TypeInfo info = json::type_info("SignedIn", events_module);
    static constexpr auto fields() { return json::Pack{json::field("handle", &SignedIn::handle)}; }
    bool operator==(const SignedIn&) const = default;
  };

  // There is no empty state: a default-made event holds a BrowserUrl with an empty url and opened
  // false. Set the value before sending.
  std::variant<BrowserUrl, WaitingForBrowser, DeviceCode, Minting, SignedIn> value;

  static constexpr json::TypeInfo info = json::type_info(
      "SignInEvent", events_module,
      json::doc("Non-secret sign-in progress for the account onboarding panel. The verifier,\n"
                " authorization code, id_token, and minted API key never cross into the WebView."));
  // The names are listed as the types are spelled and turned to camelCase by the naming rule, so
  // BrowserUrl is tagged "browserUrl". Unlike IpcError no content key is named, since the
  // alternatives bring their own named members or none. A new alternative has to be added both
  // here and to the variant.
  static constexpr auto variants() {
    return json::tagged(json::tag("kind"), json::VariantNaming{json::Naming::camel_case},
                        json::alt<BrowserUrl>("BrowserUrl"), json::alt<WaitingForBrowser>("WaitingForBrowser"),
                        json::alt<DeviceCode>("DeviceCode"), json::alt<Minting>("Minting"),
                        json::alt<SignedIn>("SignedIn"));
  }
  [[nodiscard]] std::string to_json() const { return json::serialize(*this); }
  bool operator==(const SignInEvent&) const = default;
};

// Registered and described, never emitted.
struct OpenChat {
  // Fourth in `names` although declared last here; the array, not the order of the structs, gives
  // the registration order.
  static constexpr std::string_view name = "open-chat";
  std::string peer_id;
  std::string chat_id;
  static constexpr json::TypeInfo info = json::type_info(
      "OpenChat", events_module,
      json::doc("Emitted on app-activate (a clicked notification) to route the WebView to the\n"
                " message's chat. Carries the target stashed when the notification was shown."));
  // Written as an object with both keys in snake_case, peer_id first.
  static constexpr auto fields() {
    return json::Pack{json::field("peer_id", &OpenChat::peer_id,
                                  json::doc("The peer (store key) that received the message.")),
                      json::field("chat_id", &OpenChat::chat_id, json::doc("The chat to open."))};
  }
  [[nodiscard]] std::string to_json() const { return json::serialize(*this); }
};

}  // namespace zarn::ipc::events
