/*
 * Reads EventKind through the shared tagged_read helper, gives Event string-based wrappers over
 * the generic JSON calls, and instantiates the JSON code for both types.
 */
#include <zarn/domain/event.hpp>

#include <zarn/json/tagged_read.hpp>

namespace zarn::domain {

json::Status EventKind::deserialize(json::TextReader& r, EventKind& out) {
  return json::tagged_read::read_text(r, out);
}

json::Result<Event> Event::deserialize(std::string_view line) { return json::deserialize<Event>(line); }

void Event::serialize(const Event& event, std::string& out) { json::serialize(event, out); }

}  // namespace zarn::domain

ZARN_JSON_INSTANTIATE(zarn::domain::EventKind);
ZARN_JSON_INSTANTIATE(zarn::domain::Event);
