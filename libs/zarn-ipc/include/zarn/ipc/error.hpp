/*
 * Carries a command failure to the page as one value. The kind is not stored: it is the index of
 * the variant's active alternative, so the enumeration and the variant must list their entries in
 * the same order. The factories choose the alternative, and from_control chooses among the
 * factories for a failed daemon call. Before the error leaves, a caller may still rewrite its text
 * through text(). to_json then writes the tag and text as variants() names them.
 */
#pragma once

#include <zarn/contract/control_error.hpp>
#include <zarn/json/tagged.hpp>

#include <string>
#include <string_view>
#include <variant>

namespace zarn::ipc {

// A command failure as the page sees it; `kind` tells the page what to show.
// Written as {"kind":"NotFound"} or {"kind":KIND,"message":TEXT}.
struct IpcError {
  // The position of an enumerator is its meaning here, since kind() casts the variant's index to
  // this type. Conflict is 5 because it is the sixth alternative; a kind inserted in one list but
  // not at the same place in the other shifts the kinds after it.
  enum class Kind { NotFound, NotRunning, DaemonOffline, Startup, Host, Conflict, Upstream, Internal };

  // Has no text, so text() gives null for it and its JSON has no "message".
  struct NotFound {
    bool operator==(const NotFound&) const = default;
  };
  // A variant that carries a text.
  template <Kind K>
  struct Text {
    // K is not used in the body, but it makes each alias a type of its own. With one plain struct
    // for all, the variant could not tell Startup from Host when a factory fills it.
    std::string message;
    bool operator==(const Text&) const = default;
  };
  using NotRunning = Text<Kind::NotRunning>;
  using DaemonOffline = Text<Kind::DaemonOffline>;
  using Startup = Text<Kind::Startup>;
  using Host = Text<Kind::Host>;
  using Conflict = Text<Kind::Conflict>;
  using Upstream = Text<Kind::Upstream>;
  using Internal = Text<Kind::Internal>;

  // In the order of Kind.
  std::variant<NotFound, NotRunning, DaemonOffline, Startup, Host, Conflict, Upstream, Internal> value =
      Internal{};

  // In the factories the type put into the braces selects the alternative, and the kind follows
  // from it; nothing else has to be set.
  static IpcError not_found() { return {NotFound{}}; }
  static IpcError not_running(std::string m) { return {NotRunning{std::move(m)}}; }
  static IpcError daemon_offline(std::string m) { return {DaemonOffline{std::move(m)}}; }
  static IpcError startup(std::string m) { return {Startup{std::move(m)}}; }
  static IpcError host(std::string m) { return {Host{std::move(m)}}; }
  static IpcError conflict(std::string m) { return {Conflict{std::move(m)}}; }
  static IpcError upstream(std::string m) { return {Upstream{std::move(m)}}; }
  static IpcError internal(std::string m) { return {Internal{std::move(m)}}; }

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(value.index()); }
  // The carried text; null for NotFound.
  [[nodiscard]] const std::string* text() const;
  // Lets a caller change the text in place while the kind stays; add_account masks the user key
  // this way.
  [[nodiscard]] std::string* text();

  // The JSON object the call is rejected with. Cannot fail.
  [[nodiscard]] std::string to_json() const;

  static constexpr json::TypeInfo info = json::type_info(
      "IpcError", "zarn_ipc::error",
      json::doc("A command failure as the WebView sees it. Each variant maps to a distinct UI\n"
                " affordance: `DaemonOffline` shows the \"start daemon\" panel, `NotFound`/\n"
                " `NotRunning` are inline peer states, `Startup` is a provisioning toast, and\n"
                " `Internal` is the generic error surface."));
  // Ties the alternatives, in the variant's order, to their names on the page. NotFound is given
  // by type because it has no content; the others name the member written as "message". So
  // conflict("busy") becomes {"kind":"Conflict","message":"busy"}. The names are spelled again in
  // kind_name, and the two must agree.
  static constexpr auto variants() {
    return json::tagged(
        json::tag("kind"), json::content("message"),
        json::alt<NotFound>("NotFound", json::doc("No peer matched the target.")),
        json::alt("NotRunning", &NotRunning::message,
                  json::doc("Messaging a peer that has no live worker. The inner string is the\n"
                            " already-worded message (\"peer {scope} has no running worker\") from the daemon /\n"
                            " `ControlError`, so display it verbatim — re-prefixing here doubled it (doc 19 §6.6).")),
        json::alt("DaemonOffline", &DaemonOffline::message,
                  json::doc("The daemon could not be reached (socket absent / wire failed). The UI\n"
                            " shows the offline panel and offers to start `zarnd`.")),
        json::alt("Startup", &Startup::message, json::doc("Provisioning / worker startup failed or timed out.")),
        json::alt("Host", &Host::message, json::doc("The host adapter could not be prepared.")),
        json::alt("Conflict", &Conflict::message,
                  json::doc("A conflicting binding/lock (double-connect guard, room/session ownership).\n"
                            " Bare `{0}`: the payload arrives as a complete sentence from the daemon\n"
                            " (already once through the contract layer) — a frame here was the THIRD\n"
                            " wrap on the desktop path (doc 29 fast-follow).")),
        json::alt("Upstream", &Upstream::message,
                  json::doc("The daemon is up, but an operation against an external service failed (e.g.\n"
                            " the GitHub update check on \"Check for updates\"). NOT `DaemonOffline` — the\n"
                            " daemon is fine; show the message inline. Bare `{0}` (the payload is a\n"
                            " complete message; framing here would double it on the desktop path).")),
        json::alt("Internal", &Internal::message, json::doc("Any other server-side failure.")));
  }

  // Compares kind and text: host("x") differs from startup("x").
  bool operator==(const IpcError&) const = default;
};

// The one mapping from a daemon call's failure, used right where the call
// fails: the text moves over unchanged; the startup-class kinds become
// Startup and the transport kind DaemonOffline.
[[nodiscard]] IpcError from_control(contract::ControlError error);

// The variant's name as written: "NotFound", "NotRunning", ...
[[nodiscard]] std::string_view kind_name(IpcError::Kind kind);

}  // namespace zarn::ipc
