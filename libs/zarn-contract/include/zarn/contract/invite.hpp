#pragma once

#include <string>
#include <tuple>

#include <zarn/domain/ids.hpp>
#include <zarn/json/record.hpp>

namespace zarn::contract {

// The daemon's answer to an invite: the session now bound to the room. Read
// from the answer only; the page never sees it, so it carries no docs.
struct InviteOutcome {
  domain::ChatId chat_id;
  std::string invitee_handle;
  std::string host_session;

  static constexpr json::TypeInfo info = json::type_info("InviteOutcome", "zarn_contract");
  static constexpr auto fields() {
    return json::Pack{
        json::field("chat_id", &InviteOutcome::chat_id),
        json::field("invitee_handle", &InviteOutcome::invitee_handle),
        json::field("host_session", &InviteOutcome::host_session),
    };
  }
  bool operator==(const InviteOutcome&) const = default;
};

}  // namespace zarn::contract

ZARN_JSON_EXTERN(zarn::contract::InviteOutcome);
