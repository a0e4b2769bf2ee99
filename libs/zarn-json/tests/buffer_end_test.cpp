// Strings are scanned sixteen bytes at a time; none of those loads may reach past
// the end of the caller's text. Each text here ends exactly where its memory ends:
// before a page that may not be read (a fault in any build) and at the end of a
// heap block of its own size (an overread AddressSanitizer reports).

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <zarn/json/node.hpp>
#include <zarn/json/record.hpp>
#include <zarn/json/writer.hpp>
#include <zarn/testing/cases.hpp>

#include "fixtures.hpp"

namespace json = zarn::json;

namespace {

// A copy of a text whose last byte is the last readable byte before an
// unreadable page.
class AtPageEnd {
 public:
  explicit AtPageEnd(std::string_view text) {
    m_page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    m_pages = (text.size() + m_page - 1) / m_page + 1;
    void* p = mmap(nullptr, m_pages * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    m_base = static_cast<char*>(p);
    char* guard = m_base + (m_pages - 1) * m_page;
    if (mprotect(guard, m_page, PROT_NONE) != 0) return;
    char* at = guard - text.size();
    std::memcpy(at, text.data(), text.size());
    m_text = std::string_view(at, text.size());
    m_ready = true;
  }
  AtPageEnd(const AtPageEnd&) = delete;
  AtPageEnd& operator=(const AtPageEnd&) = delete;
  ~AtPageEnd() {
    if (m_base) munmap(m_base, m_pages * m_page);
  }
  bool ready() const { return m_ready; }
  std::string_view text() const { return m_text; }

 private:
  char* m_base = nullptr;
  std::size_t m_page = 0;
  std::size_t m_pages = 0;
  std::string_view m_text;
  bool m_ready = false;
};

// A copy in a heap block of exactly its size, with no terminating zero.
class InTightBlock {
 public:
  explicit InTightBlock(std::string_view text) : m_block(new char[text.size()]), m_size(text.size()) {
    std::memcpy(m_block.get(), text.data(), text.size());
  }
  std::string_view text() const { return {m_block.get(), m_size}; }

 private:
  std::unique_ptr<char[]> m_block;
  std::size_t m_size;
};

enum class Road { tree, record, skipped, writer };

// A string of `length` repeats of `fill` placed between `before` and `after`; the
// text either reads back to that string or fails with "EOF while parsing a string"
// at its very end.
struct EndCase {
  std::string_view name;
  Road road;
  std::string_view before;
  std::string_view after;
  std::string_view fill;
  bool cut_short;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const EndCase end_cases[] = {
    {"string_closed_by_last_byte", Road::tree, "\"", "\"", "x", false},
    {"string_cut_short", Road::tree, "\"", "", "x", true},
    {"non_ascii_string_cut_short", Road::tree, "\"", "", "\xc3\xa9", true},
    {"string_cut_short_after_escape", Road::tree, "\"\\n", "", "x", true},
    {"member_value_then_brace", Road::record, "{\"a\":\"", "\"}", "x", false},
    {"member_value_cut_short", Road::record, "{\"a\":\"", "", "x", true},
    {"skipped_member_cut_short", Road::skipped, "{\"profile\":\"p\",\"x\":\"", "", "x", true},
    {"skipped_non_ascii_cut_short", Road::skipped, "{\"profile\":\"p\",\"x\":\"", "", "\xc3\xa9", true},
    {"written_plain", Road::writer, "", "", "x", false},
    {"written_with_control_last", Road::writer, "", "\n", "x", false},
};

struct One {
  std::string a;
  static constexpr json::TypeInfo info = json::type_info("One", "fixture");
  static constexpr auto fields() { return json::Pack{json::field("a", &One::a)}; }
};

// What reading (or writing) `text` gives: the string found, or the error text.
std::string outcome(Road road, std::string_view text) {
  switch (road) {
    case Road::tree: {
      auto got = json::parse_buffered(text);
      return got ? std::string(got->as_string()) : got.error().message;
    }
    case Road::record: {
      auto got = json::deserialize<One>(text);
      return got ? got->a : got.error().message;
    }
    case Road::skipped: {
      auto got = json::deserialize<fixture::Account>(text);
      return got ? std::string("<read>") : got.error().message;
    }
    case Road::writer: {
      std::string out;
      json::write_escaped(out, text);
      return out;
    }
  }
  return {};
}

class BufferEnd : public testing::TestWithParam<EndCase> {};

TEST_P(BufferEnd, NoLoadPassesTheLastByte) {
  const auto& c = GetParam();
  // Every remainder of a sixteen-byte step, and a few steps whole.
  for (std::size_t length = 0; length <= 50; ++length) {
    std::string fill;
    for (std::size_t k = 0; k < length; ++k) fill += c.fill;
    std::string text = std::string(c.before) + fill + std::string(c.after);
    std::string want;
    if (c.cut_short) {
      want = "EOF while parsing a string at line 1 column " + std::to_string(text.size());
    } else if (c.road == Road::writer) {
      want = "\"" + fill + (c.after.empty() ? "" : "\\n") + "\"";
    } else {
      want = fill;
    }
    SCOPED_TRACE("string of " + std::to_string(length));
    AtPageEnd page(text);
    ASSERT_TRUE(page.ready()) << std::strerror(errno);
    EXPECT_EQ(outcome(c.road, page.text()), want);
    InTightBlock block(text);
    EXPECT_EQ(outcome(c.road, block.text()), want);
  }
}

INSTANTIATE_TEST_SUITE_P(Texts, BufferEnd, testing::ValuesIn(end_cases), zarn::testing::case_name);

// Member and variant names are compared a word at a time: a text cut anywhere,
// the names' last bytes included, reads as the same text in a roomy buffer does.
TEST(BufferEndNames, EveryCutReadsAsInARoomyBuffer) {
  const std::string whole =
      R"({"a":"1","fifteen_chars_k":"2","sixteen_chars_ke":"3","key_of_thirty_one_chars_exactly":"4",)"
      R"("key_longer_than_thirty_two_bytes_here":"5","state":"on-off"})";
  auto read = [](std::string_view text) {
    auto got = json::deserialize<fixture::Names>(text);
    return got ? got->a + got->fifteen + got->sixteen + got->thirty_one + got->long_key : got.error().message;
  };
  EXPECT_EQ(read(whole), "12345");
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    std::string text = whole.substr(0, cut);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    std::string want = read(text);
    AtPageEnd page(text);
    ASSERT_TRUE(page.ready()) << std::strerror(errno);
    EXPECT_EQ(read(page.text()), want);
    InTightBlock block(text);
    EXPECT_EQ(read(block.text()), want);
  }
}

}  // namespace
