#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <zarn/client/client.hpp>

namespace zarn::client::detail {

// The ping answer as PingResp (the update notice kept as raw JSON text); a
// status outside 2xx or a body that is not a PingResp fails as any other
// request's answer does (decode_response).
[[nodiscard]] Result<PingResp> decode_ping(const Answer& answer);

}  // namespace zarn::client::detail
