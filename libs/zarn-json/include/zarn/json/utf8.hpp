#pragma once

#include <zarn/base.hpp>

#include <string>
#include <string_view>

namespace zarn::json {

// The well-formed UTF-8 sequence at the front of non-empty `s`: its length, with its
// code point in `cp`. When the front is ill-formed, the negated length of its maximal
// ill-formed prefix (at least 1): the unit that one replacement character stands for.
// No overlong forms, no surrogates, nothing above U+10FFFF. Any thread.
inline int utf8_step(std::string_view s, char32_t& cp) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = byte(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  int need = 0;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) {
    need = 1;
    cp = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    need = 2;
    cp = c & 0x0f;
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (static_cast<std::size_t>(k) >= s.size()) return -k;
    unsigned char d = byte(static_cast<std::size_t>(k));
    if (d < lo || d > hi) return -k;
    cp = (cp << 6) | (d & 0x3f);
    lo = 0x80;
    hi = 0xbf;
  }
  return need + 1;
}

// Whether all of `s` is well-formed UTF-8, and its lossy text (zarn/base.hpp).
using zarn::to_text_lossy;
using zarn::valid_utf8;

namespace detail {

// The ways the UTF-8 check and the string scan (the run up to a quote, a
// backslash or a control character) can run, the best one of which the
// processor allows is taken; named so that tests can hold each to the others.
enum class Kernel { scalar, sse, avx2 };
[[nodiscard]] bool kernel_available(Kernel kernel);
[[nodiscard]] bool valid_utf8_by(Kernel kernel, std::string_view s);
// The run's length; `high` set when it holds a byte above 0x7F.
[[nodiscard]] std::size_t plain_run_by(Kernel kernel, std::string_view s, bool& high);

}  // namespace detail

}  // namespace zarn::json
