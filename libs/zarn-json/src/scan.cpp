/*
 * Finds where a plain string stretch ends, 32 bytes at a time with AVX2, and lets a caller pick
 * the kernel by hand. The has_avx2 flag is set once at start-up and steers plain_run in scan.hpp;
 * plain_run_by skips that test, so asking for the AVX2 kernel on x86-64 requires a processor that
 * has it.
 */
#include "scan.hpp"

#include <zarn/json/utf8.hpp>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarn::json::detail {

#if defined(__x86_64__)

const bool has_avx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

__attribute__((target("avx2"))) std::size_t plain_run_avx2(const char* p, std::size_t n, bool& high) {
  const __m256i quote = _mm256_set1_epi8('"');
  const __m256i backslash = _mm256_set1_epi8('\\');
  const __m256i control = _mm256_set1_epi8(0x1F);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    // The unsigned maximum with 0x1F equals 0x1F just for bytes up to 0x1F: 0x0A matches, 0x20
    // does not.
    __m256i stop = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(x, quote), _mm256_cmpeq_epi8(x, backslash)),
                                   _mm256_cmpeq_epi8(_mm256_max_epu8(x, control), control));
    auto stops = static_cast<unsigned>(_mm256_movemask_epi8(stop));
    auto highs = static_cast<unsigned>(_mm256_movemask_epi8(x));
    if (stops) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(stops));
      // The bytes before the stop; at 0 there are none (a shift by 32 would be undefined).
      if (at && (highs << (32 - at))) high = true;
      return i + at;
    }
    if (highs) high = true;
  }
  // Fewer than 32 bytes remain; i is added because the tail's result counts from p + i.
  return i + plain_run_sse2(p + i, n - i, high);
}

#endif

std::size_t plain_run_by(Kernel kernel, std::string_view s, bool& high) {
  switch (kernel) {
    case Kernel::scalar: return plain_run_bytes(s.data(), s.size(), high);
    case Kernel::sse: return plain_run_sse2(s.data(), s.size(), high);
    case Kernel::avx2:
#if defined(__x86_64__)
      return plain_run_avx2(s.data(), s.size(), high);
#endif
      break;
  }
  return plain_run(s.data(), s.size(), high);
}

}  // namespace zarn::json::detail
