/*
 * Instantiates the JSON code for session, host and peer status views.
 */
#include <zarn/domain/status.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::SessionPresence);
ZARN_JSON_INSTANTIATE(zarn::domain::SessionBinding);
ZARN_JSON_INSTANTIATE(zarn::domain::HostSessionView);
ZARN_JSON_INSTANTIATE(zarn::domain::PeerView);
ZARN_JSON_INSTANTIATE(zarn::domain::PeerStatus);
