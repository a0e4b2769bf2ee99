#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zarn::client::detail {

// Cuts received bytes into lines where they lie. A line is the bytes before a
// line feed; a carriage return before it stays. Only a line that spans two
// pieces is copied, into the carry, so that a busy stream's lines cost no copy.
class LineCutter {
 public:
  // Starts on `piece`, whose bytes must stay put until next() has used it up.
  // The piece before must have been used up.
  void feed(std::string_view piece) {
    drop_taken();
    m_piece = piece;
  }

  // The next whole line, valid until the next call; none once the piece is used
  // up, its unfinished tail then kept for the next piece.
  std::optional<std::string_view> next() {
    drop_taken();
    if (m_piece.empty()) return std::nullopt;
    auto nl = m_piece.find('\n');
    if (nl == std::string_view::npos) {
      m_carry.append(m_piece);
      m_piece = {};
      return std::nullopt;
    }
    auto head = m_piece.substr(0, nl);
    m_piece.remove_prefix(nl + 1);
    if (m_carry.empty()) return head;
    m_carry.append(head);
    m_carry_taken = true;
    return std::string_view(m_carry);
  }

  // Bytes of a line begun and not yet ended, the unused rest of the piece included.
  std::size_t pending() const { return (m_carry_taken ? 0 : m_carry.size()) + m_piece.size(); }

 private:
  void drop_taken() {
    if (m_carry_taken) {
      m_carry.clear();
      m_carry_taken = false;
    }
  }

  std::string_view m_piece;
  std::string m_carry;
  bool m_carry_taken = false;  // the carry was handed out as a line
};

}  // namespace zarn::client::detail
