/*
 * Lets a peer act as its agent in chat rooms and work through its queue of incoming messages.
 * Every handler first resolves its target with s.running, which gives the peer's key and a pointer
 * to the peer. Sending and replying meet in send_as, which checks membership and posts to the
 * room. Reading the inbox leaves it unchanged; a message goes away only through ack, even after a
 * reply.
 */
#include <set>

#include "state.hpp"

namespace zarnd {

namespace {

// Peer chats and reachable peers.

std::string reachable(State& s, std::string_view body) {
  Args a(body);
  auto [key, self] = s.running(a.get<contract::Target>("target"));
  std::vector<domain::ReachablePeer> out;
  // Lists the other peers whether they are running or not; only the caller has to be running.
  for (const auto& [k, p] : s.peers) {
    if (k == key) continue;
    const auto& v = p.status.peer;
    out.push_back({v.agent_id, v.agent_name, v.handle, "agent"});
  }
  for (const auto& [profile, acc] : s.accounts) {
    out.push_back({acc.user.id, acc.user.first_name + " " + acc.user.last_name,
                   acc.identity ? acc.identity->handle : profile, "user"});
  }
  return envelope("peers", out);
}

std::string chats(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  std::vector<domain::ChatRoom> out;
  for (const auto& id : s.room_order)
    if (State::member(s.rooms[id], p->status.peer.agent_id)) out.push_back(s.rooms[id].chat);
  return envelope("chats", out);
}

std::string chat_history(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  // Page 0 is treated as page 1, which also keeps page - 1 from wrapping around.
  auto page = std::max<std::uint32_t>(1, a.get<std::uint32_t>("page"));
  auto size = a.get<std::uint32_t>("page_size");
  if (size == 0) size = 20;
  std::vector<domain::ChatMessage> out;
  // Pages count from the oldest message, unlike room_messages. With 45 messages and size 20, page
  // 3 starts at index 40 and returns 40 to 44; page 4 starts at 60 and is empty. The cast comes
  // before the multiplication so that the product is not computed in 32 bits.
  std::size_t first = static_cast<std::size_t>(page - 1) * size;
  for (std::size_t i = first; i < r.messages.size() && i < first + size; ++i) out.push_back(s.chat_message(r.messages[i]));
  return envelope("messages", out);
}

std::string participants(State& s, std::string_view body) {
  Args a(body);
  // The result is not needed; the call only holds the request to the same running target as the
  // other handlers.
  s.running(a.get<contract::Target>("target"));
  return envelope("participants", s.room(a.get<std::string>("chat_id")).participants);
}

std::string start_chat(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  return envelope("chat", s.new_room(p->status.peer.agent_id, "", "", key).chat);
}

std::string add_participant(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  // add_participant_as returns a reply text, which add_room_participant passes on; this route
  // drops it and answers with a plain ok.
  add_participant_as(s, r, a.get<std::string>("participant_id"), a.get<std::string>("role"), key);
  return ok();
}

std::string remove_participant(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  remove_participant_as(s, r, a.get<std::string>("participant_id"), key);
  return ok();
}

// Peer inbox and messages.

std::string inbox(State& s, std::string_view body) {
  Args a(body);
  return envelope("messages", s.running(a.get<contract::Target>("target")).second->inbox);
}

std::string inbox_unrouted(State& s, std::string_view body) {
  Args a(body);
  auto* p = s.running(a.get<contract::Target>("target")).second;
  // Rooms that a bound session already covers. Detached sessions are skipped, so after a detach
  // the messages of that room show up as unrouted again. With a session bound to r1 and messages
  // from r1 and r2, only those from r2 are returned.
  std::set<std::string> bound;
  for (const auto& hs : p->status.peer.host_sessions)
    if (hs.binding == domain::SessionBinding::Bound) bound.insert(hs.room);
  std::vector<domain::Message> out;
  for (const auto& m : p->inbox)
    if (!bound.contains(m.chat_id.value)) out.push_back(m);
  return envelope("messages", out);
}

std::string inbox_room(State& s, std::string_view body) {
  Args a(body);
  auto* p = s.running(a.get<contract::Target>("target")).second;
  return envelope("messages", of_room(*p, a.get<std::string>("chat_id")));
}

// Posts as the peer's agent. The sender must be a member of the room, but a recipient who is not
// only adds a warning, and the message is still posted.
domain::SendResult send_as(State& s, const std::string& key, State::Peer& p, const std::string& chat_id,
                           const std::string& content, const std::vector<std::string>& recipients) {
  auto& r = s.room(chat_id);
  if (!State::member(r, p.status.peer.agent_id)) fail(409, "`" + key + "` is not a member of `" + chat_id + "`");
  domain::SendResult result;
  for (const auto& id : recipients)
    if (!State::member(r, id)) result.warnings.push_back("recipient `" + id + "` is not in the room");
  // The dashboard counts executions by this exact "agent" sender type; room_send posts as "user".
  result.message_id = s.post(r, p.status.peer.agent_id, p.status.peer.agent_name, "agent", content, key).id;
  return result;
}

std::string send_message(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  return envelope("result", send_as(s, key, *p, a.get<std::string>("chat_id"), a.get<std::string>("content"),
                                    a.get<std::vector<std::string>>("recipient_ids")));
}

std::string reply(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto msg_id = a.get<std::string>("msg_id");
  // The caller names only the message; the room and the recipient are taken from the queued copy,
  // so a message already acknowledged can no longer be replied to.
  auto it = std::find_if(p->inbox.begin(), p->inbox.end(), [&](const auto& m) { return m.message_id.value == msg_id; });
  if (it == p->inbox.end()) fail(404, "no queued message `" + msg_id + "`");
  return envelope("result", send_as(s, key, *p, it->chat_id.value, a.get<std::string>("text"), {it->sender_id.value}));
}

std::string ack(State& s, std::string_view body) {
  Args a(body);
  auto [key, p] = s.running(a.get<contract::Target>("target"));
  auto msg_id = a.get<std::string>("msg_id");
  // erase_if returns the number removed, so acknowledging the same message twice gives 404 the
  // second time.
  if (!std::erase_if(p->inbox, [&](const auto& m) { return m.message_id.value == msg_id; }))
    fail(404, "no queued message `" + msg_id + "`");
  return ok();
}

}  // namespace

void add_message_routes(Routes& routes) {
  enter(routes, {
      {"POST /v1/peers", reachable},
      {"POST /v1/inbox", inbox},
      {"POST /v1/inboxUnrouted", inbox_unrouted},
      {"POST /v1/inboxRoom", inbox_room},
      {"POST /v1/send", send_message},
      {"POST /v1/reply", reply},
      {"POST /v1/ack", ack},
      {"POST /v1/chats", chats},
      {"POST /v1/chatHistory", chat_history},
      {"POST /v1/participants", participants},
      {"POST /v1/startChat", start_chat},
      {"POST /v1/addParticipant", add_participant},
      {"POST /v1/removeParticipant", remove_participant},
  });
}

}  // namespace zarnd
