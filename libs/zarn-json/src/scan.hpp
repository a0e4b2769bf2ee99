#pragma once

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarn::json::detail {

// The bytes that end a plain string stretch: a quote, a backslash and the
// control characters.
inline constexpr auto ends_plain = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = true;
  table['"'] = true;
  table['\\'] = true;
  return table;
}();

// plain_run a byte at a time.
inline std::size_t plain_run_bytes(const char* p, std::size_t n, bool& high) {
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (ends_plain[c]) return i;
    if (c >= 0x80) high = true;
  }
  return n;
}

// plain_run sixteen bytes at a time where the processor allows; short texts,
// as most member values are, a byte at a time.
inline std::size_t plain_run_sse2(const char* p, std::size_t n, bool& high) {
#if defined(__SSE2__)
  if (n < 16) return plain_run_bytes(p, n, high);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  // The stops and the bytes above 0x7F among the sixteen bytes at `at`.
  auto masks = [&](const char* at, unsigned& stops, unsigned& highs) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
    stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    highs = static_cast<unsigned>(_mm_movemask_epi8(x));
  };
  // The offset of the first stop of the block, or `limit`; notes bytes above
  // 0x7F before it.
  auto first_stop = [&](unsigned stops, unsigned highs, unsigned limit) {
    unsigned at = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : limit;
    if (highs & ((1u << at) - 1)) high = true;
    return at;
  };
  std::size_t i = 0;
  unsigned stops = 0, highs = 0;
  for (; i + 16 <= n; i += 16) {
    masks(p + i, stops, highs);
    if (stops) return i + first_stop(stops, highs, 16);
    if (highs) high = true;
  }
  if (i == n) return n;
  // The last bytes: the last sixteen of the text, less those already seen.
  unsigned seen = static_cast<unsigned>(16 - (n - i));
  masks(p + n - 16, stops, highs);
  return i + first_stop(stops >> seen, highs >> seen, static_cast<unsigned>(n - i));
#else
  return plain_run_bytes(p, n, high);
#endif
}

#if defined(__x86_64__)
// plain_run thirty-two bytes at a time; for processors with AVX2 (scan.cpp).
std::size_t plain_run_avx2(const char* p, std::size_t n, bool& high);
// Whether the processor has AVX2, asked once.
extern const bool has_avx2;
#endif

// The length of the run at `p` before the first byte that ends a plain string
// stretch: a quote, a backslash or a control character. `high` is set when the
// run holds a byte of 0x80 or above.
inline std::size_t plain_run(const char* p, std::size_t n, bool& high) {
#if defined(__x86_64__)
  if (has_avx2 && n >= 32) return plain_run_avx2(p, n, high);
#endif
  return plain_run_sse2(p, n, high);
}

}  // namespace zarn::json::detail
