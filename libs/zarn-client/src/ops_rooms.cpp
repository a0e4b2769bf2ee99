// The human's rooms, their organisation and their plans.
#include <zarn/client/client.hpp>

#include "detail/ops.hpp"

namespace zarn::client {

using detail::Body;
using detail::Envelope;

namespace {

using RoomsResp = Envelope<"RoomsResp", "rooms", std::vector<domain::ChatRoom>>;
using RoomMessagesResp = Envelope<"RoomMessagesResp", "page", domain::RoomMessagePage>;
using RoomSendResp = Envelope<"RoomSendResp", "id", std::string>;
using RoomPeersResp = Envelope<"RoomPeersResp", "peers", std::vector<domain::AddablePeer>>;
using ParticipantResp = Envelope<"ParticipantResp", "participant", domain::Participant>;
using RoomOrgResp = Envelope<"RoomOrgResp", "org", domain::RoomOrg>;
using RoomPlanResp = Envelope<"RoomPlanResp", "plan", domain::RoomPlan>;

using detail::profile_body;

// Shared body for the calls that need only a profile and a chat. The references are needed only
// during this call, because `take()` yields a finished std::string.
std::string room_body(const std::string& profile, const std::string& chat_id) {
  return Body().add("profile", profile).add("chat_id", chat_id).take();
}

}  // namespace

// Lists rooms for one profile. The methods in this file mostly identify the caller by profile,
// where the peer calls use a Target.
contract::Op<std::vector<domain::ChatRoom>> Client::rooms(std::string profile) const {
  return detail::post_value<RoomsResp>(*this, "/v1/rooms", profile_body(profile));
}

// Paging and filtering are left to RoomMsgQuery, which is nested under `query`. The result is a
// RoomMessagePage and not a bare list, so whatever the page says about itself is kept for the
// caller.
contract::Op<domain::RoomMessagePage> Client::room_messages(std::string profile, std::string chat_id,
                                                            contract::RoomMsgQuery query) const {
  return detail::post_value<RoomMessagesResp>(
      *this, "/v1/roomMessages", Body().add("profile", profile).add("chat_id", chat_id).add("query", query).take());
}

contract::Op<std::vector<domain::Participant>> Client::room_participants(std::string profile,
                                                                         std::string chat_id) const {
  return detail::post_value<detail::ParticipantsResp>(*this, "/v1/roomParticipants", room_body(profile, chat_id));
}

// Returns only the string found under `id`, not a SendResult as `Client::send` does. An empty
// `mentions` list is sent as it is and is not treated as an error.
contract::Op<std::string> Client::room_send(std::string profile, std::string chat_id, std::string content,
                                            std::vector<std::string> mentions) const {
  return detail::post_value<RoomSendResp>(*this, "/v1/roomSend",
                                          Body()
                                              .add("profile", profile)
                                              .add("chat_id", chat_id)
                                              .add("content", content)
                                              .add("mentions", mentions)
                                              .take());
}

// ChatResp is shared with `start_chat`, since both answers carry one ChatRoom. `task_id` is an
// ordinary string here, so there is no separate way to say that no task is meant.
contract::Op<domain::ChatRoom> Client::create_room(std::string profile, std::string task_id) const {
  return detail::post_value<detail::ChatResp>(*this, "/v1/createRoom",
                                              Body().add("profile", profile).add("task_id", task_id).take());
}

// These are AddablePeer values, candidates for `add_room_participant`; for those already in the
// room, call `room_participants`. `kind` is passed on without being checked.
contract::Op<std::vector<domain::AddablePeer>> Client::room_peers(std::string profile, std::string chat_id,
                                                                  std::string kind) const {
  return detail::post_value<RoomPeersResp>(
      *this, "/v1/roomPeers", Body().add("profile", profile).add("chat_id", chat_id).add("kind", kind).take());
}

// Returns the Participant from the answer, so the caller can show the new member without fetching
// the room's list again.
contract::Op<domain::Participant> Client::add_room_participant(std::string profile, std::string chat_id,
                                                               std::string participant_id, std::string role) const {
  return detail::post_value<ParticipantResp>(*this, "/v1/addRoomParticipant",
                                             Body()
                                                 .add("profile", profile)
                                                 .add("chat_id", chat_id)
                                                 .add("participant_id", participant_id)
                                                 .add("role", role)
                                                 .take());
}

// This is a coroutine because it has to decode the answer itself. The strings are taken by value
// and so live in the coroutine's frame, but the Client is held only by pointer and must outlive
// the Op.
contract::Op<void> Client::remove_room_participant(std::string profile, std::string chat_id,
                                                   std::string participant_id) const {
  // Unlike the other value-less answers, this one must be an empty envelope.
  auto body = Body().add("profile", profile).add("chat_id", chat_id).add("participant_id", participant_id).take();
  // The call goes through `request`, below the level of `post_unit`, so that the raw answer is
  // available for the stricter check.
  auto answer = co_await request(Method::Post, "/v1/removeRoomParticipant", std::move(body));
  // A failed request ends the coroutine here with its own error, so a connection problem is not
  // reported as a decoding problem.
  auto got = ZARN_CO_TRY(std::move(answer));
  // The decoded OkResp is thrown away; only whether decoding succeeds matters. An answer that does
  // not fit it makes the removal fail, even though the request itself went through.
  ZARN_CO_TRY(decode_response<OkResp>(got));
  // Reached only when both steps above have succeeded.
  co_return Result<void>{};
}

contract::Op<domain::RoomOrg> Client::room_org(std::string profile) const {
  return detail::post_value<RoomOrgResp>(*this, "/v1/roomOrg", profile_body(profile));
}

// The RoomOrg travels whole, in the type that `room_org` returns, so a value read there can be
// edited and passed back. Nothing is returned; read it again to see what is stored.
contract::Op<void> Client::set_room_org(std::string profile, domain::RoomOrg org) const {
  return post_unit("/v1/setRoomOrg", Body().add("profile", profile).add("org", org).take());
}

// The one plan call that sends no profile: reading needs only the chat, while the calls below that
// act on a plan send both. All of them decode through RoomPlanResp, so each hands back a RoomPlan
// and no further read is needed after a change.
contract::Op<domain::RoomPlan> Client::get_room_plan(std::string chat_id) const {
  return detail::post_value<RoomPlanResp>(*this, "/v1/getRoomPlan", Body().add("chat_id", chat_id).take());
}

// `source` and `label` are sent as given. The text is not parsed here, so a malformed plan can
// only show up as an error from the other side.
contract::Op<domain::RoomPlan> Client::set_plan(std::string profile, std::string chat_id, std::string source,
                                                std::string label) const {
  return detail::post_value<RoomPlanResp>(
      *this, "/v1/setPlan",
      Body().add("profile", profile).add("chat_id", chat_id).add("source", source).add("label", label).take());
}

// The parameter `body` is the diagram's text and becomes one field inside the request; it is not
// the request body, which is what Body builds around it. `set_plan` sends its text under `source`
// instead, so the two keys must not be swapped.
contract::Op<domain::RoomPlan> Client::set_diagram(std::string profile, std::string chat_id, std::string body,
                                                   std::string label) const {
  return detail::post_value<RoomPlanResp>(
      *this, "/v1/setDiagram",
      Body().add("profile", profile).add("chat_id", chat_id).add("body", body).add("label", label).take());
}

// Returns a RoomPlan even though it clears, so callers get a value to display and not an empty
// success.
contract::Op<domain::RoomPlan> Client::clear_plan(std::string profile, std::string chat_id) const {
  return detail::post_value<RoomPlanResp>(*this, "/v1/clearPlan", room_body(profile, chat_id));
}

// Has the same body and answer as `clear_plan`, with a quite different effect selected by the path
// alone.
contract::Op<domain::RoomPlan> Client::refresh_plan(std::string profile, std::string chat_id) const {
  return detail::post_value<RoomPlanResp>(*this, "/v1/refreshPlan", room_body(profile, chat_id));
}

// Sets the focus by node, and `plan_unfocus` is its counterpart. The note is a required argument,
// so a caller with nothing to say passes an empty string, and no branch here leaves it out.
contract::Op<domain::RoomPlan> Client::plan_focus(std::string profile, std::string chat_id, std::string node_id,
                                                  std::string note) const {
  return detail::post_value<RoomPlanResp>(
      *this, "/v1/planFocus",
      Body().add("profile", profile).add("chat_id", chat_id).add("node_id", node_id).add("note", note).take());
}

// Works on one node for each call, so marking three nodes takes three requests and returns three
// plans, of which the last to be handled is the newest. The status is sent without being compared
// with the node's present one.
contract::Op<domain::RoomPlan> Client::plan_status(std::string profile, std::string chat_id, std::string node_id,
                                                   domain::NodeStatus status, std::string note) const {
  return detail::post_value<RoomPlanResp>(*this, "/v1/planStatus",
                                          Body()
                                              .add("profile", profile)
                                              .add("chat_id", chat_id)
                                              .add("node_id", node_id)
                                              .add("status", status)
                                              .add("note", note)
                                              .take());
}

// Needs no node id, because the room is enough to say whose focus is dropped.
contract::Op<domain::RoomPlan> Client::plan_unfocus(std::string profile, std::string chat_id) const {
  return detail::post_value<RoomPlanResp>(*this, "/v1/planUnfocus", room_body(profile, chat_id));
}

}  // namespace zarn::client
