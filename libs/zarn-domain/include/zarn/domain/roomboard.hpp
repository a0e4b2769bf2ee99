/*
 * Describes the shared task board of a room as a tree: a RoomBoard holds RoomTasks, and each task
 * holds one TaskAssignment per stake taken in it. Status exists at two levels, per agent in the
 * assignment and combined in the task's overall. The combined value arrives ready-made, so
 * changing an assignment in C++ leaves overall as it was. Zero marks a time that has not been set.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zarn/domain/ids.hpp>
#include <zarn/domain/workitem.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

// One agent's stake in a shared room task. The daemon owns every value here.
struct TaskAssignment {
  std::string agent;
  // Required, unlike agent_id, which is why it can serve as the fallback key. With agent_id empty,
  // two rows must be told apart by peer_id, or they would collide on the empty text.
  PeerKey peer_id;
  IdentityId agent_id;
  WorkStatus status = WorkStatus::Pending;
  std::string linked_native_id;
  std::int64_t updated_at{};
  // Suits a display of how long a status has lasted. If the status moves at 1000 and
  // linked_native_id is edited at 2000, updated_at becomes 2000 while this stays 1000.
  std::int64_t status_changed_at{};

  static constexpr json::TypeInfo info =
      json::type_info("TaskAssignment", "zarn_domain::roomboard", json::doc("One agent's stake in a shared room task."));
  static constexpr auto fields() {
    // Multi-line docs are given in their stored form: each line opens with a blank.
    return json::Pack{
        json::field("agent", &TaskAssignment::agent, json::doc("The agent's `owner/handle` (display).")),
        json::field("peer_id", &TaskAssignment::peer_id,
                    json::exact_doc(" The agent's peer id — the **local** worker key, kept as the legacy/bridge key\n"
                                    " for this assignment.")),
        json::field("agent_id", &TaskAssignment::agent_id, json::defaulted,
                    json::exact_doc(" The agent's Tavlo identity UUID (doc 35 T12) — the cross-room identity key for\n"
                                    " this assignment; prefer it over `peer_id` for UI keys. `\"\"` (default) for legacy\n"
                                    " rows whose identity isn't resolved — then `peer_id` is the fallback, never the\n"
                                    " display name. Wire-identical to a plain string.")),
        json::field("status", &TaskAssignment::status, json::doc("This agent's status on this task.")),
        json::field("linked_native_id", &TaskAssignment::linked_native_id, json::defaulted,
                    json::doc("Linked Layer-1 native task id; `\"\"` until Phase 3 links it.")),
        json::field("updated_at", &TaskAssignment::updated_at, json::defaulted, json::shown<double>,
                    json::doc("When this assignment last changed (unix epoch millis).")),
        json::field("status_changed_at", &TaskAssignment::status_changed_at, json::defaulted, json::shown<double>,
                    json::exact_doc(" When this agent's **status** last moved (unix epoch millis) — unlike\n"
                                    " `updated_at`, untouched by non-status edits. `0` = never.")),
    };
  }
  bool operator==(const TaskAssignment&) const = default;
};

// One shared task on a room board; `overall` is the daemon's rollup of `assignments`.
struct RoomTask {
  // Treat it as plain text and compare it whole. Neither its form nor its place in the board's
  // list says anything a caller may rely on.
  std::string uid;
  std::string subject;
  std::string detail;
  WorkStatus overall = WorkStatus::Pending;
  std::vector<TaskAssignment> assignments;
  std::int64_t created_at{};
  std::int64_t updated_at{};
  std::int64_t started_at{};
  // Check for 0 before working out a duration. With started_at 1000 and completed_at 5000 the task
  // took 4000 ms, but for a running task completed_at is 0 and the same subtraction gives -1000.
  std::int64_t completed_at{};

  static constexpr json::TypeInfo info =
      json::type_info("RoomTask", "zarn_domain::roomboard",
                      json::doc("A shared task on a room board. `uid` is backend-authoritative + opaque."));
  static constexpr auto fields() {
    // A task needs uid, subject, overall and assignments in its JSON. The list must be present
    // even when no agent has taken the task, as an empty array.
    return json::Pack{
        json::field("uid", &RoomTask::uid,
                    json::doc("Stable, opaque id (daemon-assigned locally; Tavlo-assigned in Phase 4).")),
        json::field("subject", &RoomTask::subject, json::doc("Headline.")),
        json::field("detail", &RoomTask::detail, json::defaulted, json::doc("Optional detail (`\"\"` if none).")),
        json::field("overall", &RoomTask::overall, json::doc("Rolled up from `assignments` (see the manager's `rollup`).")),
        json::field("assignments", &RoomTask::assignments,
                    json::doc("Per-agent stakes; multiple agents can take the same task.")),
        json::field("created_at", &RoomTask::created_at, json::defaulted, json::shown<double>,
                    json::doc("When the task was created (unix epoch millis).")),
        json::field("updated_at", &RoomTask::updated_at, json::defaulted, json::shown<double>,
                    json::doc("When the task last changed (unix epoch millis).")),
        json::field("started_at", &RoomTask::started_at, json::defaulted, json::shown<double>,
                    json::doc("When `overall` first left `pending` (unix epoch millis). `0` = not yet.")),
        json::field("completed_at", &RoomTask::completed_at, json::defaulted, json::shown<double>,
                    json::exact_doc(" When `overall` became `completed`; cleared back to `0` if the rollup\n"
                                    " regresses, so a re-opened task never shows a stale \"done in…\".")),
    };
  }
  // Assignments are compared in order, so the same stakes listed in another sequence make two
  // tasks unequal.
  bool operator==(const RoomTask&) const = default;
};

// A room's whole board; every report replaces the previous one for its `chat_id`.
struct RoomBoard {
  ChatId chat_id;
  std::vector<RoomTask> tasks;
  // Do not work this out from the list. With tasks #1 to #3 the value is 4; after #3 is removed it
  // is still 4, so the next task is #4, whereas the list size plus one would hand out #3 again.
  std::uint64_t next_seq{};

  static constexpr json::TypeInfo info = json::type_info(
      "RoomBoard", "zarn_domain::roomboard", json::doc("The full shared board for a chat room (the workspace)."));
  // The counter is a 64-bit integer here and a double to the page, so it stays exact there up to
  // 2^53. A board without tasks still has to send an empty list, because tasks is not defaulted.
  static constexpr auto fields() {
    return json::Pack{
        json::field("chat_id", &RoomBoard::chat_id, json::doc("The room this board belongs to.")),
        json::field("tasks", &RoomBoard::tasks, json::doc("The shared tasks.")),
        json::field("next_seq", &RoomBoard::next_seq, json::defaulted, json::shown<double>,
                    json::exact_doc(" Monotonic uid high-water — the next `#N` to assign. **Only ever increments**\n"
                                    " (never derived from the current task set), so a removed task's uid is never\n"
                                    " reused: uid stability is required for the aggregate, native links (Phase 3),\n"
                                    " and Tavlo reconciliation by uid (Phase 4). Older boards default to 0.")),
    };
  }
  // Includes next_seq, so two boards with identical tasks differ if one has already used up a
  // higher number.
  bool operator==(const RoomBoard&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::TaskAssignment);
ZARN_JSON_EXTERN(zarn::domain::RoomTask);
ZARN_JSON_EXTERN(zarn::domain::RoomBoard);
