/*
 * Carries a room's conversation between JSON and C++ as two plain value types: a message, and a
 * page that holds a vector of messages with its position in the whole. Each type describes itself
 * to the JSON layer through a constant `info` and a `fields()` list that pairs a key with a member
 * pointer. Nothing here sorts, filters or checks the content.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zarn/domain/ids.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

// One message of a room's feed as the human sees it. The desktop only carries it:
// ordering and de-duplication (by `inserted_at`, then `id`) are the page's.
struct RoomMessage {
  std::string id;
  ChatId chat_id;
  std::string content;
  // Plain text rather than an enum, so a kind outside the described six is still carried through
  // unchanged.
  std::string message_type;
  std::string sender_id;
  std::string sender_name;
  std::string sender_type;
  std::string inserted_at;
  // Both tool members are marked `defaulted`: a message without these keys still reads, and leaves
  // them without a value.
  std::optional<std::string> tool_name;
  // A call and its result share this value, so two rows of one feed can hold the same one. It
  // pairs rows and can't stand in for `id`.
  std::optional<std::string> tool_call_id;

  static constexpr json::TypeInfo info = json::type_info(
      "RoomMessage", "zarn_domain::roommsg",
      json::doc("One message in a room, read as the human; its kind is in `message_type`."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("id", &RoomMessage::id,
                    json::doc("The Tavlo message id; with `inserted_at` the key for ordering and de-duplication.")),
        json::field("chat_id", &RoomMessage::chat_id, json::doc("The room this message belongs to.")),
        json::field("content", &RoomMessage::content, json::doc("The message body.")),
        json::field("message_type", &RoomMessage::message_type,
                    json::doc("One of \"text\", \"thought\", \"tool_call\", \"tool_result\", \"error\", \"task\".")),
        json::field("sender_id", &RoomMessage::sender_id, json::doc("The sender's id.")),
        json::field("sender_name", &RoomMessage::sender_name, json::doc("The sender's display name.")),
        json::field("sender_type", &RoomMessage::sender_type,
                    json::doc("\"User\" or \"Agent\", as the service reports it.")),
        json::field("inserted_at", &RoomMessage::inserted_at,
                    json::doc("The service's insertion time of the message (ISO-8601).")),
        json::field("tool_name", &RoomMessage::tool_name, json::defaulted,
                    json::doc("For a tool row, the tool's name (`metadata.function.name`); absent for plain messages.")),
        json::field("tool_call_id", &RoomMessage::tool_call_id, json::defaulted,
                    json::doc("The tool-call id (`metadata.id`) that pairs a tool call with its result; absent for "
                              "plain messages.")),
    };
  }
  bool operator==(const RoomMessage&) const = default;
};

// One page of a room's conversation, as the service's human API paginates it.
struct RoomMessagePage {
  std::vector<RoomMessage> messages;
  // Pages count from 1, so the 0 of a fresh object names no page.
  std::uint32_t page{};
  // The page after `page` exists only while `page` is below this: 2 of 3 has one, 3 of 3 has none.
  std::uint32_t total_pages{};

  static constexpr json::TypeInfo info = json::type_info(
      "RoomMessagePage", "zarn_domain::roommsg", json::doc("One page of a room's conversation, counted from 1."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("messages", &RoomMessagePage::messages),
        json::field("page", &RoomMessagePage::page),
        json::field("total_pages", &RoomMessagePage::total_pages),
    };
  }
  bool operator==(const RoomMessagePage&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::RoomMessage);
ZARN_JSON_EXTERN(zarn::domain::RoomMessagePage);
