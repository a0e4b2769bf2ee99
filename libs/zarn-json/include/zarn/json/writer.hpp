#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zarn::json {

// Appends `text` as a JSON string: quotes and backslashes escaped, \b \t \n \f \r,
// other control characters as \u00xx (lower-case hex), everything else raw UTF-8.
void write_escaped(std::string& out, std::string_view text);

// `text` as write_escaped writes it, quotes included, into `out` when it is not
// null; its length either way. For texts known at compile time.
constexpr std::size_t escape_into(std::string_view text, char* out) {
  constexpr char hex[] = "0123456789abcdef";
  std::size_t k = 0;
  auto put = [&](char c) {
    if (out) out[k] = c;
    ++k;
  };
  put('"');
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': put('\\'); put('"'); break;
      case '\\': put('\\'); put('\\'); break;
      case '\b': put('\\'); put('b'); break;
      case '\t': put('\\'); put('t'); break;
      case '\n': put('\\'); put('n'); break;
      case '\f': put('\\'); put('f'); break;
      case '\r': put('\\'); put('r'); break;
      default:
        if (c < 0x20) {
          for (char e : {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]}) put(e);
        } else {
          put(ch);
        }
    }
  }
  put('"');
  return k;
}

// The size of `text` once written as a JSON string, quotes included.
constexpr std::size_t escaped_size(std::string_view text) { return escape_into(text, nullptr); }

// `name` as write_escaped writes it, then a colon: a member name escaped once,
// where it is known at compile time.
template <std::size_t N>
constexpr std::array<char, N> escaped_key(std::string_view name) {
  std::array<char, N> out{};
  std::size_t k = escape_into(name, out.data());
  out[k] = ':';
  return out;
}

// Appends a finite double in its shortest round-trip form ("1.0", "0.1", "1e300");
// non-finite values are written as null.
void write_f64(std::string& out, double value);

// Compact JSON writer; inserts the commas between members and elements itself.
// Any thread; one writer per output.
class Writer {
 public:
  explicit Writer(std::string& out) : m_out(out) {}

  void null() { value("null"); }
  void boolean(bool v) { v ? value("true") : value("false"); }
  void i64(std::int64_t value);
  void u64(std::uint64_t value);
  void f64(double value) { prefix(); write_f64(m_out, value); written(); }
  void string(std::string_view text);
  // Already-encoded JSON, written as one value.
  void raw(std::string_view json) { value(json); }

  void begin_object() {
    value("{");
    opened();
  }
  void key(std::string_view name);
  // A member name already escaped, in its quotes and with its colon (escaped_key).
  void escaped_key(std::string_view quoted_with_colon) {
    append(quoted_with_colon.size(),
           [&](char* p) { std::memcpy(p, quoted_with_colon.data(), quoted_with_colon.size()); });
    m_comma = false;
  }
  // The same, of a size known where it is called, so that the copy is a few moves.
  template <std::size_t N>
  void escaped_key(const std::array<char, N>& quoted_with_colon) {
    append(N, [&](char* p) { std::memcpy(p, quoted_with_colon.data(), N); });
    m_comma = false;
  }
  // A whole member already encoded: escaped name, colon and value.
  void escaped_member(std::string_view encoded) { value(encoded); }
  void end_object() { m_out += '}'; closed(); }
  void begin_array() {
    value("[");
    opened();
  }
  void end_array() { m_out += ']'; closed(); }

  std::string& out() { return m_out; }

 private:
  // Appends `size` bytes that `fill` writes, after a comma where one is due;
  // one growth check for both.
  template <class Fill>
  void append(std::size_t size, Fill&& fill) {
    const std::size_t at = m_out.size();
    const std::size_t comma = m_comma ? 1 : 0;
    const std::size_t end = at + comma + size;
    // The size is the one asked for, not the second argument: libstdc++ 12
    // passes the grown capacity there.
    m_out.resize_and_overwrite(end, [&](char* p, std::size_t) noexcept {
      if (comma) p[at] = ',';
      fill(p + at + comma);
      return end;
    });
  }
  void value(std::string_view text) {
    append(text.size(), [&](char* p) { std::memcpy(p, text.data(), text.size()); });
    written();
  }
  // A comma goes before every member and element but the first of its
  // container; values side by side at the top get none.
  void prefix() {
    if (m_comma) m_out += ',';
  }
  void written() { m_comma = m_depth != 0; }
  void opened() {
    ++m_depth;
    m_comma = false;
  }
  void closed() {
    --m_depth;
    written();
  }

  std::string& m_out;
  std::size_t m_depth = 0;
  bool m_comma = false;
};

}  // namespace zarn::json
