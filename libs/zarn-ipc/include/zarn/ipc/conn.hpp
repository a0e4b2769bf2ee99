#pragma once

#include <zarn/json/tagged.hpp>

#include <string>
#include <variant>

namespace zarn::ipc {

// The connection status the page renders: {"state":"Offline"},
// {"state":"Connecting"} or {"state":"Online","version":V}.
struct ConnStatus {
  enum class State { Offline, Connecting, Online };

  struct Offline {
    bool operator==(const Offline&) const = default;
  };
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Online {
    std::string version;
    bool operator==(const Online&) const = default;
  };

  // In the order of State.
  std::variant<Offline, Connecting, Online> value = Connecting{};

  static ConnStatus offline() { return {Offline{}}; }
  static ConnStatus connecting() { return {Connecting{}}; }
  static ConnStatus online(std::string version) { return {Online{std::move(version)}}; }

  [[nodiscard]] State state() const { return static_cast<State>(value.index()); }
  // The daemon's version; empty unless Online.
  [[nodiscard]] std::string version() const;

  // Writes the status into `w` (the "conn-event" payload and the command result alike).
  void serialize(json::Writer& w) const;
  [[nodiscard]] std::string to_json() const;

  static constexpr json::TypeInfo info =
      json::type_info("ConnStatus", "zarn_ipc::conn", json::doc("The connection status the UI renders."));
  static constexpr auto variants() {
    return json::tagged(
        json::tag("state"), json::content("version"),
        json::alt<Offline>("Offline", json::doc("No daemon reachable; the UI shows the \"start daemon\" panel.")),
        json::alt<Connecting>("Connecting", json::doc("A connection attempt is in flight.")),
        json::alt("Online", &Online::version, json::doc("Connected to a daemon reporting this version.")));
  }

  bool operator==(const ConnStatus&) const = default;
};

}  // namespace zarn::ipc
