#include <zarn/setup/plugin.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>

#include <zarn/json/record.hpp>
#include <zarn/setup/process.hpp>

#include <zarn/testing/inheritable_fd.hpp>

#include "support.hpp"

namespace zarn::setup {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// ---------------------------------------------------------------- the runner

TEST(RunProgram, CollectsBothStreamsAndTheStatus) {
  // A child that exits with a non-zero status is still a completed run: the result holds a value,
  // and success() tells the two apart.
  auto ran = run_program({"/bin/sh", {"-c", "printf out; printf err >&2; exit 3"}});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "out");
  EXPECT_EQ(ran->err, "err");
  EXPECT_EQ(exit_status_text(ran->wait_status), "exit status: 3");
  EXPECT_FALSE(ran->success());
}

TEST(RunProgram, DrainsOutputWhileTheChildRuns) {
  // Far more than a pipe holds: a runner that only read at the end would
  // hold the child until the limit.
  ProgramRun run{"/bin/sh", {"-c", "head -c 3000000 /dev/zero; head -c 300000 /dev/zero >&2"}};
  // Generous, so that a slow machine does not fail the test; a child blocked on a full pipe would
  // still run into it.
  run.limit = 60s;
  auto ran = run_program(run);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(ran->success());
  EXPECT_EQ(ran->out.size(), 3000000u);
  EXPECT_EQ(ran->err.size(), 300000u);
}

TEST(RunProgram, TimeOutKillsTheWholeSessionAndKeepsTheOutput) {
  TempDir dir;
  auto pid_file = dir.path / "grandchild";
  // The shell notes the process id of its background sleep and then becomes a sleep itself. That
  // leaves two processes, and killing just the direct child would let the background one live on.
  ProgramRun run{"/bin/sh", {"-c", "sleep 300 & echo $! > '" + pid_file.native() + "'; echo started; exec sleep 300"}};
  run.limit = 1500ms;
  // Puts the child and what it starts into a session of their own, which is what lets the time-out
  // reach the grandchild.
  run.own_session = true;
  auto ran = run_program(run);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ProgramFailure::Kind::Timeout);
  // What was printed before the kill is carried in the error, so a caller can still show it.
  EXPECT_EQ(ran.error().out, "started\n");
  auto grandchild = std::stol(testing::read(pid_file));
  // Killed (a zombie at most, until its new parent reaps it).
  auto deadline = std::chrono::steady_clock::now() + 10s;
  // The signal may take a moment to act on a process that is not our child and cannot be waited
  // for, so its state is polled for up to ten seconds.
  while (testing::process_state(grandchild) != 0 && testing::process_state(grandchild) != 'Z' &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  auto state = testing::process_state(grandchild);
  EXPECT_TRUE(state == 0 || state == 'Z') << state;
}

TEST(RunProgram, StartFailureCarriesTheErrorNumber) {
  auto ran = run_program({"/nonexistent/zarn", {}});
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().kind, ProgramFailure::Kind::Start);
  EXPECT_EQ(ran.error().error_number, ENOENT);
  // The length of 11 keeps the NUL and the "x" behind it. Without the check, the system call would
  // stop at the NUL and run /bin/true instead of the name given.
  auto nul = run_program({fs::path(std::string("/bin/true\0x", 11)), {}});
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().reason, "file name contained an unexpected NUL byte");
}

TEST(ProbeVersion, LastWordOfTheOutput) {
  TempDir dir;
  struct Case {
    std::string name, body;
    std::optional<std::string> want;
  };
  // In "unicode_spaces" the octal bytes are an em space before the version and a no-break space
  // after it. An octal escape takes at most three digits, so the "1" after \203 is already part of
  // the version. The "failing" case shows that good output does not count when the exit status is
  // bad.
  const Case cases[] = {
      {"two_words", "echo 'zarn 1.2.3'", "1.2.3"},
      {"one_word", "echo 1.2.3", "1.2.3"},
      {"unicode_spaces", "printf 'zarn\\342\\200\\2031.2.3\\302\\240\\n'", "1.2.3"},
      {"empty", "true", std::nullopt},
      {"blank", "printf '  \\n\\t'", std::nullopt},
      {"failing", "echo 'zarn 1.2.3'; exit 1", std::nullopt},
      {"not_utf8", "printf 'zarn \\377'", std::nullopt},
      // Past the runs' output bound the probe is ended: no version.
      {"past_the_bound", "yes | head -c 5000000; echo 'zarn 1.2.3'", std::nullopt},
  };
  for (const auto& c : cases) {
    auto tool = dir.path / c.name;
    testing::script(tool, c.body);
    EXPECT_EQ(probe_version(tool), c.want) << c.name;
  }
  auto hang = dir.path / "hang";
  testing::script(hang, "exec sleep 300");
  // The shortened limit makes a tool that never answers count as one without a version, without a
  // long wait in the test.
  EXPECT_EQ(probe_version(hang, 500ms), std::nullopt);
  EXPECT_EQ(probe_version(ZARN_STANDIN_ZARN), ZARN_TEST_VERSION);
}

// ---------------------------------------------------------------- failure details

TEST(FormatCliFailure, SectionsAndTail) {
  EXPECT_EQ(format_cli_failure("", ""), "");
  // Each stream is trimmed before it is judged empty, so white space alone produces no heading.
  EXPECT_EQ(format_cli_failure(" \n", "\t"), "");
  EXPECT_EQ(format_cli_failure("  out \n", ""), "\nstdout:\nout");
  EXPECT_EQ(format_cli_failure("", "err\n"), "\nstderr:\nerr");
  EXPECT_EQ(format_cli_failure("o", "e"), "\nstdout:\no\nstderr:\ne");
  // The invalid byte becomes U+FFFD, which keeps the text valid UTF-8 for display and JSON.
  EXPECT_EQ(format_cli_failure("\xff", ""), "\nstdout:\n\xEF\xBF\xBD");

  // "\nstdout:\n" is 9 bytes: 1591 more make exactly 1600, which stay whole.
  auto exact = format_cli_failure(std::string(1591, 'x'), "");
  EXPECT_EQ(exact.size(), 1600u);
  EXPECT_TRUE(exact.starts_with("\nstdout:\n"));
  auto over = format_cli_failure(std::string(1592, 'x'), "");
  // One byte too many: 9 + 1592 is 1601, so the first byte, the leading line break, is dropped and
  // "\n..." goes in front. The marker is not counted in the 1600 bytes.
  EXPECT_EQ(over, "\n..." + std::string("\nstdout:\n").substr(1) + std::string(1592, 'x'));
  EXPECT_EQ(over.size(), 4u + 1600u);

  // A cut inside a character moves forward to the next boundary.
  std::string wide;
  for (int i = 0; i < 800; ++i) wide += "\xC3\xA9";  // é, two bytes
  auto cut = format_cli_failure(wide + "z", "");
  // 9 + 1601 bytes: the cut at byte 10 falls inside an é and moves to 11.
  EXPECT_EQ(cut, "\n..." + wide.substr(2) + "z");
}

// ---------------------------------------------------------------- the plugin run

// A marketplace directory with both manifests.
void make_marketplace(const fs::path& dir, std::string_view manifest = R"({"name":"tavlo-peer","version":"0.3.11"})") {
  testing::write(dir / ".claude-plugin" / "marketplace.json", R"({"name":"zarn"})");
  testing::write(dir / "plugins" / "tavlo-peer" / ".claude-plugin" / "plugin.json", manifest);
}

struct PluginRun : ::testing::Test {
  // Must stay the first member: the initializers below read its path, and members are destroyed in
  // reverse, so the environment is put back before this goes.
  TempDir root;
  fs::path tool = root.path / "app" / "zarn";
  fs::path market = root.path / "market";
  testing::EnvVar home_var{"HOME", (root.path / "home").native()};
  testing::EnvVar config_var{"ZARN_CONFIG_DIR", (root.path / "config").native()};
  void SetUp() override {
    testing::standin_zarn(tool);
    make_marketplace(market);
  }
  // The arguments of the stand-in's last call.
  std::string last_call() const {
    auto calls = root.path / "config" / "zarn-calls";
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error code, a missing directory gives an empty loop instead of an exception. The
    // result is then "", which tests use to show that the tool was not run.
    for (const auto& e : fs::directory_iterator(calls, ec)) files.push_back(e.path());
    if (files.empty()) return {};
    // Directory order is unspecified. The file names sort in the order of the calls, so the last
    // one belongs to the latest call.
    std::ranges::sort(files);
    std::string args;
    std::istringstream in(testing::read(files.back()));
    for (std::string line; std::getline(in, line);)
      if (line.starts_with("arg ")) args += line.substr(4) + "|";
    // Each argument ends in "|", so the lines "arg plugin" and "arg update" give "plugin|update|"
    // and an argument holding a space still shows as one.
    return args;
  }
  static ClaudePluginInstall failed(ClaudePluginStage stage, std::string reason) {
    return {ClaudePluginInstall::Failed{stage, std::move(reason)}};
  }
};

TEST_F(PluginRun, InstallFromTheMarketplace) {
  // The empty braces select the first alternative of the outcome, the one that serializes as
  // "done".
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Install, std::nullopt, market), (ClaudePluginInstall{{}}));
  EXPECT_EQ(last_call(), "plugin|install|--source|" + market.native() + "|");
  // A source of nothing but white space counts as none, so the bundled marketplace is used again.
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Install, "  \t", market), (ClaudePluginInstall{{}}));
  EXPECT_EQ(last_call(), "plugin|install|--source|" + market.native() + "|");
}

TEST_F(PluginRun, UpdateIgnoresTheSourceAndTheMarketplace) {
  // The address would be refused for an install. Here it neither fails the update nor reaches the
  // tool's arguments.
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Update, "https://example.invalid/x", std::nullopt),
            (ClaudePluginInstall{{}}));
  EXPECT_EQ(last_call(), "plugin|update|");
}

TEST_F(PluginRun, PageSourceMustBeALocalMarketplace) {
  // The space in the name shows that the path is handed over as a single argument and not split by
  // a shell.
  auto other = root.path / "other market";
  make_marketplace(other);
  fs::create_symlink(other, root.path / "-linked");
  {
    // The relative name is resolved against the working directory, so it has to be changed for the
    // call.
    testing::InDir in(root.path);
    // A relative name that looks like an option reaches the tool as one
    // canonical path.
    EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Install, " -linked ", market), (ClaudePluginInstall{{}}));
  }
  EXPECT_EQ(last_call(), "plugin|install|--source|" + other.native() + "|");

  // Remote forms, an existing directory without the manifests, a missing path and an option are
  // all refused with the same text, which quotes the source as it was given.
  const std::string refused[] = {"https://example.invalid/plugins.git", "owner/repo", root.path.native(),
                                 (root.path / "missing").native(), "--help"};
  for (const auto& source : refused) {
    auto got = run_cli_with(tool, ClaudePluginAction::Install, source, market);
    EXPECT_EQ(got, failed(ClaudePluginStage::ResolveInstaller,
                          "The plugin source must be a local plugin marketplace directory (holding "
                          ".claude-plugin/marketplace.json and plugins/tavlo-peer/.claude-plugin/plugin.json): " +
                              source))
        << source;
  }
  // Still the call from before the loop: the refusals happen before the tool is started.
  EXPECT_EQ(last_call(), "plugin|install|--source|" + other.native() + "|");
}

// Its hooks would run as the user: a marketplace of another user's is never
// installed from, while the one beside the desktop may belong to root.
TEST_F(PluginRun, PageSourceMustBelongToTheUser) {
  auto theirs = root.path / "theirs";
  make_marketplace(theirs);
  constexpr uid_t nobody = 65534;
  // Only the top directory changes hands here, so this first refusal comes from the owner of the
  // marketplace directory itself.
  if (::chown(theirs.c_str(), nobody, nobody) != 0) GTEST_SKIP() << "changing an owner needs root";
  auto refused =
      failed(ClaudePluginStage::ResolveInstaller,
             "The plugin source must be a directory of your own or the bundled marketplace: " + theirs.native() +
                 " belongs to another user");
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Install, theirs.native(), market), refused);

  // The plugin inside an own directory is checked too, links followed.
  auto mine = root.path / "mine";
  fs::create_directories(mine / ".claude-plugin");
  // A copy belongs to the user, so the linked plugin directory is the one part left for the owner
  // check to refuse.
  fs::copy_file(theirs / ".claude-plugin" / "marketplace.json", mine / ".claude-plugin" / "marketplace.json");
  fs::create_directories(mine / "plugins");
  fs::create_directory_symlink(theirs / "plugins" / "tavlo-peer", mine / "plugins" / "tavlo-peer");
  ASSERT_EQ(::chown((theirs / "plugins" / "tavlo-peer").c_str(), nobody, nobody), 0);
  // The reason names the path inside the user's directory, not the target of the link, while the
  // owner compared is the target's.
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Install, mine.native(), market),
            failed(ClaudePluginStage::ResolveInstaller,
                   "The plugin source must be a directory of your own or the bundled marketplace: " +
                       (mine / "plugins" / "tavlo-peer").native() + " belongs to another user"));
  EXPECT_EQ(last_call(), "");

  // The shipped marketplace, named by the page, whoever owns it.
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Install, theirs.native(), theirs), (ClaudePluginInstall{{}}));
  EXPECT_EQ(last_call(), "plugin|install|--source|" + theirs.native() + "|");
}

TEST_F(PluginRun, NothingToRunOrNothingToInstall) {
  // Tool and marketplace are both missing here, and the tool is the one reported, so it is looked
  // at first.
  EXPECT_EQ(run_cli_with(std::nullopt, ClaudePluginAction::Install, std::nullopt, std::nullopt),
            failed(ClaudePluginStage::ResolveInstaller, "The bundled zarn CLI was not found in this app build"));
  EXPECT_EQ(run_cli_with(std::nullopt, ClaudePluginAction::Update, std::nullopt, market),
            failed(ClaudePluginStage::ResolveInstaller, "The bundled zarn CLI was not found in this app build"));
  // The blank source falls back to the bundled marketplace, and there is none.
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Install, " ", std::nullopt),
            failed(ClaudePluginStage::ResolveInstaller,
                   "Bundled Claude plugin marketplace was not found in this app build"));
  // An update needs no marketplace.
  EXPECT_EQ(run_cli_with(tool, ClaudePluginAction::Update, std::nullopt, std::nullopt), (ClaudePluginInstall{{}}));
}

TEST_F(PluginRun, FailuresOfTheRun) {
  struct Case {
    std::string name, body, want_tail;
  };
  // A silent failure ends right after the status; with output, the trimmed sections follow it. A
  // death by signal is worded differently from an exit.
  const Case cases[] = {
      {"silent_exit", "exit 1", "failed with exit status: 1"},
      {"with_output", "echo done; echo 'bad thing' >&2; exit 2", "failed with exit status: 2\nstdout:\ndone\nstderr:\nbad thing"},
      {"signal", "kill -TERM $$", "failed with signal: 15 (SIGTERM)"},
  };
  for (const auto& c : cases) {
    auto script = root.path / c.name;
    testing::script(script, c.body);
    auto got = run_cli_with(script, ClaudePluginAction::Update, std::nullopt, std::nullopt);
    EXPECT_EQ(got, failed(ClaudePluginStage::Install, "`" + script.native() + " plugin update` " + c.want_tail))
        << c.name;
  }
  // A tool that cannot be started has no status to report, so the reason begins with "running" and
  // carries the system's error text.
  auto gone = root.path / "not-there";
  EXPECT_EQ(run_cli_with(gone, ClaudePluginAction::Update, std::nullopt, std::nullopt),
            failed(ClaudePluginStage::Install,
                   "running `" + gone.native() + " plugin update`: No such file or directory (os error 2)"));
}

TEST_F(PluginRun, TimeOutKillsTheToolAndReportsItsOutput) {
  auto slow = root.path / "slow";
  testing::script(slow, "echo working; exec sleep 300");
  auto started = std::chrono::steady_clock::now();
  auto got = run_cli_with(slow, ClaudePluginAction::Update, std::nullopt, std::nullopt, 1s);
  // Loose enough for a busy machine, yet far below the 300 seconds the script would sleep if it
  // were not killed.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_EQ(got, failed(ClaudePluginStage::Install,
                        "`" + slow.native() + " plugin update` timed out after 1s\nstdout:\nworking"));
}

TEST_F(PluginRun, ToolInheritsOnlyTheStandardStreams) {
  // Held until the test ends, so that there is an extra open descriptor while the tool starts.
  zarn::testing::InheritableFd held;
  auto list = root.path / "fds";
  // The arguments are fixed by the action, so the program that lists its descriptors learns its
  // output file through the environment.
  testing::EnvVar out("ZARN_FD_LIST_OUT", list.native());
  EXPECT_EQ(run_cli_with(fs::path(ZARN_FD_LIST), ClaudePluginAction::Update, std::nullopt, std::nullopt),
            (ClaudePluginInstall{{}}));
  EXPECT_EQ(testing::read(list), zarn::testing::only_standard_streams);
}

TEST_F(PluginRun, OutputPastTheBoundStopsTheTool) {
  auto loud = root.path / "loud";
  testing::script(loud, "while :; do echo 0123456789; done");
  // As the script never ends, either bound could stop it; 300 seconds leaves the 4096 bytes to be
  // reached first.
  auto got = run_cli_with(loud, ClaudePluginAction::Update, std::nullopt, std::nullopt, 300s, 4096);
  auto* failure = std::get_if<ClaudePluginInstall::Failed>(&got.value);
  // Stops the test for any other outcome, since the pointer is null then and is used below.
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->stage, ClaudePluginStage::Install);
  // The kept 4096 bytes and their heading exceed the 1600 bytes of failure details, so the stdout
  // heading is cut away and "..." comes directly after the message.
  auto head = "`" + loud.native() + " plugin update` was stopped: its output passed the limit of 4096 bytes\n...";
  EXPECT_TRUE(failure->reason.starts_with(head)) << failure->reason;
  // 4096 bytes were kept: 372 lines and "0123"; the details keep their tail.
  EXPECT_TRUE(failure->reason.ends_with("\n0123456789\n0123")) << failure->reason;
}

TEST_F(PluginRun, JsonForms) {
  // These exact strings are the contract with the reader of the JSON: a "kind" tag first, then the
  // fields, with the stage in camel case.
  EXPECT_EQ(json::serialize(ClaudePluginInstall{{}}), R"({"kind":"done"})");
  EXPECT_EQ(json::serialize(failed(ClaudePluginStage::ResolveInstaller, "r")),
            R"({"kind":"failed","stage":"resolveInstaller","reason":"r"})");
  EXPECT_EQ(json::serialize(failed(ClaudePluginStage::Install, "r")),
            R"({"kind":"failed","stage":"install","reason":"r"})");
}

// ---------------------------------------------------------------- finding the tool

TEST(LocateInstalledCli, PathFirstThenFixedPlacesThenShipped) {
  TempDir root;
  auto home = root.path / "home";
  testing::EnvVar home_var("HOME", home.native());
  testing::EnvVar config_var("ZARN_CONFIG_DIR", (root.path / "config").native());
  auto on_path = root.path / "bin" / "zarn";
  testing::standin_zarn(on_path);
  auto local = home / ".local" / "bin" / "zarn";
  // A working tool in a fixed place from the start, so the first block proves that PATH is
  // preferred and not merely the sole choice.
  testing::script(local, "echo 'zarn 7.7.7'");
  {
    // The first entry does not exist, which must not end the search before the second one is
    // tried.
    testing::EnvVar path("PATH", (root.path / "empty").native() + ":" + (root.path / "bin").native());
    EXPECT_EQ(locate_installed_cli(), on_path);
    EXPECT_EQ(installed_cli_version(), ZARN_TEST_VERSION);
  }
  {
    // A zarn on PATH whose "--version" fails gives way to the fixed places.
    testing::script(on_path, "exit 1");
    testing::EnvVar path("PATH", (root.path / "bin").native());
    EXPECT_EQ(locate_installed_cli(), local);
    EXPECT_EQ(installed_cli_version(), "7.7.7");
    // Now neither tool answers, so there is no version to report.
    testing::script(local, "exit 4");
    EXPECT_EQ(installed_cli_version(), std::nullopt);
  }
  {
    // A relative PATH entry (the empty one is the working directory) is
    // never probed: what lies where the desktop runs is not run.
    auto ran = root.path / "ran";
    // Each script leaves a file behind when run. This catches a probe that runs the tool but then
    // discards its answer.
    testing::script(root.path / "cwd" / "zarn", "touch '" + ran.native() + "'; echo 'zarn 9.9.9'");
    testing::script(root.path / "cwd" / "bin" / "zarn", "touch '" + ran.native() + "'; echo 'zarn 9.9.9'");
    testing::InDir in(root.path / "cwd");
    testing::EnvVar path("PATH", ":.:bin:/nonexistent");
    // The tool in the fixed place still exits with 4 from the block above and is returned all the
    // same: unlike a tool on PATH, it need not answer with a version to be located.
    EXPECT_EQ(locate_installed_cli(), local);
    EXPECT_FALSE(fs::exists(ran));
  }
}

// ---------------------------------------------------------------- marketplace

TEST(Marketplace, ResourceDirectoryThenSourceTree) {
  TempDir root;
  auto resources = root.path / "resources";
  auto tree = root.path / "tree";
  make_marketplace(tree);
  // The directory must exist, because ".." cannot be resolved through a missing one.
  fs::create_directories(root.path / "sub");
  // The source tree is found through "..", made canonical.
  EXPECT_EQ(bundled_marketplace_dir(resources, root.path / "sub" / ".." / "tree"), tree);
  EXPECT_EQ(bundled_marketplace_dir(std::nullopt, tree), tree);
  make_marketplace(resources / "claude-plugin-marketplace");
  // Once the resource directory holds a complete marketplace it wins, though the source tree is
  // still valid.
  EXPECT_EQ(bundled_marketplace_dir(resources, tree), resources / "claude-plugin-marketplace");
  EXPECT_EQ(bundled_marketplace_dir(std::nullopt, root.path / "missing"), std::nullopt);
  // An existing directory is not enough; without the two manifests it is no marketplace.
  EXPECT_EQ(bundled_marketplace_dir(std::nullopt, root.path), std::nullopt);

  auto half = root.path / "half";
  testing::write(half / ".claude-plugin" / "marketplace.json", "{}");
  EXPECT_FALSE(is_bundled_marketplace(half));
  // Creates a directory with the manifest's name: the path now exists but is not a regular file,
  // so the check must still fail.
  fs::create_directories(half / "plugins" / "tavlo-peer" / ".claude-plugin" / "plugin.json");
  EXPECT_FALSE(is_bundled_marketplace(half));
}

TEST(Marketplace, PluginVersion) {
  TempDir root;
  struct Case {
    std::string name, manifest;
    std::optional<std::string> want;
  };
  // The version is taken only from a string member of a top-level object. A number is not turned
  // into text, and broken JSON gives no version instead of an error.
  const Case cases[] = {{"string", R"({"version":"0.3.11"})", "0.3.11"},
                        {"number", R"({"version":3})", std::nullopt},
                        {"array", R"(["0.3.11"])", std::nullopt},
                        {"no_member", R"({"name":"x"})", std::nullopt},
                        {"not_json", "{", std::nullopt}};
  for (const auto& c : cases) {
    auto dir = root.path / c.name;
    make_marketplace(dir, c.manifest);
    EXPECT_EQ(bundled_plugin_version(dir), c.want) << c.name;
  }
  EXPECT_EQ(bundled_plugin_version(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zarn::setup
