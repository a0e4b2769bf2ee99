/*
 * Pins how a room's plan is read, written and described, from the whole RoomPlan down to the
 * status of a single node. Round trips cover defaults, array forms and map order. Tables of error
 * cases then fix the exact message for bad input, once for text, where a position is added, and
 * once for a buffered tree, where it is not. NodeStatus gets its own table with one expectation
 * per road, because the roads disagree on some object forms.
 */
#include <zarn/domain/plan.hpp>

#include <gtest/gtest.h>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::plan_test {
namespace {

using namespace support;

TEST(RoomPlan, OnlyChatIdWritesAllSixMembers) {
  auto plan = json::deserialize<RoomPlan>(R"({"chat_id":"c"})");
  ASSERT_TRUE(plan.has_value()) << plan.error().message;
  EXPECT_FALSE(plan->source.has_value());
  EXPECT_FALSE(plan->cache.has_value());
  EXPECT_EQ(plan->overlay, NodeOverlay{});
  EXPECT_EQ(json::serialize(*plan),
            R"({"chat_id":"c","source":null,"cache":null,"last_error":"","overlay":{"states":{},"focus":""},)"
            R"("updated_at":0})");
  // Leaving source and cache out and giving them as null must produce equal plans.
  auto nulls = json::deserialize<RoomPlan>(R"({"chat_id":"c","source":null,"cache":null})");
  ASSERT_TRUE(nulls.has_value()) << nulls.error().message;
  EXPECT_EQ(*nulls, *plan);
  // Three is the shortest array that works. Source and cache are optional but have no default, so
  // an object may omit their keys while an array must still hold their slots, if only with null.
  // The three members after them do have defaults.
  auto three = json::deserialize<RoomPlan>(R"(["c",null,null])");
  ASSERT_TRUE(three.has_value()) << three.error().message;
  EXPECT_EQ(*three, *plan);
}

TEST(RoomPlan, RoundTrip) {
  // The input mixes the accepted forms: keys out of order, the cache and one node state as arrays,
  // and one status as an object holding null. The byte count is the largest unsigned 64-bit value,
  // which would lose digits if it passed through a double on the way.
  auto once = round_trip<RoomPlan>(
      R"({"updated_at":9,"overlay":{"focus":"api","states":{"b":{"status":"done","at":1},"a":["blocked","stuck",2],)"
      R"("B":{"status":{"idle":null},"note":"parked","at":-3}}},"chat_id":"c",)"
      R"("source":{"raw":"./plan.md","canonical":"/home/u/plan.md","label":"Plan"},)"
      R"("cache":["# Plan\n","markdown",5,18446744073709551615],"last_error":"read failed"})");
  // Everything comes back as objects in declaration order. The states are sorted by key in byte
  // order, so "B" precedes "a" and "b" although the input gave b, a, B.
  EXPECT_EQ(once,
            R"({"chat_id":"c","source":{"raw":"./plan.md","canonical":"/home/u/plan.md","label":"Plan"},)"
            R"("cache":{"body":"# Plan\n","content_type":"markdown","fetched_at":5,"bytes":18446744073709551615},)"
            R"("last_error":"read failed","overlay":{"states":{"B":{"status":"idle","note":"parked","at":-3},)"
            R"("a":{"status":"blocked","note":"stuck","at":2},"b":{"status":"done","note":"","at":1}},"focus":"api"},)"
            R"("updated_at":9})");
}

TEST(RoomPlan, RepeatedOverlayKeyKeepsTheLaterState) {
  // The key "n" occurs twice among the states. The second value replaces the first whole, which
  // leaves two entries and not three.
  constexpr std::string_view text =
      R"({"states":{"n":{"status":"active","at":1},"m":{"status":"idle","at":0},"n":{"status":"done","at":2}}})";
  auto from_text = json::deserialize<NodeOverlay>(text);
  // Reading the same text through a buffered tree shows that the tree handles the repeated key the
  // same way and does not reject it.
  auto from_tree = json::deserialize<NodeOverlay>(buffered(text), json::Road::buffered);
  for (const auto* got : {&from_text, &from_tree}) {
    ASSERT_TRUE(got->has_value()) << (*got ? "" : got->error().message);
    ASSERT_EQ((*got)->states.size(), 2u);
    EXPECT_EQ((*got)->states.at("n"), (NodeState{NodeStatus::Done, "", 2}));
  }
  // A repeated record field is no map key: it fails.
  EXPECT_EQ(error_of<NodeOverlay>(R"({"focus":"a","focus":"b"})"), "duplicate field `focus` at line 1 column 20");
}

const ErrorCase plan_text[] = {
    {"source_twice_first_null", R"({"chat_id":"c","source":null,"source":null})",
     "duplicate field `source` at line 1 column 37"},
    {"without_chat_id", R"({"source":null})", "missing field `chat_id` at line 1 column 15"},
    {"array_of_two", R"(["c",null])", "invalid length 2, expected struct RoomPlan with 6 elements at line 1 column 10"},
    {"source_without_canonical", R"({"chat_id":"c","source":{"raw":"p"}})",
     "missing field `canonical` at line 1 column 35"},
    {"source_array_of_one", R"({"chat_id":"c","source":["p"]})",
     "invalid length 1, expected struct PlanSource with 3 elements at line 1 column 29"},
    {"cache_bytes_negative", R"({"chat_id":"c","cache":{"body":"","content_type":"arch","fetched_at":0,"bytes":-1}})",
     "invalid value: integer `-1`, expected u64 at line 1 column 81"},
    {"cache_fetched_at_fraction", R"({"chat_id":"c","cache":{"body":"","content_type":"x","fetched_at":1.5,"bytes":0}})",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 69"},
    {"cache_array_of_three", R"({"chat_id":"c","cache":["","markdown",0]})",
     "invalid length 3, expected struct PlanContent with 4 elements at line 1 column 40"},
    {"state_without_at", R"({"chat_id":"c","overlay":{"states":{"n":{"status":"done"}}}})",
     "missing field `at` at line 1 column 57"},
    {"state_array_done_and_five", R"({"chat_id":"c","overlay":{"states":{"n":["done",5]}}})",
     "invalid type: integer `5`, expected a string at line 1 column 49"},
    {"state_array_of_two", R"({"chat_id":"c","overlay":{"states":{"n":["done","x"]}}})",
     "invalid length 2, expected struct NodeState with 3 elements at line 1 column 52"},
    {"states_as_array", R"({"chat_id":"c","overlay":{"states":[]}})",
     "invalid type: sequence, expected a map at line 1 column 35"},
    {"overlay_as_string", R"({"chat_id":"c","overlay":"x"})",
     "invalid type: string \"x\", expected struct NodeOverlay at line 1 column 28"},
};

// Runs the text table through a whole RoomPlan, so nested errors carry the column of the outer
// text. A missing canonical is reported at column 35, the closing brace of the source object. A
// repeated source fails although the first was null, since having seen the key is what counts. A
// node state array of two fails despite the default for note, because the required time sits in
// the third slot. For bytes, -1 is an invalid value, as it is an integer out of range; a fraction
// in fetched_at is an invalid type.
class RoomPlanText : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(RoomPlanText, FailsWithExactText) { EXPECT_EQ(error_of<RoomPlan>(GetParam().text), GetParam().want); }
// GoogleTest requires the generated case names to be unique within a suite and free of spaces and
// punctuation, so a new row needs a distinct name of that kind.
INSTANTIATE_TEST_SUITE_P(RoomPlan, RoomPlanText, ::testing::ValuesIn(plan_text), case_name<ErrorCase>);

TEST(RoomPlan, PartsDefaultAndKeepPlainText) {
  auto source = json::deserialize<PlanSource>(R"({"raw":"a.md","canonical":"/a.md"})");
  ASSERT_TRUE(source.has_value()) << source.error().message;
  EXPECT_EQ(source->label, "");
  auto state = json::deserialize<NodeState>(R"({"at":4,"status":"blocked"})");
  ASSERT_TRUE(state.has_value()) << state.error().message;
  EXPECT_EQ(*state, (NodeState{NodeStatus::Blocked, "", 4}));
  // The content type is free text and not a closed set: an unknown kind has to survive writing and
  // reading unchanged.
  for (std::string_view kind : {"arch", "svg+unknown"}) {
    PlanContent content{"b", std::string(kind), 1, 1};
    auto back = json::deserialize<PlanContent>(json::serialize(content));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(back->content_type, kind);
  }
}

// NodeStatus: one name rule, three roads with their own texts for other shapes.
const RoadCase node_status_roads[] = {
    {"name", R"({"status":"idle","at":0})", read_ok, read_ok, read_ok},
    {"capitalised", R"({"status":"Active","at":0})",
     "unknown variant `Active`, expected one of `active`, `done`, `blocked`, `idle` at line 1 column 18",
     "unknown variant `Active`, expected one of `active`, `done`, `blocked`, `idle`",
     "unknown variant `Active`, expected one of `active`, `done`, `blocked`, `idle`"},
    {"one_member_null", R"({"status":{"active":null},"at":0})", read_ok, read_ok, read_ok},
    {"one_member_empty_object", R"({"status":{"active":{}},"at":0})",
     "invalid type: map, expected unit at line 1 column 20", read_ok, "invalid type: map, expected unit"},
    {"one_member_number", R"({"status":{"active":1},"at":0})", "invalid type: integer `1`, expected unit at line 1 column 21",
     "invalid type: integer `1`, expected unit", "invalid type: integer `1`, expected unit"},
    {"two_members", R"({"status":{"active":null,"done":null},"at":0})", "expected value at line 1 column 24",
     "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
    {"empty_object", R"({"status":{},"at":0})", "expected value at line 1 column 12",
     "invalid value: map, expected map with a single key", "invalid value: map, expected map with a single key"},
    {"number", R"({"status":0,"at":0})", "expected value at line 1 column 11",
     "invalid type: integer `0`, expected string or map", "invalid type: integer `0`, expected string or map"},
};

// Reads every row on all three roads. The name rule is shared, but the object form is not:
// {"active":{}} is accepted from a buffered tree and refused on the other two. Wrong member counts
// differ as well: the text road fails with "expected value" at a position, while the tree roads
// say that they want a map with a single key. The columns of the table follow the order text,
// buffered, value, and read_ok stands for a read without an error.
class NodeStatusRoads : public ::testing::TestWithParam<RoadCase> {};
TEST_P(NodeStatusRoads, EachRoadHasItsText) {
  const auto& c = GetParam();
  EXPECT_EQ(error_of<NodeState>(c.text), c.on_text);
  EXPECT_EQ(error_on_buffered<NodeState>(c.text), c.on_buffered);
  EXPECT_EQ(error_on_value<NodeState>(c.text), c.on_value);
}
INSTANTIATE_TEST_SUITE_P(NodeStatus, NodeStatusRoads, ::testing::ValuesIn(node_status_roads), case_name<RoadCase>);

TEST(NodeStatus, StatusArgumentAndRequestForm) {
  // Here the status is the whole input and not a member of a node state. The object form is still
  // accepted, and it is written back as the plain name.
  auto ok = json::deserialize<NodeStatus>(value(R"({"blocked":null})"), json::Road::value);
  ASSERT_TRUE(ok.has_value()) << ok.error().message;
  EXPECT_EQ(*ok, NodeStatus::Blocked);
  EXPECT_EQ(json::serialize(*ok), R"("blocked")");
  // An empty object in place of null fails here, unlike on the buffered road.
  EXPECT_EQ(error_on_value<NodeStatus>(R"({"blocked":{}})"), "invalid type: map, expected unit");
  EXPECT_EQ(error_on_value<NodeStatus>(R"("Done")"),
            "unknown variant `Done`, expected one of `active`, `done`, `blocked`, `idle`");
}

// The plan as the "room_plan" event carries it.
const ErrorCase plan_buffered[] = {
    {"only_chat_id", R"({"chat_id":"c"})", read_ok},
    {"array_of_three", R"(["c",null,null])", read_ok},
    {"array_of_seven", R"(["c",null,null,"",{},0,1])", "invalid length 7, expected 6 elements in sequence"},
    {"label_null", R"({"chat_id":"c","source":{"raw":"r","canonical":"c","label":null}})",
     "invalid type: null, expected a string"},
    {"source_array_of_two", R"({"chat_id":"c","source":["r","c"]})", read_ok},
    {"bytes_negative", R"({"chat_id":"c","cache":["b","arch",0,-1]})", "invalid value: integer `-1`, expected u64"},
    {"bytes_fraction", R"({"chat_id":"c","cache":["b","arch",0,2.5]})",
     "invalid type: floating point `2.5`, expected u64"},
    {"state_without_at", R"({"chat_id":"c","overlay":{"states":{"n":{"status":"done","note":"x"}}}})",
     "missing field `at`"},
    {"state_status_empty_object", R"({"chat_id":"c","overlay":{"states":{"n":[{"done":{}},"",1]}}})", read_ok},
    {"overlay_empty_array", R"({"chat_id":"c","overlay":[]})", read_ok},
    {"states_as_array", R"({"chat_id":"c","overlay":{"states":[]}})", "invalid type: sequence, expected a map"},
    {"note_null", R"({"chat_id":"c","overlay":{"states":{"n":{"status":"done","note":null,"at":1}}}})",
     "invalid type: null, expected a string"},
};

// The messages in this table have no position, because the tree no longer knows where its parts
// stood in the text. Two elements suffice for a source, as the label defaults, and an empty array
// is a full overlay, as both of its members default. Seven elements are one too many for the plan
// and are counted in full. The status written as {"done":{}} reads without an error here, as it
// does for a buffered NodeState alone.
class RoomPlanBuffered : public ::testing::TestWithParam<ErrorCase> {};
TEST_P(RoomPlanBuffered, ReadsAsTheEventDoes) {
  EXPECT_EQ(error_on_buffered<RoomPlan>(GetParam().text), GetParam().want);
}
INSTANTIATE_TEST_SUITE_P(RoomPlan, RoomPlanBuffered, ::testing::ValuesIn(plan_buffered), case_name<ErrorCase>);

TEST(RoomPlan, Descriptions) {
  json::Registry reg;
  // Describing the plan also enters the types it refers to, which the lookups below depend on. The
  // expected tables are raw strings that end at the first closing parenthesis followed directly by
  // a quote, so doc text ending that way would need a custom delimiter.
  json::type_definition<RoomPlan>(reg);
  EXPECT_EQ(render(reg, "zarn_domain::plan::RoomPlan"),
            R"(zarn_domain::plan::RoomPlan " A room's full plan record: source, cached body and overlay."
  chat_id: zarn_domain::ids::ChatId " The room this plan belongs to."
  source: Option<zarn_domain::plan::PlanSource> " The attached source; absent means no plan is attached."
  cache: Option<zarn_domain::plan::PlanContent> " The last successful read of the source; it survives a failed refresh."
  last_error: std::string::String " The last read failure, worded for a human; empty means none." [default=true]
  overlay: zarn_domain::plan::NodeOverlay " The live \"where I'm working\" layer." [default=true]
  updated_at: f64 " When anything in this record last changed (unix epoch millis)." [default=true] [type_shown=true]
)");
  // Both members have a default marker, which is what lets an empty object or array stand for a
  // whole overlay.
  EXPECT_EQ(render(reg, "zarn_domain::plan::NodeOverlay"),
            R"(zarn_domain::plan::NodeOverlay " The sparse live overlay: only annotated nodes, keyed by the diagram's layer and item ids."
  states: std::collections::BTreeMap<std::string::String, zarn_domain::plan::NodeState> " The state of every annotated node, keyed by node id." [default=true]
  focus: std::string::String " The id of the single \"active now\" node; empty means none." [default=true]
)");
  // Unlike members, variants are rendered with a leading bar. They keep their declared names, and
  // the lower-case wire form appears only through the rename_all markers.
  EXPECT_EQ(render(reg, "zarn_domain::plan::NodeStatus"),
            R"(zarn_domain::plan::NodeStatus " A node's live status on the architecture map." [rename_all.serialize=snake_case] [rename_all.deserialize=snake_case]
  | Active " The agent is working here now."
  | Done " Finished."
  | Blocked " Stuck and needs attention."
  | Idle " Explicitly parked; a node that was never annotated has no entry at all."
)");
  const auto* content = reg.find("zarn_domain::plan::PlanContent");
  ASSERT_NE(content, nullptr);
  // Member 3 is bytes, after body, content_type and fetched_at. It is described as f64 although
  // reading it demands a u64, so the index has to follow the declaration order.
  EXPECT_EQ(content->definition.members[3].type.to_string(), "f64");
}

}  // namespace
}  // namespace zarn::domain::plan_test
