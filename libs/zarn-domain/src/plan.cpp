/*
 * Instantiates the JSON code for room plans, their content and source, and the node state types.
 */
#include <zarn/domain/plan.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::NodeStatus);
ZARN_JSON_INSTANTIATE(zarn::domain::NodeState);
ZARN_JSON_INSTANTIATE(zarn::domain::NodeOverlay);
ZARN_JSON_INSTANTIATE(zarn::domain::PlanSource);
ZARN_JSON_INSTANTIATE(zarn::domain::PlanContent);
ZARN_JSON_INSTANTIATE(zarn::domain::RoomPlan);
