/*
 * Instantiates the JSON code for chat rooms, their participants and messages, room folders and
 * addable peers.
 */
#include <zarn/domain/chat.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::ChatRoom);
ZARN_JSON_INSTANTIATE(zarn::domain::Participant);
ZARN_JSON_INSTANTIATE(zarn::domain::ChatMessage);
ZARN_JSON_INSTANTIATE(zarn::domain::RoomFolder);
ZARN_JSON_INSTANTIATE(zarn::domain::RoomOrg);
ZARN_JSON_INSTANTIATE(zarn::domain::AddablePeer);
