#pragma once

// What the fuzz targets share: a failed expectation stops the run with the
// input saved by libFuzzer, and the check of a text road's failure position.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zarn::fuzz {

[[noreturn]] inline void fail(const char* what, std::string_view detail, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: expectation failed: %s\n  %.*s\n", file, line, what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// Where a text-road failure says it happened, and what it says before that.
struct Position {
  std::string_view message;
  std::size_t line = 0;
  std::size_t column = 0;
};

// Reads the " at line L column C" that ends `text`; false when it is missing.
inline bool read_position(std::string_view text, Position& out) {
  auto number_before = [](std::string_view& s, std::size_t& n) {
    std::size_t digits = 0;
    while (digits < s.size() && s[s.size() - 1 - digits] >= '0' && s[s.size() - 1 - digits] <= '9') ++digits;
    if (digits == 0 || digits > 18) return false;
    n = std::stoull(std::string(s.substr(s.size() - digits)));
    s.remove_suffix(digits);
    return true;
  };
  std::string_view s = text;
  if (!number_before(s, out.column) || !s.ends_with(" column ")) return false;
  s.remove_suffix(8);
  if (!number_before(s, out.line) || !s.ends_with(" at line ")) return false;
  s.remove_suffix(9);
  out.message = s;
  return true;
}

// The failure text ends in one position that lies inside `input`: a line
// that exists, a column no further than that line's end.
inline bool positioned_inside(std::string_view error, std::string_view input) {
  Position at;
  if (!read_position(error, at) || at.line == 0 || at.message.empty()) return false;
  Position twice;
  if (read_position(at.message, twice)) return false;
  std::size_t line = 1;
  std::size_t start = 0;
  while (line < at.line) {
    auto lf = input.find('\n', start);
    if (lf == std::string_view::npos) return false;
    start = lf + 1;
    ++line;
  }
  auto end = input.find('\n', start);
  std::size_t length = (end == std::string_view::npos ? input.size() : end) - start;
  return at.column <= length;
}

}  // namespace zarn::fuzz

#define ZARN_FUZZ_EXPECT(cond, detail)                                         \
  do {                                                                          \
    if (!(cond)) ::zarn::fuzz::fail(#cond, (detail), __FILE__, __LINE__);       \
  } while (false)

namespace zarn::fuzz {

// Piece lengths for cutting `input` as a connection might deliver it, drawn
// from the input itself so that a saved input replays the same cuts.
class Cuts {
 public:
  explicit Cuts(std::string_view input) : m_state(0x9e3779b97f4a7c15ull ^ input.size()) {
    for (unsigned char c : input) m_state = (m_state ^ c) * 0x100000001b3ull;
  }
  // 1 to `most` bytes, small pieces more often than large ones.
  std::size_t next(std::size_t most) {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    std::size_t bound = (m_state & 3) == 0 ? most : std::min<std::size_t>(most, 8);
    return 1 + static_cast<std::size_t>((m_state >> 8) % bound);
  }

 private:
  unsigned long long m_state;
};

}  // namespace zarn::fuzz
