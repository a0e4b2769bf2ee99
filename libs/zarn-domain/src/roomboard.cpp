/*
 * Instantiates the JSON code for room boards, tasks and assignments.
 */
#include <zarn/domain/roomboard.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::TaskAssignment);
ZARN_JSON_INSTANTIATE(zarn::domain::RoomTask);
ZARN_JSON_INSTANTIATE(zarn::domain::RoomBoard);
