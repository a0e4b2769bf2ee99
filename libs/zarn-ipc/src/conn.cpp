/*
 * Writes the connection status through its JSON description, and reads the version out of the
 * Online alternative alone.
 */
#include <zarn/ipc/conn.hpp>

namespace zarn::ipc {

std::string ConnStatus::version() const {
  const auto* online = std::get_if<Online>(&value);
  return online ? online->version : std::string();
}

void ConnStatus::serialize(json::Writer& w) const { json::Codec<ConnStatus>::write(w, *this); }

std::string ConnStatus::to_json() const { return json::serialize(*this); }

}  // namespace zarn::ipc
