#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::client::detail {

// Bytes received and not yet cut into lines. A line is the bytes before a
// line feed; a carriage return before it stays.
class LineBuffer {
 public:
  // The buffer to append received bytes to, in place.
  std::string& tail() {
    if (m_start > 0 && m_start >= m_bytes.size() / 2) {
      m_bytes.erase(0, m_start);
      m_start = 0;
    }
    return m_bytes;
  }

  std::optional<std::string_view> next_line() {
    auto nl = m_bytes.find('\n', m_start);
    if (nl == std::string::npos) return std::nullopt;
    std::string_view line(m_bytes.data() + m_start, nl - m_start);
    m_start = nl + 1;
    return line;
  }

  // Bytes after the last line feed.
  std::size_t pending() const { return m_bytes.size() - m_start; }

 private:
  std::string m_bytes;
  std::size_t m_start = 0;
};

}  // namespace zarn::client::detail
