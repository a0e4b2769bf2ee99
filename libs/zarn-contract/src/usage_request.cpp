/*
 * Instantiates the JSON support for both usage request records.
 */
#include <zarn/contract/usage_request.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::UsageReportRequest);
ZARN_JSON_INSTANTIATE(zarn::contract::UsageSessionsRequest);
