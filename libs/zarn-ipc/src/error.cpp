/*
 * Translates daemon errors into page errors and gives access to their text and names.
 */
#include <zarn/ipc/error.hpp>

namespace zarn::ipc {

std::string_view kind_name(IpcError::Kind kind) {
  switch (kind) {
    case IpcError::Kind::NotFound: return "NotFound";
    case IpcError::Kind::NotRunning: return "NotRunning";
    case IpcError::Kind::DaemonOffline: return "DaemonOffline";
    case IpcError::Kind::Startup: return "Startup";
    case IpcError::Kind::Host: return "Host";
    case IpcError::Kind::Conflict: return "Conflict";
    case IpcError::Kind::Upstream: return "Upstream";
    case IpcError::Kind::Internal: return "Internal";
  }
  // Reached just for a value outside the enumeration.
  return "Internal";
}

IpcError from_control(contract::ControlError error) {
  using Kind = contract::ControlError::Kind;
  // Takes the text alone; error.kind stays readable for the switch.
  auto text = std::move(error.message);
  switch (error.kind) {
    // The daemon's text is dropped here, as NotFound has no place for it.
    case Kind::NotFound: return IpcError::not_found();
    case Kind::NotRunning: return IpcError::not_running(std::move(text));
    // Three kinds share one result, so a StartupTimeout reaches the page as "Startup" and differs
    // by its text alone.
    case Kind::Provisioning:
    case Kind::WorkerStartup:
    case Kind::StartupTimeout: return IpcError::startup(std::move(text));
    case Kind::HostAdapter: return IpcError::host(std::move(text));
    case Kind::Conflict: return IpcError::conflict(std::move(text));
    case Kind::Transport: return IpcError::daemon_offline(std::move(text));
    case Kind::Upstream: return IpcError::upstream(std::move(text));
    case Kind::Internal: return IpcError::internal(std::move(text));
  }
  return IpcError::internal(std::move(text));
}

const std::string* IpcError::text() const {
  return std::visit(
      []<class V>(const V& v) -> const std::string* {
        // Decided at compile time, because NotFound has no message member to take the address of.
        if constexpr (std::is_same_v<V, NotFound>) return nullptr;
        else return &v.message;
      },
      value);
}

// Reuses the const overload; casting const away is valid because this object is not const.
std::string* IpcError::text() { return const_cast<std::string*>(std::as_const(*this).text()); }

std::string IpcError::to_json() const { return json::serialize(*this); }

}  // namespace zarn::ipc
