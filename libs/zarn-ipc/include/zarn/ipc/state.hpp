#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace zarn::ipc {

// Managed state: at most one shared value per type, registered once and kept
// until the registry goes. Any thread.
class StateRegistry {
 public:
  // Registers `value`; false when a value of this type is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(m_mutex);
    return m_values.try_emplace(typeid(T), std::move(value)).second;
  }

  // The managed value of type T, or null before it is registered.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> get() const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(typeid(T));
    if (it == m_values.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex m_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> m_values;
};

}  // namespace zarn::ipc
