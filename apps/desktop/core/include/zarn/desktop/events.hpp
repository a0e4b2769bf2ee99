#pragma once

// The typed events: the seven payload records are collected by name at
// start-up, mounted into the managed state first thing in setup, and every
// emit finds its event's name there by the payload's type.

#include <expected>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <zarn/desktop/app.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/ipc/events.hpp>
#include <zarn/json/record.hpp>

namespace zarn::desktop::events {

using ipc::events::ConnEvent;
using ipc::events::DaemonEvent;
using ipc::events::LogLine;
using ipc::events::OpenChat;
using ipc::events::ResyncEvent;
using ipc::events::SignInEvent;
using DaemonHealthEvent = ipc::events::DaemonHealthEvent<DaemonHealth>;

// Stops the process: "Event NAME not found in registry!" and the like.
[[noreturn]] void fatal_event(const std::string& message);

// The events of the typed builder, in the order they were added.
class Collection {
 public:
  struct Entry {
    std::string name;
    std::type_index type;
  };

  // Adds the payload type P under `name`. A name already added stops the
  // process with "Another event with name NAME is already registered!".
  template <class P>
  void add(std::string_view name) {
    add_entry(name, typeid(P));
  }

  [[nodiscard]] const std::vector<Entry>& entries() const { return m_entries; }

 private:
  void add_entry(std::string_view name, std::type_index type);
  std::vector<Entry> m_entries;
};

// The seven events in their order: "daemon-event", "conn-event", "log-line",
// "open-chat", "resync-event", "daemon-health-event", "sign-in-event".
[[nodiscard]] Collection collect();

// The registry in the managed state: payload type to event name. Written once
// by `mount`, read by every emit. Any thread.
class Registry {
 public:
  void enter(const Collection& events);
  // The name registered for `type`, or empty.
  [[nodiscard]] std::string find(std::type_index type) const;

 private:
  mutable std::shared_mutex m_mutex;
  std::unordered_map<std::type_index, std::string> m_names;
};

// The registry of the managed state, placed there empty when none is yet.
Registry& registry(App& app);

// Enters the collected events; setup's first step, before anything emits.
void mount(App& app, const Collection& events);

// Sends `payload` to every listener of the page under its registered name.
// Emitting before `mount`, or a payload type that is not registered, stops
// the process. Returns the shell's error (an invalid name); every caller
// drops it. Any thread.
template <class P>
std::expected<void, std::string> emit(App& app, const P& payload) {
  auto reg = app.state().get<Registry>();
  if (!reg) fatal_event("the event registry is missing from the shell's state; were the events mounted?");
  auto name = reg->find(typeid(P));
  if (name.empty()) fatal_event("Event " + std::string(P::name) + " not found in registry!");
  return app.emit(name, json::serialize(payload));
}

}  // namespace zarn::desktop::events
