/*
 * Instantiates the JSON code for the account identity and info records.
 */
#include <zarn/domain/account.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::AccountIdentity);
ZARN_JSON_INSTANTIATE(zarn::domain::AccountInfo);
