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
  return "Internal";
}

void IpcError::serialize_kind(json::Writer& w) const {
  w.key("kind");
  w.string(kind_name(kind));
}

void IpcError::serialize_message(json::Writer& w) const {
  if (kind == Kind::NotFound) return;
  w.key("message");
  w.string(message);
}

void IpcError::serialize(json::Writer& w) const {
  w.begin_object();
  serialize_kind(w);
  serialize_message(w);
  w.end_object();
}

std::string IpcError::to_json() const {
  std::string out;
  json::Writer w(out);
  serialize(w);
  return out;
}

}  // namespace zarn::ipc
