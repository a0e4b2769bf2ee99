#pragma once

#include <zarn/json/writer.hpp>

#include <string>

namespace zarn::ipc {

// The connection status the page renders.
struct ConnStatus {
  enum class State { Offline, Connecting, Online };

  State state = State::Connecting;
  // The daemon's version; only for Online.
  std::string version;

  static ConnStatus offline() { return {State::Offline, {}}; }
  static ConnStatus connecting() { return {State::Connecting, {}}; }
  static ConnStatus online(std::string version) { return {State::Online, std::move(version)}; }

  // {"state":"Offline"}, {"state":"Connecting"}, {"state":"Online","version":V}.
  void serialize(json::Writer& w) const;
  [[nodiscard]] std::string to_json() const;

  bool operator==(const ConnStatus&) const = default;
};

}  // namespace zarn::ipc
