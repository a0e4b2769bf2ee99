#pragma once

#include <string>
#include <vector>

#include <zarn/json/record.hpp>

namespace zarn::domain {

struct SendResult {
  // The new message's id on the service, a plain text.
  std::string message_id;
  // Required: a missing or null list is an error, not an empty one.
  std::vector<std::string> warnings;

  static constexpr json::TypeInfo info = json::type_info(
      "SendResult", "zarn_domain::result",
      json::doc("Outcome of an outbound send/reply. `warnings` are non-fatal notes (skipped\n"
                " mentions, a post-reply ack failure) the CLI prints to stderr and the UI shows\n"
                " as a toast."));
  static constexpr auto fields() {
    using T = SendResult;
    return json::Pack{
        json::field("message_id", &T::message_id, json::doc("The new message id.")),
        json::field("warnings", &T::warnings, json::doc("Non-fatal warnings.")),
    };
  }
  bool operator==(const SendResult&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::SendResult);
