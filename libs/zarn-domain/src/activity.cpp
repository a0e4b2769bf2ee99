/*
 * Routes both ways of reading an ActivityKind, from a text reader or from a parsed node, into the
 * shared tagged_read helpers, then instantiates JSON code for the activity types.
 */
#include <zarn/domain/activity.hpp>

#include <zarn/json/tagged_read.hpp>

namespace zarn::domain {

json::Status ActivityKind::deserialize(json::TextReader& r, ActivityKind& out) {
  return json::tagged_read::read_text(r, out);
}

// The Road argument is unnamed and ignored, so its value cannot change the result.
json::Status ActivityKind::deserialize_content(const json::Node& node, ActivityKind& out, json::Road) {
  return json::tagged_read::read_content(node, out);
}

}  // namespace zarn::domain

ZARN_JSON_INSTANTIATE(zarn::domain::ActivityKind);
ZARN_JSON_INSTANTIATE(zarn::domain::ActivityReport);
ZARN_JSON_INSTANTIATE(zarn::domain::ActivityLogEntry);
ZARN_JSON_INSTANTIATE(zarn::domain::ActivityQuery);
