/*
 * Instantiates the JSON support for the InviteOutcome record.
 */
#include <zarn/contract/invite.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::InviteOutcome);
