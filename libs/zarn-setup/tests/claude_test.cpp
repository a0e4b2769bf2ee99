/*
 * Drives the setup checks for a Claude Code host against throwaway home directories and compares
 * complete verdicts, their JSON and their log sentences. A test lays out files under a temporary
 * home, hands the check a SetupEnv holding that home and a PATH, and compares the result with
 * paths built from the same fixture. The hook cases form a table run by one parameterised test,
 * while the team cases share a fixture that adds a teams directory path. Files have to be in place
 * before the check is called, because the verdict describes what is on disk at that moment.
 */
#include <zarn/setup/claude.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include <zarn/json/record.hpp>
#include <zarn/setup/debug.hpp>

#include "support.hpp"

namespace zarn::setup {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using H = HookCliVerdict;
using T = AgentTeamsVerdict;
using S = CurrentClaudeSessionVerdict;

// Shell text, not a path: the tests put it into hook files verbatim, with the variable and its
// fallback unexpanded. A hook command holding it is expected to count as anchored.
constexpr std::string_view anchor = "${XDG_DATA_HOME:-$HOME/.local/share}/zarn/bin/zarn";
// Expected in every Unknown verdict of the table. The form tests below spell the same sentence out
// inside literals, so a change of wording has to be made there too.
constexpr std::string_view reason = "hooks.json does not contain recognizable zarn hook commands";

// A home directory with Claude Code's files.
struct ClaudeHome {
  // Member order matters here. The initialisers run from top to bottom, and each path is built
  // from one above it, so moving dir or home down would make the others read an unconstructed
  // member.
  TempDir dir;
  fs::path home = dir.path / "home";
  fs::path claude = home / ".claude";
  fs::path cache = claude / "plugins" / "cache" / "zarn" / "tavlo-peer";
  fs::path registry = claude / "plugins" / "installed_plugins.json";
  // The PATH names a directory that is not expected to exist, so the host can be found only
  // through the .claude directory. Hook cases therefore get past the host check without depending
  // on what the machine has installed.
  SetupEnv env{home.native(), "/nonexistent"};

  // Creates only .claude. The plugin cache, the registry and the teams directory stay absent until
  // a test writes them, which lets the cases about nothing being installed use the fixture as it
  // is.
  ClaudeHome() { fs::create_directories(claude); }
  // Joins without normalising, so dots in a version stay in the result and can be compared with
  // the path a verdict reports. An absolute version would replace the cache prefix, as the path
  // operator does.
  fs::path hooks(std::string_view version) const { return cache / std::string(version) / "hooks" / "hooks.json"; }
  // Nothing creates the version's directory beforehand, so the write has to make the missing
  // parents as well.
  void version_dir(std::string_view version, std::string_view hooks_text) const {
    testing::write(hooks(version), hooks_text);
  }
};

// Puts all the commands into one SessionStart group. For the commands a and b the inner list
// becomes {"type":"command","command":"a"},{"type":"command","command":"b"}; with no commands it
// stays an empty array.
std::string hooks_json(std::initializer_list<std::string_view> commands) {
  std::string out = R"({"hooks":{"SessionStart":[{"hooks":[)";
  bool first = true;
  for (auto c : commands) {
    if (!first) out += ",";
    first = false;
    std::string escaped;
    // The surrounding text adds no quotation marks around the value, so write_escaped has to
    // supply them along with the escapes. The case with a quoted path inside sh -c depends on
    // this.
    json::write_escaped(escaped, c);
    out += R"({"type":"command","command":)" + escaped + "}";
  }
  return out + "]}]}}";
}

std::string anchored(std::string_view event) { return std::string(anchor) + " hook claudecode " + std::string(event); }

// ---------------------------------------------------------------- host presence

TEST(HookCheck, HomeUnsetIsHostMissing) {
  // A usable PATH does not help when HOME is unset: the check is expected to stop there and to
  // list HOME as the only thing looked at.
  auto got = check_hook_cli(SetupEnv{std::nullopt, "/usr/bin"}, "0.3.11");
  // The outer parentheses keep the commas inside the braces from being read as further macro
  // arguments. The same form recurs wherever an expected value is written with braces.
  EXPECT_EQ(got, (H{H::HostMissing{"claudecode", {"HOME"}}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"hostMissing","host":"claudecode","checked":["HOME"]})");
}

// Runs one environment through a series of PATH values while .claude is still absent, so each
// answer comes from PATH alone. Creating .claude has to stay the last step, since from then on
// PATH no longer decides.
TEST(HostOnPath, DirectoryOrRegularFileOnPath) {
  TempDir dir;
  auto home = dir.path / "home";
  fs::create_directories(home);
  auto host_dir = (home / ".claude").native();
  SetupEnv env{home.native(), std::nullopt};
  EXPECT_FALSE(host_on_path(env, host_dir));
  // With no PATH at all the verdict still lists both places, first the .claude directory and then
  // the PATH search.
  EXPECT_EQ(check_hook_cli(env, std::nullopt),
            (H{H::HostMissing{"claudecode", {host_dir, "PATH: claude"}}}));

  // A directory named claude on PATH does not count.
  fs::create_directories(dir.path / "a" / "claude");
  env.path = (dir.path / "a").native();
  EXPECT_FALSE(host_on_path(env, host_dir));
  // A regular file without the execute permission does.
  testing::write(dir.path / "b" / "claude", "");
  // Directory a still holds the directory named claude, so a true answer also shows that the
  // search goes on past an unsuitable match to the next entry.
  env.path = (dir.path / "a").native() + ":" + (dir.path / "b").native();
  EXPECT_TRUE(host_on_path(env, host_dir));
  // So does a link to a regular file.
  fs::create_directories(dir.path / "c");
  fs::create_symlink(dir.path / "b" / "claude", dir.path / "c" / "claude");
  env.path = (dir.path / "c").native();
  EXPECT_TRUE(host_on_path(env, host_dir));
  // An empty entry is the working directory.
  testing::write(dir.path / "cwd" / "claude", "");
  // The doubled colon leaves an empty entry between two directories that hold no claude file. The
  // same PATH is then asked twice, and only the working directory differs between the two answers.
  env.path = (dir.path / "a").native() + "::" + (dir.path / "missing").native();
  EXPECT_FALSE(host_on_path(env, host_dir));
  {
    testing::InDir in(dir.path / "cwd");
    EXPECT_TRUE(host_on_path(env, host_dir));
  }
  // The .claude directory alone is enough.
  fs::create_directories(host_dir);
  // Dropping PATH removes the other way to succeed, so this answer can come only from the
  // directory just created.
  env.path = std::nullopt;
  EXPECT_TRUE(host_on_path(env, host_dir));
}

// ---------------------------------------------------------------- hook verdicts

struct HookCase {
  std::string name;
  // Sets the fixture up; returns the shipped version to check against.
  std::function<std::optional<std::string>(const ClaudeHome&)> arrange;
  // Takes the fixture because the expected paths lie under a temporary directory that is known
  // only once the test runs.
  std::function<HookCliVerdict(const ClaudeHome&)> want;
  // GoogleTest finds this by argument-dependent lookup and prints the name for the parameter.
  // Without it the struct would be shown as raw bytes.
  friend void PrintTo(const HookCase& c, std::ostream* os) { *os << c.name; }
};

class HookVerdicts : public ::testing::TestWithParam<HookCase> {};

// The order is fixed: arrange fills the home and yields the shipped version, the check reads both,
// and want then builds the expected verdict from the same home. A fresh ClaudeHome for each case
// keeps their files apart.
TEST_P(HookVerdicts, Decides) {
  const auto& c = GetParam();
  ClaudeHome h;
  auto shipped = c.arrange(h);
  auto got = check_hook_cli(h.env, shipped);
  EXPECT_EQ(got, c.want(h)) << debug_form(got);
}

// Expects the hooks path to be reported for the very version that was chosen, so a case using this
// helper also proves which version won.
HookCliVerdict ok(const ClaudeHome& h, std::string v) { return {H::Ok{v, h.hooks(v).native()}}; }
HookCliVerdict unknown(const ClaudeHome& h, std::string v) {
  return {H::Unknown{v, h.hooks(v).native(), std::string(reason)}};
}

// The last argument turns each case name into part of the test name. GoogleTest accepts only
// unique names of letters, digits and underscores there, so a new case must not have blanks or
// dashes in its name.
INSTANTIATE_TEST_SUITE_P(
    Table, HookVerdicts,
    ::testing::Values(
        HookCase{"NothingInstalled", [](const ClaudeHome&) { return std::optional<std::string>(); },
                 [](const ClaudeHome& h) {
                   // When no version can be determined, the verdict lists the places searched for
                   // one, the cache before the registry. Once a version is known, it lists that
                   // version's hooks path alone, as later cases show.
                   return H{H::Missing{{h.cache.native(), h.registry.native()}}};
                 }},
        HookCase{"RegistryNestedEntry",
                 [](const ClaudeHome& h) {
                   // The key names the plugin and the version sits in a list below it. Two entries
                   // carry one, and the first, 0.3.11, is expected to win over 0.1.0.
                   testing::write(h.registry,
                                  R"({"version":2,"plugins":{"tavlo-peer@zarn":[{"scope":"user","version":"0.3.11"},)"
                                  R"({"version":"0.1.0"}]}})");
                   h.version_dir("0.3.11", hooks_json({anchored("session-start")}));
                   // A decoy: 9.0.0 is the higher version in the cache and its command is bare.
                   // Had the cache been preferred to the registry, the verdict would be Stale for
                   // 9.0.0 instead of Ok for 0.3.11.
                   h.version_dir("9.0.0", hooks_json({"zarn hook claudecode x"}));
                   return std::optional<std::string>("0.3.11");
                 },
                 [](const ClaudeHome& h) { return ok(h, "0.3.11"); }},
        HookCase{"RegistryEntryByNamingValue",
                 [](const ClaudeHome& h) {
                   // No key names the plugin here; the value "zarn" marks the first entry and
                   // "tavlo-peer" the second. The first match gives 1.0.0. Taking 2.0.0 would end
                   // in Missing, as the cache has no such version.
                   testing::write(h.registry,
                                  R"([{"marketplace":"zarn","version":"1.0.0"},{"name":"tavlo-peer","version":"2.0.0"}])");
                   h.version_dir("1.0.0", hooks_json({anchored("stop")}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return ok(h, "1.0.0"); }},
        HookCase{"NamingValueWithoutVersionSearchedFurther",
                 [](const ClaudeHome& h) {
                   // The object under a is named by a value but has no version of its own, so the
                   // search has to descend into inner, which gives 1.5.0. The version x under b
                   // belongs to an object that nothing names.
                   testing::write(h.registry,
                                  R"({"a":{"name":"zarn","inner":{"id":"tavlo-peer","version":"1.5.0"}},"b":{"version":"x"}})");
                   h.version_dir("1.5.0", hooks_json({anchored("stop")}));
                   // Tells a registry hit from a fallback: if the search above gave up, the
                   // highest cached version, 2.0.0, would be reported.
                   h.version_dir("2.0.0", hooks_json({anchored("stop")}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return ok(h, "1.5.0"); }},
        HookCase{"CacheOrderWithReleaseCandidate",
                 [](const ClaudeHome& h) {
                   // A registry that does not parse is treated like an absent one, and the choice
                   // falls to the cache directories.
                   testing::write(h.registry, "{not json");
                   // The keys are {0,9,0}, {0,10,0}, {0,10,0} and {0}. Comparing numbers puts 10
                   // above 9, and the tie between 0.10.0 and 0.10.0-rc1 is expected to go to the
                   // release candidate, whose name is also the later one as text.
                   for (auto v : {"0.9.0", "0.10.0", "0.10.0-rc1", "latest"}) h.version_dir(v, hooks_json({anchored("s")}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return ok(h, "0.10.0-rc1"); }},
        HookCase{"CacheSkipsLinksFilesAndNonUtf8",
                 [](const ClaudeHome& h) {
                   // The linked directory is complete and has valid hooks, so it would be accepted
                   // if links were followed. The three entries in the cache fail for different
                   // reasons: a link, a plain file, and a name that is not UTF-8.
                   auto outside = h.dir.path / "outside" / "9.9.9";
                   testing::write(outside / "hooks" / "hooks.json", hooks_json({anchored("s")}));
                   fs::create_directories(h.cache);
                   fs::create_directory_symlink(outside, h.cache / "9.9.9");
                   testing::write(h.cache / "1.0.0", "a file");
                   fs::create_directories(h.cache / "2.0.0\xff");
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) {
                   return H{H::Missing{{h.cache.native(), h.registry.native()}}};
                 }},
        HookCase{"RegistryVersionWithoutCacheDirectory",
                 [](const ClaudeHome& h) {
                   testing::write(h.registry, R"({"tavlo-peer@zarn":{"version":"0.3.11"}})");
                   // The close version 0.3.10 must not be taken instead. The registry's word is
                   // final once it gives a version, and the verdict names the hooks path that
                   // 0.3.11 would have.
                   h.version_dir("0.3.10", hooks_json({anchored("s")}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return H{H::Missing{{h.hooks("0.3.11").native()}}}; }},
        HookCase{"RegistryVersionLeadingOutOfTheCache",
                 [](const ClaudeHome& h) {
                   testing::write(h.registry, R"({"tavlo-peer@zarn":{"version":"../../../../../x"}})");
                   testing::write(h.claude / "x" / "hooks" / "hooks.json", hooks_json({anchored("s")}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return H{H::Missing{{h.hooks("../../../../../x").native()}}}; }},
        HookCase{"OutdatedBeforeContent",
                 [](const ClaudeHome& h) {
                   // The content would give Unknown if it were read first. Since {0,3,9} is less
                   // than {0,3,11}, age decides before the text matters; as text, 0.3.9 would sort
                   // after 0.3.11.
                   h.version_dir("0.3.9", "not json");
                   return std::optional<std::string>("0.3.11");
                 },
                 [](const ClaudeHome& h) {
                   return H{H::Outdated{"0.3.9", "0.3.11", h.hooks("0.3.9").native()}};
                 }},
        HookCase{"ShorterKeyIsOutdated",
                 [](const ClaudeHome& h) {
                   // Keys compare as vectors, so {1,2} is less than {1,2,0} although both stand
                   // for the same release number. Missing parts are not filled up with zeros.
                   h.version_dir("1.2", hooks_json({anchored("s")}));
                   return std::optional<std::string>("1.2.0");
                 },
                 [](const ClaudeHome& h) { return H{H::Outdated{"1.2", "1.2.0", h.hooks("1.2").native()}}; }},
        HookCase{"EqualKeysAreNotOutdated",
                 [](const ClaudeHome& h) {
                   // The suffix adds nothing to the key: both sides give {0,3,11}, and only a
                   // strictly smaller key is outdated.
                   h.version_dir("0.3.11-beta", hooks_json({anchored("s")}));
                   return std::optional<std::string>("0.3.11");
                 },
                 [](const ClaudeHome& h) { return ok(h, "0.3.11-beta"); }},
        HookCase{"MissingHooksFile",
                 [](const ClaudeHome& h) {
                   // The version directory alone is enough for the version to be chosen; the
                   // missing file then turns the verdict into Missing with that one path.
                   fs::create_directories(h.cache / "0.3.11");
                   return std::optional<std::string>("0.3.11");
                 },
                 [](const ClaudeHome& h) { return H{H::Missing{{h.hooks("0.3.11").native()}}}; }},
        HookCase{"HooksNotUtf8IsMissing",
                 [](const ClaudeHome& h) {
                   // The text before the bad byte holds a bare command, which would be Stale if
                   // the file were searched as raw bytes. Invalid UTF-8 is expected to count as no
                   // file at all.
                   h.version_dir("0.3.11", "{\"command\":\"zarn hook claudecode \xff\"}");
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return H{H::Missing{{h.hooks("0.3.11").native()}}}; }},
        HookCase{"HooksTooLargeIsMissing",
                 [](const ClaudeHome& h) {
                   auto big = hooks_json({anchored("s")});
                   // Trailing blanks keep the JSON valid, so size is the only reason to refuse it.
                   // The total exceeds the limit by the length of the JSON text.
                   big += std::string(claude_file_limit, ' ');
                   h.version_dir("0.3.11", big);
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return H{H::Missing{{h.hooks("0.3.11").native()}}}; }},
        HookCase{"RegistryTooLargeFallsBackToTheCache",
                 [](const ClaudeHome& h) {
                   // The padded registry would still parse and point to 5.0.0, which is not in the
                   // cache. An Ok for 0.3.11 therefore shows that an oversized registry is dropped
                   // entirely.
                   testing::write(h.registry, R"({"tavlo-peer@zarn":{"version":"5.0.0"}})" +
                                                  std::string(claude_file_limit, ' '));
                   h.version_dir("0.3.11", hooks_json({anchored("s")}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return ok(h, "0.3.11"); }},
        HookCase{"HooksFifoIsMissing",
                 [](const ClaudeHome& h) {
                   fs::create_directories(h.hooks("0.3.11").parent_path());
                   // Opening a FIFO for reading blocks until a writer appears, and here none does.
                   // A check that opened it the ordinary way would hang the test instead of
                   // failing it.
                   EXPECT_EQ(::mkfifo(h.hooks("0.3.11").c_str(), 0600), 0);
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return H{H::Missing{{h.hooks("0.3.11").native()}}}; }},
        HookCase{"HooksNotJson",
                 [](const ClaudeHome& h) {
                   h.version_dir("0.3.11", "{");
                   return std::optional<std::string>("0.3.11");
                 },
                 [](const ClaudeHome& h) { return unknown(h, "0.3.11"); }},
        HookCase{"EmptyObject",
                 [](const ClaudeHome& h) {
                   h.version_dir("0.3.11", "{}");
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return unknown(h, "0.3.11"); }},
        HookCase{"NumericCommands",
                 [](const ClaudeHome& h) {
                   // Both kinds of non-string value are covered: a number, and an object with a
                   // further command inside. Neither yields a command text, so the result is the
                   // same as for a file without commands.
                   h.version_dir("0.3.11", R"({"hooks":[{"command":1},{"command":{"command":2}}]})");
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return unknown(h, "0.3.11"); }},
        HookCase{"BareCommandIsStale",
                 [](const ClaudeHome& h) {
                   // One bare command is enough to outweigh an anchored one, and the blanks before
                   // it are ignored.
                   h.version_dir("0.3.11", hooks_json({anchored("a"), "  zarn hook claudecode session-start"}));
                   return std::optional<std::string>("0.3.11");
                 },
                 [](const ClaudeHome& h) { return H{H::Stale{"0.3.11", h.hooks("0.3.11").native()}}; }},
        HookCase{"BarePrefixWithDoubleBlankIsUnknown",
                 [](const ClaudeHome& h) {
                   // The bare form has to match with single blanks. With two after zarn it is
                   // neither bare nor anchored, so the verdict is Unknown and not Stale.
                   h.version_dir("0.3.11", hooks_json({"zarn  hook claudecode stop"}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return unknown(h, "0.3.11"); }},
        HookCase{"UnrecognisedCommandIsUnknown",
                 [](const ClaudeHome& h) {
                   // One command that fits no known form spoils the result even though the other
                   // is anchored: Ok requires all of them to be recognised.
                   h.version_dir("0.3.11", hooks_json({anchored("a"), "node other.js"}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return unknown(h, "0.3.11"); }},
        HookCase{"BothAnchorsAreOk",
                 [](const ClaudeHome& h) {
                   // The second accepted location lies under Library/Application Support. Both
                   // commands also show that the anchor may stand inside a longer command, after
                   // sh -c or exec, and need not begin it.
                   h.version_dir("0.3.11", hooks_json({"sh -c '\"$HOME/Library/Application Support/zarn/bin/zarn\" x'",
                                                       "exec " + anchored("stop")}));
                   return std::optional<std::string>();
                 },
                 [](const ClaudeHome& h) { return ok(h, "0.3.11"); }}),
    [](const auto& info) { return info.param.name; });

TEST(HookVerdictForms, JsonAndDebug) {
  // The form tests build verdicts by hand, so no files are involved. The JSON puts kind first and
  // keeps the field names as they are, while the debug form starts with the name of the
  // alternative.
  HookCliVerdict stale{H::Stale{"0.3.11", "/h/hooks.json"}};
  EXPECT_EQ(json::serialize(stale), R"({"kind":"stale","version":"0.3.11","hooks_path":"/h/hooks.json"})");
  EXPECT_EQ(debug_form(stale), R"(Stale { version: "0.3.11", hooks_path: "/h/hooks.json" })");
  HookCliVerdict missing{H::Missing{{"/a", "/b"}}};
  EXPECT_EQ(json::serialize(missing), R"({"kind":"missing","checked":["/a","/b"]})");
  EXPECT_EQ(debug_form(missing), R"(Missing { checked: ["/a", "/b"] })");
  HookCliVerdict outdated{H::Outdated{"1", "2", "/p"}};
  EXPECT_EQ(json::serialize(outdated), R"({"kind":"outdated","installed":"1","bundled":"2","hooks_path":"/p"})");
  HookCliVerdict unknown_v{H::Unknown{"1", "/p", std::string(reason)}};
  EXPECT_EQ(json::serialize(unknown_v),
            R"({"kind":"unknown","version":"1","hooks_path":"/p","reason":"hooks.json does not contain recognizable zarn hook commands"})");
}

// What the desktop's log says of each verdict: a sentence, not a dump.
TEST(HookVerdictForms, Sentences) {
  EXPECT_EQ(describe({H::HostMissing{"claudecode", {"/h/.claude"}}}),
            "Claude Code (claudecode) is not installed (looked in /h/.claude)");
  // Two places are joined by "and" alone; three get a comma between the first two and none before
  // "and".
  EXPECT_EQ(describe({H::Missing{{"/a", "/b"}}}), "the tavlo-peer plugin is not installed (looked in /a and /b)");
  EXPECT_EQ(describe({H::Missing{{"/a", "/b", "/c"}}}),
            "the tavlo-peer plugin is not installed (looked in /a, /b and /c)");
  EXPECT_EQ(describe({H::Stale{"0.3.11", "/h/hooks.json"}}),
            "the hooks of the tavlo-peer plugin 0.3.11 call zarn by its bare name, not the installed tool "
            "(/h/hooks.json)");
  EXPECT_EQ(describe({H::Outdated{"1", "2", "/p"}}), "the tavlo-peer plugin 1 is older than the bundled 2 (/p)");
  EXPECT_EQ(describe({H::Ok{"1", "/p"}}), "the tavlo-peer plugin 1 is installed and up to date (/p)");
  EXPECT_EQ(describe({H::Unknown{"1", "/p", std::string(reason)}}),
            "the hooks of the tavlo-peer plugin 1 could not be checked: hooks.json does not contain recognizable "
            "zarn hook commands (/p)");
}

TEST(VersionKey, Parts) {
  using K = std::vector<std::uint64_t>;
  // Even text without digits yields one part, so a key is not empty here. Empty text and a word
  // both give {0}, which ranks such a directory below a release like 0.9.0.
  EXPECT_EQ(version_key(""), K{0});
  EXPECT_EQ(version_key("0.10.0-rc1"), (K{0, 10, 0}));
  EXPECT_EQ(version_key("latest"), K{0});
  // An empty part between two dots counts as zero and keeps its position, so the 2 stays in third
  // place.
  EXPECT_EQ(version_key("1..2"), (K{1, 0, 2}));
  // The first number is the largest a 64-bit unsigned value can hold. The second is one more and
  // is expected to become 0, not to wrap, saturate or throw.
  EXPECT_EQ(version_key("18446744073709551615.18446744073709551616"), (K{18446744073709551615ull, 0}));
  EXPECT_LT(version_key("0.3.9"), version_key("0.3.11"));
  EXPECT_LT(version_key("1.2"), version_key("1.2.0"));
  EXPECT_EQ(version_key("0.3.11-beta"), version_key("0.3.11"));
}

// ---------------------------------------------------------------- agent teams

struct Teams : ::testing::Test {
  ClaudeHome h;
  fs::path teams = h.claude / "teams";
  void led(std::string_view name) const { testing::write(teams / std::string(name) / "config.json", "{}"); }
  void unled(std::string_view name) const { fs::create_directories(teams / std::string(name) / "inboxes"); }
};

TEST_F(Teams, HostMissing) {
  auto teams_v = check_agent_teams(SetupEnv{std::nullopt, std::nullopt}, std::nullopt);
  EXPECT_EQ(json::serialize(teams_v), R"({"kind":"hostMissing","host":"claudecode","checked":["HOME"]})");
  // The advice carries no list of places looked in, unlike the verdict on the teams.
  EXPECT_EQ(json::serialize(check_team_create(SetupEnv{std::nullopt, std::nullopt})),
            R"({"kind":"hostMissing","host":"claudecode"})");
  // The fixture creates .claude, so it has to go before the host can count as missing with HOME
  // set.
  fs::remove_all(h.claude);
  SetupEnv no_path{h.home.native(), std::nullopt};
  EXPECT_EQ(check_agent_teams(no_path, std::nullopt),
            (T{T::HostMissing{"claudecode", {h.claude.native(), "PATH: claude"}}}));
  EXPECT_EQ(check_team_create(no_path), (TeamCreateVerdict{TeamCreateVerdict::HostMissing{"claudecode"}}));
}

TEST_F(Teams, TeamCreateAdvice) {
  // The fixture's host is present, yet the answer remains advice to check from within a session.
  // The whole text is compared, so an edit to the wording has to be repeated here.
  EXPECT_EQ(json::serialize(check_team_create(h.env)),
            R"({"kind":"needsInClaudeCheck","detail":"The desktop and terminal can inspect team files, but only the )"
            R"(active Claude Code session can confirm that the TeamCreate tool is exposed. In Claude Code, run the zarn )"
            R"(skill preflight and confirm TeamCreate is available; if it is missing, relaunch Claude Code with )"
            R"(CLAUDE_CODE_EXPERIMENTAL_AGENT_TEAMS=1."})");
}

TEST_F(Teams, NoTeamsDirectory) {
  // A teams directory that does not exist reads like an empty one: the verdict names its path and
  // gives an empty list, not an error.
  EXPECT_EQ(json::serialize(check_agent_teams(h.env, std::nullopt)),
            R"({"kind":"noLedTeams","teams_dir":")" + teams.native() + R"(","unled_teams":[]})");
}

TEST_F(Teams, LedUnledAndNeither) {
  led("alpha");
  unled("beta");
  // An inboxes entry that is a file does not make a team unled, so gamma is expected in neither
  // list. The directory delta has both marks and counts as led.
  testing::write(teams / "gamma" / "inboxes", "a file, not a directory");
  led("delta");
  fs::create_directories(teams / "delta" / "inboxes");
  fs::create_directories(teams / "neither");
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt), (T{T::Ready{teams.native(), {"alpha", "delta"}}}));
  // With the led teams gone, the verdict switches to the unled ones. While at least one team is
  // led, unled teams are not mentioned.
  fs::remove_all(teams / "alpha");
  fs::remove_all(teams / "delta");
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt), (T{T::NoLedTeams{teams.native(), {"beta"}}}));
}

TEST_F(Teams, ConfigKinds) {
  // A config.json that is a directory leads; a dangling link does not.
  fs::create_directories(teams / "dir-config" / "config.json");
  // The inboxes directory makes this team visible as unled, so the second verdict can show that
  // its config was looked at and not accepted.
  fs::create_directories(teams / "dangling" / "inboxes");
  fs::create_symlink(h.dir.path / "gone", teams / "dangling" / "config.json");
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt), (T{T::Ready{teams.native(), {"dir-config"}}}));
  fs::remove_all(teams / "dir-config");
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt), (T{T::NoLedTeams{teams.native(), {"dangling"}}}));
}

TEST_F(Teams, LinksAreSkippedInScansButFollowedForTheExpectedTeam) {
  auto outside = h.dir.path / "outside-team";
  testing::write(outside / "config.json", "{}");
  fs::create_directories(teams);
  fs::create_directory_symlink(outside, teams / "linked");
  // The linked team is complete, yet a scan reports neither a led nor an unled team. Asking for it
  // by name below succeeds with the same files.
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt), (T{T::NoLedTeams{teams.native(), {}}}));
  EXPECT_EQ(check_agent_teams(h.env, "linked"),
            (T{T::ExpectedReady{"linked", (teams / "linked" / "config.json").native()}}));
}

TEST_F(Teams, SortedAndCutAtEight) {
  // Nine teams are created out of order. Sorting comes before cutting, so t9 is the one dropped,
  // whatever order the directory is read in.
  for (auto name : {"t9", "t1", "t5", "t3", "t7", "t2", "t8", "t4", "t6"}) led(name);
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt),
            (T{T::Ready{teams.native(), {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8"}}}));
  fs::remove_all(teams);
  // The order is by bytes: the capital Z comes before the small letters, and team10 before team2
  // because 1 is less than 2. That makes team2 the ninth name, so it falls out.
  for (auto name : {"team2", "team10", "beta", "Zed", "alpha", "a", "b", "c", "d"}) led(name);
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt),
            (T{T::Ready{teams.native(), {"Zed", "a", "alpha", "b", "beta", "c", "d", "team10"}}}));
  fs::remove_all(teams);
  for (auto name : {"u9", "u1", "u5", "u3", "u7", "u2", "u8", "u4", "u6"}) unled(name);
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt),
            (T{T::NoLedTeams{teams.native(), {"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8"}}}));
}

TEST_F(Teams, NonUtf8NamesNeverListed) {
  led("ok");
  // This directory has a config and would sort before ok. Its name cannot be written as valid
  // UTF-8 in JSON, so it is left out even though it is led.
  led("bad\xff");
  EXPECT_EQ(check_agent_teams(h.env, std::nullopt), (T{T::Ready{teams.native(), {"ok"}}}));
}

TEST_F(Teams, ExpectedTeam) {
  led("other");
  unled("waiting");
  // The list beside a missing team offers the led teams only, so waiting does not appear in it.
  EXPECT_EQ(check_agent_teams(h.env, "mine"),
            (T{T::ExpectedMissing{"mine", (teams / "mine").native(), {"other"}}}));
  EXPECT_EQ(check_agent_teams(h.env, "waiting"),
            (T{T::ExpectedUnled{"waiting", (teams / "waiting").native(), {"other"}}}));
  EXPECT_EQ(check_agent_teams(h.env, "other"),
            (T{T::ExpectedReady{"other", (teams / "other" / "config.json").native()}}));
  // White space only is no expected team; surrounding blanks are kept.
  EXPECT_EQ(check_agent_teams(h.env, " \t"), (T{T::Ready{teams.native(), {"other"}}}));
  // From here on the new team belongs to the led ones and comes first in the lists, since a blank
  // sorts before letters.
  led(" spaced ");
  EXPECT_EQ(check_agent_teams(h.env, " spaced "),
            (T{T::ExpectedReady{" spaced ", (teams / " spaced " / "config.json").native()}}));
  // A name that would leave the teams directory names no team.
  testing::write(h.claude / "config.json", "{}");
  // The config.json just written would make .. look like a led team if the name were simply joined
  // to the teams path.
  EXPECT_EQ(check_agent_teams(h.env, ".."),
            (T{T::ExpectedMissing{"..", (teams / "..").native(), {" spaced ", "other"}}}));
  // This name leads back to a team that exists and is led, and it is still refused. The reported
  // path keeps the dots as given.
  EXPECT_EQ(check_agent_teams(h.env, "../teams/other"),
            (T{T::ExpectedMissing{"../teams/other", (teams / "../teams/other").native(), {" spaced ", "other"}}}));
}

TEST_F(Teams, EmptyHomeMakesRelativePaths) {
  testing::InDir in(h.home);
  led("rel");
  // A home that is set but empty is not the same as an unset one. It gives the relative path
  // .claude/teams, which resolves only because the test has moved into the home first.
  SetupEnv env{std::string(), std::nullopt};
  EXPECT_EQ(check_agent_teams(env, std::nullopt), (T{T::Ready{".claude/teams", {"rel"}}}));
}

// ---------------------------------------------------------------- current session

TEST(CurrentSession, Table) {
  // The test's own process is sure to be running, so its id needs no helper process and cannot
  // vanish between the call and the comparison.
  auto live = static_cast<std::uint32_t>(::getpid());
  // A process id that is not running: past the kernel's largest.
  std::uint32_t gone = 4194304 + 17;
  // The JSON is kept next to the verdict because it includes process ids that are known only at
  // run time.
  struct Case {
    std::string name;
    std::optional<std::string> host;
    std::optional<std::uint32_t> pid;
    CurrentClaudeSessionVerdict want;
    std::string json;
  };
  // The host is judged before the pid: no host or a blank one means nothing was requested, even
  // with a live pid. The name must match exactly, so a trailing blank makes it unsupported. Pid 0
  // has to be missing, although kill(0, 0) would address the caller's own process group and
  // succeed.
  const Case cases[] = {
      {"NoHost", std::nullopt, live, {S::NotRequested{}}, R"({"kind":"notRequested"})"},
      {"BlankHost", "  ", live, {S::NotRequested{}}, R"({"kind":"notRequested"})"},
      {"ProgramName", "claude", live, {S::UnsupportedHost{"claude"}}, R"({"kind":"unsupportedHost","host":"claude"})"},
      {"TrailingSpace", "claudecode ", live, {S::UnsupportedHost{"claudecode "}},
       R"({"kind":"unsupportedHost","host":"claudecode "})"},
      {"NoPid", "claudecode", std::nullopt, {S::NotRequested{}}, R"({"kind":"notRequested"})"},
      {"PidZero", "claudecode", 0u, {S::HostPidMissing{"claudecode", 0}},
       R"({"kind":"hostPidMissing","host":"claudecode","pid":0})"},
      {"Live", "claudecode", live, {S::HostPidLive{"claudecode", live}},
       R"({"kind":"hostPidLive","host":"claudecode","pid":)" + std::to_string(live) + "}"},
      {"Gone", "claudecode", gone, {S::HostPidMissing{"claudecode", gone}},
       R"({"kind":"hostPidMissing","host":"claudecode","pid":)" + std::to_string(gone) + "}"},
  };
  for (const auto& c : cases) {
    auto got = check_current_session(c.host, c.pid);
    // Expectations that do not abort let the remaining rows run, and the row's name tells which
    // one failed.
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_EQ(json::serialize(got), c.json) << c.name;
  }
}

}  // namespace
}  // namespace zarn::setup
