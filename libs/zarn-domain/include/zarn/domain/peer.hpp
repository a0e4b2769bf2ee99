/*
 * Lists the states a peer's worker connection can be in and maps them to lower-case JSON names.
 * The enum is what C++ code switches on, and the table beside it supplies the text and docs, so a
 * new state has to be added to both.
 */
#pragma once

#include <zarn/json/record.hpp>

namespace zarn::domain {

enum class PeerState { Starting, Connected, Reconnecting, Degraded, Failed, Stopped };

// The snake_case rule merely lowers the case of these one-word names: Reconnecting becomes
// reconnecting. A later two-word state would gain an underscore.
constexpr auto enum_def(std::type_identity<PeerState>) {
  return json::enumeration<PeerState>(
      json::type_info("PeerState", "zarn_domain::peer",
                      json::doc("Worker connection state for a peer (the manager's taxonomy)."),
                      json::Naming::snake_case),
      json::variant(PeerState::Starting, "Starting", json::doc("Worker spawned, not yet connected.")),
      json::variant(PeerState::Connected, "Connected", json::doc("WebSocket up, channels joined.")),
      json::variant(PeerState::Reconnecting, "Reconnecting", json::doc("Transport dropped; reconnecting.")),
      json::variant(PeerState::Degraded, "Degraded",
                    json::doc("Connected but a non-fatal subsystem is failing (e.g. host delivery).")),
      json::variant(PeerState::Failed, "Failed",
                    json::doc("Fatal for this peer (auth rejected, worker crashed) — needs user action.")),
      json::variant(PeerState::Stopped, "Stopped", json::doc("Stopped on request.")));
}

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::PeerState);
