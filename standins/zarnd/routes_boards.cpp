/*
 * Answers three kinds of request: message statistics for an account, a peer's own work items, and
 * the task board of a chat room. Work items live in lanes inside the peer, with a separate status
 * history, while room tasks live on a board shared by the peers that take them. The handlers that
 * change something update State first and then emit the new lane or board as a whole, so listeners
 * replace their copy instead of merging.
 */
#include "state.hpp"

namespace zarnd {

namespace {

// Dashboard, work items and room boards.

std::string dashboard(State& s, std::string_view body) {
  Args a(body);
  auto profile = a.get<std::string>("profile");
  auto range = a.get<domain::TimeRange>("range");
  auto& acc = s.account(profile);
  domain::DashboardSnapshot d;
  d.range = range;
  std::map<std::string, std::int64_t> per_agent;
  std::map<std::string, std::int64_t> per_day;
  for (const auto& id : s.room_order) {
    const auto& r = s.rooms[id];
    if (!State::member(r, acc.user.id)) continue;
    if (!r.messages.empty()) ++d.active_chats;
    for (const auto& m : r.messages) {
      // The first ten characters serve as the day, which fits stamps that begin with YYYY-MM-DD.
      per_day[m.inserted_at.substr(0, 10)]++;
      if (m.sender_id == acc.user.id) {
        ++d.human_sent;
      } else {
        // Counts whatever this user did not send, agent messages included. One message from the
        // user and two from agent A give human_sent 1, human_recv 2, executions 2 and agent_count
        // 1.
        ++d.human_recv;
      }
      if (m.sender_type == "agent") {
        ++d.executions;
        // Grouped by name and not by id, so two agents with the same name count as one.
        per_agent[m.sender_name]++;
      }
    }
  }
  d.agent_count = static_cast<std::int64_t>(per_agent.size());
  // The map is sorted by day, and both lists are filled in the same pass, so entry i of one
  // matches entry i of the other.
  for (const auto& [day, n] : per_day) {
    d.messages_per_day.push_back({day, n});
    d.activity_spark.push_back(n);
  }
  for (const auto& [agent, n] : per_agent) d.per_agent.push_back({agent, {}, n, 0, 0});
  return envelope("snapshot", d);
}

// Items sent without a room share one fallback lane. Writing and listing both go through here so
// that they agree on the key.
std::string lane_of(const std::optional<std::string>& room) { return room.value_or(""); }

std::string set_work_items(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto room = a.get<std::optional<std::string>>("room");
  auto items = a.get<std::vector<domain::WorkItem>>("items");
  auto& p = s.peer(t);
  auto& lane = p.lanes[lane_of(room)];
  // Compares each incoming item with the stored lane, which must stay untouched until the loop
  // ends. An item seen first as Pending gets a history entry from an empty status to Pending;
  // sending it again unchanged adds nothing.
  for (auto& item : items) {
    auto before = std::find_if(lane.begin(), lane.end(), [&](const auto& x) { return x.id == item.id; });
    // The first sighting is the daemon's to record, whatever the caller says.
    item.first_seen_at = before == lane.end() ? now_ms() : before->first_seen_at;
    auto from = before == lane.end() ? std::string() : status_text(before->status);
    auto to = status_text(item.status);
    // Newest change first.
    if (from != to) p.history[item.id].insert(p.history[item.id].begin(), {now_ms(), "status", from, to});
  }
  // The list replaces the lane, so items left out disappear from it, though their history stays.
  // If such an item returns later, it counts as newly seen.
  lane = items;
  s.emit(s.key_of(t), EventKind{EventKind::WorkItems{{lane_of(room)}, lane}});
  return ok();
}

std::string list_work_items(State& s, std::string_view body) {
  Args a(body);
  auto& p = s.peer(a.get<contract::Target>("target"));
  return envelope("items", p.lanes[lane_of(a.get<std::optional<std::string>>("room"))]);
}

// History is kept by item id alone, so an id used in two lanes has one common list.
std::string work_item_history(State& s, std::string_view body) {
  Args a(body);
  auto& p = s.peer(a.get<contract::Target>("target"));
  a.get<std::optional<std::string>>("room");
  return envelope("changes", p.history[a.get<std::string>("item_id")]);
}

std::string get_room_board(State& s, std::string_view body) {
  Args a(body);
  return envelope("board", s.board_of(a.get<std::string>("chat_id")));
}

void board_changed(State& s, const std::string& key, domain::RoomBoard& b) {
  s.emit(key, EventKind{EventKind::RoomBoard{b.chat_id, b}});
}

std::string room_task_create(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  // The peer itself is not used, only looked up before the board is touched.
  s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto& task = s.create_task(b, a.get<std::string>("subject"), a.get<std::string>("detail"));
  // The reply text is built before the event goes out, so emitting cannot alter it.
  auto answer = envelope("task", task);
  board_changed(s, s.key_of(t), b);
  return answer;
}

std::string room_task_take(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto& task = s.task(b, a.get<std::string>("uid"));
  s.take(b, task, s.key_of(t), p, a.get<std::string>("linked_native_id"));
  auto answer = envelope("task", task);
  board_changed(s, s.key_of(t), b);
  return answer;
}

std::string room_task_set_status(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  auto& p = s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto& task = s.task(b, a.get<std::string>("uid"));
  auto status = a.get<domain::WorkStatus>("status");
  // Setting a status goes through take as well, which yields this peer's stake in the task, here
  // with no linked native id.
  auto& stake = s.take(b, task, s.key_of(t), p, {});
  if (stake.status != status) {
    stake.status = status;
    stake.status_changed_at = now_ms();
  }
  stake.updated_at = now_ms();
  // Has to follow the change to the stake, because the overall status is worked out from the
  // assignments.
  task.overall = rollup(task.assignments);
  task.updated_at = now_ms();
  // Stamped once, when the task first leaves Pending, and kept if it later falls back.
  if (task.overall != domain::WorkStatus::Pending && task.started_at == 0) task.started_at = now_ms();
  // Going back from Completed resets this to 0; a further call while the task is Completed stamps
  // it anew.
  task.completed_at = task.overall == domain::WorkStatus::Completed ? now_ms() : 0;
  auto answer = envelope("task", task);
  board_changed(s, s.key_of(t), b);
  return answer;
}

std::string room_task_remove(State& s, std::string_view body) {
  Args a(body);
  auto t = a.get<contract::Target>("target");
  s.peer(t);
  auto& b = s.board_of(a.get<std::string>("chat_id"));
  auto uid = a.get<std::string>("uid");
  s.task(b, uid);
  std::erase_if(b.tasks, [&](const auto& x) { return x.uid == uid; });
  board_changed(s, s.key_of(t), b);
  return ok();
}

}  // namespace

void add_board_routes(Routes& routes) {
  enter(routes, {
      {"POST /v1/dashboard", dashboard},
      {"POST /v1/setWorkItems", set_work_items},
      {"POST /v1/listWorkItems", list_work_items},
      {"POST /v1/workItemHistory", work_item_history},
      {"POST /v1/getRoomBoard", get_room_board},
      {"POST /v1/roomTaskCreate", room_task_create},
      {"POST /v1/roomTaskTake", room_task_take},
      {"POST /v1/roomTaskSetStatus", room_task_set_status},
      {"POST /v1/roomTaskRemove", room_task_remove},
  });
}

}  // namespace zarnd
