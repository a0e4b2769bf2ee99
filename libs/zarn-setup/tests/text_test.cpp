/*
 * Checks the text helpers with literal inputs: making bytes displayable as UTF-8, wording system
 * errors, joining paths, and trimming or splitting at Unicode white space. The functions are
 * independent of each other and need no set-up.
 */
#include <zarn/setup/text.hpp>

#include <gtest/gtest.h>

#include <cerrno>

namespace zarn::setup {
namespace {

TEST(Text, DisplayReplacesInvalidSequences) {
  EXPECT_EQ(display("/a/\xff\xfe/b"), "/a/\xEF\xBF\xBD\xEF\xBF\xBD/b");
  EXPECT_EQ(display("/ok/zärn"), "/ok/zärn");
  // A character cut short after two of its three bytes becomes one replacement, not one for each
  // byte.
  EXPECT_EQ(to_text_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_TRUE(valid_utf8("zärn"));
  // An overlong encoding of NUL, which UTF-8 forbids.
  EXPECT_FALSE(valid_utf8("\xC0\x80"));
}

TEST(Text, OsErrorText) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)), "Permission denied (os error 13)");
}

TEST(Text, Join) {
  EXPECT_EQ(join("/a", "b").native(), "/a/b");
  EXPECT_EQ(join("/a/", "b").native(), "/a/b");
  EXPECT_EQ(join("", ".claude").native(), ".claude");
  EXPECT_EQ(join("/", "x/y").native(), "/x/y");
}

TEST(Text, WordsAndTrimming) {
  EXPECT_EQ(last_word("zarn 0.3.11\n"), "0.3.11");
  EXPECT_EQ(last_word("0.3.11"), "0.3.11");
  // The literal is split because a hex escape has no length limit: "\x831" would be read as one
  // escape.
  EXPECT_EQ(last_word("zarn\xE2\x80\x83" "1.2\xC2\xA0"), "1.2");
  EXPECT_EQ(last_word(" \t\n"), "");
  EXPECT_EQ(last_word("é ü"), "ü");
  EXPECT_EQ(trim_unicode("\xE3\x80\x80 x y \n"), "x y");
  EXPECT_EQ(trim_unicode(""), "");
  EXPECT_TRUE(has_nul(std::filesystem::path(std::string("a\0b", 3))));
  EXPECT_FALSE(has_nul("ab"));
}

}  // namespace
}  // namespace zarn::setup
