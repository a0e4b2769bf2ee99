/*
 * Settles a Reply from a command's outcome: success text unchanged, failure as error JSON.
 */
#include <zarn/ipc/result.hpp>

namespace zarn::ipc {

void answer(Reply& reply, std::expected<std::string, IpcError> outcome) {
  if (outcome) return reply.resolve(std::move(*outcome));
  reply.reject(outcome.error().to_json());
}

}  // namespace zarn::ipc
