/*
 * Instantiates the JSON support for the runtime template and probe records.
 */
#include <zarn/contract/runtime.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::RuntimeTemplateOpts);
ZARN_JSON_INSTANTIATE(zarn::contract::RuntimeProbeResult);
