#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::shell::detail {

// What goes to a page: the answer of one of its calls, or an event.
struct Delivery {
  enum class Kind { Answer, Event };
  Kind kind;
  std::string window;          // Answer: the calling window
  std::uint64_t generation{};  // Answer: the page load that called
  std::uint32_t callback{};    // Answer: the page callback to run
  std::string event;           // Event: its name
  std::string json;
  // Event: `json` is already written as a string of the page's script (by the
  // emitting thread, so that the main thread only copies it); `size` keeps
  // the payload's own size.
  bool literal = false;
  std::size_t size = 0;

  [[nodiscard]] bool is_resync() const;
  // The payload's size, as the queue's bound counts it.
  [[nodiscard]] std::size_t payload_size() const { return literal ? size : json.size(); }
};

// The event that tells a page it missed events and should read the current
// state again (ipc::events::ResyncEvent, named here without its record).
inline constexpr std::string_view resync_event = "resync-event";

// The catch-up a page gets for the events it missed.
[[nodiscard]] Delivery resync_delivery();

// Events that carry a state the page shows and cannot read back in one place
// (ipc::events::ConnEvent, SignInEvent): when events are dropped, the latest
// of each is kept.
inline constexpr std::string_view kept_events[] = {"conn-event", "sign-in-event"};

struct OutboxLimits {
  std::size_t events = 4096;
  std::size_t bytes = 16u << 20;
};

// What a page may have been sent and not yet have run: a page that does not
// take its deliveries (a script that blocks it) gets nothing more until it
// does, and meanwhile its outbox drops events for a resync. A batch sent to a
// page with nothing in hand goes whatever its size (it is within the
// outbox's limits, which are below these).
struct DeliveryWindow {
  std::size_t events = 8192;
  std::size_t bytes = 32u << 20;
};

// Deliveries waiting for a page, in order, bounded: events past the limits
// are not kept, but for the latest of each of `kept_events`; the place of the
// others is taken by one "resync-event" at the end, after which the events
// that follow are kept again. Answers are always kept. Not thread-safe.
class Outbox {
 public:
  explicit Outbox(OutboxLimits limits = {}) : m_limits(limits) {}

  void push(Delivery d);
  // Everything held, in order; the outbox is empty afterwards.
  [[nodiscard]] std::vector<Delivery> take();
  // The same; the outbox goes on in `room` (emptied first), whose reserved
  // capacity lets the next pushes go in without moving what is held.
  [[nodiscard]] std::vector<Delivery> take(std::vector<Delivery> room);
  void clear();

  [[nodiscard]] bool empty() const { return m_items.empty(); }
  [[nodiscard]] std::size_t size() const { return m_items.size(); }
  [[nodiscard]] std::size_t events() const { return m_events; }
  [[nodiscard]] std::size_t bytes() const { return m_bytes; }
  // Whether a resync stands among the held deliveries.
  [[nodiscard]] bool holds_resync() const;

 private:
  void drop_events();
  OutboxLimits m_limits;
  std::vector<Delivery> m_items;
  std::size_t m_events = 0;
  std::size_t m_bytes = 0;
};

}  // namespace zarn::shell::detail
