#pragma once

#include <zarn/ipc/call.hpp>
#include <zarn/ipc/error.hpp>

#include <expected>
#include <string>

namespace zarn::ipc {

// Answers a call with a command's outcome: resolves with the result's JSON
// text, or rejects with the IpcError's JSON object. Any thread.
void answer(Reply& reply, std::expected<std::string, IpcError> outcome);

}  // namespace zarn::ipc
