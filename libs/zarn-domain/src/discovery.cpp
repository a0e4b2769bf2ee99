/*
 * Instantiates the JSON code for user profiles and reachable peers.
 */
#include <zarn/domain/discovery.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::UserProfile);
ZARN_JSON_INSTANTIATE(zarn::domain::ReachablePeer);
