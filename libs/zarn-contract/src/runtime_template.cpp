/*
 * Instantiates the JSON support for RuntimeTemplateOpts and RuntimeProbeResult.
 */
#include <zarn/contract/runtime_template.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::RuntimeTemplateOpts);
ZARN_JSON_INSTANTIATE(zarn::contract::RuntimeProbeResult);
