/*
 * Instantiates the JSON code for host runtime, transport, auth mode, spawn and configuration
 * types.
 */
#include <zarn/domain/host_session.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::HostRuntime);
ZARN_JSON_INSTANTIATE(zarn::domain::HostTransport);
ZARN_JSON_INSTANTIATE(zarn::domain::HostAuthMode);
ZARN_JSON_INSTANTIATE(zarn::domain::HostSpawnDescriptor);
ZARN_JSON_INSTANTIATE(zarn::domain::HostRuntimeConfig);
