/*
 * Instantiates the JSON code for the single SendResult type.
 */
#include <zarn/domain/result.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::SendResult);
