#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zarn::json::detail {

// The length of the run at `p` before the first byte that ends a plain string
// stretch: a quote, a backslash or a control character. `high` is set when the
// run holds a byte of 0x80 or above. Sixteen bytes at a time where the
// processor allows.
inline std::size_t plain_run(const char* p, std::size_t n, bool& high) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  // The offset of the first byte of `x` that ends a run, or 16; notes bytes
  // above 0x7F before it.
  auto stop_in = [&](__m128i x) -> unsigned {
    __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                _mm_cmpeq_epi8(_mm_max_epu8(x, control), control));
    auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    auto highs = static_cast<unsigned>(_mm_movemask_epi8(x));
    unsigned at = stops ? static_cast<unsigned>(__builtin_ctz(stops)) : 16;
    if (highs & ((1u << at) - 1)) high = true;
    return at;
  };
  for (; i + 16 <= n; i += 16)
    if (unsigned at = stop_in(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))); at < 16) return i + at;
  if (i < n) {
    // The last bytes in one block too, padded with blanks, which end no run.
    alignas(16) char block[16];
    std::memset(block, ' ', sizeof block);
    std::memcpy(block, p + i, n - i);
    unsigned at = stop_in(_mm_load_si128(reinterpret_cast<const __m128i*>(block)));
    return at < 16 ? i + at : n;
  }
#endif
  for (; i < n; ++i) {
    auto c = static_cast<unsigned char>(p[i]);
    if (c == '"' || c == '\\' || c < 0x20) return i;
    if (c >= 0x80) high = true;
  }
  return n;
}

}  // namespace zarn::json::detail
