/*
 * Checks the desktop log from the text of a single record up to the files on disk: layout and
 * escaping, rotation by size, the cutting of long texts and the rate limit on page records. The
 * log's clock is passed in as a callback that returns t0 or a variable the test advances, so
 * stamps and rotated names can be compared as exact strings. The RolloverFile tests drive one file
 * directly in a temporary folder. The Logger and PageLog tests go through start, the free logging
 * functions and stop, which share one running log, so stop comes before the files are read.
 */
#include <zarn/desktop/log.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>

namespace zarn::desktop::log {
namespace {
using zarn::testing::read;
using zarn::testing::TempDir;

namespace fs = std::filesystem;
using namespace std::chrono;

// 2026-06-11 14:05:09 UTC.
const system_clock::time_point t0 = sys_days{year{2026} / 6 / 11} + hours{14} + minutes{5} + seconds{9};

// Text fields are quoted, while numbers and booleans stand bare, and the target keeps its ::
// separators. The stamp has to show t0's UTC fields, so a conversion to local time would fail here
// on a machine outside UTC.
TEST(LogLine, LayoutOfThePart) {
  EXPECT_EQ(format_line(t0, "zarn_desktop", Level::Info, "desktop core up", {field("version", "0.3.11")}),
            "[2026-06-11][14:05:09][zarn_desktop][INFO] desktop core up version=\"0.3.11\"");
  EXPECT_EQ(format_line(t0, "zarn_desktop::login_item", Level::Warn, "x", {}),
            "[2026-06-11][14:05:09][zarn_desktop::login_item][WARN] x");
  EXPECT_EQ(format_line(t0, "t", Level::Error, "e", {field("n", 42), field("ok", false)}),
            "[2026-06-11][14:05:09][t][ERROR] e n=42 ok=false");
  // A record without a message starts with its first field.
  EXPECT_EQ(format_line(t0, "t", Level::Info, "", {field("a", 1), field("b", 2)}), "[2026-06-11][14:05:09][t][INFO] a=1 b=2");
}

TEST(LogLine, TextFieldsInDebugForm) {
  EXPECT_EQ(debug_text("a\"b\\c\nd\te\x01"), R"("a\"b\\c\nd\te\u{1}")");
  // Letters beyond ASCII are not escaped; they only gain the surrounding quotes.
  EXPECT_EQ(debug_text("ü"), "\"ü\"");
}

TEST(RotatedName, StemUnderscoreDateUnderscoreTime) {
  // The time has hyphens here where a log line has colons. The second path has dots in a folder
  // name, which must not be taken for the start of the extension.
  EXPECT_EQ(rotated_name("/x/logs/desktop.log", t0).string(), "/x/logs/desktop_2026-06-11_14-05-09.log");
  EXPECT_EQ(rotated_name("/d/com.kestova.zarn/logs/zarn.log", t0).string(),
            "/d/com.kestova.zarn/logs/zarn_2026-06-11_14-05-09.log");
}

TEST(RolloverFile, RotatesBeforeARecordWouldPassTheLimit) {
  TempDir dir;
  auto file = dir.path / "desktop.log";
  // The clock stands still, so every rotation in this test wants the same name and the clashes are
  // certain.
  auto opened = RolloverFile::open(file, 10, [] { return t0; });
  ASSERT_TRUE(opened) << opened.error();
  auto& log = **opened;
  log.write("12345\n");  // 6 bytes
  log.write("abcd\n");   // 11 > 10: rotate first
  // The checks read the file on their own, so bytes still buffered in the log have to be flushed
  // first.
  log.flush();
  EXPECT_EQ(read(dir.path / "desktop_2026-06-11_14-05-09.log"), "12345\n");
  EXPECT_EQ(read(file), "abcd\n");
  log.write("xxxxx\n");  // 5 + 6 > 10; the rotated name is taken, so it becomes .bak
  log.flush();
  EXPECT_EQ(read(dir.path / "desktop_2026-06-11_14-05-09.log.bak"), "12345\n");
  EXPECT_EQ(read(dir.path / "desktop_2026-06-11_14-05-09.log"), "abcd\n");
  EXPECT_EQ(read(file), "xxxxx\n");
  log.write("yyyyy\n");  // a second clash replaces the earlier .bak
  log.flush();
  // Contents move down one step per clash: "12345" is gone, "abcd" goes from the dated name to
  // .bak, and "xxxxx" takes the dated name.
  EXPECT_EQ(read(dir.path / "desktop_2026-06-11_14-05-09.log.bak"), "abcd\n");
  EXPECT_EQ(read(dir.path / "desktop_2026-06-11_14-05-09.log"), "xxxxx\n");
  EXPECT_EQ(read(file), "yyyyy\n");
}

TEST(RolloverFile, ExactlyAtTheLimitStaysUntilTheNextRecord) {
  TempDir dir;
  auto file = dir.path / "desktop.log";
  auto log = *RolloverFile::open(file, 10, [] { return t0; });
  // The limit is inclusive: 0 + 10 is not above 10, so nothing rotates. The one-byte record below
  // would make 11 and therefore rotates first.
  log->write("123456789\n");  // exactly 10
  log->flush();
  EXPECT_FALSE(fs::exists(dir.path / "desktop_2026-06-11_14-05-09.log"));
  log->write("\n");
  log->flush();
  EXPECT_EQ(read(dir.path / "desktop_2026-06-11_14-05-09.log"), "123456789\n");
  EXPECT_EQ(read(file), "\n");
}

TEST(RolloverFile, AFileAtTheLimitAtStartIsMovedAsideFirst) {
  TempDir dir;
  auto file = dir.path / "desktop.log";
  // The unnamed stream closes at the end of this statement, so the full size is on disk before
  // open looks at it.
  std::ofstream(file, std::ios::binary) << std::string(max_file_size, 'x');
  auto log = *RolloverFile::open(file, max_file_size, [] { return t0; });
  // The move happens inside open, before any write, and the size counts from zero again.
  EXPECT_EQ(log->size(), 0u);
  log->write("first\n");
  log->flush();
  EXPECT_EQ(fs::file_size(dir.path / "desktop_2026-06-11_14-05-09.log"), max_file_size);
  EXPECT_EQ(read(file), "first\n");
}

TEST(RolloverFile, AnOversizedRecordInAnEmptyFileIsKept) {
  TempDir dir;
  auto file = dir.path / "desktop.log";
  auto log = *RolloverFile::open(file, 4, [] { return t0; });
  // These 9 bytes pass the limit of 4, but rotating an empty file would only leave an empty
  // predecessor, so the record is written whole.
  log->write("too long\n");
  log->flush();
  EXPECT_EQ(read(file), "too long\n");
  EXPECT_FALSE(fs::exists(dir.path / "desktop_2026-06-11_14-05-09.log"));
}

TEST(RolloverFile, AFolderThatIsMissingFailsWithItsReason) {
  // open does not create the missing folder; it returns an error made of the path and the system's
  // reason.
  auto opened = RolloverFile::open("/nonexistent-zarn-dir/desktop.log", 10, {});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot open /nonexistent-zarn-dir/desktop.log: No such file or directory");
}

TEST(Logger, EveryRecordReachesBothFilesOnce) {
  TempDir dir;
  // Neither log folder exists yet, so start has to create the whole chain of parents for both
  // files.
  Outputs out{dir.path / "data" / "com.kestova.zarn" / "logs" / "zarn.log", dir.path / "cfg" / "logs" / "desktop.log",
              false};
  ASSERT_TRUE(start(out, [] { return t0; }));
  info("zarn_desktop", "desktop core up", {field("version", "0.3.11")});
  warn("zarn_desktop::login_item", "careful");
  stop();
  info("zarn_desktop", "after stop goes nowhere");
  const std::string want =
      "[2026-06-11][14:05:09][zarn_desktop][INFO] desktop core up version=\"0.3.11\"\n"
      "[2026-06-11][14:05:09][zarn_desktop::login_item][WARN] careful\n";
  // Both files are compared whole, so a doubled record or the one sent after stop would show up.
  EXPECT_EQ(read(out.app_log), want);
  EXPECT_EQ(read(out.desktop_log), want);
}

TEST(Logger, AFolderThatCannotBeCreatedFailsStart) {
  TempDir dir;
  // A plain file stands where a parent folder is needed, so creating the folder fails whatever
  // rights the user has.
  std::ofstream(dir.path / "file") << "x";
  Outputs out{dir.path / "a.log", dir.path / "file" / "logs" / "desktop.log", false};
  auto started = start(out);
  ASSERT_FALSE(started);
  EXPECT_TRUE(started.error().starts_with("cannot create log folder " + (dir.path / "file" / "logs").string()))
      << started.error();
  // Calling stop after a failed start has to work as well.
  stop();
}

// One row of the table; limit counts bytes, not characters.
struct CutCase {
  std::string_view name;
  std::string text;
  std::size_t limit;
  std::string want;
  friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }
};

class CutText : public ::testing::TestWithParam<CutCase> {};

// The limit holds for the kept head alone. The note about the cut comes on top, so a result can be
// longer than the limit.
TEST_P(CutText, KeepsTheHeadAndCountsTheRest) {
  EXPECT_EQ(cut_text(GetParam().text, GetParam().limit), GetParam().want);
}

// In NotInsideACharacter the text has 1 + 2 + 10 = 13 bytes and the limit of 2 falls inside "é",
// so "a" stays and 12 are cut. FourByteCharacter keeps nothing of its 8 bytes. The 0xFF bytes form
// no character to step back over, so exactly 4 stay.
INSTANTIATE_TEST_SUITE_P(
    Table, CutText,
    ::testing::Values(CutCase{"Short", "abc", 8, "abc"}, CutCase{"AtTheLimit", "abcdefgh", 8, "abcdefgh"},
                      CutCase{"OneOver", "abcdefghi", 8, "abcdefgh…[cut 1 bytes]"},
                      CutCase{"Empty", "", 0, ""},
                      // "é" is two bytes: a cut inside it keeps the character out whole.
                      CutCase{"NotInsideACharacter", "aé" + std::string(10, 'x'), 2, "a…[cut 12 bytes]"},
                      CutCase{"FourByteCharacter", "\xF0\x9F\x98\x80rest", 3, "…[cut 8 bytes]"},
                      CutCase{"NotUtf8", std::string(6, '\xFF'), 4, "\xFF\xFF\xFF\xFF…[cut 2 bytes]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A text from the page or the daemon cannot make a record larger than the
// stated cut, in its message or in any field, on every output.
TEST(Logger, LongTextsAreCutInTheMessageAndEveryField) {
  TempDir dir;
  Outputs out{dir.path / "zarn.log", dir.path / "desktop.log", false};
  ASSERT_TRUE(start(out, [] { return t0; }));
  const std::string huge(1 << 20, 'p');
  const std::string dropped = "…[cut " + std::to_string(huge.size() - max_text) + " bytes]";
  info("zarn_desktop::commands", huge,
       {field("profile", huge), display_field("shown", huge), raw_field("raw", huge), field("n", 1)});
  stop();
  const std::string head(max_text, 'p');
  // The text field is cut before it is quoted, so the note stands inside its closing quote. The
  // display and raw fields are cut alike but carry no quotes.
  const std::string want = "[2026-06-11][14:05:09][zarn_desktop::commands][INFO] " + head + dropped + " profile=\"" +
                           head + dropped + "\" shown=" + head + dropped + " raw=" + head + dropped + " n=1\n";
  EXPECT_EQ(read(out.desktop_log), want);
  EXPECT_EQ(read(out.app_log), want);
}

// Each rotation deletes the oldest predecessors beyond the stated number;
// other files in the folder are never touched.
TEST(RolloverFile, KeepsTheStatedNumberOfPredecessors) {
  TempDir dir;
  auto file = dir.path / "desktop.log";
  // Two decoys: one has the date form but another stem, the other has the right stem but no date.
  // Both must survive the pruning.
  std::ofstream(dir.path / "zarn_2020-01-01_00-00-00.log") << "another log's";
  std::ofstream(dir.path / "desktop_notes.log") << "not a rotation";
  auto now = t0;
  // The limit is 4 bytes and 3 predecessors are kept. The clock captures now by reference, so the
  // loop's changes reach it.
  auto log = *RolloverFile::open(file, 4, [&] { return now; }, 3);
  for (int i = 0; i < 20; ++i) {
    log->write(std::to_string(i % 10) + "xx\n");  // 4 bytes: every record rotates
    now += seconds(1);
    // Two rotations within one second leave a ".bak", which counts too.
    if (i == 17) now -= seconds(1);
  }
  log->flush();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::ranges::sort(names);
  // Record 17 rotates at second 9 + 17 = 26. The clock is then held back, so record 18 rotates at
  // 26 too and pushes the earlier file to .bak; record 19 rotates at 27. Those are the three
  // predecessors kept.
  EXPECT_EQ(names, (std::vector<std::string>{"desktop.log", "desktop_2026-06-11_14-05-26.log",
                                             "desktop_2026-06-11_14-05-26.log.bak",
                                             "desktop_2026-06-11_14-05-27.log", "desktop_notes.log",
                                             "zarn_2020-01-01_00-00-00.log"}));
  EXPECT_EQ(read(dir.path / "desktop_2026-06-11_14-05-27.log"), "8xx\n");
  EXPECT_EQ(read(file), "9xx\n");
}

// The page's records: a burst passes, the rest is dropped and counted in a
// warning ahead of the next record that passes.
TEST(PageLog, OverTheRateIsDroppedAndCounted) {
  TempDir dir;
  Outputs out{dir.path / "zarn.log", dir.path / "desktop.log", false};
  ASSERT_TRUE(start(out, [] { return t0; }));
  auto now = std::chrono::steady_clock::time_point{} + hours(1);
  // The rate limit has a clock of its own, apart from the one that stamps the records.
  auto sink = page_sink({.per_second = 2, .burst = 3}, [&] { return now; });
  // The clock stands still, so the burst lets r0 to r2 through and the other 97 are dropped.
  for (int i = 0; i < 100; ++i) sink(3, "r" + std::to_string(i));
  sink(2, "debug records are never written");
  // Half a second at 2 per second allows one record, which "after" uses up; the warning ahead of
  // it costs nothing. The debug record is not part of the 97, and "too soon" is dropped with no
  // later record to report it.
  now += milliseconds(500);  // one more record's worth
  sink(5, "after");
  sink(4, "too soon");
  stop();
  const std::string stamp = "[2026-06-11][14:05:09][webview]";
  EXPECT_EQ(read(out.desktop_log), stamp + "[INFO] r0\n" + stamp + "[INFO] r1\n" + stamp + "[INFO] r2\n" + stamp +
                                       "[WARN] page log records dropped: over the rate limit dropped=97 per_second=2\n" +
                                       stamp + "[ERROR] after\n");
}

TEST(AppLogFile, UnderXdgDataHomeOrHome) {
  zarn::testing::EnvVar home("HOME", "/home/u");
  {
    zarn::testing::EnvVar data("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(app_log_file().string(), "/xdg/com.kestova.zarn/logs/zarn.log");
  }
  // The inner scope has put the variable back by now; here it is removed, so the path falls back
  // to HOME.
  zarn::testing::EnvVar data("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(app_log_file().string(), "/home/u/.local/share/com.kestova.zarn/logs/zarn.log");
}

}  // namespace
}  // namespace zarn::desktop::log
