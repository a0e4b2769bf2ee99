/*
 * Instantiates the JSON code for usage reporting: rows, totals, burn rate, projection and billing
 * blocks, the costs per model, session and agent, and the attribution, sessions report and refresh
 * outcome types that go with them.
 */
#include <zarn/domain/usage.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::UsageReportKind);
ZARN_JSON_INSTANTIATE(zarn::domain::ModelCost);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageRow);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageTotals);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageBurnRate);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageProjection);
ZARN_JSON_INSTANTIATE(zarn::domain::BillingBlock);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageReport);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageAttribution);
ZARN_JSON_INSTANTIATE(zarn::domain::SessionCost);
ZARN_JSON_INSTANTIATE(zarn::domain::AgentCost);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageSessionsReport);
ZARN_JSON_INSTANTIATE(zarn::domain::UsageRefreshOutcome);
