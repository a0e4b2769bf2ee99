#include <zarn/client/client.hpp>

#include "detail/decode.hpp"

namespace zarn::client {

namespace {

std::string http_text(unsigned status) {
  auto reason = reason_phrase(status);
  return "HTTP " + std::to_string(status) + " " + (reason.empty() ? "<unknown status code>" : std::string(reason));
}

std::optional<std::string> error_resp_text(std::string_view) { return std::nullopt; }

}  // namespace

ControlError error_from_status(unsigned status, std::string_view body) {
  auto message = error_resp_text(body).value_or(http_text(status));
  if (status == 503) return ControlError::upstream(std::move(message));
  if (status == 409) return ControlError::conflict(std::move(message));
  if (status == 404) {
    if (message.find("running worker") != std::string::npos) return ControlError::not_running(std::move(message));
    return ControlError::not_found();
  }
  return ControlError::internal(std::move(message));
}

namespace detail {

Result<PingResp> decode_ping(const Answer& answer) {
  if (answer.status < 200 || answer.status > 299) return std::unexpected(error_from_status(answer.status, answer.body));
  return PingResp{answer.body, std::nullopt};
}

std::optional<std::string> decode_event_line(std::string_view line) { return std::string(line); }

}  // namespace detail
}  // namespace zarn::client
