/*
 * Walks UTF-8 text one code point at a time, either to spell out control characters and
 * undecodable bytes or to test for spaces and controls. Both public functions share one decoder
 * and cut the length it reports off the front of their view until nothing is left, so the decoder
 * is never handed empty text. On a byte it refuses, one function escapes it and goes on, while the
 * other answers true at once.
 */
#include <zarn/shell/text.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace zarn::shell {

namespace {

// The code point at the start of `text` and its length in bytes; none for a
// byte that does not begin a well-formed UTF-8 sequence.
std::optional<std::pair<char32_t, std::size_t>> next_code_point(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return std::pair{char32_t(lead), std::size_t{1}};
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || length > text.size()) return std::nullopt;
  // Keeps the payload bits of the lead byte. For E2 82 AC the mask is 0x7F >> 3 = 0x0F, leaving 2,
  // and the loop then builds 0x82 and 0x20AC.
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  // Refuses overlong forms and surrogates: E0 80 80 would otherwise decode to 0.
  if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  return std::pair{cp, length};
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029; }

bool is_space(char32_t cp) {
  return cp == 0x20 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto next = next_code_point(text);
    char buf[16];
    if (!next) {
      std::snprintf(buf, sizeof buf, "\\x{%02x}", static_cast<unsigned char>(text[0]));
      out += buf;
      // Drops just this byte, so C3 28 yields \x{c3} and then a plain parenthesis.
      text.remove_prefix(1);
      continue;
    }
    auto [cp, length] = *next;
    if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp == '\t') out += "\\t";
    else if (is_control(cp)) {
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
      out += buf;
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
  return out;
}

bool has_space_or_control(std::string_view text) {
  while (!text.empty()) {
    auto next = next_code_point(text);
    if (!next) return true;
    if (is_control(next->first) || is_space(next->first)) return true;
    text.remove_prefix(next->second);
  }
  return false;
}

}  // namespace zarn::shell
