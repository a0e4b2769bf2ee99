/*
 * Reads JSON text by moving one cursor, m_pos, forward over m_text. A caller asks for one value,
 * element or key at a time; each call looks at the next byte, consumes what it recognises and
 * returns either the result or an Error that ends in a line and column. Strings take a fast pass
 * first and a slower exact pass when that gives up, while numbers stay 64-bit integers where they
 * fit and become doubles otherwise. Unwanted values can be skipped on syntax alone. The helpers at
 * the top word the values quoted in error messages.
 */
#include <zarn/json/reader.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include <zarn/json/utf8.hpp>
#include <zarn/json/writer.hpp>

#include "scan.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarn::json {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit, so the caller has to test the sign before shifting
// the value in.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lead byte tells the length and each later byte carries six bits: U+20AC becomes E2 82 AC.
// The code point is not checked here; scan_string_exact keeps single surrogates out before it
// calls.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `cp` as UTF-8 at `out` (room for four bytes); the bytes written.
std::size_t encode_utf8(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  // Four bytes for U+10000 and up: U+1F600 gives F0 9F 98 80.
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// Characters that debug quoting shows as \u{…}: those that are not printable and the
// grapheme extenders, U+0080 and up.
struct CodeRange {
  char32_t first;
  char32_t last;
};
// The ranges must be sorted and must not overlap, because debug_escaped finds its range by binary
// search.
constexpr CodeRange debug_escapes[] = {
#include "debug_escapes.inc"
};

bool debug_escaped(char32_t cp) {
  // Finds the first range that starts after cp, so the range before it is the one candidate that
  // can hold cp. When the search stops at the beginning, cp lies below the whole table.
  auto it = std::upper_bound(std::begin(debug_escapes), std::end(debug_escapes), cp,
                             [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != std::begin(debug_escapes) && cp <= std::prev(it)->last;
}

void append_hex(std::string& out, std::uint32_t value, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  // Eight digits are enough for 32 bits. Nothing is padded with zeros.
  char buf[8];
  int n = 0;
  // Digits come out lowest first and are then copied backwards: 0x1F is stored as "f1" and written
  // as "1f". Testing at the end of the loop lets zero still produce one digit.
  do {
    buf[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value);
  while (n) out += buf[--n];
}

// The shortest digits that read back as `value`, written out without an exponent.
void append_shortest_fixed(std::string& out, double value) {
  std::array<char, 32> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // The value must be finite, since "inf" and "nan" have no exponent to find; describe_f64 deals
  // with those before calling.
  auto e = sci.find('e');
  int exponent = 0;
  // from_chars does not accept a leading plus, so it is stepped over, while a minus is kept:
  // "e+03" is read from "03" and "e-07" from "-07".
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // The shortest form of a double has at most 17 significant digits.
  std::array<char, 20> digits;
  std::size_t count = 0;
  for (char c : sci.substr(0, e))
    if (c != '.') digits[count++] = c;
  // value = 0.d1d2…dn × 10^point
  long point = exponent + 1;
  auto n = static_cast<long>(count);
  // Three cases by where the point falls among the n digits. 1.5e-03 has digits "15" and point -2,
  // giving "0.0015"; 1.25e+01 has point 2, giving "12.5"; 1.5e+03 has point 4, past both digits,
  // giving "1500".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits.data(), count);
  } else if (point >= n) {
    out.append(digits.data(), count);
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits.data(), static_cast<std::size_t>(point));
    out += '.';
    out.append(digits.data() + point, count - static_cast<std::size_t>(point));
  }
}

template <class Int>
std::string describe_int(std::string_view word, Int value) {
  // Room for the longest 64-bit integer, which takes 20 characters with its sign.
  std::array<char, 24> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  std::string out(word);
  out += " `";
  out.append(buf.data(), end);
  out += '`';
  return out;
}

}  // namespace

std::string describe_u64(std::uint64_t value) { return describe_int("integer", value); }
std::string describe_i64(std::int64_t value) { return describe_int("integer", value); }

std::string describe_f64(double value) {
  // Always with a decimal point, as "1.0"; never with an exponent.
  std::string out = "floating point `";
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    auto start = out.size();
    append_shortest_fixed(out, value);
    // Whole values come back without a point, so "1500" is completed to "1500.0" and cannot be
    // mistaken for an integer in the message.
    if (out.find('.', start) == std::string::npos) out += ".0";
  }
  out += '`';
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  std::size_t plain = 0;  // start of the bytes not yet copied
  // Copies the pending stretch from plain up to i. It has to run before an escape is appended, and
  // plain must then move past the escaped bytes, or text would appear out of order or twice.
  auto flush = [&] { out.append(text.substr(plain, i - plain)); };
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      flush();
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          out += "\\u{";
          append_hex(out, c, false);
          out += '}';
      }
      plain = ++i;
      continue;
    }
    char32_t cp;
    // A positive step is the length of a decoded character, a negative one counts the bytes to
    // show raw. The loop advances by that amount either way, so it relies on step not being zero.
    int step = utf8_step(text.substr(i), cp);
    // Such a character simply joins the pending stretch and is copied with it later.
    if (step > 0 && !debug_escaped(cp)) {
      i += static_cast<std::size_t>(step);
      continue;
    }
    flush();
    if (step > 0) {
      out += "\\u{";
      append_hex(out, cp, false);
      out += '}';
      i += static_cast<std::size_t>(step);
    } else {
      // Bytes that are not UTF-8 show one by one, as byte strings debug-print them.
      for (int k = 0; k < -step; ++k, ++i) {
        out += "\\x";
        // These bytes are 0x80 or above, so the unpadded hex still has two digits.
        append_hex(out, static_cast<unsigned char>(text[i]), true);
      }
    }
    plain = i;
  }
  flush();
  out += '"';
  return out;
}

std::string describe_string(std::string_view text) { return "string " + debug_quoted(text); }

std::string unknown_variant(std::string_view text, const std::vector<std::string_view>& names) {
  std::string out = "unknown variant `";
  out += text;
  out += "`, expected ";
  switch (names.size()) {
    // Replaces the whole message, because the text begun above already ends in "expected".
    case 0: out = "unknown variant `" + std::string(text) + "`, there are no variants"; break;
    case 1: out += '`'; out += names[0]; out += '`'; break;
    case 2:
      out += '`'; out += names[0]; out += "` or `"; out += names[1]; out += '`';
      break;
    default:
      out += "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += '`';
        out += names[i];
        out += '`';
      }
  }
  return out;
}

static Error positioned(std::string_view text, std::size_t index, std::string_view message) {
  // Line counted from 1, column in bytes from the start of the line, both at `index`.
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t k = 0; k < index; ++k) {
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  std::string out(message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(index - line_start);
  return Error{std::move(out)};
}

// For failures noticed after the offending byte was consumed: with the cursor just past it, the
// column counts that byte.
Error TextReader::error_here(std::string_view message) const { return positioned(m_text, m_pos, message); }

// For failures on a byte that was only peeked at: the position is the one it would have once read,
// held at the end of the text when nothing is left.
Error TextReader::error_next(std::string_view message) const {
  return positioned(m_text, std::min(m_text.size(), m_pos + 1), message);
}

// Adds the position to a message built without access to the reader, as fit does. An error that
// already has a position would get a second one.
Error TextReader::place(Error error) const { return positioned(m_text, m_pos, error.message); }

Status TextReader::literal(std::string_view rest) {
  for (char want : rest) {
    if (m_pos >= m_text.size()) return std::unexpected(error_here("EOF while parsing a value"));
    // The cursor moves before the comparison, so the reported column includes the byte that did
    // not match. The first letter was eaten by the caller, and what follows the word is not looked
    // at: in "nullx" the x is left for the next read.
    char got = m_text[m_pos++];
    if (got != want) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

Status TextReader::scan_string(std::string& out, std::string_view& view) {
  // Cursor on the opening quote. The fast pass reads well-formed strings; on
  // anything else the exact pass reads the string again, so that a failure is
  // always the one, and at the place, the exact pass finds.
  const std::size_t quote = m_pos;
  // On success view points into m_text if the string had no escapes and into out otherwise, so in
  // the second case it lasts only until out changes.
  if (scan_string_fast(out, view)) return {};
  // The fast pass writes to out only when it succeeds, so putting the cursor back is enough to
  // start again.
  m_pos = quote;
  return scan_string_exact(out, view);
}

bool TextReader::scan_string_fast(std::string& out, std::string_view& view) {
  const std::size_t n = m_text.size();
  const char* text = m_text.data();
  const std::size_t start = ++m_pos;
  bool high = false;
  // Stops at a quote, a backslash or a control character, and reports through high whether a byte
  // of 0x80 or above went by.
  m_pos += detail::plain_run(text + m_pos, n - m_pos, high);
  if (m_pos >= n) return false;
  if (text[m_pos] == '"') {
    std::string_view run = m_text.substr(start, m_pos - start);
    ++m_pos;
    // Pure ASCII is valid UTF-8 already, so only strings with high bytes pay for the check.
    if (high && !valid_utf8(run)) return false;
    view = run;
    return true;
  }
  if (text[m_pos] != '\\') return false;
  // Escapes: the string is decoded into the reader's buffer, the plain bytes
  // copied sixteen at a time as they are scanned, and taken whole at the end.
  std::size_t len = m_pos - start;
  // Makes space for more bytes after the first len and returns the start of the buffer. Growing at
  // least doubles it and can move it, so a pointer from an earlier call must not be used after a
  // later one. The buffer never shrinks here, which spares later strings the growth.
  auto room = [&](std::size_t more) {
    if (len + more > m_decoded.size()) m_decoded.resize(std::max(len + more, 2 * m_decoded.size()));
    return m_decoded.data();
  };
  std::memcpy(room(64), text + start, len);
  for (;;) {
    // At a backslash.
    if (m_pos + 1 >= n) return false;
    // An escape writes at most four bytes, so this one request covers each case below.
    char* buf = room(8);
    switch (text[m_pos + 1]) {
      case '"': buf[len++] = '"'; break;
      case '\\': buf[len++] = '\\'; break;
      case '/': buf[len++] = '/'; break;
      case 'b': buf[len++] = '\b'; break;
      case 'f': buf[len++] = '\f'; break;
      case 'n': buf[len++] = '\n'; break;
      case 'r': buf[len++] = '\r'; break;
      case 't': buf[len++] = '\t'; break;
      case 'u': {
        // hex_escape starts at the first digit, so the cursor has to pass the backslash and the
        // "u" first.
        m_pos += 2;
        auto first = hex_escape();
        if (!first) return false;
        std::uint32_t cp = *first;
        // A trailing surrogate with no leading one before it; the exact pass words the error.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (m_pos + 2 > n || text[m_pos] != '\\' || text[m_pos + 1] != 'u') return false;
          m_pos += 2;
          auto second = hex_escape();
          if (!second || *second < 0xDC00 || *second > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        }
        len += encode_utf8(cp, buf + len);
        m_pos -= 2;  // taken up again below, as for the other escapes
        break;
      }
      default: return false;
    }
    m_pos += 2;
    // Plain bytes up to the next quote, backslash or control character.
    bool stopped = false;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    // Loads only while sixteen bytes remain, so nothing past the end of the text is read. A
    // shorter tail is left to plain_run below.
    while (m_pos + 16 <= n) {
      __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + m_pos));
      // All sixteen bytes are stored before it is known where the stretch ends. Bytes past the
      // stop do no harm: len grows only by at, so later writes replace them. The room for all
      // sixteen is needed regardless.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(room(16) + len), x);
      // The unsigned maximum of a byte and 0x1F equals 0x1F exactly when the byte is a control
      // character. SSE2 compares bytes for order only as signed, which would take 0x80 and up for
      // small values.
      __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                  _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
      auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
      auto highs = static_cast<unsigned>(_mm_movemask_epi8(x));
      // __builtin_ctz is undefined for zero, so a block without a stop is given 16 directly.
      unsigned at = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16;
      // Counts only the bytes before the stop, since those after it may lie outside the string.
      // With at = 3 the mask is 0b111, with at = 16 it is 0xFFFF.
      if (highs & ((1u << at) - 1)) high = true;
      len += at;
      m_pos += at;
      if (stops) {
        stopped = true;
        break;
      }
    }
#endif
    // If the block loop found a stop, the cursor is already on it. Otherwise the remaining bytes
    // still have to be scanned and copied.
    if (!stopped) {
      std::size_t run = detail::plain_run(text + m_pos, n - m_pos, high);
      std::memcpy(room(run) + len, text + m_pos, run);
      len += run;
      m_pos += run;
    }
    if (m_pos >= n) return false;
    char c = text[m_pos];
    if (c == '"') {
      ++m_pos;
      // Escapes write well-formed UTF-8 and never a continuation byte, so the
      // decoded string is well-formed exactly when every stretch is.
      if (high && !valid_utf8(std::string_view(m_decoded.data(), len))) return false;
      // The result is copied out because m_decoded is written over by the next string with
      // escapes.
      out.assign(m_decoded.data(), len);
      view = out;
      return true;
    }
    // Only a control character gets here, and the exact pass reports it.
    if (c != '\\') return false;
  }
}

Status TextReader::scan_string_exact(std::string& out, std::string_view& view) {
  // Each stretch between escapes is checked as it is met.
  ++m_pos;
  // First byte of the stretch that is not yet in out; it moves past each escape once that is
  // decoded.
  std::size_t start = m_pos;
  bool escaped = false;
  bool ascii = true;
  for (;;) {
    // Fast run over ordinary bytes.
    bool high = false;
    m_pos += detail::plain_run(m_text.data() + m_pos, m_text.size() - m_pos, high);
    // Tells whether the current stretch is free of high bytes. It is set back to true after each
    // escape, so that a checked stretch is not checked again.
    if (high) ascii = false;
    if (m_pos >= m_text.size()) return std::unexpected(error_here("EOF while parsing a string"));
    auto c = static_cast<unsigned char>(m_text[m_pos]);
    if (c == '"') {
      std::string_view run = m_text.substr(start, m_pos - start);
      // Steps over the quote before the UTF-8 check, so that a failure there is placed just after
      // the quote.
      ++m_pos;
      if (!ascii && !valid_utf8(run)) return std::unexpected(error_here("invalid unicode code point"));
      if (escaped) {
        out.append(run);
        view = out;
      } else {
        view = run;
      }
      return {};
    }
    if (c < 0x20) {
      ++m_pos;
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // A backslash: from here on the text is decoded into `out`.
    if (!escaped) {
      escaped = true;
      // Old content of out is dropped at the first escape only; clearing later would lose what has
      // been decoded since. A string without escapes leaves out untouched.
      out.clear();
    }
    std::string_view run = m_text.substr(start, m_pos - start);
    if (!ascii && !valid_utf8(run)) return std::unexpected(error_here("invalid unicode code point"));
    out.append(run);
    ascii = true;
    ++m_pos;
    if (m_pos >= m_text.size()) return std::unexpected(error_here("EOF while parsing a string"));
    // The escape letter is consumed before it is judged, so "invalid escape" is placed just after
    // it.
    char e = m_text[m_pos++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = ZARN_TRY(hex_escape());
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::unexpected(error_here("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A leading surrogate must be followed by a backslash, "u" and a trailing one; a
          // byte that breaks the pair is read before the failure.
          if (m_pos >= m_text.size()) return std::unexpected(error_here("unexpected end of hex escape"));
          if (m_text[m_pos++] != '\\') return std::unexpected(error_here("unexpected end of hex escape"));
          if (m_pos >= m_text.size()) return std::unexpected(error_here("unexpected end of hex escape"));
          if (m_text[m_pos++] != 'u') return std::unexpected(error_here("unexpected end of hex escape"));
          std::uint32_t second = ZARN_TRY(hex_escape());
          if (second < 0xDC00 || second > 0xDFFF)
            return std::unexpected(error_here("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (second - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return std::unexpected(error_here("invalid escape"));
    }
    start = m_pos;
  }
}

// Reads exactly four digits from the cursor: "00e9" gives 0xE9. A wrong byte is consumed before
// the failure and so counts in the column. Surrogates are returned like other values; pairing them
// is up to the caller.
Result<std::uint32_t> TextReader::hex_escape() {
  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) {
    if (m_pos >= m_text.size()) return std::unexpected(error_here("unexpected end of hex escape"));
    int v = hex_value(m_text[m_pos++]);
    if (v < 0) return std::unexpected(error_here("invalid escape"));
    n = (n << 4) | static_cast<std::uint32_t>(v);
  }
  return n;
}

Status TextReader::skip_string() {
  // Syntax only: what the bytes and escapes stand for is never looked at.
  ++m_pos;
  for (;;) {
    bool high = false;
    m_pos += detail::plain_run(m_text.data() + m_pos, m_text.size() - m_pos, high);
    if (m_pos >= m_text.size()) return std::unexpected(error_here("EOF while parsing a string"));
    auto c = static_cast<unsigned char>(m_text[m_pos++]);
    if (c == '"') return {};
    // Once the quote and the control characters are ruled out, the byte must be a backslash.
    if (c < 0x20) return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    if (m_pos >= m_text.size()) return std::unexpected(error_here("EOF while parsing a string"));
    switch (m_text[m_pos++]) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
      // The four digits must be there but their value is dropped, so a single surrogate passes
      // here although scan_string refuses it. Bytes that are not UTF-8 pass as well.
      case 'u': ZARN_TRY(hex_escape()); break;
      default: return std::unexpected(error_here("invalid escape"));
    }
  }
}

Status TextReader::skip_number() {
  // Syntax only, so no value is out of range; a number cut short is "invalid number".
  if (m_text[m_pos] == '-') ++m_pos;
  int c = peek();
  if (c == '0') {
    ++m_pos;
    // A zero must stand alone before the point or exponent, so "01" is refused.
    if (is_digit(peek())) return std::unexpected(error_next("invalid number"));
  } else if (is_digit(c)) {
    while (is_digit(peek())) ++m_pos;
  } else {
    // Consumes the wrong byte so that the column includes it; at the end of the text there is none
    // to consume.
    if (c >= 0) ++m_pos;
    return std::unexpected(error_here("invalid number"));
  }
  if (peek() == '.') {
    ++m_pos;
    if (!is_digit(peek())) return std::unexpected(error_next("invalid number"));
    while (is_digit(peek())) ++m_pos;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++m_pos;
    if (peek() == '+' || peek() == '-') ++m_pos;
    if (!is_digit(peek())) return std::unexpected(error_next("invalid number"));
    while (is_digit(peek())) ++m_pos;
  }
  return {};
}

Result<std::string_view> TextReader::string(std::string& scratch) {
  // One pass: a string without escapes comes back as a view into the text.
  std::string_view view;
  // With escapes the view points into scratch instead, and holds only until scratch is used again.
  if (auto s = scan_string(scratch, view); !s) return std::unexpected(s.error());
  return view;
}

Result<Number> TextReader::number() {
  std::size_t start = m_pos;
  bool negative = false;
  if (m_text[m_pos] == '-') {
    negative = true;
    ++m_pos;
  }
  // Integer part.
  if (m_pos >= m_text.size()) return std::unexpected(error_here("EOF while parsing a value"));
  char c = m_text[m_pos++];
  std::uint64_t mag = 0;
  bool overflow = false;
  if (c == '0') {
    if (is_digit(peek())) return std::unexpected(error_next("invalid number"));
  } else if (c >= '1' && c <= '9') {
    mag = static_cast<std::uint64_t>(c - '0');
    // Nineteen digits always fit in 64 bits: only those after them are checked.
    std::size_t unchecked_end = std::min(m_text.size(), m_pos + 18);
    while (m_pos < unchecked_end && is_digit(m_text[m_pos]))
      mag = mag * 10 + static_cast<std::uint64_t>(m_text[m_pos++] - '0');
    while (is_digit(peek())) {
      auto d = static_cast<std::uint64_t>(m_text[m_pos++] - '0');
      // Asks beforehand whether mag * 10 + d would pass the maximum, 18446744073709551615. With
      // mag = 1844674407370955161 a final 5 just fits, while for a 6 the limit drops to
      // 1844674407370955160 and overflow is set. Further digits are still consumed, but mag is no
      // longer used.
      if (!overflow && (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10)) overflow = true;
      if (!overflow) mag = mag * 10 + d;
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  // An integer too large for 64 bits is not an error; it is read again as a double.
  bool is_float = overflow;
  if (peek() == '.') {
    ++m_pos;
    if (!is_digit(peek())) {
      // Text that ends here could have gone on to be a number, so it is told apart from a wrong
      // byte: "1." reports EOF, "1.x" an invalid number.
      return std::unexpected(peek() < 0 ? error_next("EOF while parsing a value") : error_next("invalid number"));
    }
    while (is_digit(peek())) ++m_pos;
    is_float = true;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++m_pos;
    if (peek() == '+' || peek() == '-') ++m_pos;
    if (!is_digit(peek())) {
      return std::unexpected(peek() < 0 ? error_next("EOF while parsing a value") : error_next("invalid number"));
    }
    while (is_digit(peek())) ++m_pos;
    is_float = true;
  }
  Number n;
  if (!is_float) {
    if (!negative) {
      n.kind = Number::Kind::u64;
      n.u = mag;
      return n;
    }
    // Allows magnitudes up to 2^63, the size of the lowest int64. "-0" is left out on purpose of
    // its sign: as an integer it would lose it, so it goes on to become the double -0.0.
    if (mag <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1 && mag != 0) {
      n.kind = Number::Kind::i64;
      // Negating in unsigned arithmetic wraps instead of overflowing, so a magnitude of 2^63 also
      // converts to the lowest int64.
      n.i = static_cast<std::int64_t>(0 - mag);
      return n;
    }
  }
  n.kind = Number::Kind::f64;
  const char* first = m_text.data() + start;
  const char* last = m_text.data() + m_pos;
  // Parses the whole token again from its sign. The loops above have already held it to JSON
  // syntax.
  auto [ptr, ec] = std::from_chars(first, last, n.f);
  // from_chars gives this one code for values too large and too small, and leaves n.f unset by the
  // text.
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the first significant digit.
    std::string_view t(first, static_cast<std::size_t>(last - first));
    long exp = 0;
    if (auto e = t.find_first_of("eE"); e != std::string_view::npos) {
      std::string_view es = t.substr(e + 1);
      bool eneg = !es.empty() && es[0] == '-';
      if (!es.empty() && (es[0] == '-' || es[0] == '+')) es.remove_prefix(1);
      // The cap keeps a very long exponent from overflowing while it is added up, and is still far
      // beyond the range of a double.
      for (char d : es) exp = std::min<long>(exp * 10 + (d - '0'), 100000);
      if (eneg) exp = -exp;
      t = t.substr(0, e);
    }
    if (!t.empty() && t[0] == '-') t.remove_prefix(1);
    auto dot = t.find('.');
    std::string_view int_part = t.substr(0, dot);
    long lead;
    if (int_part != "0") {
      // "123e400" has lead 2, and 2 + 400 is positive, so it is too large. A leading zero was
      // refused earlier, so the length of the integer part can be trusted for this.
      lead = static_cast<long>(int_part.size()) - 1;
    } else {
      std::string_view frac = dot == std::string_view::npos ? std::string_view{} : t.substr(dot + 1);
      auto nz = frac.find_first_not_of('0');
      // In "0.001e-400" two zeros come before the 1, so lead is -3 and the sum is -403. A fraction
      // of zeros alone gets a value that even the capped exponent cannot lift above zero.
      lead = nz == std::string_view::npos ? -1000000 : -static_cast<long>(nz) - 1;
    }
    if (lead + exp > 0) return std::unexpected(error_here("number out of range"));
    // A value too small for a double is accepted as zero with its sign kept; only one too large is
    // an error.
    n.f = negative ? -0.0 : 0.0;
  } else if (std::isinf(n.f)) {
    return std::unexpected(error_here("number out of range"));
  }
  return n;
}

Error TextReader::invalid_type(std::string_view expected) {
  auto with = [&](std::string found) {
    std::string msg = "invalid type: ";
    msg += found;
    msg += ", expected ";
    msg += expected;
    return error_here(msg);
  };
  // A scalar is read in full so that the message can quote it, and a malformed one returns its own
  // syntax error instead. Arrays and objects are named from their opening bracket, which stays
  // unread.
  int c = peek_ws();
  switch (c) {
    case 'n':
      eat();
      if (auto s = literal("ull"); !s) return s.error();
      return with("null");
    case 't':
      eat();
      if (auto s = literal("rue"); !s) return s.error();
      return with("boolean `true`");
    case 'f':
      eat();
      if (auto s = literal("alse"); !s) return s.error();
      return with("boolean `false`");
    case '"': {
      auto s = string(m_scratch);
      if (!s) return s.error();
      return with(describe_string(*s));
    }
    case '[':
      return with("sequence");
    case '{':
      return with("map");
    default:
      if (c == '-' || is_digit(c)) {
        auto n = number();
        if (!n) return n.error();
        switch (n->kind) {
          case Number::Kind::u64: return with(describe_u64(n->u));
          case Number::Kind::i64: return with(describe_i64(n->i));
          case Number::Kind::f64: return with(describe_f64(n->f));
        }
      }
      if (c < 0) return error_next("EOF while parsing a value");
      return error_next("expected value");
  }
}

// Skips one value of any kind with a loop and an explicit stack of open brackets, so deep nesting
// does not deepen the call stack. Each round reads a scalar or an opening bracket, then closes
// what ends there, then reads the key if an object goes on.
Status TextReader::skip() {
  m_frame_count = 0;
  m_deep_frames.clear();
  // The innermost open container is kept here and pushed only when another opens inside it. For
  // "[[1]]" the stack thus holds one entry at its fullest, and flat containers never touch it.
  char enclosing = 0;
  for (;;) {
    int c = peek_ws();
    char frame = 0;
    switch (c) {
      case 'n': eat(); ZARN_TRY(literal("ull")); break;
      case 't': eat(); ZARN_TRY(literal("rue")); break;
      case 'f': eat(); ZARN_TRY(literal("alse")); break;
      case '"': ZARN_TRY(skip_string()); break;
      case '[':
      case '{':
        // Must come before the depth test, which takes the stack to hold every container around
        // the new one.
        if (enclosing) push_frame(enclosing);
        // The containers now open, this one included, each take a level when read in full.
        if (static_cast<std::ptrdiff_t>(m_frame_count) + 1 >= m_depth) m_skipped_too_deep = true;
        enclosing = 0;
        eat();
        frame = static_cast<char>(c);
        break;
      default:
        if (c == '-' || is_digit(c)) {
          ZARN_TRY(skip_number());
          break;
        }
        if (c < 0) return std::unexpected(error_next("EOF while parsing a value"));
        return std::unexpected(error_next("expected value"));
    }
    bool accept_comma;
    if (frame) {
      // Right after an opening bracket a closing one is fine but a comma is not. The comma is left
      // unread, and the value or key step reports it.
      accept_comma = false;
    } else if (enclosing) {
      accept_comma = true;
      frame = enclosing;
      enclosing = 0;
    } else if (m_frame_count > 0) {
      accept_comma = true;
      frame = pop_frame();
    } else {
      return {};
    }
    for (;;) {
      int n = peek_ws();
      // The round after a comma must find a value or key, so "[1,]" fails with "expected value" at
      // the bracket.
      if (n == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (n == ']' && frame == '[') || (n == '}' && frame == '{');
      if (!closes) {
        if (n < 0) {
          return std::unexpected(error_next(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
        }
        if (accept_comma) {
          return std::unexpected(error_next(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
        break;
      }
      eat();
      // An empty stack means the outermost container has just closed. Otherwise the popped one has
      // just completed a value, so a comma or its own closing bracket may follow, and several can
      // close in a row.
      if (m_frame_count == 0) return {};
      frame = pop_frame();
      accept_comma = true;
    }
    if (frame == '{') {
      int k = peek_ws();
      if (k < 0) return std::unexpected(error_next("EOF while parsing an object"));
      if (k != '"') return std::unexpected(error_next("key must be a string"));
      ZARN_TRY(skip_string());
      int col = peek_ws();
      if (col < 0) return std::unexpected(error_next("EOF while parsing an object"));
      if (col != ':') return std::unexpected(error_next("expected `:`"));
      eat();
    }
    enclosing = frame;
  }
}

Result<bool> TextReader::next_element_slow(bool& first) {
  int c = peek_ws();
  // The closing bracket stays unread for end_array to consume.
  if (c == ']') return false;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c >= 0) {
    // Only the first element may come without a comma. A comma in front of it is not refused here:
    // true is returned and reading the element meets it.
    if (!first) return std::unexpected(error_next("expected `,` or `]`"));
  } else {
    return std::unexpected(error_next("EOF while parsing a list"));
  }
  first = false;
  // Reached only after a comma, because a bracket without one has already returned false.
  if (c == ']') return std::unexpected(error_next("trailing comma"));
  if (c < 0) return std::unexpected(error_next("EOF while parsing a value"));
  return true;
}

Status TextReader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return {};
  }
  if (c == ',') {
    eat();
    // The comma is eaten to see whether the array ends after it or holds more elements than the
    // caller read.
    if (peek_ws() == ']') return std::unexpected(error_next("trailing comma"));
    return std::unexpected(error_next("trailing characters"));
  }
  if (c < 0) return std::unexpected(error_next("EOF while parsing a list"));
  return std::unexpected(error_next("trailing characters"));
}

Result<bool> TextReader::next_key_slow(bool& first) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    eat();
    c = peek_ws();
  } else if (c >= 0) {
    if (!first) return std::unexpected(error_next("expected `,` or `}`"));
  } else {
    return std::unexpected(error_next("EOF while parsing an object"));
  }
  first = false;
  // The cursor stays on the opening quote, so the key can be read like any other string.
  if (c == '"') return true;
  if (c == '}') return std::unexpected(error_next("trailing comma"));
  if (c < 0) return std::unexpected(error_next("EOF while parsing a value"));
  return std::unexpected(error_next("key must be a string"));
}

Status TextReader::colon_slow() {
  int c = peek_ws();
  if (c == ':') {
    eat();
    return {};
  }
  if (c < 0) return std::unexpected(error_next("EOF while parsing an object"));
  return std::unexpected(error_next("expected `:`"));
}

Status TextReader::end_object() {
  int c = peek_ws();
  if (c == '}') {
    eat();
    return {};
  }
  // Reported without looking further, so unlike in end_array more entries after the comma also
  // count as a trailing comma.
  if (c == ',') return std::unexpected(error_next("trailing comma"));
  if (c < 0) return std::unexpected(error_next("EOF while parsing an object"));
  return std::unexpected(error_next("trailing characters"));
}

Status TextReader::finish() {
  // Whitespace may follow the value, anything else is an error.
  if (peek_ws() >= 0) return std::unexpected(error_next("trailing characters"));
  return {};
}

Status TextReader::read_bool(bool& out) {
  int c = peek_ws();
  if (c == 't') {
    eat();
    ZARN_TRY(literal("rue"));
    out = true;
    return {};
  }
  if (c == 'f') {
    eat();
    ZARN_TRY(literal("alse"));
    out = false;
    return {};
  }
  if (c < 0) return std::unexpected(error_next("EOF while parsing a value"));
  // invalid_type reads the value it complains about, so this position follows a scalar rather than
  // preceding it.
  return std::unexpected(invalid_type("a boolean"));
}

Status TextReader::read_string(std::string& out) {
  int c = peek_ws();
  if (c == '"') {
    std::string_view view;
    // Escapes are decoded into the reader's own buffer, which keeps its size
    // from string to string: decoding into `out` grew it a step at a time.
    ZARN_TRY(scan_string(m_scratch, view));
    // The copy is needed because the view may point into m_scratch, which the next string
    // overwrites.
    out.assign(view);
    return {};
  }
  if (c < 0) return std::unexpected(error_next("EOF while parsing a value"));
  return std::unexpected(invalid_type("a string"));
}

Result<Number> TextReader::read_integer_for(std::string_view expected) {
  int c = peek_ws();
  if (c == '-' || is_digit(c)) {
    auto n = number();
    if (!n) return n;
    // Goes by how the number was read, not by its value: "1.0", "1e3", "-0" and integers beyond 64
    // bits are all refused here.
    if (n->kind == Number::Kind::f64) {
      std::string msg = "invalid type: " + describe_f64(n->f) + ", expected ";
      msg += expected;
      return std::unexpected(error_here(msg));
    }
    return n;
  }
  if (c < 0) return std::unexpected(error_next("EOF while parsing a value"));
  return std::unexpected(invalid_type(expected));
}

namespace {
template <class Int>
Result<Int> fit(const Number& n, std::string_view width) {
  // The u64 kind is compared unsigned, so a value above the int64 maximum cannot turn negative and
  // slip through.
  if (n.kind == Number::Kind::u64) {
    if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return static_cast<Int>(n.u);
    return std::unexpected(Error{"invalid value: " + describe_u64(n.u) + ", expected " + std::string(width)});
  }
  // number() gives the i64 kind only to values below zero. Unsigned targets therefore refuse it
  // outright, and signed ones need just the lower bound: -2147483649 does not fit i32.
  if constexpr (std::is_signed_v<Int>) {
    if (n.i >= static_cast<std::int64_t>(std::numeric_limits<Int>::min())) return static_cast<Int>(n.i);
  }
  return std::unexpected(Error{"invalid value: " + describe_i64(n.i) + ", expected " + std::string(width)});
}

template <class Int>
Status read_int(TextReader& r, Int& out, Result<Number> n, std::string_view width) {
  auto v = fit<Int>(ZARN_TRY(std::move(n)), width);
  // The number has been consumed by now, so the position added is just past it. On failure out
  // keeps its old value.
  if (!v) return std::unexpected(r.place(v.error()));
  out = *v;
  return {};
}
}  // namespace

Status TextReader::read_i64(std::int64_t& out) { return read_int(*this, out, read_integer_for("i64"), "i64"); }
Status TextReader::read_u64(std::uint64_t& out) { return read_int(*this, out, read_integer_for("u64"), "u64"); }
Status TextReader::read_i32(std::int32_t& out) { return read_int(*this, out, read_integer_for("i32"), "i32"); }
Status TextReader::read_u32(std::uint32_t& out) { return read_int(*this, out, read_integer_for("u32"), "u32"); }

Status TextReader::read_f64(double& out) {
  int c = peek_ws();
  if (c == '-' || is_digit(c)) {
    auto n = ZARN_TRY(number());
    switch (n.kind) {
      // Integers above 2^53 may be rounded to a nearby double.
      case Number::Kind::u64: out = static_cast<double>(n.u); break;
      case Number::Kind::i64: out = static_cast<double>(n.i); break;
      case Number::Kind::f64: out = n.f; break;
    }
    return {};
  }
  if (c < 0) return std::unexpected(error_next("EOF while parsing a value"));
  return std::unexpected(invalid_type("f64"));
}

Result<bool> TextReader::read_null() {
  // False leaves the value for the caller to read, and covers the end of the text too. Once an "n"
  // is seen, anything but null is an error.
  if (peek_ws() != 'n') return false;
  eat();
  ZARN_TRY(literal("ull"));
  return true;
}

}  // namespace zarn::json
