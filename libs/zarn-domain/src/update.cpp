/*
 * Instantiates the JSON code for update state, channel and status.
 */
#include <zarn/domain/update.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::UpdateState);
ZARN_JSON_INSTANTIATE(zarn::domain::InstallChannel);
ZARN_JSON_INSTANTIATE(zarn::domain::UpdateStatus);
