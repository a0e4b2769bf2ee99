/*
 * Runs the commands that install the command-line tool and the Claude plugin through a real
 * dispatcher, and compares the JSON answer with the links, files and tool runs left behind. The
 * main fixture points the environment into a temporary folder, and its `call` registers the
 * handlers anew each time with the current `places`, so a test changes `places` first to take away
 * the shipped tool or marketplace. Most tables derive from that fixture; placeholders in their
 * rows are filled in or masked before comparing. The last table leaves the fixture aside and
 * drives `run_blocking` directly.
 */
#include <zarn/desktop/setup_commands.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <zarn/desktop/blocking_job.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/setup/cli.hpp>
#include <zarn/setup/process.hpp>
#include <zarn/testing/cases.hpp>
#include <zarn/testing/env_var.hpp>
#include <zarn/testing/files.hpp>
#include <zarn/testing/temp_dir.hpp>
#include <zarn/testing/wait.hpp>

#include "calls.hpp"
#include "fake_app.hpp"
#include "pool_app.hpp"
#include "logs.hpp"

namespace zarn::desktop::commands {
namespace {

namespace fs = std::filesystem;
using testing::PoolApp;
using testing::without_job_ids;
using testing::Answer;
using testing::Answers;
using testing::Logs;
using testing::make_call;
using zarn::testing::EnvVar;
using zarn::testing::TempDir;

using zarn::testing::script;

// A temporary HOME, install-state and configuration directory; the stand-in
// zarn that the build puts beside this program is the shipped tool, and the
// marketplace the build copies there is the shipped marketplace.
class SetupCommands : public ::testing::Test {
 protected:
  // The terminal's PATH is the login shell's (here /bin/sh, which keeps the
  // process's), captured once per process: each test captures its own and
  // leaves none behind.
  struct FreshLoginPath {
    FreshLoginPath() { setup::login_path_cell().forget(); }
    // As the first member this is destroyed last, once the runtime has stopped, so no job of this
    // test can capture the path again afterwards.
    ~FreshLoginPath() { setup::login_path_cell().forget(); }
  } fresh_login_path;
  TempDir root;
  fs::path home = root.path / "home";
  fs::path state = root.path / "state";
  fs::path config = root.path / "config";
  fs::path local_bin = home / ".local" / "bin";
  EnvVar home_var{"HOME", home.native()};
  EnvVar state_var{"ZARN_INSTALL_STATE_DIR", state.native()};
  EnvVar config_var{"ZARN_CONFIG_DIR", config.native()};
  EnvVar xdg_var{"XDG_DATA_HOME", std::nullopt};
  EnvVar shell_var{"SHELL", "/bin/sh"};
  // Leaves out `~/.local/bin`, so an install asks for a PATH entry by default. A test that wants
  // the folder on PATH must set its own value before anything captures the login path.
  EnvVar path_var{"PATH", "/usr/bin:/bin"};
  EnvVar appimage_var{"APPIMAGE", std::nullopt};
  EnvVar appdir_var{"APPDIR", std::nullopt};
  Runtime runtime{2, 2};
  PoolApp app;
  ShippedPlaces places = ShippedPlaces::standard();

  SetupCommands() {
    fs::create_directories(home);
    app.runtime = &runtime;
    // A folder that does not exist, so that a source checkout on the machine cannot supply a
    // marketplace that a test has taken away.
    places.dev_root = root.path / "no-source-tree";
  }
  // `app` is destroyed before `runtime`, so the tasks that use it have to end here.
  void TearDown() override { runtime.stop(); }

  // One call through a dispatcher with the setup commands registered, and its answer.
  Answer call(std::string_view command, std::string_view args = "{}") {
    Dispatcher dispatcher{app, [this](boost::asio::awaitable<void> task) { runtime.spawn(std::move(task)); }};
    // `places` is read at this point. A change made between two calls in one test takes effect in
    // the second.
    register_setup_commands(dispatcher, places);
    Answers answers;
    auto c = make_call(command, answers, args);
    EXPECT_TRUE(dispatcher.invoke(c));
    auto got = answers.wait(1);
    // Keeps `front()` off an empty list when no answer comes. The placeholder is a rejection and
    // so fails the caller's comparison.
    if (got.size() != 1) return {false, "no answer"};
    return got.front();
  }

  // The same path that `filled` puts in for MARKET.
  static fs::path shipped_marketplace() { return *program_dir() / "claude-plugin-marketplace"; }

  // The argument lists of the stand-in tool's runs, in order.
  std::vector<std::vector<std::string>> tool_runs() const {
    std::vector<std::vector<std::string>> runs;
    auto dir = config / "zarn-calls";
    // The folder appears with the tool's first run, so its absence means that the tool was not
    // run.
    if (!fs::exists(dir)) return runs;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path());
    // Directory iteration has no defined order. The file names sort in the order of the runs.
    std::ranges::sort(files);
    for (const auto& f : files) {
      std::vector<std::string> args;
      std::istringstream text(zarn::testing::read(f));
      // Only the argument lines count, with their four-character prefix cut off: `arg plugin`
      // gives `plugin`.
      for (std::string line; std::getline(text, line);)
        if (line.starts_with("arg ")) args.push_back(line.substr(4));
      // Commands may ask the tool for its version along the way. Those probes are left out so that
      // a test sees just the runs that do work, and only a run with `--version` as its sole
      // argument is dropped.
      if (args != std::vector<std::string>{"--version"}) runs.push_back(std::move(args));
    }
    return runs;
  }
};

TEST(SetupCommandsRegistration, ServesEveryToolAndPluginCommand) {
  testing::FakeApp app;
  // The spawner throws tasks away, because this test only looks names up and invokes nothing.
  Dispatcher dispatcher{app, [](boost::asio::awaitable<void>) {}};
  register_all(dispatcher);
  for (auto name : {"cli_version", "install_cli", "uninstall_cli", "install_claude_plugin", "cli_resolution"})
    EXPECT_TRUE(dispatcher.has_handler(name)) << name;
}

// ---------------------------------------------------------------- cli_version

struct VersionCase {
  std::string_view name;
  // A "zarn" on PATH: its script body, or none.
  std::optional<std::string_view> on_path;
  // ~/.local/bin/zarn: its script body, or none.
  std::optional<std::string_view> local;
  // When false, the lookup of the shipped tool is replaced by one that finds nothing.
  bool shipped;
  // The answer as JSON text: a quoted version or a bare null.
  std::string_view want;
  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

// The places are tried in the order PATH, `~/.local/bin`, shipped. A tool on PATH that fails gives
// way to the next place, but one in `~/.local/bin` is final once it exists: with `exit 1` there
// the answer is null, although the shipped tool would have given 0.3.11. The version is the last
// word printed, so `zarn 1.2.3` gives `1.2.3`.
const VersionCase version_cases[] = {
    {"path_tool_last_word", "echo 'zarn 1.2.3'", std::nullopt, true, R"("1.2.3")"},
    {"path_tool_bare_version", "echo 1.2.3", "echo 'zarn 7.7.7'", true, R"("1.2.3")"},
    {"path_tool_fails_then_fixed_place", "exit 1", "echo 'zarn 7.7.7'", true, R"("7.7.7")"},
    {"fixed_place_taken_on_existence", std::nullopt, "exit 1", true, "null"},
    {"fixed_place_prints_nothing", std::nullopt, "true", true, "null"},
    {"shipped_tool_last", std::nullopt, std::nullopt, true, R"("0.3.11")"},
    {"no_tool_anywhere", std::nullopt, std::nullopt, false, "null"},
};

class CliVersion : public SetupCommands, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(CliVersion, AnswersTheVersionOfTheToolAUserWouldRun) {
  const auto& c = GetParam();
  // Set before the call, so that the login shell's PATH is captured with this folder in it. The
  // folder is listed even when the row puts no tool there.
  EnvVar path("PATH", (root.path / "bin").native() + ":/usr/bin:/bin");
  if (c.on_path) script(root.path / "bin" / "zarn", *c.on_path);
  if (c.local) script(local_bin / "zarn", *c.local);
  if (!c.shipped) places.tool = [] { return std::optional<fs::path>(); };
  EXPECT_EQ(call("cli_version"), (Answer{true, std::string(c.want)}));
}

INSTANTIATE_TEST_SUITE_P(Table, CliVersion, ::testing::ValuesIn(version_cases), zarn::testing::case_name);

// ---------------------------------------------------------------- install_cli, uninstall_cli

TEST_F(SetupCommands, InstallLinksTheShippedToolAndUninstallRemovesIt) {
  EnvVar path("PATH", local_bin.native() + ":/usr/bin:/bin");
  // Stops the test early if the login shell changes PATH, since `dir_on_path` would then depend on
  // the machine and not on the value set above.
  ASSERT_EQ(setup::terminal_path(), local_bin.native() + ":/usr/bin:/bin");
  auto target = local_bin / "zarn";
  EXPECT_EQ(call("install_cli", R"({"scope":"userLocal"})"),
            (Answer{true, R"({"kind":"linked","path":")" + target.native() + R"(","dir_on_path":true})"}));
  EXPECT_EQ(fs::read_symlink(target), *setup::shipped_tool());
  // Installing makes a second link under the state directory, the anchor for hooks. It points
  // straight at the shipped tool and not at the first link.
  EXPECT_EQ(fs::read_symlink(state / "bin" / "zarn"), *setup::shipped_tool());
  EXPECT_TRUE(fs::exists(state / "cli-install.json"));

  EXPECT_EQ(call("uninstall_cli"), (Answer{true, R"({"kind":"removed","path":")" + target.native() + R"("})"}));
  // `symlink_status` does not follow the link. Plain `exists` would also report false for a link
  // left behind with its target gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  // A repeated uninstall is an ordinary answer and not a failure.
  EXPECT_EQ(call("uninstall_cli"), (Answer{true, R"({"kind":"notInstalled"})"}));
}

TEST_F(SetupCommands, InstallOutsideThePathAsksForAPathEntry) {
  EXPECT_EQ(call("install_cli", R"({"scope":"userLocal"})"),
            (Answer{true, R"({"kind":"needsPathEntry","dir":")" + local_bin.native() + R"("})"}));
}

TEST_F(SetupCommands, InstallOverAForeignToolReportsTheConflict) {
  // A plain script, not a link to the shipped tool, so it counts as someone else's. Its output
  // supplies the `0.1.0` in the conflict.
  script(local_bin / "zarn", "echo 'zarn 0.1.0'");
  EXPECT_EQ(call("install_cli", "{}"),
            (Answer{true, R"({"kind":"conflict","existing":")" + (local_bin / "zarn").native() +
                              R"(","version":"0.1.0"})"}));
  // The hook anchor was placed and is removed; the foreign tool stays.
  EXPECT_EQ(call("uninstall_cli"),
            (Answer{true, R"({"kind":"removed","path":")" + (state / "bin" / "zarn").native() + R"("})"}));
  // Looks at the path itself, so a link put in the script's place would fail here even if it led
  // to a regular file.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(local_bin / "zarn")));
}

struct ScopeCase {
  std::string_view name;
  std::string_view args;
  // The rejection's text; empty when the call is accepted.
  std::string_view rejected;
  friend void PrintTo(const ScopeCase& c, std::ostream* os) { *os << c.name; }
};

// A missing scope and an explicit null both mean the default. The one value can be written as text
// or as an object with that key and null; the spelling is case-sensitive, and an object carrying a
// real value is rejected.
const ScopeCase scope_cases[] = {
    {"absent", "{}", ""},
    {"null", R"({"scope":null})", ""},
    {"text", R"({"scope":"userLocal"})", ""},
    {"object_with_null", R"({"scope":{"userLocal":null}})", ""},
    {"other_case", R"({"scope":"UserLocal"})",
     R"("invalid args `scope` for command `install_cli`: unknown variant `UserLocal`, expected `userLocal`")"},
    {"other_scope", R"({"scope":"global"})",
     R"("invalid args `scope` for command `install_cli`: unknown variant `global`, expected `userLocal`")"},
    {"object_with_value", R"({"scope":{"userLocal":1}})",
     R"("invalid args `scope` for command `install_cli`: invalid type: integer `1`, expected unit")"},
    {"number", R"({"scope":1})",
     R"("invalid args `scope` for command `install_cli`: invalid type: integer `1`, expected string or map")"},
};

class InstallScope : public SetupCommands, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(InstallScope, IsOptionalAndHasOneValue) {
  const auto& c = GetParam();
  auto answer = call("install_cli", c.args);
  auto target = local_bin / "zarn";
  if (c.rejected.empty()) {
    EXPECT_EQ(answer, (Answer{true, R"({"kind":"needsPathEntry","dir":")" + local_bin.native() + R"("})"}));
    // The link is made even though the answer asks for a PATH entry: the entry is what the user
    // still has to add, not a condition for installing.
    EXPECT_TRUE(fs::is_symlink(target));
  } else {
    EXPECT_EQ(answer, (Answer{false, std::string(c.rejected)}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "no job runs for a rejected call";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, InstallScope, ::testing::ValuesIn(scope_cases), zarn::testing::case_name);

// ---------------------------------------------------------------- install_claude_plugin

// A marketplace of our own making, outside the program's folder.
fs::path make_marketplace(const fs::path& dir) {
  // These two files are the ones the refusal text names. A folder needs them to be accepted as a
  // source.
  zarn::testing::write(dir / ".claude-plugin" / "marketplace.json", R"({"name":"zarn"})");
  zarn::testing::write(dir / "plugins" / "tavlo-peer" / ".claude-plugin" / "plugin.json", R"({"version":"9.0.0"})");
  return dir;
}

// The offered path is appended to this. The text has nothing that JSON would escape, so the rows
// can join it into the expected answer directly.
const std::string source_refusal =
    "The plugin source must be a local plugin marketplace directory (holding .claude-plugin/marketplace.json and "
    "plugins/tavlo-peer/.claude-plugin/plugin.json): ";

struct SourceCase {
  std::string_view name;
  // The arguments, with ROOT standing for the test's temporary folder.
  std::string_view args;
  // The tool's arguments when it runs, with MARKET for the shipped
  // marketplace and ROOT as above; empty when it must not run.
  std::vector<std::string_view> runs;
  // The answer, with ROOT as above.
  Answer want;
  friend void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.name; }
};

// A source is trimmed and, if it is a marketplace, handed to the tool in canonical form: `
// ROOT/link/./ ` becomes `ROOT/market`. An unsuitable source resolves with `kind` failed, while an
// argument of the wrong type rejects the call. The last row has two bad arguments and reports only
// the action, which shows that it is read first.
const SourceCase source_cases[] = {
    {"null_uses_the_shipped_marketplace",
     R"({"action":"install","source":null})",
     {"plugin", "install", "--source", "MARKET"},
     {true, R"({"kind":"done"})"}},
    {"absent_uses_the_shipped_marketplace",
     R"({"action":"install"})",
     {"plugin", "install", "--source", "MARKET"},
     {true, R"({"kind":"done"})"}},
    {"blank_uses_the_shipped_marketplace",
     R"({"action":"install","source":"  \t "})",
     {"plugin", "install", "--source", "MARKET"},
     {true, R"({"kind":"done"})"}},
    {"local_marketplace_as_its_canonical_path",
     R"({"action":"install","source":" ROOT/link/./ "})",
     {"plugin", "install", "--source", "ROOT/market"},
     {true, R"({"kind":"done"})"}},
    {"missing_directory",
     R"({"action":"install","source":"ROOT/nowhere"})",
     {},
     {true, R"({"kind":"failed","stage":"resolveInstaller","reason":")" + source_refusal + R"(ROOT/nowhere"})"}},
    {"a_file",
     R"({"action":"install","source":"ROOT/market/.claude-plugin/marketplace.json"})",
     {},
     {true, R"({"kind":"failed","stage":"resolveInstaller","reason":")" + source_refusal +
                R"(ROOT/market/.claude-plugin/marketplace.json"})"}},
    {"directory_without_marketplace",
     R"({"action":"install","source":"ROOT"})",
     {},
     {true, R"({"kind":"failed","stage":"resolveInstaller","reason":")" + source_refusal + R"(ROOT"})"}},
    {"an_option",
     R"({"action":"install","source":"--help"})",
     {},
     {true, R"({"kind":"failed","stage":"resolveInstaller","reason":")" + source_refusal + R"(--help"})"}},
    {"a_url",
     R"({"action":"install","source":"https://example.invalid/market"})",
     {},
     {true, R"({"kind":"failed","stage":"resolveInstaller","reason":")" + source_refusal +
                R"(https://example.invalid/market"})"}},
    {"update_ignores_the_source",
     R"({"action":"update","source":"ROOT/nowhere"})",
     {"plugin", "update"},
     {true, R"({"kind":"done"})"}},
    {"update_as_object", R"({"action":{"update":null}})", {"plugin", "update"}, {true, R"({"kind":"done"})"}},
    {"source_not_text",
     R"({"action":"install","source":5})",
     {},
     {false,
      R"("invalid args `source` for command `install_claude_plugin`: invalid type: integer `5`, expected a string")"}},
    {"action_capitalised",
     R"({"action":"Install"})",
     {},
     {false,
      R"("invalid args `action` for command `install_claude_plugin`: unknown variant `Install`, expected `install` or `update`")"}},
    {"action_object_with_value",
     R"({"action":{"update":1}})",
     {},
     {false,
      R"("invalid args `action` for command `install_claude_plugin`: invalid type: integer `1`, expected unit variant")"}},
    {"action_missing",
     R"({"source":null})",
     {},
     {false,
      R"("invalid args `action` for command `install_claude_plugin`: command install_claude_plugin missing required key action")"}},
    {"action_read_before_source",
     R"({"action":3,"source":5})",
     {},
     {false,
      R"("invalid args `action` for command `install_claude_plugin`: invalid type: integer `3`, expected string or map")"}},
};

// Fills the placeholders in a row, since temporary and program paths are not known when the table
// is built. Matching is case-sensitive, so in `ROOT/market` only the first part changes.
std::string filled(std::string_view text, const fs::path& root) {
  std::string out(text);
  for (auto at = out.find("ROOT"); at != std::string::npos; at = out.find("ROOT", at))
    out.replace(at, 4, root.native());
  for (auto at = out.find("MARKET"); at != std::string::npos; at = out.find("MARKET", at))
    out.replace(at, 6, (*program_dir() / "claude-plugin-marketplace").native());
  return out;
}

class PluginSource : public SetupCommands, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(PluginSource, OnlyALocalMarketplaceIsInstalledFrom) {
  const auto& c = GetParam();
  make_marketplace(root.path / "market");
  // Gives the canonical-path row a link to resolve. The expected result is `root.path` plus
  // `/market`, so the temporary folder's own path must already be canonical.
  fs::create_directory_symlink(root.path / "market", root.path / "link");
  auto answer = call("install_claude_plugin", filled(c.args, root.path));
  EXPECT_EQ(answer, (Answer{c.want.resolved, filled(c.want.json, root.path)}));
  std::vector<std::vector<std::string>> want_runs;
  // A row without arguments must leave no runs at all. Adding an entry regardless would expect one
  // run with an empty argument list.
  if (!c.runs.empty()) {
    want_runs.emplace_back();
    for (auto a : c.runs) want_runs.back().push_back(filled(a, root.path));
  }
  EXPECT_EQ(tool_runs(), want_runs);
}

INSTANTIATE_TEST_SUITE_P(Table, PluginSource, ::testing::ValuesIn(source_cases), zarn::testing::case_name);

TEST_F(SetupCommands, PluginInstallWithoutAMarketplaceStopsBeforeTheTool) {
  // The resource folder exists but holds no marketplace, and the fixture's `dev_root` does not
  // exist, so both places to look come up empty.
  places.resource_dir = [this] { return std::optional<fs::path>(root.path); };
  EXPECT_EQ(call("install_claude_plugin", R"({"action":"install","source":null})"),
            (Answer{true, R"({"kind":"failed","stage":"resolveInstaller","reason":"Bundled Claude plugin marketplace was not found in this app build"})"}));
  EXPECT_TRUE(tool_runs().empty());
  // An update needs no marketplace.
  EXPECT_EQ(call("install_claude_plugin", R"({"action":"update"})"), (Answer{true, R"({"kind":"done"})"}));
}

TEST_F(SetupCommands, PluginInstallFindsTheMarketplaceInTheSourceTree) {
  // With no resource folder the search goes on to `dev_root`.
  places.resource_dir = [] { return std::optional<fs::path>(); };
  // The detour through `sub/..` shows that this path is made canonical too: the tool must be given
  // plain `tree`. The folder `sub` has to exist before the call for the `..` to resolve.
  places.dev_root = make_marketplace(root.path / "tree") / "sub" / "..";
  fs::create_directories(root.path / "tree" / "sub");
  EXPECT_EQ(call("install_claude_plugin", R"({"action":"install"})"), (Answer{true, R"({"kind":"done"})"}));
  EXPECT_EQ(tool_runs(), (std::vector<std::vector<std::string>>{
                             {"plugin", "install", "--source", (root.path / "tree").native()}}));
}

TEST_F(SetupCommands, PluginWithoutAnyToolStopsBeforeTheSource) {
  places.tool = [] { return std::optional<fs::path>(); };
  // The source `nowhere` would be refused by itself. Getting the message about the tool instead
  // shows that the tool is looked for first.
  for (auto args : {R"({"action":"install","source":"nowhere"})", R"({"action":"update"})"})
    EXPECT_EQ(call("install_claude_plugin", args),
              (Answer{true, R"({"kind":"failed","stage":"resolveInstaller","reason":"The bundled zarn CLI was not found in this app build"})"}))
        << args;
}

TEST_F(SetupCommands, PluginRunFailureCarriesTheToolsOutput) {
  auto tool = root.path / "tool" / "zarn";
  // Writes to both outputs and exits with 3, so that the reason has to carry the status and each
  // stream under its own heading.
  script(tool, "echo 'half way'\necho 'no plugin registry' >&2\nexit 3\n");
  places.tool = [tool] { return std::optional<fs::path>(tool); };
  // The `\n` sequences are JSON escapes inside raw strings. The line break that ends the error
  // output does not appear in the reason, and the stage is `install` even for an update.
  EXPECT_EQ(call("install_claude_plugin", R"({"action":"update"})"),
            (Answer{true, R"({"kind":"failed","stage":"install","reason":"`)" + tool.native() +
                              R"( plugin update` failed with exit status: 3\nstdout:\nhalf way\nstderr:\nno plugin registry"})"}));
}

// ---------------------------------------------------------------- cli_resolution

TEST_F(SetupCommands, ResolutionOfAnInstalledToolWithoutClaudeCode) {
  EnvVar path("PATH", local_bin.native() + ":/usr/bin:/bin");
  ASSERT_EQ(setup::terminal_path(), local_bin.native() + ":/usr/bin:/bin");
  // Makes the terminal's tool ours. The new home has no `.claude` folder, and the result also
  // relies on there being no `claude` in /usr/bin or /bin.
  ASSERT_TRUE(call("install_cli").resolved);
  auto target = local_bin / "zarn";
  auto answer = call("cli_resolution");
  ASSERT_TRUE(answer.resolved) << answer.json;
  // The answer is compared as one string, so the order of the keys matters as well as their
  // values.
  EXPECT_EQ(answer.json, R"({"terminal":{"kind":"ours","path":")" + target.native() +
                             R"(","version":"0.3.11"},"hook":{"kind":"hostMissing","host":"claudecode","checked":[")" +
                             (home / ".claude").native() +
                             R"(","PATH: claude"]},"teams":{"kind":"hostMissing","host":"claudecode","checked":[")" +
                             (home / ".claude").native() +
                             R"(","PATH: claude"]},"team_create":{"kind":"hostMissing","host":"claudecode"},"current_session":{"kind":"notRequested"}})");
}

TEST_F(SetupCommands, ResolutionComparesTheHookWithTheShippedPluginVersion) {
  auto cache = home / ".claude" / "plugins" / "cache" / "zarn" / "tavlo-peer" / "0.0.1";
  // Records version 0.0.1 as installed and points to the cache folder, where the hook is then
  // looked up.
  zarn::testing::write(home / ".claude" / "plugins" / "installed_plugins.json",
                       R"({"plugins":{"tavlo-peer@zarn":[{"version":"0.0.1","installPath":")" + cache.native() +
                           R"("}]}})");
  // The hooks are copied from the shipped plugin so that the version is the only thing that
  // differs. Otherwise another mismatch could decide the result.
  zarn::testing::write(cache / "hooks" / "hooks.json",
                       zarn::testing::read(shipped_marketplace() / "plugins" / "tavlo-peer" / "hooks" / "hooks.json"));
  // Read from the marketplace and not written out here, so the test still holds when the shipped
  // plugin's version changes.
  auto shipped_version = setup::bundled_plugin_version(shipped_marketplace());
  ASSERT_TRUE(shipped_version);
  auto answer = call("cli_resolution");
  ASSERT_TRUE(answer.resolved) << answer.json;
  EXPECT_NE(answer.json.find(R"("hook":{"kind":"outdated","installed":"0.0.1","bundled":")" + *shipped_version + "\""),
            std::string::npos)
      << answer.json;

  // Without a marketplace there is nothing to compare with.
  places.resource_dir = [] { return std::optional<fs::path>(); };
  answer = call("cli_resolution");
  EXPECT_NE(answer.json.find(R"("hook":{"kind":"ok","version":"0.0.1")"), std::string::npos) << answer.json;
}

// ---------------------------------------------------------------- failed jobs

struct FailedSetupJobCase {
  std::string_view name;
  std::string_view command;
  std::string_view args;
  // Job numbers are masked as `N` before the comparison, since they differ from run to run.
  std::string_view answer;
  // The warning logged, if any.
  std::string_view warning;
  friend void PrintTo(const FailedSetupJobCase& c, std::ostream* os) { *os << c.name; }
};

// A null version has no room for a cause, and the resolution answer only says that its task
// failed, so those two commands log the full error. The other three put it in `reason` and log no
// warning.
const FailedSetupJobCase failed_setup_job_cases[] = {
    {"cli_version", "cli_version", "{}", "null", "CLI version probe task failed: task N was cancelled"},
    {"install_cli", "install_cli", R"({"scope":"userLocal"})",
     R"({"kind":"failed","reason":"CLI install task failed: task N was cancelled"})", ""},
    {"uninstall_cli", "uninstall_cli", "{}",
     R"({"kind":"failed","reason":"CLI uninstall task failed: task N was cancelled"})", ""},
    {"install_claude_plugin", "install_claude_plugin", R"({"action":"update"})",
     R"({"kind":"failed","stage":"install","reason":"Claude plugin install task failed: task N was cancelled"})", ""},
    {"cli_resolution", "cli_resolution", "{}",
     R"({"terminal":{"kind":"missing"},"hook":{"kind":"hostMissing","host":"claudecode","checked":["CLI resolution task failed"]},"teams":{"kind":"hostMissing","host":"claudecode","checked":["CLI resolution task failed"]},"team_create":{"kind":"hostMissing","host":"claudecode"},"current_session":{"kind":"notRequested"}})",
     "CLI resolution task failed: task N was cancelled"},
};

class FailedJob : public SetupCommands, public ::testing::WithParamInterface<FailedSetupJobCase> {};

TEST_P(FailedJob, AnswersTheFixedValue) {
  const auto& c = GetParam();
  Logs logs;
  // Makes the pool discard the job, so the command has to answer without its result. The log
  // capture above must already be in place to catch the warning.
  app.drop = true;
  auto answer = call(c.command, c.args);
  EXPECT_EQ(answer.resolved, true);
  EXPECT_EQ(without_job_ids(answer.json), c.answer);
  auto text = without_job_ids(logs.text());
  if (c.warning.empty()) {
    EXPECT_EQ(text.find("[WARN]"), std::string::npos) << text;
  } else {
    EXPECT_NE(text.find("[zarn_desktop::commands][WARN] " + std::string(c.warning) + "\n"), std::string::npos)
        << text;
  }
  // The answer comes from the command itself; the discarded job did no work.
  EXPECT_TRUE(tool_runs().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FailedJob, ::testing::ValuesIn(failed_setup_job_cases), zarn::testing::case_name);

// ---------------------------------------------------------------- the frame

struct FrameCase {
  std::string_view name;
  // A copyable function, because GoogleTest copies the rows into its generator.
  std::function<int()> job;
  bool drop;
  std::string_view want;
  friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

// A `std::exception` supplies its message, shown in quotes with inner quotes and line breaks
// escaped. Anything else thrown, such as the plain 42, is reported without one. A dropped job
// counts as cancelled even though it would have returned 7.
const FrameCase frame_cases[] = {
    {"value", [] { return 7; }, false, "7"},
    {"throws_with_message", []() -> int { throw std::runtime_error("disk \"full\"\n"); }, false,
     R"(task N panicked with message "disk \"full\"\n")"},
    {"throws_without_message", []() -> int { throw 42; }, false, "task N panicked"},
    {"dropped_by_the_pool", [] { return 7; }, true, "task N was cancelled"},
};

class Frame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(Frame, GivesTheJobsValueOrWhyItHasNone) {
  const auto& c = GetParam();
  Runtime runtime{1, 1};
  PoolApp app;
  app.runtime = &runtime;
  app.drop = c.drop;
  std::mutex mutex;
  std::optional<std::string> got;
  std::thread::id worker, pool;
  // The coroutine keeps using this lambda's captures after each suspension, so `task` and the
  // locals it refers to must outlive it. The wait and the stop below see to that.
  auto task = [&]() -> boost::asio::awaitable<void> {
    // `c.job` is const, so it is copied into the capture and the wrapper can then be moved into
    // `run_blocking`.
    std::move_only_function<int()> job = [&, inner = c.job] {
      pool = std::this_thread::get_id();
      return inner();
    };
    auto result = co_await run_blocking(app, std::move(job));
    // The test thread polls `got` while this runs on the runtime, so both sides take the lock.
    std::lock_guard lock(mutex);
    // Taken after the `co_await`, so it names the thread on which the coroutine resumed.
    worker = std::this_thread::get_id();
    got = result ? std::to_string(*result) : without_job_ids(result.error());
  };
  runtime.spawn(task());
  EXPECT_TRUE(zarn::testing::wait_until([&] {
    std::lock_guard lock(mutex);
    return got.has_value();
  }));
  // No task is running after this, so the checks below can read the shared values without the
  // lock.
  runtime.stop();
  EXPECT_EQ(got, std::string(c.want));
  // A dropped job never sets `pool`, which then keeps the id of no thread, and the comparison
  // would prove nothing.
  if (!c.drop) {
    EXPECT_NE(worker, pool) << "the job runs on the blocking pool, not on the worker";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Frame, ::testing::ValuesIn(frame_cases), zarn::testing::case_name);

}  // namespace
}  // namespace zarn::desktop::commands
