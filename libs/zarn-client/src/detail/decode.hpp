#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <zarn/client/client.hpp>

namespace zarn::client::detail {

// A 2xx answer read as PingResp, or the failure of Part-wide decoding rules.
[[nodiscard]] Result<PingResp> decode_ping(const Answer& answer);

// The text of one event-stream line when it reads as an event.
[[nodiscard]] std::optional<std::string> decode_event_line(std::string_view line);

}  // namespace zarn::client::detail
