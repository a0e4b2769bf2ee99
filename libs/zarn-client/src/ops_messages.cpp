// A peer's inbox and messages, its chats and the peers it can reach.
#include <zarn/client/client.hpp>

#include "detail/ops.hpp"

namespace zarn::client {

using detail::Body;
using detail::Envelope;

namespace {

using InboxResp = Envelope<"InboxResp", "messages", std::vector<domain::Message>>;
using ResultResp = Envelope<"ResultResp", "result", domain::SendResult>;
using PeersResp = Envelope<"PeersResp", "peers", std::vector<domain::ReachablePeer>>;
using ChatsResp = Envelope<"ChatsResp", "chats", std::vector<domain::ChatRoom>>;
using HistoryResp = Envelope<"HistoryResp", "messages", std::vector<domain::ChatMessage>>;

}  // namespace

// The three inbox reads that follow one another here share InboxResp and differ in path and
// filter. This one sends only the target.
contract::Op<std::vector<domain::Message>> Client::inbox(Target target) const {
  return detail::post_value<InboxResp>(*this, "/v1/inbox", Body().add("target", target).take());
}

// Its body is the same as that of `inbox`, so the path is all that separates the two requests.
contract::Op<std::vector<domain::Message>> Client::inbox_unrouted(Target target) const {
  return detail::post_value<InboxResp>(*this, "/v1/inboxUnrouted", Body().add("target", target).take());
}

// The chat is added to the body as a filter, and the answer keeps the same `messages` list as the
// unfiltered read.
contract::Op<std::vector<domain::Message>> Client::inbox_room(Target target, std::string chat_id) const {
  return detail::post_value<InboxResp>(*this, "/v1/inboxRoom",
                                       Body().add("target", target).add("chat_id", chat_id).take());
}

// A long poll: the answer may be held back until there is something to report or the wait runs
// out. `timeout_secs` is only passed along in the body; no timer is started in this method.
contract::Op<std::vector<domain::Message>> Client::wait_inbox(Target target, std::string chat_id,
                                                              std::int32_t host_pid,
                                                              std::uint64_t timeout_secs) const {
  // `detail::call` is used directly because the deadline has to be chosen, which the `post_value`
  // calls in this file do not do. With an ordinary client deadline, a wait of, say, 600 seconds
  // could be cut off as a failure long before the daemon was due to answer.
  return detail::call<InboxResp>(*this, Method::Post, "/v1/waitInbox",
                                 Body()
                                     .add("target", target)
                                     .add("chat_id", chat_id)
                                     .add("host_pid", host_pid)
                                     .add("timeout_secs", timeout_secs)
                                     .take(),
                                 Deadline::No);
}

// Recipients go out as a list even when it is empty, so an empty list is not turned into an error
// or a default here. The SendResult is read from `result`, as for `reply`.
contract::Op<domain::SendResult> Client::send(Target target, std::string chat_id, std::string content,
                                              std::vector<std::string> recipient_ids) const {
  return detail::post_value<ResultResp>(*this, "/v1/send",
                                        Body()
                                            .add("target", target)
                                            .add("chat_id", chat_id)
                                            .add("content", content)
                                            .add("recipient_ids", recipient_ids)
                                            .take());
}

// No chat is sent: the message being answered is identified by `msg_id`, so the caller does not
// have to supply the room as it does for `send`.
contract::Op<domain::SendResult> Client::reply(Target target, std::string msg_id, std::string text) const {
  return detail::post_value<ResultResp>(*this, "/v1/reply",
                                        Body().add("target", target).add("msg_id", msg_id).add("text", text).take());
}

// Acknowledges one message per call. None of the inbox reads in this file calls it, so a caller
// that has dealt with a message must do so itself.
contract::Op<void> Client::ack(Target target, std::string msg_id) const {
  return post_unit("/v1/ack", Body().add("target", target).add("msg_id", msg_id).take());
}

// Although the key is `peers`, the elements are ReachablePeer values, not the PeerStatus values
// that `Client::list` reads from a key of the same name.
contract::Op<std::vector<domain::ReachablePeer>> Client::peers(Target target) const {
  return detail::post_value<PeersResp>(*this, "/v1/peers", Body().add("target", target).take());
}

contract::Op<std::vector<domain::ChatRoom>> Client::chats(Target target) const {
  return detail::post_value<ChatsResp>(*this, "/v1/chats", Body().add("target", target).take());
}

// Both paging numbers are unsigned and are sent unchanged, zero included; no clamping or default
// is applied. One call fetches one page, so reading a longer history means calling again with
// another `page` and the same `page_size`. HistoryResp reads `messages` like InboxResp, but as
// ChatMessage values.
contract::Op<std::vector<domain::ChatMessage>> Client::chat_history(Target target, std::string chat_id,
                                                                    std::uint32_t page,
                                                                    std::uint32_t page_size) const {
  return detail::post_value<HistoryResp>(
      *this, "/v1/chatHistory",
      Body().add("target", target).add("chat_id", chat_id).add("page", page).add("page_size", page_size).take());
}

// ParticipantsResp comes from `detail` because `room_participants` decodes the same answer for a
// profile instead of a target.
contract::Op<std::vector<domain::Participant>> Client::participants(Target target, std::string chat_id) const {
  return detail::post_value<detail::ParticipantsResp>(*this, "/v1/participants",
                                                      Body().add("target", target).add("chat_id", chat_id).take());
}

// Only the target is sent, so the chat's id is not chosen by the caller. It has to be taken from
// the returned ChatRoom before anyone can be added or any message sent there.
contract::Op<domain::ChatRoom> Client::start_chat(Target target) const {
  return detail::post_value<detail::ChatResp>(*this, "/v1/startChat", Body().add("target", target).take());
}

// `role` is free text at this level and is not checked against a set of names. The answer has no
// value, unlike that of `add_room_participant`, so call `participants` to see the resulting
// membership.
contract::Op<void> Client::add_participant(Target target, std::string chat_id, std::string participant_id,
                                           std::string role) const {
  return post_unit("/v1/addParticipant", Body()
                                             .add("target", target)
                                             .add("chat_id", chat_id)
                                             .add("participant_id", participant_id)
                                             .add("role", role)
                                             .take());
}

// The role is not part of the key: chat and participant id are enough to say who leaves.
contract::Op<void> Client::remove_participant(Target target, std::string chat_id, std::string participant_id) const {
  return post_unit(
      "/v1/removeParticipant",
      Body().add("target", target).add("chat_id", chat_id).add("participant_id", participant_id).take());
}

}  // namespace zarn::client
