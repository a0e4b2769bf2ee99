/*
 * Instantiates the JSON code for the single Message type.
 */
#include <zarn/domain/message.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::Message);
