#pragma once

#include <zarn/contract/control_error.hpp>
#include <zarn/json/writer.hpp>

#include <string>
#include <string_view>

namespace zarn::ipc {

// A command failure as the page sees it; `kind` tells the page what to show.
struct IpcError {
  enum class Kind { NotFound, NotRunning, DaemonOffline, Startup, Host, Conflict, Upstream, Internal };

  Kind kind = Kind::Internal;
  // Carried text; unused for NotFound.
  std::string message;

  static IpcError not_found() { return {Kind::NotFound, {}}; }
  static IpcError not_running(std::string m) { return {Kind::NotRunning, std::move(m)}; }
  static IpcError daemon_offline(std::string m) { return {Kind::DaemonOffline, std::move(m)}; }
  static IpcError startup(std::string m) { return {Kind::Startup, std::move(m)}; }
  static IpcError host(std::string m) { return {Kind::Host, std::move(m)}; }
  static IpcError conflict(std::string m) { return {Kind::Conflict, std::move(m)}; }
  static IpcError upstream(std::string m) { return {Kind::Upstream, std::move(m)}; }
  static IpcError internal(std::string m) { return {Kind::Internal, std::move(m)}; }

  // {"kind":"NotFound"} or {"kind":KIND,"message":TEXT}. Cannot fail.
  void serialize(json::Writer& w) const;
  void serialize_kind(json::Writer& w) const;
  void serialize_message(json::Writer& w) const;
  [[nodiscard]] std::string to_json() const;

  bool operator==(const IpcError&) const = default;
};

// The one mapping from a daemon call's failure, used right where the call
// fails: the text moves over unchanged; the startup-class kinds become
// Startup and the transport kind DaemonOffline.
[[nodiscard]] IpcError from_control(contract::ControlError error);

// The variant's name as written: "NotFound", "NotRunning", ...
[[nodiscard]] std::string_view kind_name(IpcError::Kind kind);

}  // namespace zarn::ipc
