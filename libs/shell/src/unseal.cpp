/*
 * Turns a sealed IPC call into a payload: both base64 fields are decoded, the pattern opens the
 * data, and the content type picks raw bytes or parsed JSON.
 */
#include "detail/unseal.hpp"

#include <zarn/base.hpp>
#include <zarn/json/node.hpp>

#include <glib.h>

#include <vector>

namespace zarn::shell {

namespace {

std::vector<unsigned char> from_base64(const std::string& text) {
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  // Copied out because the decoded buffer belongs to GLib and has to be released with g_free.
  std::vector<unsigned char> out(bytes, bytes + size);
  g_free(bytes);
  return out;
}

}  // namespace

Unsealed unseal(const IsolationPattern& pattern, const std::string& command, const SealedArguments& sealed) {
  auto iv = from_base64(sealed.iv);
  auto data = from_base64(sealed.data);
  auto text = ZARN_TRY(pattern.open(iv, data,
                                    sealed_call_data(command, sealed.content_type, sealed.frame, sealed.sequence)));
  // The size can only be measured once opened; checking here keeps oversized arguments from being
  // copied or parsed.
  if (text.size() > call_arguments_limit) return std::unexpected(std::string(call_arguments_limit_text));
  if (sealed.content_type == "application/octet-stream")
    return ipc::BytesPayload{std::vector<std::uint8_t>(text.begin(), text.end())};
  // The match is exact, so "application/json; charset=utf-8" is refused.
  if (sealed.content_type != "application/json")
    return std::unexpected("invalid IPC message: unknown content type " + sealed.content_type);
  auto node = json::parse_value(text);
  if (!node) return std::unexpected("invalid IPC message: " + node.error().message);
  return ipc::Payload(std::move(*node));
}

}  // namespace zarn::shell
