#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zarn::contract {

// The failure of every daemon operation. Every kind but NotFound carries a
// user-facing text; the client produces NotFound, NotRunning, Conflict,
// Transport, Upstream and Internal, the others come only from the daemon.
struct ControlError {
  enum class Kind : std::uint8_t {
    NotFound,
    NotRunning,
    Provisioning,
    WorkerStartup,
    StartupTimeout,
    HostAdapter,
    Conflict,
    Transport,
    Upstream,
    Internal,
  };

  Kind kind = Kind::Internal;
  std::string message;

  static ControlError not_found() { return {Kind::NotFound, {}}; }
  static ControlError not_running(std::string m) { return {Kind::NotRunning, std::move(m)}; }
  static ControlError provisioning(std::string m) { return {Kind::Provisioning, std::move(m)}; }
  static ControlError worker_startup(std::string m) { return {Kind::WorkerStartup, std::move(m)}; }
  static ControlError startup_timeout(std::string m) { return {Kind::StartupTimeout, std::move(m)}; }
  static ControlError host_adapter(std::string m) { return {Kind::HostAdapter, std::move(m)}; }
  static ControlError conflict(std::string m) { return {Kind::Conflict, std::move(m)}; }
  static ControlError transport(std::string m) { return {Kind::Transport, std::move(m)}; }
  static ControlError upstream(std::string m) { return {Kind::Upstream, std::move(m)}; }
  static ControlError internal(std::string m) { return {Kind::Internal, std::move(m)}; }

  bool operator==(const ControlError&) const = default;
};

// The kind's name as declared ("NotFound", "Transport", ...).
std::string_view to_string(ControlError::Kind kind);

// "NotFound", or the kind's name, ": " and the text.
std::string describe(const ControlError& error);

std::ostream& operator<<(std::ostream& out, const ControlError& error);

}  // namespace zarn::contract
