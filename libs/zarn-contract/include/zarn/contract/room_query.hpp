/*
 * Carries the paging and filter choices for reading a room's messages as one JSON-readable record.
 * fields() ties each JSON name to its member for the shared JSON code, so a new member has to be
 * added there as well as to the struct.
 */
#pragma once

#include <cstdint>
#include <string>
#include <tuple>

#include <zarn/json/record.hpp>

namespace zarn::contract {

// Which page of a room's message feed is wanted. Zeros and empty texts are the
// daemon's to interpret; the desktop sends them as given.
struct RoomMsgQuery {
  std::uint32_t page{};
  std::uint32_t page_size{};
  std::string message_type;
  std::string since;

  static constexpr json::TypeInfo info = json::type_info(
      "RoomMsgQuery", "zarn_contract",
      json::doc("Query of the `room_messages` operation: a wire-stable mirror of the transport's message query. "
                "Empty strings mean no filter; zero numbers mean the service default."));
  static constexpr auto fields() {
    // The order here is also the order of the array form: [2,0,"",""] reads as page 2, page_size 0
    // and two empty texts. Moving an entry changes what such an array means.
    return json::Pack{
        json::field("page", &RoomMsgQuery::page, json::doc("Page wanted, counted from 1; 0 means page 1.")),
        json::field("page_size", &RoomMsgQuery::page_size, json::doc("Messages per page; 0 means 20.")),
        json::field("message_type", &RoomMsgQuery::message_type,
                    json::doc("Only messages of this type: `text`, `thought`, `tool_call`, `tool_result` or "
                              "`error`; empty means all types.")),
        json::field("since", &RoomMsgQuery::since,
                    json::doc("ISO-8601 lower bound on `inserted_at`; empty means from the start.")),
    };
  }
  // Compares the stored values, so page 0 and page 1 differ here although the docs give them the
  // same meaning.
  bool operator==(const RoomMsgQuery&) const = default;
};

}  // namespace zarn::contract

ZARN_JSON_EXTERN(zarn::contract::RoomMsgQuery);
