/*
 * Turns the daemon's answers into the client's own types: a ping body goes through a local wire
 * struct into PingResp, and a failed status with its body becomes a ControlError.
 */
#include <zarn/client/envelope.hpp>

#include "detail/decode.hpp"

namespace zarn::client {

namespace {

std::string http_text(unsigned status) {
  auto reason = reason_phrase(status);
  return "HTTP " + std::to_string(status) + " " + (reason.empty() ? "<unknown status code>" : std::string(reason));
}

struct PingWire {
  std::string version;
  std::optional<domain::UpdateStatus> update;
  // Decoding errors give this name, so it is the public type's, not PingWire.
  static constexpr json::TypeInfo info = json::type_info("PingResp", "zarn_client");
  static constexpr auto fields() {
    return json::Pack{json::field("version", &PingWire::version),
                      json::field("update", &PingWire::update, json::defaulted)};
  }
};

}  // namespace

// Callers must rule out 2xx first: a 200 would come back as an internal error.
ControlError error_from_status(unsigned status, std::string_view body) {
  auto resp = json::deserialize<ErrorResp>(body);
  auto message = resp ? std::move(resp->error) : http_text(status);
  if (status == 503) return ControlError::upstream(std::move(message));
  if (status == 409) return ControlError::conflict(std::move(message));
  if (status == 404) {
    // Only the message text tells the two 404s apart; without this phrase the message is dropped.
    if (message.find("running worker") != std::string::npos) return ControlError::not_running(std::move(message));
    return ControlError::not_found();
  }
  return ControlError::internal(std::move(message));
}

namespace detail {

Result<PingResp> decode_ping(const Answer& answer) {
  auto wire = ZARN_TRY(decode_response<PingWire>(answer));
  return PingResp{std::move(wire.version), std::move(wire.update)};
}

}  // namespace detail
}  // namespace zarn::client
