#include "detail/line_cutter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::client::detail::line_cutter_test {
namespace {

struct CutCase {
  std::string_view name;
  std::string bytes;
  std::vector<std::string> lines;
  std::size_t pending = 0;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

const CutCase cut_cases[] = {
    {"nothing", "", {}, 0},
    {"one_line", "{\"a\":1}\n", {"{\"a\":1}"}, 0},
    {"several_lines", "one\ntwo\nthree\n", {"one", "two", "three"}, 0},
    {"carriage_return_kept", "one\r\ntwo\r\n", {"one\r", "two\r"}, 0},
    {"lone_carriage_return_is_no_end", "one\rtwo\n", {"one\rtwo"}, 0},
    {"empty_lines", "\n\nx\n\n", {"", "", "x", ""}, 0},
    {"unfinished_tail_waits", "one\ntw", {"one"}, 2},
    {"no_line_feed", "abc", {}, 3},
    {"long_line", std::string(100000, 'x') + "\nshort\n", {std::string(100000, 'x'), "short"}, 0},
    {"long_unfinished_line", "a\n" + std::string(70000, 'y'), {"a"}, 70000},
};

// Cuts `bytes` handed over in the pieces that `sizes` gives (the rest as one
// piece); each piece lives in a buffer of its own that is freed and scribbled
// over once cut, as a read buffer is reused, so a line held across pieces
// must have been copied.
std::pair<std::vector<std::string>, std::size_t> cut(std::string_view bytes, const std::vector<std::size_t>& sizes) {
  LineCutter cutter;
  std::vector<std::string> lines;
  std::size_t at = 0;
  auto hand = [&](std::size_t n) {
    auto piece = std::make_unique<char[]>(n + 1);
    std::memcpy(piece.get(), bytes.data() + at, n);
    cutter.feed(std::string_view(piece.get(), n));
    while (auto line = cutter.next()) lines.emplace_back(*line);
    std::memset(piece.get(), '#', n);
    at += n;
  };
  for (auto n : sizes) {
    if (at + n > bytes.size()) break;
    hand(n);
  }
  hand(bytes.size() - at);
  return {lines, cutter.pending()};
}

class CutLines : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutLines, InOnePiece) {
  auto [lines, pending] = cut(GetParam().bytes, {});
  EXPECT_EQ(lines, GetParam().lines);
  EXPECT_EQ(pending, GetParam().pending);
}

// Every split in two of the short cases; of the long ones, every split near a
// line feed and a sample of the rest.
TEST_P(CutLines, SplitAnywhere) {
  const auto& c = GetParam();
  std::vector<std::size_t> splits;
  for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
    bool near_line_feed = false;
    for (std::size_t at = split > 2 ? split - 2 : 0; at < std::min(split + 2, c.bytes.size()); ++at)
      near_line_feed = near_line_feed || c.bytes[at] == '\n';
    if (c.bytes.size() <= 4096 || near_line_feed || split % 997 == 0 || split == c.bytes.size()) splits.push_back(split);
  }
  for (auto split : splits) {
    auto [lines, pending] = cut(c.bytes, {split});
    EXPECT_EQ(lines, c.lines) << "split at " << split;
    EXPECT_EQ(pending, c.pending) << "split at " << split;
  }
}

TEST_P(CutLines, ByteByByteAndInSteps) {
  const auto& c = GetParam();
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
    if (step == 1 && c.bytes.size() > 4096) continue;
    std::vector<std::size_t> sizes(c.bytes.size() / step + 1, step);
    auto [lines, pending] = cut(c.bytes, sizes);
    EXPECT_EQ(lines, c.lines) << "steps of " << step;
    EXPECT_EQ(pending, c.pending) << "steps of " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Cutter, CutLines, ::testing::ValuesIn(cut_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A line wholly inside one piece is handed out where it lies; only one that
// spans pieces is put together.
TEST(LineCutter, CopiesOnlyLinesThatSpanPieces) {
  std::string first = "one\ntw";
  std::string second = "o\nthree\n";
  LineCutter cutter;
  cutter.feed(first);
  auto one = cutter.next();
  ASSERT_TRUE(one);
  EXPECT_EQ(one->data(), first.data());
  EXPECT_FALSE(cutter.next());
  cutter.feed(second);
  auto two = cutter.next();
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, "two");
  EXPECT_TRUE(two->data() < second.data() || two->data() >= second.data() + second.size());
  auto three = cutter.next();
  ASSERT_TRUE(three);
  EXPECT_EQ(*three, "three");
  EXPECT_EQ(three->data(), second.data() + 2);
  EXPECT_FALSE(cutter.next());
  EXPECT_EQ(cutter.pending(), 0u);
}

// The bytes of a line that never ends are all counted, so the client's line
// limit can end such a stream.
TEST(LineCutter, PendingCountsAnUnendedLineOverManyPieces) {
  LineCutter cutter;
  std::string piece(1000, 'z');
  for (int i = 1; i <= 50; ++i) {
    cutter.feed(piece);
    EXPECT_FALSE(cutter.next());
    EXPECT_EQ(cutter.pending(), 1000u * static_cast<std::size_t>(i));
  }
  std::string end = "\n";
  cutter.feed(end);
  auto line = cutter.next();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, std::string(50000, 'z'));
  EXPECT_EQ(cutter.pending(), 0u);
}

}  // namespace
}  // namespace zarn::client::detail::line_cutter_test
