#pragma once

// The reading of a call's sealed arguments, apart from the web view so that it
// can be tested and fuzzed on bytes alone.

#include <zarn/ipc/args.hpp>
#include <zarn/shell/isolation.hpp>
#include <zarn/shell/shell.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace zarn::shell {

// The arguments of a call as they arrive, sealed by the isolation frame.
struct SealedArguments {
  std::string iv;            // base64
  std::string data;          // base64: cipher text and tag
  std::string content_type;
  std::uint64_t frame = 0;
  std::uint64_t sequence = 0;
};

// What reading a call's arguments gave: the arguments, or the refusal text.
using Unsealed = std::expected<ipc::Payload, std::string>;

// Base64 of the largest arguments, sealed with their tag: a longer `data` is
// refused with call_arguments_limit_text before it is copied or decoded.
inline constexpr std::uint64_t sealed_text_limit = 4 * ((call_arguments_limit + IsolationPattern::tag_size + 2) / 3);

// The arguments of a call as the frame sealed them. Nothing that does not
// authenticate under the run key, for this command, frame and count, is read;
// JSON arguments are read by json::parse_value. Any thread.
[[nodiscard]] Unsealed unseal(const IsolationPattern& pattern, const std::string& command,
                              const SealedArguments& sealed);

}  // namespace zarn::shell
