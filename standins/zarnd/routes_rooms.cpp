/*
 * Serves chat rooms as seen by the human behind an account, along with that profile's room
 * organisation and the plan attached to a room. Room handlers turn the profile into an account and
 * act under its user id, where sending needs membership and changing members needs ownership. Plan
 * handlers fetch the plan by chat id, edit it in place and call s.plan_changed. A plan has a
 * source, cached content and an overlay of focus and node states, and these change independently
 * of one another.
 */
#include <zarn/contract/room_query.hpp>

#include "state.hpp"

namespace zarnd {

namespace {

// Rooms and room organisation, as the human of an account.

std::string rooms(State& s, std::string_view body) {
  Args a(body);
  auto& acc = s.account(a.get<std::string>("profile"));
  std::vector<domain::ChatRoom> out;
  for (const auto& id : s.room_order)
    if (State::member(s.rooms[id], acc.user.id)) out.push_back(s.rooms[id].chat);
  return envelope("rooms", out);
}

std::string room_messages(State& s, std::string_view body) {
  Args a(body);
  s.account(a.get<std::string>("profile"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  auto q = a.get<contract::RoomMsgQuery>("query");
  // Pointers avoid copying messages that the page will not show; they hold only while r.messages
  // is left unchanged.
  std::vector<const domain::RoomMessage*> matching;
  for (const auto& m : r.messages) {
    if (!q.message_type.empty() && m.message_type != q.message_type) continue;
    // The bound is exclusive, so a client can pass the stamp of its last message without getting
    // it back. Stamps are compared as text, so both must use the same format.
    if (!q.since.empty() && m.inserted_at <= q.since) continue;
    matching.push_back(&m);
  }
  std::uint32_t size = q.page_size == 0 ? 20 : q.page_size;
  std::uint32_t page = q.page == 0 ? 1 : q.page;
  domain::RoomMessagePage out;
  out.page = page;
  // Rounds up: 45 matches at size 20 give (45 + 19) / 20 = 3 pages. No matches would give 0, which
  // is raised to 1.
  out.total_pages = std::max<std::uint32_t>(1, static_cast<std::uint32_t>((matching.size() + size - 1) / size));
  // Page 1 holds the newest messages, oldest first within the page.
  std::size_t skip_newest = static_cast<std::size_t>(page - 1) * size;
  // With 45 matches and size 20, page 1 covers indexes 25 to 44. Page 3 skips 40, so end is 5 and
  // begin stays at 0, which leaves the five oldest. Page 4 would skip 60 and comes back empty.
  if (skip_newest < matching.size()) {
    std::size_t end = matching.size() - skip_newest;
    std::size_t begin = end > size ? end - size : 0;
    for (std::size_t i = begin; i < end; ++i) out.messages.push_back(*matching[i]);
  }
  return envelope("page", out);
}

std::string room_participants(State& s, std::string_view body) {
  Args a(body);
  s.account(a.get<std::string>("profile"));
  return envelope("participants", s.room(a.get<std::string>("chat_id")).participants);
}

std::string room_send(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  auto& r = s.room(a.get<std::string>("chat_id"));
  auto content = a.get<std::string>("content");
  if (!State::member(r, acc.user.id)) fail(409, "profile `" + profile + "` is not a member of `" + r.chat.id.value + "`");
  // Stricter than send_as: one mentioned outsider stops the send before anything is posted.
  for (const auto& id : a.get<std::vector<std::string>>("mentions"))
    if (!State::member(r, id)) fail(409, "mentioned identity `" + id + "` is not in the room");
  auto name = acc.user.first_name + " " + acc.user.last_name;
  return envelope("id", s.post(r, acc.user.id, name, "user", content, State::human(profile)).id);
}

std::string create_room(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  return envelope("chat", s.new_room(acc.user.id, a.get<std::string>("task_id"), "", State::human(profile)).chat);
}

std::string room_peers(State& s, std::string_view body) {
  Args a(body);
  s.account(a.get<std::string>("profile"));
  auto& r = s.room(a.get<std::string>("chat_id"));
  auto kind = a.get<std::string>("kind");
  std::vector<domain::AddablePeer> out;
  // Shared filter for agents and users: it drops current members and, when a kind is given, the
  // other kind. An empty kind lets both through.
  auto offer = [&](const std::string& id, std::string name, std::string handle, std::string k) {
    if (State::member(r, id) || (!kind.empty() && kind != k)) return;
    domain::AddablePeer p;
    p.id = {id};
    p.name = std::move(name);
    p.handle = std::move(handle);
    p.kind = std::move(k);
    p.listed_in_directory = true;
    out.push_back(std::move(p));
  };
  for (const auto& [key, p] : s.peers) offer(p.status.peer.agent_id, p.status.peer.agent_name, p.status.peer.handle, "agent");
  for (const auto& [profile, acc] : s.accounts)
    offer(acc.user.id, acc.user.first_name + " " + acc.user.last_name, acc.identity ? acc.identity->handle : profile,
          "user");
  return envelope("peers", out);
}

// Entry check for the two handlers that change members. It also fills in profile, because the
// callers need it again for the State::human key. Being a member is not enough; the account's user
// must own the room.
State::Room& owned(State& s, const Args& a, std::string& profile) {
  profile = a.get<std::string>("profile");
  auto& acc = s.account(profile);
  auto& r = s.room(a.get<std::string>("chat_id"));
  if (r.owner != acc.user.id) fail(409, "only the owner of `" + r.chat.id.value + "` can change its members");
  return r;
}

std::string add_room_participant(State& s, std::string_view body) {
  Args a(body);
  std::string profile;
  auto& r = owned(s, a, profile);
  // The reply text comes from add_participant_as itself.
  return add_participant_as(s, r, a.get<std::string>("participant_id"), a.get<std::string>("role"),
                            State::human(profile));
}

std::string remove_room_participant(State& s, std::string_view body) {
  Args a(body);
  std::string profile;
  auto& r = owned(s, a, profile);
  remove_participant_as(s, r, a.get<std::string>("participant_id"), State::human(profile));
  return ok();
}

std::string room_org(State& s, std::string_view body) {
  Args a(body);
  // A profile with nothing saved gets a default organisation; the account is not looked up.
  return envelope("org", s.orgs[a.get<std::string>("profile")]);
}

std::string set_room_org(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  // Replaces the whole organisation, so the caller has to send the parts it wants to keep. The
  // right side is evaluated first, so if reading org throws, no entry is created.
  auto& org = s.orgs[profile] = a.get<domain::RoomOrg>("org");
  s.emit(State::human(profile), EventKind{EventKind::RoomOrg{org}});
  return ok();
}

// Room plans.

std::string get_room_plan(State& s, std::string_view body) {
  Args a(body);
  return envelope("plan", s.plan_of(a.get<std::string>("chat_id")));
}

std::string set_plan(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto source = a.get<std::string>("source");
  auto label = a.get<std::string>("label");
  std::error_code ec;
  // weakly_canonical accepts paths that do not exist, so the check for a regular file is what
  // turns away missing files and directories. A relative source is resolved against the daemon's
  // working directory.
  auto canonical = fs::weakly_canonical(fs::absolute(source, ec), ec);
  if (ec || !fs::is_regular_file(canonical, ec)) fail(404, "no plan file at `" + source + "`");
  // read_plan works on p itself, so a copy is kept to bring back the old plan if the new file
  // cannot be read.
  auto previous = p;
  // Without a label the file name is used, so /work/plan.md is shown as plan.md.
  p.source = domain::PlanSource{source, canonical.string(), label.empty() ? canonical.filename().string() : label};
  if (!s.read_plan(p)) {
    // Taken out before the restore, which overwrites last_error along with the rest. A failed
    // attempt sends no change event.
    auto error = p.last_error;
    p = std::move(previous);
    fail(409, error);
  }
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string set_diagram(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto text = a.get<std::string>("body");
  auto label = a.get<std::string>("label");
  // The text comes from the request, so there is no path. A source is kept only to hold a label,
  // and its empty canonical path makes refresh_plan leave the diagram alone.
  p.source = label.empty() ? std::nullopt : std::optional(domain::PlanSource{"", "", label});
  p.cache = domain::PlanContent{text, "arch", now_ms(), text.size()};
  p.last_error.clear();
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string clear_plan(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  // Clearing an empty plan sends no event. The overlay is not touched, so focus and node states
  // outlive the content.
  if (p.source || p.cache) {
    p.source.reset();
    p.cache.reset();
    p.last_error.clear();
    s.plan_changed(profile, p);
  }
  return envelope("plan", p);
}

std::string refresh_plan(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  if (p.source && !p.source->canonical.empty()) {
    // The result is not checked, because the change is published either way and a read error
    // travels in the plan's last_error.
    s.read_plan(p);
    s.plan_changed(profile, p);
  }
  return envelope("plan", p);
}

std::string plan_focus(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto node = a.get<std::string>("node_id");
  // Moving the focus does not reset the node that had it: after focusing a and then b, the focus
  // is b and both are Active. The id is not checked against the plan's content here.
  p.overlay.focus = node;
  p.overlay.states[node] = {domain::NodeStatus::Active, a.get<std::string>("note"), now_ms()};
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string plan_status(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  auto node = a.get<std::string>("node_id");
  auto status = a.get<domain::NodeStatus>("status");
  // Replaces the node's status, note and time together and leaves the focus where it is.
  p.overlay.states[node] = {status, a.get<std::string>("note"), now_ms()};
  s.plan_changed(profile, p);
  return envelope("plan", p);
}

std::string plan_unfocus(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto& p = s.plan_of(a.get<std::string>("chat_id"));
  // Only the focus is cleared; the node keeps its Active state until plan_status changes it.
  // Without a focus nothing is published.
  if (!p.overlay.focus.empty()) {
    p.overlay.focus.clear();
    s.plan_changed(profile, p);
  }
  return envelope("plan", p);
}

}  // namespace

void add_room_routes(Routes& routes) {
  enter(routes, {
      {"POST /v1/rooms", rooms},
      {"POST /v1/roomMessages", room_messages},
      {"POST /v1/roomParticipants", room_participants},
      {"POST /v1/roomSend", room_send},
      {"POST /v1/createRoom", create_room},
      {"POST /v1/roomPeers", room_peers},
      {"POST /v1/addRoomParticipant", add_room_participant},
      {"POST /v1/removeRoomParticipant", remove_room_participant},
      {"POST /v1/roomOrg", room_org},
      {"POST /v1/setRoomOrg", set_room_org},
      {"POST /v1/getRoomPlan", get_room_plan},
      {"POST /v1/setPlan", set_plan},
      {"POST /v1/setDiagram", set_diagram},
      {"POST /v1/clearPlan", clear_plan},
      {"POST /v1/refreshPlan", refresh_plan},
      {"POST /v1/planFocus", plan_focus},
      {"POST /v1/planStatus", plan_status},
      {"POST /v1/planUnfocus", plan_unfocus},
  });
}

}  // namespace zarnd
