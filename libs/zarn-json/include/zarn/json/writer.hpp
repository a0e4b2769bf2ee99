#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarn::json {

// Appends `text` as a JSON string: quotes and backslashes escaped, \b \t \n \f \r,
// other control characters as \u00xx (lower-case hex), everything else raw UTF-8.
void write_escaped(std::string& out, std::string_view text);

// The size of `text` once written as a JSON string, quotes included.
constexpr std::size_t escaped_size(std::string_view text) {
  std::size_t n = 2;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r') n += 2;
    else if (c < 0x20) n += 6;
    else n += 1;
  }
  return n;
}

// `name` as write_escaped writes it, then a colon: a member name escaped once,
// where it is known at compile time.
template <std::size_t N>
constexpr std::array<char, N> escaped_key(std::string_view name) {
  constexpr char hex[] = "0123456789abcdef";
  std::array<char, N> out{};
  std::size_t k = 0;
  out[k++] = '"';
  for (char ch : name) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out[k++] = '\\'; out[k++] = '"'; break;
      case '\\': out[k++] = '\\'; out[k++] = '\\'; break;
      case '\b': out[k++] = '\\'; out[k++] = 'b'; break;
      case '\t': out[k++] = '\\'; out[k++] = 't'; break;
      case '\n': out[k++] = '\\'; out[k++] = 'n'; break;
      case '\f': out[k++] = '\\'; out[k++] = 'f'; break;
      case '\r': out[k++] = '\\'; out[k++] = 'r'; break;
      default:
        if (c < 0x20) {
          for (char e : {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xf]}) out[k++] = e;
        } else {
          out[k++] = ch;
        }
    }
  }
  out[k++] = '"';
  out[k++] = ':';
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

  void null() { prefix(); m_out += "null"; written(); }
  void boolean(bool value) { prefix(); m_out += value ? "true" : "false"; written(); }
  void i64(std::int64_t value);
  void u64(std::uint64_t value);
  void f64(double value) { prefix(); write_f64(m_out, value); written(); }
  void string(std::string_view text) { prefix(); write_escaped(m_out, text); written(); }
  // Already-encoded JSON, written as one value.
  void raw(std::string_view json) { prefix(); m_out += json; written(); }

  void begin_object() { prefix(); m_out += '{'; opened(); }
  void key(std::string_view name);
  // A member name already escaped, in its quotes and with its colon (escaped_key).
  void escaped_key(std::string_view quoted_with_colon) {
    prefix();
    m_out += quoted_with_colon;
    m_comma = false;
  }
  void end_object() { m_out += '}'; closed(); }
  void begin_array() { prefix(); m_out += '['; opened(); }
  void end_array() { m_out += ']'; closed(); }

  std::string& out() { return m_out; }

 private:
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
