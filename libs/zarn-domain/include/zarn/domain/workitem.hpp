/*
 * Defines the plain data records for an agent's tasks and their change history, together with the
 * tables that tell the JSON library how to read and write them. Each struct pairs its members with
 * a constexpr info and a fields() table of member pointers, while the enum gets its table from a
 * free function. Nothing here stamps times or checks values, so the rules written in the field
 * docs must be kept by whoever fills the records. A new member needs both a declaration and a
 * table entry.
 */
#pragma once

#include <cstdint>
#include <string>

#include <zarn/json/record.hpp>

namespace zarn::domain {

enum class WorkStatus { Pending, InProgress, Completed };

// The unnamed parameter only selects the overload. WorkStatus is a template argument of it, so
// argument-dependent lookup searches this namespace, and the function must stay beside the enum.
// Names are listed in Pascal case and converted by the snake_case setting, so InProgress is
// in_progress in JSON. A new enumerator needs its own variant line here.
constexpr auto enum_def(std::type_identity<WorkStatus>) {
  return json::enumeration<WorkStatus>(
      json::type_info("WorkStatus", "zarn_domain::workitem",
                      json::doc("Canonical task status across providers (Claude Code, Codex, CLI)."),
                      json::Naming::snake_case),
      json::variant(WorkStatus::Pending, "Pending"), json::variant(WorkStatus::InProgress, "InProgress"),
      json::variant(WorkStatus::Completed, "Completed"));
}

// One task of an agent's native task list, as the daemon reports a lane.
struct WorkItem {
  std::string id;
  std::string subject;
  // The initializer serves items built in code; the table below does not mark status as defaulted,
  // so JSON input has to supply it.
  WorkStatus status = WorkStatus::Pending;
  std::string active_form;
  std::string owner;
  std::string detail;
  std::string room_uid;
  // The empty braces give 0 for this and the other times, which the field docs read as unknown or
  // never, so a fresh item claims no event.
  std::int64_t updated_at{};
  std::int64_t first_seen_at{};
  std::int64_t status_changed_at{};
  std::int64_t started_at{};
  std::int64_t completed_at{};

  static constexpr json::TypeInfo info = json::type_info(
      "WorkItem", "zarn_domain::workitem", json::doc("One task an agent is working on (the whitelisted, UI-facing shape)."));
  // Only id, subject and status lack json::defaulted, so
  // {"id":"1","subject":"s","status":"pending"} is enough and the rest keep their initial values.
  // The times stay std::int64_t in memory but carry json::shown<double>; epoch millis near 1.7e12
  // lie far below 2^53, so a double holds them exactly.
  static constexpr auto fields() {
    // Multi-line docs are given in their stored form: each line opens with a blank.
    return json::Pack{
        json::field("id", &WorkItem::id, json::doc("Provider task id (stable for that agent). Opaque.")),
        json::field("subject", &WorkItem::subject, json::doc("Headline — \"what it's working on\".")),
        json::field("status", &WorkItem::status, json::doc("Canonical status.")),
        json::field("active_form", &WorkItem::active_form, json::defaulted,
                    json::doc("Present-continuous spinner text (\"\" if none).")),
        json::field("owner", &WorkItem::owner, json::defaulted,
                    json::doc("Owner agent name (\"\" if solo / not applicable).")),
        json::field("detail", &WorkItem::detail, json::defaulted,
                    json::doc("Optional detail shown on expand (\"\" if none).")),
        json::field("room_uid", &WorkItem::room_uid, json::defaulted,
                    json::exact_doc(" The shared room task this native task is linked to (Phase 3 correlation) —\n"
                                    " the **opaque room `uid`**, or `\"\"` if unlinked. Set from a `[<uid>]` subject\n"
                                    " marker or a `take --link-native`; drives the watcher's auto-status pass.")),
        json::field("updated_at", &WorkItem::updated_at, json::defaulted, json::shown<double>,
                    json::exact_doc(" Unix epoch **millis** of this item's last change — the provider task file's\n"
                                    " mtime for native peers (Claude Code / Codex), `0` when unknown. Drives the\n"
                                    " lane's **newest- / most-recently-updated-first** ordering (see [`merge_trail`]).")),
        json::field("first_seen_at", &WorkItem::first_seen_at, json::defaulted, json::shown<double>,
                    json::exact_doc(" Unix epoch millis when the daemon **first saw** this item id (not the\n"
                                    " provider's creation time — the watcher may start after the task did; honest\n"
                                    " names over flattering ones). `0` = not yet stamped. Daemon-derived in the\n"
                                    " `save_work_items` diff pass; producer-supplied values are ignored.")),
        json::field("status_changed_at", &WorkItem::status_changed_at, json::defaulted, json::shown<double>,
                    json::doc("Unix epoch millis of the last observed status transition. `0` = none seen.")),
        json::field("started_at", &WorkItem::started_at, json::defaulted, json::shown<double>,
                    json::exact_doc(" Unix epoch millis of the **first** entry into `in_progress`; a second visit\n"
                                    " doesn't move it. `0` = never started.")),
        json::field("completed_at", &WorkItem::completed_at, json::defaulted, json::shown<double>,
                    json::exact_doc(" Unix epoch millis of entry into `completed`; cleared back to `0` if the\n"
                                    " status regresses, so a re-opened task never shows a stale \"done in…\".")),
    };
  }
  // Compares every member, times included, so two items that differ only in updated_at are
  // unequal.
  bool operator==(const WorkItem&) const = default;
};

// One change-history entry of a work item; the daemon prunes old entries.
struct TaskChange {
  std::int64_t ts{};
  // A plain string rather than an enum, so the type itself does not limit it to the listed names.
  // Look at it first: it decides whether from and to hold statuses or edited values.
  std::string field;
  std::string from;
  std::string to;

  static constexpr json::TypeInfo info = json::type_info(
      "TaskChange", "zarn_domain::workitem",
      json::exact_doc(" One change-history entry for a work item — the wire/UI face of a `task_events`\n"
                      " row (status transitions and field edits share the table; the `field`\n"
                      " discriminator says which kind this is). History is **retention-bounded** —\n"
                      " renderers must say so — unlike the row milestones, which survive pruning."));
  // Only ts is required, so {"ts":5} reads as a status transition with both ends empty. The doc on
  // from covers to as well.
  static constexpr auto fields() {
    return json::Pack{
        json::field("ts", &TaskChange::ts, json::shown<double>,
                    json::doc("Unix epoch millis of the change (the snapshot's `recorded_at`).")),
        json::field("field", &TaskChange::field, json::defaulted,
                    json::doc("`\"\"` = status transition; else `\"subject\" | \"detail\" | \"owner\"`.")),
        json::field("from", &TaskChange::from, json::defaulted,
                    json::exact_doc(" Status transition: the from/to statuses (`from` empty = newly seen).\n"
                                    " Field edit: the old/new **values**, truncated to 200 chars (the log is a\n"
                                    " timeline, not a diff viewer).")),
        json::field("to", &TaskChange::to, json::defaulted),
    };
  }
  // Includes ts, so the same edit recorded at two times gives unequal entries.
  bool operator==(const TaskChange&) const = default;
};

}  // namespace zarn::domain

// These lines stand outside the namespace and use full names. Keep them in step with the matching
// instantiation list in workitem.cpp.
ZARN_JSON_EXTERN(zarn::domain::WorkStatus);
ZARN_JSON_EXTERN(zarn::domain::WorkItem);
ZARN_JSON_EXTERN(zarn::domain::TaskChange);
