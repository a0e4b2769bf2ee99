/*
 * Carries one inbound chat message, with its room, sender, body and queue time, between JSON and
 * C++. The struct holds the values and fields() maps them by name, marking which may be missing.
 * It does no checking of its own.
 */
#pragma once

#include <cstdint>
#include <string>

#include <zarn/domain/ids.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

// Mentions in `content` arrive already rewritten; the desktop changes nothing.
struct Message {
  ChatId chat_id;
  MessageId message_id;
  IdentityId sender_id;
  std::string sender_name;
  std::string sender_handle;
  std::string sender_type;
  std::string content;
  // Milliseconds, not seconds. Zero stands in when the field is missing, so it means unknown here,
  // although formatted as a date it would show 1970.
  std::int64_t enqueued_at{};
  bool addressed_to_user = false;

  static constexpr json::TypeInfo info = json::type_info(
      "Message", "zarn_domain::message", json::doc("One inbound chat message destined for a peer's queue."));
  static constexpr auto fields() {
    using T = Message;
    // The ids and content are required, while display details fall back to empty text, zero or
    // false. Several members share the type std::string, so pairing a JSON name with the wrong
    // pointer still compiles and silently swaps values.
    return json::Pack{
        json::field("chat_id", &T::chat_id, json::doc("Room the message belongs to (the reply target).")),
        json::field("message_id", &T::message_id, json::doc("Tavlo message id (the thread-back for reply/ack).")),
        json::field("sender_id", &T::sender_id, json::doc("Sender's Tavlo identity UUID (User or Agent).")),
        json::field("sender_name", &T::sender_name, json::defaulted, json::doc("Sender's display name.")),
        json::field("sender_handle", &T::sender_handle, json::defaulted,
                    json::doc("Sender's resolved `owner/handle` (empty if unresolved).")),
        json::field("sender_type", &T::sender_type, json::defaulted, json::doc("Sender type (`Agent` / `User`).")),
        json::field("content", &T::content, json::doc("Message body, mentions already rewritten to `@owner/handle`.")),
        json::field("enqueued_at", &T::enqueued_at, json::defaulted, json::shown<double>,
                    json::doc("When the core enqueued it (unix epoch milliseconds, UTC).")),
        json::field("addressed_to_user", &T::addressed_to_user, json::defaulted,
                    json::doc("Whether this message mentions the human account owner (the user) rather\n"
                              " than only agents. The adapter auto-marks agent-targeted messages\n"
                              " `processed`; user-addressed ones stay for a manual ack.")),
    };
  }
  // Covers the whole message, not its identity: two copies with one message_id but different
  // enqueued_at values are unequal.
  bool operator==(const Message&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::Message);
