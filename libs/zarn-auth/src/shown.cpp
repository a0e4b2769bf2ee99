/*
 * Turns text into printable ASCII for messages by escaping quotes, backslashes and other bytes: a
 * newline becomes \x0a. An escape that would pass the limit is dropped whole, and an ellipsis is
 * added beyond the limit.
 */
#include <zarn/auth/shown.hpp>

namespace zarn::auth {

std::string shown_text(std::string_view text, std::size_t limit) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    std::string piece;
    if (c == '\\') piece = "\\\\";
    else if (c == '"') piece = "\\\"";
    else if (c < 0x20 || c > 0x7E) piece = {'\\', 'x', hex[c >> 4], hex[c & 15]};
    else piece = std::string(1, ch);
    if (out.size() + piece.size() > limit) return out + "…";
    out += piece;
  }
  return out;
}

}  // namespace zarn::auth
