/*
 * Instantiates the JSON code for room messages and message pages.
 */
#include <zarn/domain/roommsg.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::RoomMessage);
ZARN_JSON_INSTANTIATE(zarn::domain::RoomMessagePage);
