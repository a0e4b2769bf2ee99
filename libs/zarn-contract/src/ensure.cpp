/*
 * Instantiates the JSON support for EnsureOpts in this one source.
 */
#include <zarn/contract/ensure.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::EnsureOpts);
