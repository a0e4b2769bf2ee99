/*
 * Maps event types to their string names for an app. The collected list is copied into the one
 * Registry held in the app's state, where names are then looked up by type under a shared lock, so
 * lookups can run in parallel.
 */
#include <zarn/desktop/events.hpp>

#include <mutex>

#include <zarn/desktop/process.hpp>

namespace zarn::desktop::events {

void fatal_event(const std::string& message) { fatal(message); }

// Only names must be unique. A type added under two names keeps the later one once Registry::enter
// has run.
void Collection::add_entry(std::string_view name, std::type_index type) {
  for (const auto& e : m_entries)
    if (e.name == name) fatal_event("Another event with name " + std::string(name) + " is already registered!");
  m_entries.push_back({std::string(name), type});
}

Collection collect() {
  Collection events;
  events.add<DaemonEvent>(DaemonEvent::name);
  events.add<ConnEvent>(ConnEvent::name);
  events.add<LogLine>(LogLine::name);
  events.add<OpenChat>(OpenChat::name);
  events.add<ResyncEvent>(ResyncEvent::name);
  events.add<DaemonHealthEvent>(DaemonHealthEvent::name);
  events.add<SignInEvent>(SignInEvent::name);
  return events;
}

void Registry::enter(const Collection& events) {
  std::unique_lock lock(m_mutex);
  for (const auto& e : events.entries()) m_names.insert_or_assign(e.type, e.name);
}

// An unknown type gives an empty string. The name is returned as a copy, so it stays valid after
// the lock is released.
std::string Registry::find(std::type_index type) const {
  std::shared_lock lock(m_mutex);
  auto it = m_names.find(type);
  return it == m_names.end() ? std::string() : it->second;
}

Registry& registry(App& app) {
  // Managing fails only when a registry is already there; either way one is.
  (void)app.state().manage(std::make_shared<Registry>());
  return *app.state().get<Registry>();
}

void mount(App& app, const Collection& events) { registry(app).enter(events); }

}  // namespace zarn::desktop::events
