/*
 * Instantiates the JSON code for the archive, remote presence and reconcile types.
 */
#include <zarn/domain/archive.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::ArchiveReason);
ZARN_JSON_INSTANTIATE(zarn::domain::PeerArchive);
ZARN_JSON_INSTANTIATE(zarn::domain::RemotePresence);
ZARN_JSON_INSTANTIATE(zarn::domain::ReconcileRow);
