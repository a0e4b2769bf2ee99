/*
 * Runs install, reconcile, uninstall and read_state on real files in a temporary home, then checks
 * the texts of their outcomes and two small helpers. The fixture lays out a shipped tool, a target
 * in the user's bin directory, a hook in the state directory and a record that describes both
 * places. A typical test installs, disturbs one of these, calls again and checks the returned
 * outcome together with what is left on disk. The rule behind most of the cases is ownership: a
 * link, copy or directory that is not recognised as ours must be reported and left alone, even
 * when the record names it.
 */
#include <zarn/setup/installer.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <zarn/setup/debug.hpp>
#include <zarn/setup/process.hpp>

#include <zarn/testing/cases.hpp>

#include "support.hpp"

namespace zarn::setup {
namespace {

using testing::TempDir;

constexpr std::string_view version = "0.3.11";

// A temporary home with the stand-in zarn shipped at <root>/app/zarn.
struct Installer : ::testing::Test {
  // Members are initialised in the order they are declared, and the paths below are built from
  // root, so it must stay first. It is also destroyed last, after the environment guards.
  TempDir root;
  fs::path home = root.path / "home";
  fs::path app = root.path / "app" / "zarn";
  fs::path bin = home / ".local" / "bin";
  fs::path target = bin / "zarn";
  // This is the place state_dir derives from home alone, which applies because env sets neither
  // the XDG value nor the override.
  fs::path state = home / ".local" / "share" / "zarn";
  fs::path hook = state / "bin" / "zarn";
  fs::path record_file = state / "cli-install.json";
  // The stand-in records its calls under the configuration directory.
  testing::EnvVar home_var{"HOME", home.native()};
  testing::EnvVar config_var{"ZARN_CONFIG_DIR", (root.path / "config").native()};
  // Tests change these fields and pass them to each call. The default has to mean "not in an
  // AppImage", since tests that leave the flag alone expect links and not copies.
  InstallEnv env;

  void SetUp() override {
    // Only home is created. The bin and state directories are left for install to make, and
    // ReconcileWithoutRecordOrToolDoesNothing needs the state directory to be absent.
    fs::create_directories(home);
    testing::standin_zarn(app);
    env.home = home.native();
    env.path = bin.native() + ":/usr/bin:/bin";
  }
  // The version can be overridden to pose as another release while the shipped file stays the
  // same.
  InstallSource source(std::string_view v = version) const { return {app, std::string(v)}; }
  // A missing or unreadable record marks the test as failed but still returns an empty one, so the
  // caller's later checks run without dereferencing nothing.
  CliInstallRecord record() const {
    auto r = read_record(record_file);
    EXPECT_TRUE(r) << testing::read(record_file);
    return r.value_or(CliInstallRecord{});
  }
  // Gives the link's own text without following it. For a missing path or something that is not a
  // link, the error-code overload returns an empty path, so the result is "" and nothing is
  // thrown.
  static std::string link_text(const fs::path& p) {
    std::error_code ec;
    return fs::read_symlink(p, ec).native();
  }
  // symlink_status looks at the link itself; status would follow it and describe the file behind
  // it.
  static bool is_link(const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }
};

TEST_F(Installer, FirstInstallLinksBothPlaces) {
  auto got = install(env, source());
  EXPECT_EQ(got, (CliInstall{CliInstall::Linked{target.native(), true}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"linked","path":")" + target.native() + R"(","dir_on_path":true})");
  EXPECT_EQ(link_text(target), app.native());
  EXPECT_EQ(link_text(hook), app.native());
  auto r = record();
  EXPECT_EQ(r.target, target.native());
  EXPECT_EQ(r.hook, hook.native());
  EXPECT_EQ(r.kind, InstallKind::Symlink);
  EXPECT_EQ(r.app_path, app.native());
  EXPECT_EQ(r.version, version);
  // Both places are links here, yet the recorded digests are those of the program they lead to.
  EXPECT_EQ(r.target_sha256, file_sha256(app));
  EXPECT_EQ(r.hook_sha256, file_sha256(app));
  EXPECT_EQ(read_state(env), (InstalledTool{hook, target}));
}

TEST_F(Installer, NeedsPathEntryWhenTheBinDirectoryIsNotOnPath) {
  // Covers a PATH that lacks the directory and then no PATH at all. The second pass finds its
  // links already in place and must still ask for the path entry instead of answering AlreadyOurs.
  for (auto path : {std::optional<std::string>("/usr/bin:/bin"), std::optional<std::string>()}) {
    env.path = path;
    auto got = install(env, source());
    EXPECT_EQ(got, (CliInstall{CliInstall::NeedsPathEntry{bin.native()}}));
    EXPECT_EQ(json::serialize(got), R"({"kind":"needsPathEntry","dir":")" + bin.native() + "\"}");
    EXPECT_TRUE(is_link(target));
    EXPECT_TRUE(is_link(hook));
    EXPECT_TRUE(read_record(record_file));
  }
}

TEST_F(Installer, PathEntryForms) {
  struct Case {
    std::string entry;
    bool on_path;
  };
  auto home_text = home.native();
  // Extra slashes and single dots do not change which directory is named, so those entries count.
  // A tilde is for the shell to expand, a relative entry depends on the current directory, and
  // ".." may lead elsewhere when the part before it is a link, so these do not.
  const Case cases[] = {{bin.native(), true},
                        {bin.native() + "/", true},
                        {home_text + "//.local/bin", true},
                        {home_text + "/./.local/bin", true},
                        {"~/.local/bin", false},
                        {".local/bin", false},
                        {home_text + "/.local/../.local/bin", false}};
  for (const auto& c : cases) {
    // The entry sits after an empty one and before a trailing colon, so empty parts must neither
    // match nor end the search.
    env.path = "/usr/bin::" + c.entry + ":";
    auto got = install(env, source());
    // The first pass makes the links and later passes find them there, so either outcome means
    // that the directory was seen on the path.
    bool linked = std::holds_alternative<CliInstall::Linked>(got.value) ||
                  std::holds_alternative<CliInstall::AlreadyOurs>(got.value);
    EXPECT_EQ(linked, c.on_path) << c.entry << " gave " << debug_form(got);
  }
}

TEST_F(Installer, SecondInstallIsAlreadyOursAndRewritesTheRecord) {
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  auto text = testing::read(record_file);
  // Swaps the closing brace for an extra member. The record still reads, as unknown members are
  // ignored, but its bytes differ, so getting the old text back proves it was written again.
  testing::write(record_file, text.substr(0, text.size() - 1) + ",\"extra\": 1}");
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::AlreadyOurs{target.native(), true}}));
  EXPECT_EQ(testing::read(record_file), text);
}

TEST_F(Installer, CopiesUnderAnAppImage) {
  // An AppImage is mounted at a path that exists only while it runs. A link into it would dangle
  // afterwards, so both places must receive copies.
  env.in_app_image = true;
  auto got = install(env, source());
  EXPECT_EQ(got, (CliInstall{CliInstall::Copied{target.native(), std::string(version), true}}));
  EXPECT_EQ(json::serialize(got),
            R"({"kind":"copied","path":")" + target.native() + R"(","version":"0.3.11","dir_on_path":true})");
  for (const auto& p : {target, hook}) {
    EXPECT_FALSE(is_link(p));
    EXPECT_EQ(testing::read(p), testing::read(app));
    // The mode has to come along with the bytes, since a copy without its execute bits could not
    // be started.
    EXPECT_EQ(fs::status(p).permissions(), fs::status(app).permissions());
  }
  auto r = record();
  EXPECT_EQ(r.kind, InstallKind::Copy);
  EXPECT_EQ(r.target_sha256, file_sha256(app));
  EXPECT_EQ(r.hook_sha256, file_sha256(app));
  // The copy runs as the tool itself.
  EXPECT_EQ(probe_version(target), version);
  // And is recognised as ours next time.
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::AlreadyOurs{target.native(), true}}));
}

TEST_F(Installer, ForeignTargetIsAConflictWithItsVersion) {
  // The version in the conflict comes from what the foreign program prints: "other-zarn 9.9.9"
  // gives 9.9.9.
  testing::script(target, "echo 'other-zarn 9.9.9'");
  auto before = testing::read(target);
  auto got = install(env, source());
  EXPECT_EQ(got, (CliInstall{CliInstall::Conflict{target.native(), "9.9.9"}}));
  EXPECT_EQ(json::serialize(got), R"({"kind":"conflict","existing":")" + target.native() + R"(","version":"9.9.9"})");
  EXPECT_EQ(testing::read(target), before);
  // A refused target does not stop the hook. The record then has a hook and no target, a state
  // that reconcile and uninstall must also cope with.
  EXPECT_TRUE(is_link(hook));
  auto r = record();
  EXPECT_EQ(r.target, std::nullopt);
  EXPECT_EQ(r.target_sha256, std::nullopt);
  EXPECT_EQ(r.hook, hook.native());
  EXPECT_EQ(r.hook_sha256, file_sha256(app));

  // A program that exits with an error yields no version, but it is still a conflict.
  testing::script(target, "exit 3");
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::Conflict{target.native(), std::nullopt}}));
}

TEST_F(Installer, ForeignHookFailsBeforeTheTarget) {
  // A foreign hook has to end the install before the target or the record is made, so the failure
  // leaves nothing half done.
  testing::write(hook, "not ours");
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::Failed{"foreign"}}));
  // Checking symlink_status also catches a dangling link, which a plain exists on the path would
  // report as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_FALSE(fs::exists(record_file));
  EXPECT_EQ(testing::read(hook), "not ours");
}

TEST_F(Installer, UnrecordedLinkToTheShippedToolIsOurs) {
  fs::create_directories(bin);
  // No record exists at this point. A link whose text is the shipped tool's path is enough to
  // count as ours.
  fs::create_symlink(app, target);
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::AlreadyOurs{target.native(), true}}));
}

TEST_F(Installer, UnrecordedLinkElsewhereIsForeign) {
  auto elsewhere = root.path / "elsewhere" / "zarn";
  // The program calls itself zarn, but that does not make it ours: the link leads away from the
  // shipped tool and no record covers it.
  testing::script(elsewhere, "echo 'zarn 2.0.0'");
  fs::create_directories(bin);
  fs::create_symlink(elsewhere, target);
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::Conflict{target.native(), "2.0.0"}}));
  EXPECT_EQ(link_text(target), elsewhere.native());
}

TEST_F(Installer, DirectoryAtTheTargetIsForeignWhateverTheRecordSays) {
  env.in_app_image = true;
  ASSERT_TRUE(std::holds_alternative<CliInstall::Copied>(install(env, source()).value));
  // The record still describes a copy at this place. A directory cannot be that copy, so it must
  // be kept, and the conflict has no version because a directory cannot be run.
  fs::remove(target);
  fs::create_directories(target);
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::Conflict{target.native(), std::nullopt}}));
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(Installer, ReconcileRepointsLinksAfterTheDesktopMoved) {
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  auto moved = root.path / "new-app" / "zarn";
  fs::create_directories(moved.parent_path());
  // Both links dangle from here on, so there is no file behind them to hash or run. What still
  // ties them to us is that their text equals the recorded app path.
  fs::rename(app, moved);
  fs::remove(app.parent_path());
  // The answer must be Stale and not Foreign, since a foreign link would have to be left as it is.
  EXPECT_EQ(classify_artifact(target, read_record(record_file), moved, version, Artifact::Target), ArtifactState::Stale);

  auto got = reconcile(env, InstallSource{moved, std::string(version)});
  ASSERT_TRUE(got);
  // The outcome names the target alone, although the hook is repointed in the same call.
  EXPECT_EQ(*got, (CliInstall{CliInstall::Repaired{target.native()}}));
  EXPECT_EQ(debug_form(*got), "Repaired { path: \"" + target.native() + "\" }");
  EXPECT_EQ(link_text(target), moved.native());
  EXPECT_EQ(link_text(hook), moved.native());
  EXPECT_EQ(record().app_path, moved.native());
  // Nothing left to repair.
  EXPECT_EQ(reconcile(env, InstallSource{moved, std::string(version)}), std::nullopt);
}

TEST_F(Installer, ReconcileLeavesAnEditedCopy) {
  env.in_app_image = true;
  ASSERT_TRUE(std::holds_alternative<CliInstall::Copied>(install(env, source()).value));
  // Bytes appended to the program: it still runs, but it is no longer ours.
  std::ofstream(target, std::ios::app) << "edited";
  auto edited = testing::read(target);
  auto got = reconcile(env, source());
  // The edited program still reports 0.3.11, so a matching version is not enough to make a copy
  // ours.
  EXPECT_EQ(got, (CliInstall{CliInstall::Conflict{target.native(), std::string(version)}}));
  EXPECT_EQ(testing::read(target), edited);
  // Uninstall holds to the same rule and keeps the changed file, though the record names it.
  EXPECT_EQ(uninstall(env), (CliUninstall{CliUninstall::NotOurs{target.native()}}));
  EXPECT_EQ(testing::read(target), edited);
}

TEST_F(Installer, ReconcileReplacesAnOlderCopy) {
  env.in_app_image = true;
  // The shipped bytes are the same for both versions. Only the recorded 0.3.10 differs from
  // 0.3.11, and that alone has to make the copy stale.
  ASSERT_TRUE(std::holds_alternative<CliInstall::Copied>(install(env, source("0.3.10")).value));
  EXPECT_EQ(classify_artifact(target, read_record(record_file), app, version, Artifact::Target), ArtifactState::Stale);
  EXPECT_EQ(reconcile(env, source()), (CliInstall{CliInstall::Repaired{target.native()}}));
  auto r = record();
  EXPECT_EQ(r.version, version);
  EXPECT_EQ(r.target_sha256, file_sha256(app));
  EXPECT_EQ(classify_artifact(target, r, app, version, Artifact::Target), ArtifactState::Current);
}

TEST_F(Installer, ReconcileRecreatesAMissingHookAndReportsIt) {
  // The foreign script makes install record a hook without a target, which is the state this test
  // needs.
  testing::script(target, "echo x");
  ASSERT_TRUE(std::holds_alternative<CliInstall::Conflict>(install(env, source()).value));
  fs::remove(hook);
  // With the target still foreign and not recorded, the repair is reported under the hook's path.
  EXPECT_EQ(reconcile(env, source()), (CliInstall{CliInstall::Repaired{hook.native()}}));
  EXPECT_EQ(link_text(hook), app.native());
  // A record without a target still keeps the shipped tool's digest.
  EXPECT_EQ(record().target_sha256, file_sha256(app));
}

TEST_F(Installer, ReconcileReportsAForeignHook) {
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  auto before = testing::read(record_file);
  // The hook is a link to the shipped tool, and opening it for writing would follow the link.
  // Removing it first keeps the script from landing in the shipped file.
  fs::remove(hook);
  testing::script(hook, "echo 'zarn 1.0.0'");
  EXPECT_EQ(reconcile(env, source()), (CliInstall{CliInstall::Conflict{hook.native(), "1.0.0"}}));
  // Nothing was repaired, so the record must keep its bytes.
  EXPECT_EQ(testing::read(record_file), before);
}

TEST_F(Installer, ReconcileWithoutRecordOrToolDoesNothing) {
  // Without a record reconcile has nothing to restore. It must not turn into a first install or
  // even create the state directory.
  EXPECT_EQ(reconcile(env, source()), std::nullopt);
  EXPECT_FALSE(fs::exists(state));
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  fs::remove(hook);
  // With no shipped tool there is nothing to link to, so the missing hook stays missing and no
  // failure is reported.
  EXPECT_EQ(reconcile(env, InstallSource{std::nullopt, std::string(version)}), std::nullopt);
  EXPECT_FALSE(fs::exists(fs::symlink_status(hook)));
}

TEST_F(Installer, ReconcileRefusesAPathWithAZeroByte) {
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  auto r = record();
  // The length of 2 keeps the zero byte and the x. Read as a C string, the literal would be empty
  // and the target would stay as it was.
  r.target = target.native() + std::string("\0x", 2);
  ASSERT_TRUE(write_record(record_file, r));
  EXPECT_EQ(reconcile(env, source()), (CliInstall{CliInstall::Failed{"file name contained an unexpected NUL byte"}}));
  // The real target, which the cut path would name, is untouched.
  EXPECT_EQ(link_text(target), app.native());
}

TEST_F(Installer, UninstallTwice) {
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  auto first = uninstall(env);
  EXPECT_EQ(first, (CliUninstall{CliUninstall::Removed{target.native()}}));
  EXPECT_EQ(json::serialize(first), R"({"kind":"removed","path":")" + target.native() + "\"}");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(hook)));
  EXPECT_FALSE(fs::exists(record_file));
  // The directories stay behind, as the bin directory may hold other programs.
  EXPECT_TRUE(fs::is_directory(bin));
  EXPECT_TRUE(fs::is_directory(state / "bin"));
  EXPECT_TRUE(fs::exists(app));
  auto second = uninstall(env);
  // The record went with the first call, so a second one is an ordinary outcome and not a failure.
  EXPECT_EQ(second, (CliUninstall{CliUninstall::NotInstalled{}}));
  EXPECT_EQ(json::serialize(second), R"({"kind":"notInstalled"})");
  EXPECT_EQ(read_state(env), std::nullopt);
}

TEST_F(Installer, UninstallWithoutTargetRemovesTheHookOnly) {
  // The script makes install refuse the target, so the record has only a hook for uninstall to act
  // on.
  testing::script(target, "echo x");
  ASSERT_TRUE(std::holds_alternative<CliInstall::Conflict>(install(env, source()).value));
  // The reported path falls back to the hook when the record has no target.
  EXPECT_EQ(uninstall(env), (CliUninstall{CliUninstall::Removed{hook.native()}}));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(fs::symlink_status(hook)));
}

// A link the user put at a recorded place is theirs: neither removed nor
// "repaired" into ours, and reported as a conflict.
TEST_F(Installer, UsersOwnLinkAtARecordedPlaceIsLeftAlone) {
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  // create_symlink fails when the name is already taken, so our link has to go first.
  fs::remove(target);
  fs::create_symlink("/usr/bin/env", target);
  auto before = testing::read(record_file);
  // The record names this place, but the link's text is neither the shipped tool's path nor
  // anything we recorded.
  EXPECT_EQ(classify_artifact(target, record(), app, version, Artifact::Target), ArtifactState::Foreign);

  EXPECT_EQ(uninstall(env), (CliUninstall{CliUninstall::NotOurs{target.native()}}));
  EXPECT_EQ(link_text(target), "/usr/bin/env");
  // Nothing else went either: the hook and the record stay.
  EXPECT_EQ(link_text(hook), app.native());
  EXPECT_EQ(testing::read(record_file), before);

  // What this program prints differs between systems, so the expected version is asked of it here
  // instead of being written out.
  EXPECT_EQ(reconcile(env, source()), (CliInstall{CliInstall::Conflict{target.native(), probe_version(target)}}));
  EXPECT_EQ(link_text(target), "/usr/bin/env");
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::Conflict{target.native(), probe_version(target)}}));
  EXPECT_EQ(link_text(target), "/usr/bin/env");
}

TEST_F(Installer, UninstallRemovesNothingWhenEitherPlaceIsNotOurs) {
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  // This time the hook is the changed place and the target is still ours. The target must survive
  // as well, so both places have to be judged before either is removed.
  fs::remove(hook);
  fs::create_symlink("/usr/bin/true", hook);
  EXPECT_EQ(uninstall(env), (CliUninstall{CliUninstall::NotOurs{hook.native()}}));
  EXPECT_EQ(link_text(target), app.native());
  EXPECT_EQ(link_text(hook), "/usr/bin/true");
  EXPECT_TRUE(fs::exists(record_file));
}

// A record that names files the desktop never placed removes none of them.
TEST_F(Installer, RecordNamingOutsideFilesRemovesNothing) {
  auto outside = root.path / "outside";
  fs::create_directories(outside);
  fs::create_symlink("/usr/bin/true", outside / "link");
  testing::write(outside / "file", "the user's own");
  // Leads to a path that does not exist, so only the link's own text can show whether it was
  // touched.
  fs::create_symlink(outside / "nowhere", outside / "dangling");
  struct Case {
    std::string name;
    fs::path target, hook;
    InstallKind kind;
  };
  // Each row claims something the disk does not bear out: links that lead away from the shipped
  // tool, a regular file recorded as a link, and a file recorded as a copy with no digest to back
  // it.
  const Case cases[] = {
      {"links", outside / "link", outside / "dangling", InstallKind::Symlink},
      {"file_as_a_link", outside / "file", outside / "link", InstallKind::Symlink},
      {"file_as_a_copy", outside / "file", outside / "file", InstallKind::Copy},
  };
  for (const auto& c : cases) {
    // Both digests are nullopt, so in the last row nothing connects the file's contents with the
    // shipped tool.
    CliInstallRecord r{c.target.native(),    c.hook.native(), c.kind,      app.native(),
                       std::string(version), std::nullopt,    std::nullopt};
    ASSERT_TRUE(write_record(record_file, r));
    // The target is the one reported, although the hook is not ours in these rows either.
    EXPECT_EQ(uninstall(env), (CliUninstall{CliUninstall::NotOurs{c.target.native()}})) << c.name;
    // Some outcome is required, but which one is left open. What counts is that the outside files
    // below are unchanged after both calls.
    EXPECT_TRUE(reconcile(env, source()).has_value()) << c.name;
    EXPECT_EQ(link_text(outside / "link"), "/usr/bin/true") << c.name;
    EXPECT_EQ(link_text(outside / "dangling"), (outside / "nowhere").native()) << c.name;
    EXPECT_EQ(testing::read(outside / "file"), "the user's own") << c.name;
  }
}

TEST_F(Installer, FailuresBeforeAnythingIsTouched) {
  EXPECT_EQ(install(env, InstallSource{std::nullopt, std::string(version)}),
            (CliInstall{CliInstall::Failed{"bundled zarn CLI not found next to the app"}}));
  // Has neither a home nor a state directory. Install and uninstall must then fail with a reason,
  // each with its own text, while reconcile and read_state simply give nothing.
  InstallEnv bare;
  EXPECT_EQ(install(bare, source()), (CliInstall{CliInstall::Failed{"HOME not set"}}));
  EXPECT_EQ(uninstall(bare), (CliUninstall{CliUninstall::Failed{"install-state directory could not be resolved"}}));
  EXPECT_EQ(reconcile(bare, source()), std::nullopt);
  EXPECT_EQ(read_state(bare), std::nullopt);
  // Covers the calls above together, including the first one, which had a usable home but no tool
  // to install.
  EXPECT_FALSE(fs::exists(home / ".local"));
}

TEST_F(Installer, UnwritableBinDirectoryFailsWithTheSystemsText) {
  // A regular file in place of the directory makes any path below it fail with ENOTDIR.
  testing::write(home / ".local" / "bin", "a file where the directory belongs");
  EXPECT_EQ(install(env, source()), (CliInstall{CliInstall::Failed{"Not a directory (os error 20)"}}));
  // A failed install must not leave a record that claims files which were never placed.
  EXPECT_FALSE(fs::exists(record_file));
}

TEST_F(Installer, StateDirectoryFromTheEnvironment) {
  auto custom = root.path / "custom-state";
  // The override is the state directory itself, so the hook and the record sit directly under it
  // with no "zarn" part added.
  env.install_state_dir = custom.native();
  ASSERT_TRUE(std::holds_alternative<CliInstall::Linked>(install(env, source()).value));
  EXPECT_TRUE(is_link(custom / "bin" / "zarn"));
  EXPECT_TRUE(read_record(custom / "cli-install.json"));
}

// ---------------------------------------------------------------- outcome forms

struct FormCase {
  // Used only to label a failed check, since these cases run in a loop and not as separate tests.
  std::string name;
  std::string json;
  std::string debug;
};

TEST(OutcomeForms, JsonAndDebug) {
  // Kinds are in camel case while the field dir_on_path keeps its underscores, and both spellings
  // are part of the format. A missing version is null in JSON and None in the debug text, and a
  // present one is wrapped in Some. The quote in ConflictSome and the line feed in Failed must
  // come out escaped in both forms.
  const std::pair<CliInstall, FormCase> installs[] = {
      {{CliInstall::Linked{"/p", true}}, {"Linked", R"({"kind":"linked","path":"/p","dir_on_path":true})",
                                          R"(Linked { path: "/p", dir_on_path: true })"}},
      {{CliInstall::Copied{"/p", "0.3.11", true}},
       {"Copied", R"({"kind":"copied","path":"/p","version":"0.3.11","dir_on_path":true})",
        R"(Copied { path: "/p", version: "0.3.11", dir_on_path: true })"}},
      {{CliInstall::AlreadyOurs{"/p", true}},
       {"AlreadyOurs", R"({"kind":"alreadyOurs","path":"/p","dir_on_path":true})",
        R"(AlreadyOurs { path: "/p", dir_on_path: true })"}},
      {{CliInstall::Repaired{"/p"}}, {"Repaired", R"({"kind":"repaired","path":"/p"})", R"(Repaired { path: "/p" })"}},
      {{CliInstall::Conflict{"/p", std::nullopt}},
       {"ConflictNone", R"({"kind":"conflict","existing":"/p","version":null})",
        R"(Conflict { existing: "/p", version: None })"}},
      {{CliInstall::Conflict{"/p\"q", "1.2"}},
       {"ConflictSome", R"({"kind":"conflict","existing":"/p\"q","version":"1.2"})",
        R"(Conflict { existing: "/p\"q", version: Some("1.2") })"}},
      {{CliInstall::NeedsPathEntry{"/d"}},
       {"NeedsPathEntry", R"({"kind":"needsPathEntry","dir":"/d"})", R"(NeedsPathEntry { dir: "/d" })"}},
      {{CliInstall::Failed{"a\nb"}}, {"Failed", R"({"kind":"failed","reason":"a\nb"})", R"(Failed { reason: "a\nb" })"}},
  };
  for (const auto& [value, c] : installs) {
    EXPECT_EQ(json::serialize(value), c.json) << c.name;
    EXPECT_EQ(debug_form(value), c.debug) << c.name;
  }
  // NotInstalled has no fields, so its JSON holds the kind alone and its debug text is the bare
  // name without braces.
  const std::pair<CliUninstall, FormCase> uninstalls[] = {
      {{CliUninstall::Removed{"/p"}}, {"Removed", R"({"kind":"removed","path":"/p"})", R"(Removed { path: "/p" })"}},
      {{CliUninstall::NotInstalled{}}, {"NotInstalled", R"({"kind":"notInstalled"})", "NotInstalled"}},
      {{CliUninstall::NotOurs{"/p"}}, {"NotOurs", R"({"kind":"notOurs","existing":"/p"})", R"(NotOurs { existing: "/p" })"}},
      {{CliUninstall::Failed{"x"}}, {"Failed", R"({"kind":"failed","reason":"x"})", R"(Failed { reason: "x" })"}},
  };
  for (const auto& [value, c] : uninstalls) {
    EXPECT_EQ(json::serialize(value), c.json) << c.name;
    EXPECT_EQ(debug_form(value), c.debug) << c.name;
  }
}

struct SamePathCase {
  // The views refer to string literals in the table, which last for the whole run.
  std::string_view name, a, b;
  bool same;
  friend void PrintTo(const SamePathCase& c, std::ostream* os) { *os << c.name; }
};

class SamePath : public ::testing::TestWithParam<SamePathCase> {};

TEST_P(SamePath, ByComponents) {
  const auto& c = GetParam();
  EXPECT_EQ(same_path(fs::path(std::string(c.a)), fs::path(std::string(c.b))), c.same);
  // The same pair the other way round, as the answer must not depend on the order of the
  // arguments.
  EXPECT_EQ(same_path(fs::path(std::string(c.b)), fs::path(std::string(c.a))), c.same);
}

// Repeated and trailing slashes and inner single dots are ignored, and a leading "//" counts as
// "/". A leading "." is kept, so "./bin" is not "bin", though ".//bin/" equals "./bin". Nothing is
// looked up or expanded: "/a/../b" differs from "/b", because /a could be a link, and "~" stays a
// plain name.
INSTANTIATE_TEST_SUITE_P(Table, SamePath,
                         ::testing::Values(SamePathCase{"root_and_double_slash", "/", "//", true},
                                           SamePathCase{"root_and_triple_slash", "/", "///", true},
                                           SamePathCase{"root_and_dot", "/", "/.", true},
                                           SamePathCase{"leading_double_slash", "//home/u", "/home/u", true},
                                           SamePathCase{"trailing_slash", "/home/u/.local/bin/", "/home/u/.local/bin",
                                                        true},
                                           SamePathCase{"doubled_inside", "/home//u", "/home/u", true},
                                           SamePathCase{"inner_dot", "/home/./u", "/home/u", true},
                                           SamePathCase{"leading_dot_kept", "./bin", "bin", false},
                                           SamePathCase{"leading_dot_slashes", ".//bin/", "./bin", true},
                                           SamePathCase{"dot_dot_stays", "/a/../b", "/b", false},
                                           SamePathCase{"absolute_and_relative", "/bin", "bin", false},
                                           SamePathCase{"root_and_empty", "/", "", false},
                                           SamePathCase{"tilde_not_expanded", "~/bin", "/root/bin", false}),
                         zarn::testing::case_name);

TEST(ArgsContainTray, ExactArgumentOnly) {
  // The match may come after the program name, but it must be the whole argument in the same case.
  // A value after "=", a longer word and an empty list all give false.
  EXPECT_TRUE(args_contain_tray({"zarn-desktop", "--tray"}));
  EXPECT_FALSE(args_contain_tray({"--tray=1"}));
  EXPECT_FALSE(args_contain_tray({"--TRAY"}));
  EXPECT_FALSE(args_contain_tray({"--trayx"}));
  EXPECT_FALSE(args_contain_tray({}));
}

}  // namespace
}  // namespace zarn::setup
