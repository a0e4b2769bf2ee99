#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <zarn/client/client.hpp>

namespace zarn::client::detail {

// A 2xx answer read as PingResp, or the failure of Part-wide decoding rules.
[[nodiscard]] Result<PingResp> decode_ping(const Answer& answer);

}  // namespace zarn::client::detail
