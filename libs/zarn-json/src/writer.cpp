/*
 * Turns strings and numbers into JSON text appended to an output string. Strings are first scanned
 * with plain_run, so text without escapes is written in one piece and other text goes through
 * write_escaped, which copies the stretches between escapes whole. Integers are formatted in a
 * local buffer and handed to value, while Writer's string and key methods also look after the
 * separator state around what they write.
 */
#include <zarn/json/writer.hpp>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "scan.hpp"

namespace zarn::json {

void write_escaped(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  bool high = false;
  std::size_t plain = detail::plain_run(text.data(), text.size(), high);
  if (plain == text.size()) {
    // Nothing to escape, as in most strings: quotes and text in one piece.
    const std::size_t at = out.size();
    const std::size_t end = at + text.size() + 2;
    // The size is the one asked for (libstdc++ 12 passes the grown capacity).
    out.resize_and_overwrite(end, [&](char* p, std::size_t) noexcept {
      p[at] = '"';
      if (!text.empty()) std::memcpy(p + at + 1, text.data(), text.size());
      p[end - 1] = '"';
      return end;
    });
    return;
  }
  out += '"';
  out.append(text.data(), plain);
  // Start of the text not yet copied; it moves past each escaped byte. For a"b, the a is already
  // out, the quote at 1 is escaped and run becomes 2, then the scan reaches the end and the final
  // append adds b.
  std::size_t run = plain;
  for (std::size_t i = plain; i < text.size(); ++i) {
    // Plain stretches are copied whole.
    i += detail::plain_run(text.data() + i, text.size() - i, high);
    if (i == text.size()) break;
    auto c = static_cast<unsigned char>(text[i]);
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void write_f64(std::string& out, double value) {
  // JSON has no form for infinities or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Shortest digits first, then laid out as fixed or exponent form by the decimal
  // position, so that integral values keep a ".0".
  std::array<char, 64> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto e_pos = sci.find('e');
  std::string digits;
  digits += sci[0];
  // Skips the decimal point at index 1; a single-digit mantissa such as 5e+00 has none.
  if (e_pos > 1) digits.append(sci.substr(2, e_pos - 2));
  int exp10 = 0;
  // The plus sign is stepped over because from_chars does not accept one.
  std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  // The value is 0.d1d2...dn * 10^point.
  int n = static_cast<int>(digits.size());
  int point = exp10 + 1;
  if (negative) out += '-';
  // Integral values: 1200 has digits "12" and point 4, so two zeros and ".0" follow. 1e15 is still
  // written out, while 1e16 has point 17 and takes exponent form.
  if (point >= n && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    // The decimal point falls inside the digits: 123.45 has point 3.
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    // Small fractions: 0.00001 has point -4 and gets four zeros, while 0.000001 has point -5 and
    // becomes 1e-6.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    std::array<char, 8> eb;
    // The exponent is point - 1 because one digit stands before the decimal point here.
    auto [ee, eec] = std::to_chars(eb.data(), eb.data() + eb.size(), point - 1);
    out.append(eb.data(), ee);
  }
}

void Writer::i64(std::int64_t v) {
  // The longest 64-bit integer takes 20 characters, sign included, so to_chars cannot run out of
  // room.
  std::array<char, 24> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  value(std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

void Writer::u64(std::uint64_t v) {
  std::array<char, 24> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  value(std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

void Writer::string(std::string_view text) {
  bool high = false;
  if (detail::plain_run(text.data(), text.size(), high) == text.size()) {
    // Nothing to escape: the comma, the quotes and the text in one piece.
    append(text.size() + 2, [&](char* p) {
      p[0] = '"';
      if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
      p[text.size() + 1] = '"';
    });
  } else {
    prefix();
    write_escaped(m_out, text);
  }
  // Both branches must end here, so that the state after a string is the same whichever way it was
  // written.
  written();
}

void Writer::key(std::string_view name) {
  prefix();
  write_escaped(m_out, name);
  m_out += ':';
  // Cleared after the colon so that the member's value is not preceded by a comma.
  m_comma = false;
}

}  // namespace zarn::json
