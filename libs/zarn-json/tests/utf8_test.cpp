#include <zarn/json/utf8.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zarn::json::utf8_step;
using zarn::json::valid_utf8;
using zarn::json::detail::Kernel;

// The ways this processor can run, each checked against the others.
std::vector<Kernel> kernels() {
  std::vector<Kernel> out;
  for (Kernel k : {Kernel::scalar, Kernel::sse, Kernel::avx2})
    if (zarn::json::detail::kernel_available(k)) out.push_back(k);
  return out;
}

// valid_utf8 as each kernel has it, checked against the stepwise reading.
void expect_agreement(const std::string& text, const std::string& where) {
  bool want = [&] {
    std::string_view s = text;
    char32_t cp;
    while (!s.empty()) {
      int step = utf8_step(s, cp);
      if (step < 0) return false;
      s.remove_prefix(static_cast<std::size_t>(step));
    }
    return true;
  }();
  ASSERT_EQ(valid_utf8(text), want) << where;
  for (Kernel k : kernels())
    ASSERT_EQ(zarn::json::detail::valid_utf8_by(k, text), want) << where << " kernel " << int(k);
}

// The reading one character at a time, which the block-wise checks must agree with.
bool stepwise(std::string_view s) {
  char32_t cp;
  while (!s.empty()) {
    int step = utf8_step(s, cp);
    if (step < 0) return false;
    s.remove_prefix(static_cast<std::size_t>(step));
  }
  return true;
}

// Bytes at the edges of every class: ASCII, continuations, every kind of lead,
// the leads whose second byte is limited, and bytes no UTF-8 holds.
constexpr std::array<unsigned char, 23> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                                 0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};

// Every sequence of up to four edge bytes, at places that put it across a
// block boundary and at the end of the text, agrees with the stepwise reading.
TEST(Utf8Validation, AgreesWithTheStepwiseReadingOnEdgeSequencesAcrossBlocks) {
  std::size_t checked = 0, valid = 0;
  for (std::size_t length = 1; length <= 4; ++length) {
    std::array<std::size_t, 4> at{};
    for (;;) {
      std::string sequence;
      for (std::size_t k = 0; k < length; ++k) sequence += static_cast<char>(edges[at[k]]);
      // Before a block's end (of 16 bytes and of 32), across it, right at the
      // text's end, and after a run of ASCII long enough to be passed over
      // whole; the longest sequences at fewer places.
      const std::vector<std::size_t> befores =
          length < 4 ? std::vector<std::size_t>{0, 13, 14, 15, 16, 30, 31, 33} : std::vector<std::size_t>{0, 15, 31};
      const std::vector<std::size_t> afters =
          length < 4 ? std::vector<std::size_t>{0, 17} : std::vector<std::size_t>{0};
      for (std::size_t before : befores) {
        for (std::size_t after : afters) {
          std::string text = std::string(before, 'a') + sequence + std::string(after, 'b');
          expect_agreement(text, "length " + std::to_string(length) + " before " + std::to_string(before) + " after " +
                                     std::to_string(after) + " first byte " + std::to_string(edges[at[0]]));
          ++checked;
          valid += stepwise(text);
        }
      }
      std::size_t k = 0;
      while (k < length && ++at[k] == edges.size()) at[k++] = 0;
      if (k == length) break;
    }
  }
  // Both answers were met many times.
  EXPECT_GT(valid, 1000u);
  EXPECT_GT(checked - valid, 100000u);
}

// Long mixed texts, whole and with one byte changed anywhere.
TEST(Utf8Validation, AgreesWithTheStepwiseReadingOnLongTextsWithOneByteChanged) {
  constexpr std::string_view pieces[] = {"plain words ",
                                         "Prüfung für „Größe“ ",
                                         "Ναι, το έλεγξα ",
                                         "Проверил ",
                                         "テストは全部通りました。",
                                         "已经合并 ",
                                         "🚀✅📈 ",
                                         "\t\n\"\\ "};
  std::mt19937 random(46);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    std::size_t length = 1 + random() % 300;
    while (text.size() < length) text += pieces[random() % std::size(pieces)];
    ASSERT_TRUE(valid_utf8(text));
    std::string changed = text;
    std::size_t at = random() % changed.size();
    changed[at] = static_cast<char>(random() % 256);
    expect_agreement(changed, "byte " + std::to_string(at) + " of " + std::to_string(changed.size()));
    // Cut anywhere: a sequence left unfinished at the end is not UTF-8.
    std::string cut = text.substr(0, random() % (text.size() + 1));
    expect_agreement(cut, "cut at " + std::to_string(cut.size()));
  }
}

// The scan for the end of a plain stretch stops at the same byte, and sees
// the same bytes above 0x7F before it, whichever way it runs.
TEST(PlainRun, EveryKernelStopsAtTheSameByte) {
  std::mt19937 random(46);
  constexpr std::string_view alphabet[] = {"a", "b", " ", "\"", "\\", "\n", "\x01", "\x1f", "\x7f", "é", "日"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    std::size_t length = random() % 100;
    // Mostly plain bytes, so that stops fall anywhere in a block of 16 or 32.
    while (text.size() < length)
      text += random() % 12 ? alphabet[random() % 3] : alphabet[random() % std::size(alphabet)];
    for (std::size_t from = 0; from <= std::min<std::size_t>(text.size(), 3); ++from) {
      std::string_view rest = std::string_view(text).substr(from);
      std::size_t want = 0;
      bool want_high = false;
      for (; want < rest.size(); ++want) {
        auto c = static_cast<unsigned char>(rest[want]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        want_high = want_high || c >= 0x80;
      }
      for (Kernel k : kernels()) {
        bool high = false;
        ASSERT_EQ(zarn::json::detail::plain_run_by(k, rest, high), want) << int(k) << " in " << text.size();
        ASSERT_EQ(high, want_high) << int(k);
      }
    }
  }
}

}  // namespace
