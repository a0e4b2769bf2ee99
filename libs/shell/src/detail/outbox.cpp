/*
 * Queues deliveries for a page under an event and a byte limit. push appends, but when an event
 * would pass a limit it first has drop_events thin the queue to the answers, the latest kept
 * events and one closing resync; take hands everything over and zeroes both counters. The counters
 * must match m_items after every change, since the limit test reads them alone.
 */
#include "detail/outbox.hpp"

#include <algorithm>
#include <cstddef>

namespace zarn::shell::detail {

namespace {

std::size_t weight(const Delivery& d) { return d.payload_size() + d.event.size(); }

}  // namespace

bool Delivery::is_resync() const { return kind == Kind::Event && event == resync_event; }

Delivery resync_delivery() {
  return {Delivery::Kind::Event, {}, 0, 0, std::string(resync_event), "null"};
}

void Outbox::push(Delivery d) {
  if (d.kind == Delivery::Kind::Event) {
    // The incoming event counts too: with 4096 events held and a limit of 4096, the next one
    // triggers the drop.
    bool over = m_events + 1 > m_limits.events || m_bytes + weight(d) > m_limits.bytes;
    if (over) drop_events();
    // One resync stands for any number of missed events.
    if (d.is_resync() && holds_resync() && m_items.back().is_resync()) return;
    ++m_events;
  }
  m_bytes += weight(d);
  m_items.push_back(std::move(d));
}

void Outbox::drop_events() {
  // The latest of each kept kind stays where it stands.
  std::vector<bool> keep(m_items.size());
  for (std::string_view name : kept_events)
    for (std::size_t i = m_items.size(); i-- > 0;)
      if (m_items[i].kind == Delivery::Kind::Event && m_items[i].event == name) {
        keep[i] = true;
        break;
      }
  std::size_t out = 0;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].kind != Delivery::Kind::Answer && !keep[i]) continue;
    if (out != i) m_items[out] = std::move(m_items[i]);
    ++out;
  }
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(out), m_items.end());
  // Both counters are rebuilt from the survivors, so answers weigh in bytes but not in events.
  m_events = 0;
  m_bytes = 0;
  for (const auto& d : m_items) {
    m_bytes += weight(d);
    m_events += d.kind == Delivery::Kind::Event;
  }
  Delivery resync = resync_delivery();
  m_bytes += weight(resync);
  ++m_events;
  m_items.push_back(std::move(resync));
}

std::vector<Delivery> Outbox::take() { return take({}); }

std::vector<Delivery> Outbox::take(std::vector<Delivery> room) {
  room.clear();
  // m_items takes over the emptied vector with its capacity, and no single delivery is moved.
  room.swap(m_items);
  m_events = 0;
  m_bytes = 0;
  return room;
}

void Outbox::clear() { (void)take(); }

bool Outbox::holds_resync() const {
  return std::ranges::any_of(m_items, [](const Delivery& d) { return d.is_resync(); });
}

}  // namespace zarn::shell::detail
