/*
 * Runs the real installer in a temporary home and then asks which zarn a terminal with a given
 * PATH would start. The fixture leaves a link in the bin directory and a hook tool, and the tests
 * vary PATH, the install record and the shipped path to reach each terminal verdict. Later tests
 * leave the fixture aside: they compare paths directly and check the combined diagnosis, which
 * joins the terminal verdict with the hook, team and session checks.
 */
#include <zarn/setup/cli.hpp>

#include <gtest/gtest.h>

#include <zarn/json/record.hpp>
#include <zarn/setup/installer.hpp>

#include "support.hpp"

namespace zarn::setup {
namespace {

using testing::TempDir;
using V = TerminalCliVerdict;

// A home with the tool installed by the installer, a shipped tool and
// directories that a terminal PATH can list.
struct Terminal : ::testing::Test {
  // The members are built in this order, and the later ones use the earlier paths. The environment
  // variables are set during construction, so they already hold when SetUp calls the installer.
  TempDir root;
  fs::path home = root.path / "home";
  fs::path app = root.path / "app" / "zarn";
  fs::path bin = home / ".local" / "bin";
  fs::path target = bin / "zarn";
  fs::path hook = home / ".local" / "share" / "zarn" / "bin" / "zarn";
  fs::path other = root.path / "other";
  testing::EnvVar home_var{"HOME", home.native()};
  testing::EnvVar config_var{"ZARN_CONFIG_DIR", (root.path / "config").native()};
  // The record gives the hook tool first and the terminal link second. Some tests pass their own
  // record without the link, to show what the hook alone can prove.
  InstalledTool ours{hook, target};

  // The shipped tool has to exist before the installer is pointed at it. The assertion demands the
  // Linked outcome, since the tests below rely on target being a link that leads to app.
  void SetUp() override {
    testing::standin_zarn(app);
    InstallEnv env;
    env.home = home.native();
    env.path = bin.native();
    ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, InstallSource{app, "0.3.11"}).value));
    fs::create_directories(other);
  }
  // Joins with colons: the directories a and b give "a:b", and no directories give empty text. The
  // separator depends on earlier output, so an empty first entry would be lost; PATH values with
  // empty entries are therefore written by hand.
  std::string list(std::initializer_list<fs::path> dirs) const {
    std::string out;
    for (const auto& d : dirs) out += (out.empty() ? "" : ":") + d.native();
    return out;
  }
};

TEST_F(Terminal, MissingWithoutZarnOnPath) {
  auto got = resolve_terminal_cli(list({other}), std::nullopt, app);
  EXPECT_EQ(got, (V{V::Missing{}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"missing"})");
  // The installed link is intact here, yet without a PATH nothing can be found. Missing is about
  // what the terminal reaches, not about what is on disk.
  EXPECT_EQ(resolve_terminal_cli(std::nullopt, ours, app), (V{V::Missing{}}));
}

TEST_F(Terminal, DanglingOursWhenTheLinkLeadsNowhere) {
  // Removing the shipped tool leaves the link in place with nothing behind it. The PATH given does
  // not include the link's directory, so the finding must come from the record.
  fs::remove(app);
  auto got = resolve_terminal_cli(list({other}), ours, std::nullopt);
  EXPECT_EQ(got, (V{V::DanglingOurs{target.native()}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"danglingOurs","path":")" + target.native() + "\"}");
  // The target removed entirely is simply missing.
  fs::remove(target);
  EXPECT_EQ(resolve_terminal_cli(list({other}), ours, std::nullopt), (V{V::Missing{}}));
}

TEST_F(Terminal, OursThroughTheShippedLink) {
  // The directory other comes first but holds no zarn, so the search moves on to bin. The reported
  // path is the link found there, not the file it leads to.
  auto got = resolve_terminal_cli(list({other, bin}), ours, app);
  EXPECT_EQ(got, (V{V::Ours{target.native(), "0.3.11"}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"ours","path":")" + target.native() + R"(","version":"0.3.11"})");
  // Without knowing the shipped tool, the record's target still tells.
  EXPECT_EQ(resolve_terminal_cli(list({bin}), ours, std::nullopt), (V{V::Ours{target.native(), "0.3.11"}}));
}

TEST_F(Terminal, OursThroughTheHook) {
  // A link elsewhere on PATH that leads to our hook anchor.
  fs::create_symlink(hook, other / "zarn");
  // Neither the terminal link nor the shipped tool is known in this call, so only the hook in the
  // record can identify the tool. The verdict still names the link on PATH.
  EXPECT_EQ(resolve_terminal_cli(list({other}), InstalledTool{hook, std::nullopt}, std::nullopt),
            (V{V::Ours{(other / "zarn").native(), "0.3.11"}}));
}

TEST_F(Terminal, ForeignShadowingOurs) {
  // The version is taken from what the script prints: "zarn 1.2.3" becomes 1.2.3. Its directory
  // precedes bin, so it hides the installed link, and the verdict reports both paths.
  testing::script(other / "zarn", "echo 'zarn 1.2.3'");
  auto got = resolve_terminal_cli(list({other, bin}), ours, app);
  EXPECT_EQ(got, (V{V::Foreign{(other / "zarn").native(), "1.2.3", true, target.native()}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"foreign","path":")" + (other / "zarn").native() +
                                      R"(","version":"1.2.3","shadows_ours":true,"ours":")" + target.native() + "\"}");
  // Our directory not on the terminal PATH: nothing is shadowed.
  EXPECT_EQ(resolve_terminal_cli(list({other}), ours, app),
            (V{V::Foreign{(other / "zarn").native(), "1.2.3", false, target.native()}}));
  // Our directory spelt with a trailing slash still counts.
  EXPECT_EQ(resolve_terminal_cli(other.native() + ":" + bin.native() + "/", ours, app),
            (V{V::Foreign{(other / "zarn").native(), "1.2.3", true, target.native()}}));
}

TEST_F(Terminal, ForeignWithoutOursPresent) {
  // A tool that fails still counts as found; only its version is absent, written as null in the
  // JSON.
  testing::script(other / "zarn", "exit 1");
  // With the hook gone and no link in the record, nothing of the installation can be confirmed.
  // Nothing is then reported as shadowed, although bin is on the PATH.
  fs::remove(hook);
  auto got = resolve_terminal_cli(list({other, bin}), InstalledTool{hook, std::nullopt}, app);
  EXPECT_EQ(got, (V{V::Foreign{(other / "zarn").native(), std::nullopt, false, std::nullopt}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"foreign","path":")" + (other / "zarn").native() +
                                      R"(","version":null,"shadows_ours":false,"ours":null})");
}

// Whatever lies in the directory the desktop runs in is never run: relative
// entries, the empty one (the working directory) included, are skipped.
TEST_F(Terminal, RelativeEntriesAreSkipped) {
  auto cwd = root.path / "cwd";
  auto ran = root.path / "ran";
  // Each script leaves a file behind when it runs. A wrong verdict would reveal a chosen tool, but
  // this also catches one that was run and then discarded.
  testing::script(cwd / "zarn", "touch '" + ran.native() + "'; echo 'zarn 4.5.6'");
  testing::script(cwd / "bin" / "zarn", "touch '" + ran.native() + "'; echo 'zarn 4.5.6'");
  testing::InDir in(cwd);
  // Covers an empty entry at the start, doubled and at the end, then a dot and two relative names.
  // In each the installed tool must be found through the one absolute entry.
  for (auto path : {"::" + bin.native(), ":" + bin.native(), bin.native() + ":", ".:" + bin.native(),
                    "bin:" + bin.native(), "./bin:" + bin.native()}) {
    EXPECT_EQ(resolve_terminal_cli(path, ours, app), (V{V::Ours{target.native(), "0.3.11"}})) << path;
  }
  EXPECT_EQ(resolve_terminal_cli(":.:bin", ours, app), (V{V::Missing{}}));
  EXPECT_EQ(resolve_terminal_cli(":" + other.native(), std::nullopt, app), (V{V::Missing{}}));
  EXPECT_FALSE(fs::exists(ran));
}

TEST_F(Terminal, ADirectoryNamedZarnIsNoTool) {
  // Directories normally carry the execute permission, so a test of that permission alone would
  // accept this one.
  fs::create_directories(other / "zarn");
  EXPECT_EQ(resolve_terminal_cli(list({other}), std::nullopt, app), (V{V::Missing{}}));
}

TEST(SamePathCanonical, ComponentsThenCanonical) {
  TempDir dir;
  testing::write(dir.path / "a" / "f", "");
  fs::create_symlink(dir.path / "a", dir.path / "l");
  // The two spellings share no common last directory, so only resolving the link makes them equal.
  EXPECT_TRUE(same_path_canonical(dir.path / "a" / "f", dir.path / "l" / "f"));
  EXPECT_TRUE(same_path_canonical(dir.path / "a" / ".." / "a" / "f", dir.path / "a" / "f"));
  // These paths are not expected to exist, so they can match only by their components. Plain path
  // equality would say no, because a trailing slash adds an empty last component.
  EXPECT_TRUE(same_path_canonical("/no/such//x/", "/no/such/x"));
  EXPECT_FALSE(same_path_canonical("/no/such/x", "/no/such/y"));
}

// ---------------------------------------------------------------- the whole diagnosis

TEST(Resolution, JsonOfTheFiveVerdicts) {
  TempDir dir;
  auto home = dir.path / "home";
  fs::create_directories(home);
  SetupEnv env{home.native(), std::nullopt};
  // Without a PATH, a record or a .claude directory, each part gives its emptiest answer. The JSON
  // below also fixes the order of the five parts.
  auto got = resolve_with(std::nullopt, env, std::nullopt, std::nullopt, ResolveOptions{});
  auto claude = (home / ".claude").native();
  EXPECT_EQ(json::serialize(got),
            R"({"terminal":{"kind":"missing"},)"
            R"("hook":{"kind":"hostMissing","host":"claudecode","checked":[")" + claude + R"(","PATH: claude"]},)"
            R"("teams":{"kind":"hostMissing","host":"claudecode","checked":[")" + claude + R"(","PATH: claude"]},)"
            R"("team_create":{"kind":"hostMissing","host":"claudecode"},)"
            R"("current_session":{"kind":"notRequested"}})");

  // The options are, in order, the host, the expected team, the shipped version and the host's
  // process id.
  ResolveOptions options{"claudecode", "crew", "0.3.11", static_cast<std::uint32_t>(::getpid())};
  // This one call also creates .claude, so the host now counts as present and the hook verdict
  // moves from HostMissing to Missing. The directory crew has no inboxes either; a scan would pass
  // over it, but a team asked for by name is reported as unled.
  fs::create_directories(home / ".claude" / "teams" / "crew");
  auto asked = resolve_with(std::nullopt, env, std::nullopt, std::nullopt, options);
  EXPECT_EQ(asked.teams, (AgentTeamsVerdict{AgentTeamsVerdict::ExpectedUnled{
                             "crew", (home / ".claude" / "teams" / "crew").native(), {}}}));
  EXPECT_EQ(asked.current_session, (CurrentClaudeSessionVerdict{CurrentClaudeSessionVerdict::HostPidLive{
                                       "claudecode", static_cast<std::uint32_t>(::getpid())}}));
  EXPECT_TRUE(std::holds_alternative<HookCliVerdict::Missing>(asked.hook.value));
}

TEST(Resolution, FailedJobAnswer) {
  // The failure text takes the place of the directories looked in, so the answer keeps the shape
  // of an ordinary diagnosis and readers of the JSON need no extra case.
  EXPECT_EQ(json::serialize(CliResolution::failed_job()),
            R"({"terminal":{"kind":"missing"},)"
            R"("hook":{"kind":"hostMissing","host":"claudecode","checked":["CLI resolution task failed"]},)"
            R"("teams":{"kind":"hostMissing","host":"claudecode","checked":["CLI resolution task failed"]},)"
            R"("team_create":{"kind":"hostMissing","host":"claudecode"},)"
            R"("current_session":{"kind":"notRequested"}})");
}

}  // namespace
}  // namespace zarn::setup
