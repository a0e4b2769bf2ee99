/*
 * Instantiates the JSON support for the RoomMsgQuery record.
 */
#include <zarn/contract/room_query.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::RoomMsgQuery);
