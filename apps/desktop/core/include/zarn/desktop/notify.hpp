#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::desktop::notify {

// The notifier's settings and memory. Only what the core needs so far is
// here: the chat the window shows and the two modes; the pop-up rules come
// with the notifications themselves.
class Notifier {
 public:
  Notifier(std::uint8_t mode, std::uint8_t task_mode) : m_mode(mode), m_task_mode(task_mode) {}

  void set_active_chat(std::optional<std::string> chat);
  [[nodiscard]] std::optional<std::string> active_chat() const;

  // 0 every message, 1 only those addressed to the user, 2 off.
  [[nodiscard]] std::uint8_t mode() const { return m_mode; }
  // 0 started and done, 1 done only, 2 off.
  [[nodiscard]] std::uint8_t task_mode() const { return m_task_mode; }

 private:
  mutable std::mutex m_active_chat_mutex;
  std::optional<std::string> m_active_chat;
  std::uint8_t m_mode;
  std::uint8_t m_task_mode;
};

inline constexpr std::uint8_t mode_off = 2;

// A mode from a variable's value: trimmed, ASCII lower-cased, `first` gives
// 1, "off" gives 2, anything else (unset included) 0.
[[nodiscard]] std::uint8_t mode_from_value(const char* value, std::string_view first);
[[nodiscard]] std::uint8_t notify_mode_from_env();
[[nodiscard]] std::uint8_t task_notify_mode_from_env();

}  // namespace zarn::desktop::notify
