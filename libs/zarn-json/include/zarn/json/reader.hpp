#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <zarn/json/error.hpp>

namespace zarn::json {

// A JSON number sorted by kind: integers without fraction or exponent that fit
// u64 (no sign) or i64 (with sign); everything else, -0 included, is a float.
struct Number {
  enum class Kind : std::uint8_t { u64, i64, f64 };
  Kind kind = Kind::u64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

// "integer `5`", "floating point `1.0`", "string \"x\"", … as failure texts show values.
std::string describe_u64(std::uint64_t value);
std::string describe_i64(std::int64_t value);
std::string describe_f64(double value);
std::string describe_string(std::string_view text);
// The text in double quotes, with quotes, backslashes and control characters escaped
// as debug output shows them ("a\"b\n\u{1}").
std::string debug_quoted(std::string_view text);

// Unknown-variant text: "unknown variant `x`, expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view text, const std::vector<std::string_view>& names);

// A short text known ahead (a member or variant name) as its string appears when
// written without escapes: the bytes after the opening quote up to and including
// the closing one, compared with the text in a few word operations.
struct PlainPattern {
  static constexpr std::size_t capacity = 32;
  std::array<std::uint64_t, capacity / 8> word{};
  std::array<std::uint64_t, capacity / 8> mask{};
  std::array<char, capacity> bytes{};
  // Bytes compared; 0 when the text is too long or would be written with escapes.
  std::size_t size = 0;
};

constexpr PlainPattern plain_pattern(std::string_view text) {
  PlainPattern p;
  if (text.size() + 1 > PlainPattern::capacity) return p;
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '"' || c == '\\') return p;
  }
  std::array<unsigned char, PlainPattern::capacity> ones{};
  for (std::size_t i = 0; i < text.size(); ++i) {
    p.bytes[i] = text[i];
    ones[i] = 0xFF;
  }
  p.bytes[text.size()] = '"';
  ones[text.size()] = 0xFF;
  p.word = std::bit_cast<decltype(p.word)>(p.bytes);
  p.mask = std::bit_cast<decltype(p.mask)>(ones);
  p.size = text.size() + 1;
  return p;
}

// Forward pull reader over one JSON text. Keeps the nesting allowance (128 per text)
// and reports failures with " at line L column C". Any thread; not shared.
class TextReader {
 public:
  static constexpr int depth_allowance = 128;

  explicit TextReader(std::string_view text) : m_text(text) {}

  std::string_view text() const { return m_text; }
  std::size_t index() const { return m_pos; }

  // Skips blanks; returns the next byte, or -1 at the end of the text.
  int peek_ws() {
    while (m_pos < m_text.size()) {
      char c = m_text[m_pos];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++m_pos;
    }
    return -1;
  }
  int peek() const { return m_pos < m_text.size() ? static_cast<unsigned char>(m_text[m_pos]) : -1; }
  void eat() { ++m_pos; }

  // Failure texts positioned at the last byte read, or at the next byte.
  [[nodiscard]] Error error_here(std::string_view message) const;
  [[nodiscard]] Error error_next(std::string_view message) const;
  // Positions a failure that was raised without one (at the last byte read).
  [[nodiscard]] Error place(Error error) const;

  // A place to read a value again from. skip() counts no depth, so the mark also
  // notes whether a value skipped since would have gone past the allowance had it
  // been read in full (`skipped_too_deep`).
  struct Mark {
    std::size_t pos;
    int depth;
    bool too_deep;
  };
  Mark mark() {
    Mark m{m_pos, m_depth, m_skipped_too_deep};
    m_skipped_too_deep = false;
    return m;
  }
  void rewind(const Mark& m) {
    m_pos = m.pos;
    m_depth = m.depth;
    m_skipped_too_deep = m.too_deep;
  }
  // Reading goes on from where it stands: what was noted before the mark still holds.
  void keep(const Mark& m) { m_skipped_too_deep = m_skipped_too_deep || m.too_deep; }
  bool skipped_too_deep() const { return m_skipped_too_deep; }

  // Takes one level of the allowance before opening the container at the cursor.
  [[nodiscard]] Status enter() {
    if (--m_depth == 0) return std::unexpected(error_next("recursion limit exceeded"));
    return {};
  }
  void leave() { ++m_depth; }

  // After the first letter of a literal: the rest must follow exactly.
  [[nodiscard]] Status literal(std::string_view rest);
  // At a '"': reads the string; the view points into the text, or into `scratch`
  // when the string holds escapes.
  [[nodiscard]] Result<std::string_view> string(std::string& scratch);
  // At a '"': true, with the string consumed, when it is exactly the pattern's text
  // written without escapes; otherwise false and nothing consumed.
  [[nodiscard]] bool take_plain(const PlainPattern& p) {
    std::size_t from = m_pos + 1;
    if (p.size == 0 || from > m_text.size()) return false;
    const char* at = m_text.data() + from;
    std::size_t left = m_text.size() - from;
    // Whole words wherever the text is long enough to load them.
    auto differs = [&](std::size_t k) {
      std::uint64_t w;
      std::memcpy(&w, at + 8 * k, 8);
      return (w ^ p.word[k]) & p.mask[k];
    };
    if (p.size <= 16 && left >= 16) {
      if (differs(0) | differs(1)) return false;
    } else if (left >= PlainPattern::capacity) {
      if (differs(0) | differs(1) | differs(2) | differs(3)) return false;
    } else if (left < p.size || std::memcmp(at, p.bytes.data(), p.size) != 0) {
      return false;
    }
    m_pos = from + p.size;
    return true;
  }
  // At '-' or a digit.
  [[nodiscard]] Result<Number> number();
  // Passes one value of any depth, checking its syntax only (no number is out of
  // range, no string's escapes or bytes are decoded); never counts depth.
  [[nodiscard]] Status skip();
  // The invalid-type failure for the value at the cursor, which it reads to describe it.
  [[nodiscard]] Error invalid_type(std::string_view expected);

  // Array and object stepping, as list, map and record readers share it.
  // The common cases are decided here; the rest, failures included, by the _slow
  // forms from the same position.
  // next_element: true when an element follows; false at a ']' (left unread).
  [[nodiscard]] Result<bool> next_element(bool& first) {
    int c = peek_ws();
    if (first) {
      if (c >= 0 && c != ']' && c != ',') {
        first = false;
        return true;
      }
    } else if (c == ',') {
      std::size_t at = m_pos;
      eat();
      int n = peek_ws();
      if (n >= 0 && n != ']') return true;
      m_pos = at;
    }
    return next_element_slow(first);
  }
  [[nodiscard]] Status end_array();
  // next_key: true when a key string follows (cursor on its '"').
  [[nodiscard]] Result<bool> next_key(bool& first) {
    int c = peek_ws();
    if (first) {
      if (c == '"') {
        first = false;
        return true;
      }
    } else if (c == ',') {
      std::size_t at = m_pos;
      eat();
      if (peek_ws() == '"') return true;
      m_pos = at;
    }
    return next_key_slow(first);
  }
  [[nodiscard]] Status colon() {
    if (peek_ws() == ':') {
      eat();
      return {};
    }
    return colon_slow();
  }
  [[nodiscard]] Status end_object();

  // After the value: only blanks may follow.
  [[nodiscard]] Status finish();

  // Typed value readers (blanks skipped first).
  [[nodiscard]] Status read_bool(bool& out);
  [[nodiscard]] Status read_string(std::string& out);
  [[nodiscard]] Status read_i64(std::int64_t& out);
  [[nodiscard]] Status read_u64(std::uint64_t& out);
  [[nodiscard]] Status read_i32(std::int32_t& out);
  [[nodiscard]] Status read_u32(std::uint32_t& out);
  [[nodiscard]] Status read_f64(double& out);
  // True (and the literal consumed) when the next value is `null`.
  [[nodiscard]] Result<bool> read_null();

 private:
  [[nodiscard]] Result<bool> next_element_slow(bool& first);
  [[nodiscard]] Result<bool> next_key_slow(bool& first);
  [[nodiscard]] Status colon_slow();
  // At a '"': reads the string into `view`, which points into the text, or
  // into `out` when the string holds escapes.
  [[nodiscard]] Status scan_string(std::string& out, std::string_view& view);
  // scan_string's fast pass, for well-formed strings: false (the cursor
  // anywhere) on anything else.
  [[nodiscard]] bool scan_string_fast(std::string& out, std::string_view& view);
  // scan_string's exact pass: each stretch between escapes checked as it is
  // met, each failure placed.
  [[nodiscard]] Status scan_string_exact(std::string& out, std::string_view& view);
  // After "\\u": four hexadecimal digits.
  [[nodiscard]] Result<std::uint32_t> hex_escape();
  [[nodiscard]] Status skip_string();
  [[nodiscard]] Status skip_number();
  [[nodiscard]] Result<Number> read_integer_for(std::string_view expected);

  std::string_view m_text;
  std::size_t m_pos = 0;
  int m_depth = depth_allowance;
  bool m_skipped_too_deep = false;
  // Open containers of a skipped value: inline for ordinary depths, heap beyond.
  void push_frame(char frame) {
    if (m_frame_count < m_inline_frames.size()) m_inline_frames[m_frame_count] = frame;
    else m_deep_frames.push_back(frame);
    ++m_frame_count;
  }
  char pop_frame() {
    --m_frame_count;
    if (m_frame_count < m_inline_frames.size()) return m_inline_frames[m_frame_count];
    char frame = m_deep_frames.back();
    m_deep_frames.pop_back();
    return frame;
  }

  std::string m_scratch;
  // Where the fast pass decodes a string with escapes; it keeps its size.
  std::string m_decoded;
  std::array<char, 256> m_inline_frames{};
  std::vector<char> m_deep_frames;
  std::size_t m_frame_count = 0;
};

}  // namespace zarn::json
