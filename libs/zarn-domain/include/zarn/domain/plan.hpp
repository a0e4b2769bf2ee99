/*
 * Describes a room's plan as the page receives it: where it comes from, the text last read and the
 * marks agents put on its nodes. RoomPlan is the root and holds an optional PlanSource, an
 * optional PlanContent and a NodeOverlay, whose map leads to the NodeState entries. Source, text
 * and overlay change independently, so the record keeps separate times for the text, for single
 * nodes and for the whole.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <zarn/domain/ids.hpp>
#include <zarn/json/record.hpp>

namespace zarn::domain {

enum class NodeStatus { Active, Done, Blocked, Idle };

constexpr auto enum_def(std::type_identity<NodeStatus>) {
  return json::enumeration<NodeStatus>(
      json::type_info("NodeStatus", "zarn_domain::plan", json::doc("A node's live status on the architecture map."),
                      json::Naming::snake_case),
      json::variant(NodeStatus::Active, "Active", json::doc("The agent is working here now.")),
      json::variant(NodeStatus::Done, "Done", json::doc("Finished.")),
      json::variant(NodeStatus::Blocked, "Blocked", json::doc("Stuck and needs attention.")),
      json::variant(NodeStatus::Idle, "Idle",
                    json::doc("Explicitly parked; a node that was never annotated has no entry at all.")));
}

struct NodeState {
  // A fresh NodeState counts as Active, not Idle. In JSON the status is required, so this default
  // applies to states built in C++.
  NodeStatus status = NodeStatus::Active;
  std::string note;
  std::int64_t at{};

  static constexpr json::TypeInfo info =
      json::type_info("NodeState", "zarn_domain::plan", json::doc("One annotated node's state."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("status", &NodeState::status, json::doc("The node's status.")),
        json::field("note", &NodeState::note, json::defaulted,
                    json::doc("Optional short label (e.g. \"writing SSRF guard\"); empty means none.")),
        json::field("at", &NodeState::at, json::shown<double>,
                    json::doc("When this state was set (unix epoch millis).")),
    };
  }
  bool operator==(const NodeState&) const = default;
};

// The live layer the agents mark; only plan_focus, plan_status and plan_unfocus move it.
struct NodeOverlay {
  // Look nodes up with find, not operator[]: for an id without an entry the latter would insert a
  // default NodeState, which marks an untouched node Active with time 0. The map keeps ids sorted,
  // so walking it gives a stable order.
  std::map<std::string, NodeState> states;
  // Held apart from states, and a focused id need not have an entry there. Handle a failed lookup
  // as a node without a status or note.
  std::string focus;

  static constexpr json::TypeInfo info = json::type_info(
      "NodeOverlay", "zarn_domain::plan",
      json::doc("The sparse live overlay: only annotated nodes, keyed by the diagram's layer and item ids."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("states", &NodeOverlay::states, json::defaulted,
                    json::doc("The state of every annotated node, keyed by node id.")),
        json::field("focus", &NodeOverlay::focus, json::defaulted,
                    json::doc("The id of the single \"active now\" node; empty means none.")),
    };
  }
  bool operator==(const NodeOverlay&) const = default;
};

struct PlanSource {
  std::string raw;
  // Use this one to tell whether two sources are the same file, since two different raw texts,
  // such as a relative and an absolute path, can lead to one canonical path.
  std::string canonical;
  std::string label;

  static constexpr json::TypeInfo info = json::type_info(
      "PlanSource", "zarn_domain::plan", json::doc("Where a room's plan comes from: a local `.md` file only."));
  static constexpr auto fields() {
    // All three members are strings, so a mixed-up pointer would compile and show the wrong path.
    // Only label may be left out.
    return json::Pack{
        json::field("raw", &PlanSource::raw, json::doc("Exactly what was passed to `zarn plan set`.")),
        json::field("canonical", &PlanSource::canonical,
                    json::doc("The canonicalised absolute path the daemon actually reads.")),
        json::field("label", &PlanSource::label, json::defaulted,
                    json::doc("Display title; empty means the file name is shown.")),
    };
  }
  bool operator==(const PlanSource&) const = default;
};

// The already-read body; the page is never handed a path to read itself.
struct PlanContent {
  std::string body;
  std::string content_type;
  std::int64_t fetched_at{};
  // Counted before decoding, so it need not equal body.size(). Use body.size() for anything that
  // indexes into the text.
  std::uint64_t bytes{};

  static constexpr json::TypeInfo info =
      json::type_info("PlanContent", "zarn_domain::plan", json::doc("The cached, already-read plan body."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("body", &PlanContent::body, json::doc("The body as UTF-8 text, size-capped by the daemon.")),
        json::field("content_type", &PlanContent::content_type,
                    json::doc("How to render the body: \"markdown\" for a file, \"arch\" for a pushed diagram.")),
        json::field("fetched_at", &PlanContent::fetched_at, json::shown<double>,
                    json::doc("When the body was last read (unix epoch millis).")),
        json::field("bytes", &PlanContent::bytes, json::shown<double>,
                    json::doc("The body's size in bytes before decoding.")),
    };
  }
  bool operator==(const PlanContent&) const = default;
};

// A room's plan: a snapshot per `chat_id`, replaced whole by each newer one.
struct RoomPlan {
  ChatId chat_id;
  std::optional<PlanSource> source;
  // Can be filled while last_error is set too: after a failed refresh the older text stays. Show
  // both in that case, and take the age of the text from fetched_at, not from updated_at, which
  // also moves when a node is marked.
  std::optional<PlanContent> cache;
  std::string last_error;
  // Because a newer snapshot replaces the whole record, a node missing from its overlay has lost
  // its mark. Merging the old map into the new one would keep such marks alive.
  NodeOverlay overlay;
  std::int64_t updated_at{};

  static constexpr json::TypeInfo info = json::type_info(
      "RoomPlan", "zarn_domain::plan", json::doc("A room's full plan record: source, cached body and overlay."));
  static constexpr auto fields() {
    return json::Pack{
        json::field("chat_id", &RoomPlan::chat_id, json::doc("The room this plan belongs to.")),
        json::field("source", &RoomPlan::source, json::doc("The attached source; absent means no plan is attached.")),
        json::field("cache", &RoomPlan::cache,
                    json::doc("The last successful read of the source; it survives a failed refresh.")),
        json::field("last_error", &RoomPlan::last_error, json::defaulted,
                    json::doc("The last read failure, worded for a human; empty means none.")),
        json::field("overlay", &RoomPlan::overlay, json::defaulted,
                    json::doc("The live \"where I'm working\" layer.")),
        json::field("updated_at", &RoomPlan::updated_at, json::defaulted, json::shown<double>,
                    json::doc("When anything in this record last changed (unix epoch millis).")),
    };
  }
  // Compares the times as well, so two snapshots with the same text and marks but different
  // updated_at values are unequal.
  bool operator==(const RoomPlan&) const = default;
};

}  // namespace zarn::domain

ZARN_JSON_EXTERN(zarn::domain::NodeStatus);
ZARN_JSON_EXTERN(zarn::domain::NodeState);
ZARN_JSON_EXTERN(zarn::domain::NodeOverlay);
ZARN_JSON_EXTERN(zarn::domain::PlanSource);
ZARN_JSON_EXTERN(zarn::domain::PlanContent);
ZARN_JSON_EXTERN(zarn::domain::RoomPlan);
