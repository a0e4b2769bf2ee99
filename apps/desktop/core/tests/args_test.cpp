/*
 * Checks how the desktop picks its configuration directory and notices --tray. Two tables cover
 * the pure steps: scanning an argument list, and choosing between an override, the environment and
 * the home directory. The last test uses the process-wide override and the real environment
 * variable, and therefore has to clean up after itself.
 */
#include <zarn/desktop/args.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <zarn/testing/env_var.hpp>

namespace zarn::desktop {
namespace {

// In config, nullopt means that no usable flag was given, while an empty string means that the
// flag gave an empty value. Later steps treat the two differently.
struct ScanCase {
  std::string name;
  std::vector<std::string> args;
  std::optional<std::string> config;
  bool tray;
  friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class ArgScan : public ::testing::TestWithParam<ScanCase> {};

// The two scans do not know of each other: in ValueLooksLikeTray the same "--tray" is both the
// directory and the tray flag.
TEST_P(ArgScan, FindsFirstConfigDirAndTray) {
  const auto& c = GetParam();
  EXPECT_EQ(scan_config_dir(c.args), c.config);
  EXPECT_EQ(scan_tray(c.args), c.tray);
}

// Flags match exactly, letter case included, and the text after "--config-dir=" is kept as it
// stands, blanks and all. The first flag wins in either form, and the first element is scanned
// like the others, as ProgramNameCounts shows.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgScan,
    ::testing::Values(
        ScanCase{"NoArguments", {"zarn-desktop"}, std::nullopt, false},
        ScanCase{"SeparateValue", {"zarn-desktop", "--config-dir", "/tmp/a"}, "/tmp/a", false},
        ScanCase{"EqualsValue", {"zarn-desktop", "--config-dir=/tmp/b"}, "/tmp/b", false},
        ScanCase{"FirstSeparateWins", {"zarn-desktop", "--config-dir", "/tmp/a", "--config-dir", "/tmp/b"}, "/tmp/a",
                 false},
        ScanCase{"FirstEqualsWins", {"zarn-desktop", "--config-dir=/tmp/b", "--config-dir", "/tmp/a"}, "/tmp/b", false},
        ScanCase{"MissingValue", {"zarn-desktop", "--config-dir"}, std::nullopt, false},
        ScanCase{"MissingValueStopsTheWalk", {"zarn-desktop", "--config-dir=/x", "--config-dir"}, "/x", false},
        ScanCase{"ValueLooksLikeTray", {"zarn-desktop", "--config-dir", "--tray"}, "--tray", true},
        ScanCase{"EmptyEquals", {"zarn-desktop", "--config-dir="}, "", false},
        ScanCase{"EqualsKeepsBlanks", {"zarn-desktop", "--config-dir= /d "}, " /d ", false},
        ScanCase{"PrefixOnlyIsIgnored", {"zarn-desktop", "--config-dirx", "/a"}, std::nullopt, false},
        ScanCase{"TrayAnywhere", {"zarn-desktop", "x", "--tray", "y"}, std::nullopt, true},
        ScanCase{"TrayLookalikes", {"zarn-desktop", "--trayx", "-tray", "--tray=1", "--TRAY"}, std::nullopt, false},
        ScanCase{"ProgramNameCounts", {"--tray"}, std::nullopt, true},
        ScanCase{"TrayBeforeConfig", {"zarn-desktop", "--tray", "--config-dir", "/c"}, "/c", true}),
    [](const auto& info) { return info.param.name; });

// A null pointer stands for a variable that is not set; "" stands for one that is set but empty.
struct DirCase {
  std::string name;
  std::optional<std::string> override_value;
  const char* zarn_config_dir;
  const char* home;
  std::string want;
  friend void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }
};

class ConfigDirRule : public ::testing::TestWithParam<DirCase> {};

TEST_P(ConfigDirRule, FirstMatchWins) {
  const auto& c = GetParam();
  EXPECT_EQ(config_dir_from(c.override_value, c.zarn_config_dir, c.home).string(), c.want);
}

// The order is override, ZARN_CONFIG_DIR, .zarn under the home directory, then .zarn under the
// working directory. An empty value still counts as a match: an empty override gives an empty path
// and does not fall through to "/env".
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigDirRule,
    ::testing::Values(DirCase{"OverrideFirst", "/o", "/env", "/home/u", "/o"},
                      DirCase{"EmptyOverrideIsEmptyPath", "", "/env", "/home/u", ""},
                      DirCase{"EnvironmentNext", std::nullopt, "/env", "/home/u", "/env"},
                      DirCase{"EmptyEnvironmentIsUsed", std::nullopt, "", "/home/u", ""},
                      DirCase{"HomeDefault", std::nullopt, nullptr, "/home/u", "/home/u/.zarn"},
                      DirCase{"WorkingDirectoryLast", std::nullopt, nullptr, nullptr, "./.zarn"}),
    [](const auto& info) { return info.param.name; });

TEST(ConfigDirRule, EmptyOverrideGivesSocketRelativeToWorkingDirectory) {
  // Appending to an empty path adds no separator, so the result is "zarn.sock" and not
  // "/zarn.sock" at the file system root.
  EXPECT_EQ((config_dir_from(std::string(), nullptr, "/home/u") / "zarn.sock").string(), "zarn.sock");
}

// The override is process-wide: a second set changes nothing, the environment
// is not consulted, and the test leaves no override behind.
TEST(ConfigDirRule, OverrideIsSetOnceAndWinsOverEnvironment) {
  zarn::testing::EnvVar env("ZARN_CONFIG_DIR", "/from-env");
  // Clears the override however the test is left, an exception included; otherwise it would reach
  // later tests in this process.
  struct Forget {
    ~Forget() { clear_config_dir_override(); }
  } forget;
  set_config_dir_override("/from-flag");
  set_config_dir_override("/second");
  EXPECT_EQ(config_dir().string(), "/from-flag");
  clear_config_dir_override();
  // The variable has to be consulted after the clear, so a directory remembered from the earlier
  // call would fail here.
  EXPECT_EQ(config_dir().string(), "/from-env");
}

}  // namespace
}  // namespace zarn::desktop
