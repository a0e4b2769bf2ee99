#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::json {

// Appends `text` as a JSON string: quotes and backslashes escaped, \b \t \n \f \r,
// other control characters as \u00xx (lower-case hex), everything else raw UTF-8.
void write_escaped(std::string& out, std::string_view text);

// Appends a finite double in its shortest round-trip form ("1.0", "0.1", "1e300");
// non-finite values are written as null.
void write_f64(std::string& out, double value);

// Compact JSON writer; inserts the commas between members and elements itself.
// Any thread; one writer per output.
class Writer {
 public:
  explicit Writer(std::string& out) : m_out(out) {}

  void null() { prefix(); m_out += "null"; }
  void boolean(bool value) { prefix(); m_out += value ? "true" : "false"; }
  void i64(std::int64_t value);
  void u64(std::uint64_t value);
  void f64(double value) { prefix(); write_f64(m_out, value); }
  void string(std::string_view text) { prefix(); write_escaped(m_out, text); }
  // Already-encoded JSON, written as one value.
  void raw(std::string_view json) { prefix(); m_out += json; }

  void begin_object() { prefix(); m_out += '{'; m_first.push_back(true); }
  void key(std::string_view name);
  void end_object() { m_out += '}'; m_first.pop_back(); }
  void begin_array() { prefix(); m_out += '['; m_first.push_back(true); }
  void end_array() { m_out += ']'; m_first.pop_back(); }

  std::string& out() { return m_out; }

 private:
  void prefix() {
    if (m_after_key) {
      m_after_key = false;
      return;
    }
    if (m_first.empty()) return;
    if (!m_first.back()) m_out += ',';
    m_first.back() = false;
  }

  std::string& m_out;
  std::vector<bool> m_first;
  bool m_after_key = false;
};

}  // namespace zarn::json
