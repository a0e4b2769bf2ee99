#include <zarn/desktop/notify.hpp>

#include <cstdlib>

#include <glib.h>

namespace zarn::desktop::notify {

void Notifier::set_active_chat(std::optional<std::string> chat) {
  std::lock_guard guard(m_active_chat_mutex);
  m_active_chat = std::move(chat);
}

std::optional<std::string> Notifier::active_chat() const {
  std::lock_guard guard(m_active_chat_mutex);
  return m_active_chat;
}

std::uint8_t mode_from_value(const char* value, std::string_view first) {
  if (!value || !g_utf8_validate(value, -1, nullptr)) return 0;
  std::string_view text(value);
  // Unicode white space at both ends.
  auto is_space = [](std::string_view s, std::size_t at, std::size_t& len) {
    gunichar c = g_utf8_get_char(s.data() + at);
    len = static_cast<std::size_t>(g_utf8_next_char(s.data() + at) - (s.data() + at));
    return g_unichar_isspace(c);
  };
  std::size_t begin = 0, len = 0;
  while (begin < text.size() && is_space(text, begin, len)) begin += len;
  std::size_t end = text.size();
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(text.data() + begin, text.data() + end);
    if (!prev) break;
    auto at = static_cast<std::size_t>(prev - text.data());
    if (!is_space(text, at, len)) break;
    end = at;
  }
  std::string word(text.substr(begin, end - begin));
  for (auto& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (word == first) return 1;
  if (word == "off") return 2;
  return 0;
}

std::uint8_t notify_mode_from_env() { return mode_from_value(std::getenv("ZARN_NOTIFY"), "user"); }
std::uint8_t task_notify_mode_from_env() { return mode_from_value(std::getenv("ZARN_NOTIFY_TASKS"), "done"); }

}  // namespace zarn::desktop::notify
