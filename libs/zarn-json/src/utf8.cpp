#include <zarn/base.hpp>
#include <zarn/json/utf8.hpp>

#include <cstdint>
#include <cstring>

#include "scan.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zarn {

using json::utf8_step;

namespace {

// One character at a time; the reference the faster checks below agree with.
bool valid_utf8_stepwise(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    int step = utf8_step(s, cp);
    if (step < 0) return false;
    s.remove_prefix(static_cast<std::size_t>(step));
  }
  return true;
}

#if defined(__x86_64__)
// A block at a time (16 bytes with SSSE3, 32 with AVX2), by three table
// lookups per byte that classify it with the byte before it (lead,
// continuation, overlong, surrogate, too large), and a check that the second
// and third bytes after a three- or four-byte lead are continuations (Keiser
// and Lemire, "Validating UTF-8 in less than one instruction per byte", 2021).
namespace lookup {
constexpr std::uint8_t too_short = 1 << 0;   // a lead not followed by a continuation
constexpr std::uint8_t too_long = 1 << 1;    // a continuation after ASCII
constexpr std::uint8_t overlong_3 = 1 << 2;  // E0 80..9F
constexpr std::uint8_t too_large = 1 << 3;   // F4 90..BF, F5..FF
constexpr std::uint8_t surrogate = 1 << 4;   // ED A0..BF
constexpr std::uint8_t overlong_2 = 1 << 5;  // C0, C1
constexpr std::uint8_t too_large_1000 = 1 << 6;
constexpr std::uint8_t overlong_4 = 1 << 6;  // F0 80..8F
constexpr std::uint8_t two_conts = 1 << 7;   // a continuation after a continuation: counted apart
constexpr std::uint8_t carry = too_short | too_long | two_conts;
constexpr std::uint8_t large = carry | too_large | too_large_1000;

// The tables keep the layout they were written in.
// clang-format off
// By the high nibble of the first byte of a pair.
alignas(16) constexpr std::uint8_t first_high[16] = {
    too_long,  too_long,  too_long,  too_long,  too_long, too_long, too_long, too_long,
    two_conts, two_conts, two_conts, two_conts, too_short | overlong_2, too_short,
    too_short | overlong_3 | surrogate, too_short | too_large | too_large_1000 | overlong_4};
// By its low nibble.
alignas(16) constexpr std::uint8_t first_low[16] = {
    carry | overlong_3 | overlong_2 | overlong_4, carry | overlong_2, carry, carry, carry | too_large,
    large, large, large, large, large, large, large, large, large | surrogate, large, large};
// By the high nibble of the second byte.
alignas(16) constexpr std::uint8_t second_high[16] = {
    too_short, too_short, too_short, too_short, too_short, too_short, too_short, too_short,
    too_long | overlong_2 | two_conts | overlong_3 | too_large_1000 | overlong_4,
    too_long | overlong_2 | two_conts | overlong_3 | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large,
    too_long | overlong_2 | two_conts | surrogate | too_large,
    too_short, too_short, too_short, too_short};
// A block's last three bytes above these still await continuations.
alignas(32) constexpr std::uint8_t incomplete_bound[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};
// clang-format on
}  // namespace lookup

// What the check carries from block to block: the errors found, the block
// before, and that block's bytes still awaiting continuations.
struct Blocks16 {
  __m128i error, previous, previous_incomplete;
};
struct Blocks32 {
  __m256i error, previous, previous_incomplete;
};

__attribute__((target("ssse3"))) inline void check_block(Blocks16& b, __m128i input) {
  using namespace lookup;
  if (_mm_movemask_epi8(input) == 0) {
    // ASCII: only what the block before left open can be wrong.
    b.error = _mm_or_si128(b.error, b.previous_incomplete);
    b.previous = input;
    return;
  }
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i t1 = _mm_load_si128(reinterpret_cast<const __m128i*>(first_high));
  const __m128i t2 = _mm_load_si128(reinterpret_cast<const __m128i*>(first_low));
  const __m128i t3 = _mm_load_si128(reinterpret_cast<const __m128i*>(second_high));
  __m128i prev1 = _mm_alignr_epi8(input, b.previous, 15);
  __m128i special = _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(t1, _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble)),
                                                _mm_shuffle_epi8(t2, _mm_and_si128(prev1, nibble))),
                                  _mm_shuffle_epi8(t3, _mm_and_si128(_mm_srli_epi16(input, 4), nibble)));
  // The second and third bytes after a three- or four-byte lead must be
  // continuations: the one place where two continuations in a row are right.
  __m128i prev2 = _mm_alignr_epi8(input, b.previous, 14);
  __m128i prev3 = _mm_alignr_epi8(input, b.previous, 13);
  __m128i must_continue = _mm_and_si128(
      _mm_or_si128(_mm_subs_epu8(prev2, _mm_set1_epi8(0xE0 - 0x80)), _mm_subs_epu8(prev3, _mm_set1_epi8(0xF0 - 0x80))),
      _mm_set1_epi8(static_cast<char>(0x80)));
  b.error = _mm_or_si128(b.error, _mm_xor_si128(must_continue, special));
  b.previous_incomplete = _mm_subs_epu8(input, _mm_load_si128(reinterpret_cast<const __m128i*>(incomplete_bound + 16)));
  b.previous = input;
}

__attribute__((target("avx2"))) inline void check_block(Blocks32& b, __m256i input) {
  using namespace lookup;
  if (_mm256_movemask_epi8(input) == 0) {
    b.error = _mm256_or_si256(b.error, b.previous_incomplete);
    b.previous = input;
    return;
  }
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i t1 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(first_high)));
  const __m256i t2 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(first_low)));
  const __m256i t3 = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(second_high)));
  // The last bytes of the block before, then this block, shifted by one to three.
  __m256i carried = _mm256_permute2x128_si256(b.previous, input, 0x21);
  __m256i prev1 = _mm256_alignr_epi8(input, carried, 15);
  __m256i special =
      _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(t1, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble)),
                                        _mm256_shuffle_epi8(t2, _mm256_and_si256(prev1, nibble))),
                       _mm256_shuffle_epi8(t3, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble)));
  __m256i prev2 = _mm256_alignr_epi8(input, carried, 14);
  __m256i prev3 = _mm256_alignr_epi8(input, carried, 13);
  __m256i must_continue = _mm256_and_si256(_mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(0xE0 - 0x80)),
                                                           _mm256_subs_epu8(prev3, _mm256_set1_epi8(0xF0 - 0x80))),
                                           _mm256_set1_epi8(static_cast<char>(0x80)));
  b.error = _mm256_or_si256(b.error, _mm256_xor_si256(must_continue, special));
  b.previous_incomplete =
      _mm256_subs_epu8(input, _mm256_load_si256(reinterpret_cast<const __m256i*>(incomplete_bound)));
  b.previous = input;
}

__attribute__((target("ssse3"))) bool valid_utf8_ssse3(const char* p, std::size_t n) {
  Blocks16 b{_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128()};
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) check_block(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
  // The last bytes padded with zeros (ASCII), then a block of zeros, which
  // fails any sequence the text leaves unfinished.
  alignas(16) char last[16] = {};
  if (n > i) std::memcpy(last, p + i, n - i);
  check_block(b, _mm_load_si128(reinterpret_cast<const __m128i*>(last)));
  check_block(b, _mm_setzero_si128());
  return _mm_movemask_epi8(_mm_cmpeq_epi8(b.error, _mm_setzero_si128())) == 0xFFFF;
}

__attribute__((target("avx2"))) bool valid_utf8_avx2(const char* p, std::size_t n) {
  Blocks32 b{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) check_block(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
  alignas(32) char last[32] = {};
  if (n > i) std::memcpy(last, p + i, n - i);
  check_block(b, _mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  check_block(b, _mm256_setzero_si256());
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b.error, _mm256_setzero_si256()))) == 0xFFFFFFFFu;
}

#endif

}  // namespace

bool valid_utf8(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::size_t i = 0;
#if defined(__x86_64__)
  // Most text is ASCII: sixteen bytes at a time until the first byte above 0x7F.
  for (; i + 16 <= n; i += 16)
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))) != 0) break;
  static const bool ssse3 = json::detail::kernel_available(json::detail::Kernel::sse);
  if (json::detail::has_avx2) return valid_utf8_avx2(p + i, n - i);
  if (ssse3) return valid_utf8_ssse3(p + i, n - i);
#endif
  return valid_utf8_stepwise(s.substr(i));
}

namespace json::detail {

bool kernel_available(Kernel kernel) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  switch (kernel) {
    case Kernel::scalar: return true;
    case Kernel::sse: return __builtin_cpu_supports("ssse3");
    case Kernel::avx2: return __builtin_cpu_supports("avx2");
  }
  return false;
#else
  return kernel == Kernel::scalar;
#endif
}

bool valid_utf8_by(Kernel kernel, std::string_view s) {
#if defined(__x86_64__)
  if (kernel == Kernel::avx2) return valid_utf8_avx2(s.data(), s.size());
  if (kernel == Kernel::sse) return valid_utf8_ssse3(s.data(), s.size());
#endif
  (void)kernel;
  return valid_utf8_stepwise(s);
}

}  // namespace json::detail

std::string to_text_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  while (!bytes.empty()) {
    int step = utf8_step(bytes, cp);
    if (step > 0) {
      out.append(bytes.substr(0, static_cast<std::size_t>(step)));
      bytes.remove_prefix(static_cast<std::size_t>(step));
    } else {
      out += "\xEF\xBF\xBD";
      bytes.remove_prefix(static_cast<std::size_t>(-step));
    }
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// The length of the white-space character at the start of `s`, or 0.
std::size_t space_at(std::string_view s) {
  char32_t cp;
  int step = utf8_step(s, cp);
  return step > 0 && is_white_space(cp) ? static_cast<std::size_t>(step) : 0;
}

// The length of the white-space character that ends `s`, or 0: the shortest
// tail that is one well-formed character decides.
std::size_t space_before_end(std::string_view s) {
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    auto tail = s.substr(s.size() - len);
    char32_t cp;
    if (utf8_step(tail, cp) == static_cast<int>(len)) return is_white_space(cp) ? len : 0;
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty())
    if (auto n = space_at(text)) text.remove_prefix(n);
    else break;
  while (!text.empty())
    if (auto n = space_before_end(text)) text.remove_suffix(n);
    else break;
  return text;
}

}  // namespace zarn
