/*
 * Instantiates the JSON code for runtime permission requests, decisions and records, with their
 * status and outcome types.
 */
#include <zarn/domain/permission.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::RuntimePermissionStatus);
ZARN_JSON_INSTANTIATE(zarn::domain::RuntimePermissionOutcome);
ZARN_JSON_INSTANTIATE(zarn::domain::RuntimePermissionRequest);
ZARN_JSON_INSTANTIATE(zarn::domain::RuntimePermissionDecision);
ZARN_JSON_INSTANTIATE(zarn::domain::RuntimePermissionRecord);
