/*
 * Turns a control error into text made of its kind and message. A Conflict with message "busy"
 * gives "Conflict: busy", while NotFound gives its name alone and leaves the message out. The
 * stream operator goes through describe(), so both give the same text.
 */
#include <zarn/contract/control_error.hpp>

#include <ostream>

namespace zarn::contract {

std::string_view to_string(ControlError::Kind kind) {
  using enum ControlError::Kind;
  switch (kind) {
    case NotFound: return "NotFound";
    case NotRunning: return "NotRunning";
    case Provisioning: return "Provisioning";
    case WorkerStartup: return "WorkerStartup";
    case StartupTimeout: return "StartupTimeout";
    case HostAdapter: return "HostAdapter";
    case Conflict: return "Conflict";
    case Transport: return "Transport";
    case Upstream: return "Upstream";
    case Internal: return "Internal";
  }
  // Reached only by a value outside the named kinds, such as one cast from an integer.
  return "Internal";
}

std::string describe(const ControlError& error) {
  std::string out(to_string(error.kind));
  if (error.kind != ControlError::Kind::NotFound) {
    out += ": ";
    out += error.message;
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const ControlError& error) {
  return out << describe(error);
}

}  // namespace zarn::contract
