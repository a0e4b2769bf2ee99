/*
 * Instantiates the JSON code for the PeerState type alone.
 */
#include <zarn/domain/peer.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::PeerState);
