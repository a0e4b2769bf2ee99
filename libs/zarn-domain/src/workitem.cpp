/*
 * Instantiates the JSON code for the three types in workitem.hpp.
 */
#include <zarn/domain/workitem.hpp>

ZARN_JSON_INSTANTIATE(zarn::domain::WorkStatus);
ZARN_JSON_INSTANTIATE(zarn::domain::WorkItem);
ZARN_JSON_INSTANTIATE(zarn::domain::TaskChange);
