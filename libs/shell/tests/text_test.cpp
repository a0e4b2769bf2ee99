/*
 * Runs two text functions of the shell over tables of cases, one test per row. escape_controls has
 * to turn controls, line separators and invalid UTF-8 into visible escapes and keep other text;
 * has_space_or_control has to report white space, controls and invalid bytes.
 */
#include <zarn/shell/text.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

namespace zarn::shell {
namespace {

struct EscapeCase {
  const char* name;
  std::string_view text;
  std::string_view want;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name when a test
  // fails.
  friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeControls : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeControls, WritesControlsOut) { EXPECT_EQ(escape_controls(GetParam().text), GetParam().want); }

const EscapeCase escape_cases[] = {
    {"plain", "all fine: {\"a\": 1}", "all fine: {\"a\": 1}"},
    {"forged_line", "ok\n[2026-01-01][00:00:00][zarn_desktop][ERROR] forged", "ok\\n[2026-01-01][00:00:00][zarn_desktop][ERROR] forged"},
    {"carriage_return_and_tab", "a\r\tb", "a\\r\\tb"},
    {"terminal_escape", "\x1b[31mred\x1b[0m", "\\u{1b}[31mred\\u{1b}[0m"},
    {"nul_and_bell", std::string_view("a\0b\a", 4), "a\\u{0}b\\u{7}"},
    {"delete", "a\x7f", "a\\u{7f}"},
    {"c1_control", "a\xc2\x9b" "31m", "a\\u{9b}31m"},
    {"line_separator", "a\xe2\x80\xa8" "b", "a\\u{2028}b"},
    {"other_unicode_kept", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x91\x8b", "gr\xc3\xbc\xc3\x9f \xf0\x9f\x91\x8b"},
    {"invalid_byte", "a\xff" "b", "a\\x{ff}b"},
    {"cut_sequence", "a\xe2\x80", "a\\x{e2}\\x{80}"},
};

INSTANTIATE_TEST_SUITE_P(Texts, EscapeControls, ::testing::ValuesIn(escape_cases),
                         zarn::testing::case_name);

struct SpaceCase {
  const char* name;
  std::string_view text;
  bool want;
  friend void PrintTo(const SpaceCase& c, std::ostream* os) { *os << c.name; }
};

class SpaceOrControl : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(SpaceOrControl, IsFound) { EXPECT_EQ(has_space_or_control(GetParam().text), GetParam().want); }

// Multi-byte text alone is no match: c3 bc gives false, while the no-break space c2 a0 gives true.
const SpaceCase space_cases[] = {
    {"url", "https://example.com/a?b=c#d", false},
    {"unicode_host", "https://b\xc3\xbc" "cher.example/", false},
    {"line_feed", "http://x\n--new-window", true},
    {"space", "https://a b", true},
    {"tab", "mailto:a@b\tc", true},
    {"no_break_space", "https://a\xc2\xa0" "b", true},
    {"ideographic_space", "https://a\xe3\x80\x80" "b", true},
    {"delete", "tel:1\x7f", true},
    {"invalid_byte", "https://a\xff", true},
};

INSTANTIATE_TEST_SUITE_P(Texts, SpaceOrControl, ::testing::ValuesIn(space_cases),
                         zarn::testing::case_name);

}  // namespace
}  // namespace zarn::shell
