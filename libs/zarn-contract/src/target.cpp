/*
 * Instantiates the JSON support for the Target record.
 */
#include <zarn/contract/target.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::Target);
