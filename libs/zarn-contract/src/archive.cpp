/*
 * Instantiates the JSON support for ArchiveOpts in this one source.
 */
#include <zarn/contract/archive.hpp>

ZARN_JSON_INSTANTIATE(zarn::contract::ArchiveOpts);
