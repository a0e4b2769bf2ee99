/*
 * Checks the record that remembers where the command line tool was placed: how its directory is
 * chosen, which texts read back as a record, the exact bytes written, and what stays on disk when
 * a write fails or is cut short. The table tests feed small case structs to one body each, with
 * the name field used as the test's suffix. Tests that touch files work in a temporary directory
 * of their own and pass paths explicitly, so they share no record. The record builders are used
 * for both reading and writing, so the two sides are held to the same values. Digests and the
 * scope argument of the install command follow at the end.
 */
#include <zarn/setup/install_record.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/expect.hpp>

#include <sys/stat.h>

#include <zarn/ipc/args.hpp>
#include <zarn/setup/detail/hooks.hpp>

#include "support.hpp"

namespace zarn::setup {
namespace {

using testing::TempDir;

// Digest expected for a file of zero bytes. Comparisons are on text, so the case of the hex digits
// matters.
constexpr std::string_view empty_sha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// ---------------------------------------------------------------- state_dir

struct StateDirCase {
  std::string name;
  InstallEnv env;
  // Nullopt means that no directory can be chosen. That differs from an empty string, which
  // InstallStateDirEmptyStillWins expects as a real answer.
  std::optional<std::string> want;
  friend void PrintTo(const StateDirCase& c, std::ostream* os) { *os << c.name; }
};

class StateDir : public ::testing::TestWithParam<StateDirCase> {};

TEST_P(StateDir, Chooses) {
  const auto& c = GetParam();
  auto got = state_dir(c.env);
  if (!c.want) EXPECT_EQ(got, std::nullopt);
  else {
    // ASSERT leaves the body on failure, so the dereference below never meets an empty optional.
    ASSERT_TRUE(got);
    // Compares the native text because path equality goes by components: "/data//zarn" would equal
    // "/data/zarn" and hide a doubled slash.
    EXPECT_EQ(got->native(), *c.want);
  }
}

// The arguments run in the reverse of the precedence the table expects. Nullopt stands for an
// unset variable and "" for one set to nothing, and the rows depend on that difference.
InstallEnv env_of(std::optional<std::string> home, std::optional<std::string> xdg, std::optional<std::string> state) {
  InstallEnv e;
  e.home = std::move(home);
  e.xdg_data_home = std::move(xdg);
  e.install_state_dir = std::move(state);
  return e;
}

// The explicit directory comes first, then XDG_DATA_HOME, then home. An explicit value is taken as
// it stands, even when relative or empty, with no "zarn" added. An empty XDG value is passed over
// instead: "/h" with "" gives "/h/.local/share/zarn".
INSTANTIATE_TEST_SUITE_P(
    Table, StateDir,
    ::testing::Values(StateDirCase{"InstallStateDirWins", env_of("/h", "/x", "rel/state"), "rel/state"},
                      StateDirCase{"InstallStateDirEmptyStillWins", env_of("/h", "/x", ""), ""},
                      StateDirCase{"XdgDataHome", env_of("/h", "/x", std::nullopt), "/x/zarn"},
                      StateDirCase{"XdgWithTrailingSlash", env_of("/h", "/data/", std::nullopt), "/data/zarn"},
                      StateDirCase{"EmptyXdgFallsToHome", env_of("/h", "", std::nullopt), "/h/.local/share/zarn"},
                      StateDirCase{"HomeOnly", env_of("/h/", std::nullopt, std::nullopt), "/h/.local/share/zarn"},
                      StateDirCase{"NothingSet", env_of(std::nullopt, std::nullopt, std::nullopt), std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(InstallEnvCapture, ReadsTheVariablesAsPresentOrAbsent) {
  testing::EnvVar home("HOME", "/h"), xdg("XDG_DATA_HOME", ""), state("ZARN_INSTALL_STATE_DIR", std::nullopt);
  {
    // APPIMAGE is absent, so the flag checked below has only APPDIR to come from. The block ends
    // before the same two names are guarded again with other values.
    testing::EnvVar appimage("APPIMAGE", std::nullopt), appdir("APPDIR", "");
    auto e = InstallEnv::capture();
    EXPECT_EQ(e.home, "/h");
    EXPECT_EQ(e.xdg_data_home, "");
    EXPECT_EQ(e.install_state_dir, std::nullopt);
    // Present, even empty.
    EXPECT_TRUE(e.in_app_image);
  }
  testing::EnvVar appimage("APPIMAGE", std::nullopt), appdir("APPDIR", std::nullopt);
  EXPECT_FALSE(InstallEnv::capture().in_app_image);
}

// ---------------------------------------------------------------- read_record

CliInstallRecord sample() {
  // The positional order is the member order that ExactBytes checks: target, hook, kind, app path,
  // version, target digest, hook digest. The target digest merely has the right length; no file is
  // hashed for it.
  return CliInstallRecord{"/home/u/.local/bin/zarn",
                          "/home/u/.local/share/zarn/bin/zarn",
                          InstallKind::Symlink,
                          "/opt/zarn/zarn",
                          "0.3.11",
                          std::string(64, 'a'),
                          std::nullopt};
}

struct ReadCase {
  std::string name;
  std::string text;
  // Nullopt means the text must be refused as a whole; no case accepts part of a record.
  std::optional<CliInstallRecord> want;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadRecord : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadRecord, Reads) {
  const auto& c = GetParam();
  TempDir dir;
  auto file = dir.path / "cli-install.json";
  testing::write(file, c.text);
  // Optional equality compares presence first and then the records, so accepted and refused texts
  // share this one check.
  EXPECT_EQ(read_record(file), c.want);
}

// Holds neither braces nor a kind, so each row adds its own kind and closes the object. The
// Truncated row uses it without the closing brace.
const std::string base_members =
    R"("hook":"/home/u/.local/share/zarn/bin/zarn","appPath":"/opt/zarn/zarn","version":"0.3.11")";

// Repeats the values in base_members, so the two must change together. Target and digests are
// nullopt here whether the text leaves them out, as in Minimal, or gives null, as in ArrayForm.
CliInstallRecord without_target(InstallKind kind = InstallKind::Symlink) {
  return CliInstallRecord{std::nullopt, "/home/u/.local/share/zarn/bin/zarn", kind, "/opt/zarn/zarn", "0.3.11",
                          std::nullopt, std::nullopt};
}

// Unknown members are skipped, but a repeated key, a wrong type, a missing hook or an unknown kind
// refuses the record. After the value only white space may follow: blank lines pass, while a
// second "{}" or an "x" does not. The kind may also be an object with one null member, and the
// array form takes all seven members by position.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadRecord,
    ::testing::Values(
        ReadCase{"Minimal", "{" + base_members + R"(,"kind":"symlink"})", without_target()},
        ReadCase{"NullTarget", "{\"target\":null," + base_members + R"(,"kind":"copy"})",
                 without_target(InstallKind::Copy)},
        ReadCase{"ExtraKeyIgnored", "{\"extra\":[1,{\"a\":2}]," + base_members + R"(,"kind":"symlink"})",
                 without_target()},
        ReadCase{"KindAsUnitObject", "{" + base_members + R"(,"kind":{"copy":null}})",
                 without_target(InstallKind::Copy)},
        ReadCase{"KindCapitalised", "{" + base_members + R"(,"kind":"Symlink"})", std::nullopt},
        ReadCase{"KindOther", "{" + base_members + R"(,"kind":"hardlink"})", std::nullopt},
        ReadCase{"VersionNumber",
                 R"({"hook":"/h","appPath":"/a","version":3,"kind":"symlink"})", std::nullopt},
        ReadCase{"MissingHook", R"({"appPath":"/a","version":"1","kind":"symlink"})", std::nullopt},
        ReadCase{"DuplicateKey", "{" + base_members + R"(,"kind":"symlink","kind":"copy"})", std::nullopt},
        ReadCase{"Empty", "", std::nullopt},
        ReadCase{"Truncated", "{" + base_members, std::nullopt},
        ReadCase{"TrailingBlankLines", "{" + base_members + ",\"kind\":\"symlink\"}\n\n \t\r\n", without_target()},
        ReadCase{"SecondValue", "{" + base_members + ",\"kind\":\"symlink\"}\n{}", std::nullopt},
        ReadCase{"TrailingText", "{" + base_members + ",\"kind\":\"symlink\"} x", std::nullopt},
        ReadCase{"ArrayForm",
                 R"([null,"/home/u/.local/share/zarn/bin/zarn","symlink","/opt/zarn/zarn","0.3.11",null,null])",
                 without_target()}),
    [](const auto& info) { return info.param.name; });

TEST(ReadRecordFile, MissingDirectoryAndFifoGiveNone) {
  TempDir dir;
  EXPECT_EQ(read_record(dir.path / "none.json"), std::nullopt);
  // Linux lets a directory be opened for reading and fails only at the read, so this is a
  // different path from the missing file above.
  EXPECT_EQ(read_record(dir.path), std::nullopt);
  // A FIFO at the record's place must not hold the caller until a writer comes.
  auto fifo = dir.path / "cli-install.json";
  // Without the FIFO the next check would pass merely because the file is missing, so a failure
  // here has to stop the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(read_record(fifo), std::nullopt);
}

// ---------------------------------------------------------------- write_record

TEST(WriteRecord, ExactBytes) {
  TempDir dir;
  auto file = dir.path / "cli-install.json";
  auto r = sample();
  // The letter outside ASCII must be written as plain UTF-8, while the quotes and the backslash
  // must be escaped.
  r.app_path = "/opt/zärn/\"q\"\\";
  ASSERT_TRUE(write_record(file, r));
  EXPECT_EQ(testing::read(file),
            "{\n"
            "  \"target\": \"/home/u/.local/bin/zarn\",\n"
            "  \"hook\": \"/home/u/.local/share/zarn/bin/zarn\",\n"
            "  \"kind\": \"symlink\",\n"
            "  \"appPath\": \"/opt/zärn/\\\"q\\\"\\\\\",\n"
            "  \"version\": \"0.3.11\",\n"
            "  \"targetSha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "  \"hookSha256\": null\n"
                "}");
}

TEST(WriteRecord, NoTargetIsNullFirstAndNoFinalLineFeed) {
  TempDir dir;
  auto file = dir.path / "cli-install.json";
  ASSERT_TRUE(write_record(file, without_target(InstallKind::Copy)));
  auto text = testing::read(file);
  EXPECT_TRUE(text.starts_with("{\n  \"target\": null,\n  \"hook\": ")) << text;
  EXPECT_TRUE(text.ends_with("\"hookSha256\": null\n}")) << text;
  // Only presence is checked here, as ExactBytes already fixes the position of this member.
  EXPECT_NE(text.find("\"kind\": \"copy\""), std::string::npos);
}

TEST(WriteRecord, CreatesTheDirectoryChainAndRoundTrips) {
  TempDir dir;
  auto file = dir.path / "a" / "b" / "c" / "cli-install.json";
  // The first pass has to create a, b and c; the next two replace an existing record, so
  // overwriting is covered as well.
  for (const auto& r : {sample(), without_target(), without_target(InstallKind::Copy)}) {
    ASSERT_TRUE(write_record(file, r));
    EXPECT_EQ(read_record(file), r);
  }
  // No temporary file is left beside it.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(file.parent_path())) ++entries;
  // The one entry is the record itself. A leftover from any of the three writes would raise the
  // count.
  EXPECT_EQ(entries, 1u);
}

TEST(WriteRecord, InvalidUtf8PathLeavesTheRecordAlone) {
  TempDir dir;
  auto file = dir.path / "cli-install.json";
  ASSERT_TRUE(write_record(file, sample()));
  auto before = testing::read(file);
  auto bad = sample();
  // The byte 0xff never occurs in valid UTF-8. The slash after it also ends the hex escape, which
  // would otherwise swallow any hex digits that followed.
  bad.app_path = "/opt/\xff/zarn";
  auto written = write_record(file, bad);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "path contains invalid UTF-8 characters");
  // The refusal must leave the file as it was, so a bad path can never cost the user the last good
  // record.
  EXPECT_EQ(testing::read(file), before);
}

TEST(WriteRecord, FailureTextIsTheSystemsOwn) {
  TempDir dir;
  // A regular file stands where a directory is needed, so the system answers ENOTDIR, which is 20
  // on Linux.
  testing::write(dir.path / "file", "x");
  auto written = write_record(dir.path / "file" / "cli-install.json", sample());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Not a directory (os error 20)");
}

// Stands for a process that dies between writing the temporary file and renaming it. A type of its
// own lets EXPECT_THROW tell it from any other exception.
struct Crash {};

TEST(WriteRecord, CrashBeforeRenameLeavesTheOldRecordWhole) {
  TempDir dir;
  auto file = dir.path / "cli-install.json";
  ASSERT_TRUE(write_record(file, sample()));
  auto before = testing::read(file);

  // Static storage lets the lambda below name it without a capture.
  static fs::path temp_seen;
  detail::before_record_rename = [](const fs::path& temp) {
    temp_seen = temp;
    throw Crash{};
  };
  auto changed = without_target(InstallKind::Copy);
  EXPECT_THROW((void)write_record(file, changed), Crash);
  // The hook is a namespace variable, so leaving it set would make later writes in this process
  // throw. EXPECT_THROW, unlike ASSERT_THROW, carries on after a failure and so still reaches this
  // line.
  detail::before_record_rename = nullptr;

  // The old record is untouched and still reads; the new text was complete
  // in its temporary file.
  EXPECT_EQ(testing::read(file), before);
  EXPECT_EQ(read_record(file), sample());
  // An empty path would mean the hook never ran, and the checks below would have no file to look
  // at.
  ASSERT_FALSE(temp_seen.empty());
  // A rename replaces a file in one step only within one file system, so the temporary file has to
  // sit beside the record.
  EXPECT_EQ(temp_seen.parent_path(), dir.path);
  EXPECT_EQ(testing::read(temp_seen), *render_record(changed));
}

TEST(WriteRecord, NewFileTakesTheUmask) {
  TempDir dir;
  auto file = dir.path / "cli-install.json";
  // The umask belongs to the whole process, hence the restore after the write. A file asked for
  // with mode 0666 under 022 ends as 0644, while one left at 0600, the mode mkstemp gives, would
  // fail the check below.
  auto old = ::umask(022);
  ASSERT_TRUE(write_record(file, sample()));
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// ---------------------------------------------------------------- file_sha256

TEST(FileSha256, FilesLinksAndTheRest) {
  TempDir dir;
  testing::write(dir.path / "empty", "");
  testing::write(dir.path / "abc", "abc");
  fs::create_symlink(dir.path / "abc", dir.path / "link");
  EXPECT_EQ(file_sha256(dir.path / "empty"), std::string(empty_sha));
  EXPECT_EQ(file_sha256(dir.path / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The link is followed, so the digest is that of the contents it leads to and not of the link's
  // own text.
  EXPECT_EQ(file_sha256(dir.path / "link"), file_sha256(dir.path / "abc"));
  EXPECT_EQ(file_sha256(dir.path), std::nullopt);
  EXPECT_EQ(file_sha256(dir.path / "missing"), std::nullopt);
  ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
  // As with the record, a FIFO has to be turned down without waiting for a writer.
  EXPECT_EQ(file_sha256(dir.path / "fifo"), std::nullopt);
  // The explicit length of 6 keeps the zero byte and the x after it. Built from the bare literal,
  // the string would end at "/tmp".
  EXPECT_EQ(file_sha256(fs::path(std::string("/tmp\0x", 6))), std::nullopt);
}

TEST(FileSha256, LargerThanOneBlock) {
  TempDir dir;
  // 8192 * 3 + 5 bytes of 'a': three full blocks and a short one.
  testing::write(dir.path / "big", std::string(8192 * 3 + 5, 'a'));
  // The length is 24581 bytes, so the last read brings only 5. Hashing the full buffer at that
  // point would give another digest.
  auto digest = file_sha256(dir.path / "big");
  EXPECT_EQ(digest, "8f9e6b602c6aaa77af63581d19204b43153c7a65e5bcf56ff8a4be7e98a1d88d");
}

// ---------------------------------------------------------------- CliInstallScope

struct ScopeCase {
  std::string name;
  std::string json;
  // Nullopt means the argument must be accepted as UserLocal. Otherwise this is only the tail of
  // the message, since the test adds the fixed prefix.
  std::optional<std::string> error;
  friend void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }
};

class ScopeArgument : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ScopeArgument, Reads) {
  const auto& c = GetParam();
  auto payload = json::parse_value("{\"scope\":" + c.json + "}");
  // Each row is well-formed JSON of perhaps the wrong shape, so a parse failure here is a mistake
  // in the table and not a result.
  ASSERT_TRUE(payload);
  ipc::Payload p = *payload;
  auto got = ipc::from_command<CliInstallScope>(ipc::CommandItem{"install_cli", "scope", p});
  zarn::testing::expect_result(got, c.error ? std::nullopt : std::optional(CliInstallScope::UserLocal),
                               "invalid args `scope` for command `install_cli`: " + c.error.value_or(""));
}

// The scope may be a string or an object whose single member is null. ObjectWithOne has the right
// key but the value 1, ObjectWithTwo has a key too many, and CapitalU shows that case counts.
INSTANTIATE_TEST_SUITE_P(
    Table, ScopeArgument,
    ::testing::Values(ScopeCase{"String", R"("userLocal")", std::nullopt},
                      ScopeCase{"UnitObject", R"({"userLocal":null})", std::nullopt},
                      ScopeCase{"ObjectWithOne", R"({"userLocal":1})", "invalid type: integer `1`, expected unit"},
                      ScopeCase{"ObjectWithTwo", R"({"userLocal":null,"x":null})",
                                "invalid value: map, expected map with a single key"},
                      ScopeCase{"CapitalU", R"("UserLocal")", "unknown variant `UserLocal`, expected `userLocal`"},
                      ScopeCase{"Number", "1", "invalid type: integer `1`, expected string or map"}),
    [](const auto& info) { return info.param.name; });

// Output uses the plain string form, although reading takes the object form too.
TEST(ScopeJson, WritesUserLocal) { EXPECT_EQ(json::serialize(CliInstallScope::UserLocal), "\"userLocal\""); }

}  // namespace
}  // namespace zarn::setup
