/*
 * Checks which base URLs the desktop accepts in place of the compiled one, and how a profile name
 * is trimmed or defaulted. The URL table runs with a real log file in a fresh directory, because a
 * refusal must also leave exactly one warning there while an accepted URL leaves none. The
 * remaining tests need no log and compare return values directly.
 */
#include <zarn/desktop/account_target.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <zarn/auth/build_settings.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/testing/temp_dir.hpp>

namespace zarn::desktop::commands {
namespace {

// Must stay above gate_cases: the table builds its URLs from this string, and objects in one
// source file are initialised in the order they are defined.
const std::string compiled(auth::build::service_base_url);
constexpr std::string_view refused_text = "custom Tavlo base URL selection is not compiled into this desktop build";

struct GateCase {
  std::string_view name;
  std::string requested;
  bool accepted;
  // The attempted URL as the warning shows it.
  std::string logged = {};
  // GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
  // the struct.
  friend void PrintTo(const GateCase& c, std::ostream* os) { *os << c.name; }
};

// Blanks around the URL, Unicode ones included, and trailing slashes do not count, and a blank
// request means the compiled URL. Letter case, scheme and path do count, and a lone slash is
// refused instead of being taken as empty.
const GateCase gate_cases[] = {
    {"empty", "", true},
    {"spaces", "   ", true},
    {"unicode_blanks", "\t\u00A0\u3000\n", true},
    {"compiled", compiled, true},
    {"one_trailing_slash", compiled + "/", true},
    {"many_trailing_slashes", compiled + "///", true},
    {"surrounded_by_blanks", "  " + compiled + "/ \t", true},
    {"slash_alone", "/", false, "/"},
    {"letter_case", "HTTPS://TAVLO.EXAMPLE", false, "HTTPS://TAVLO.EXAMPLE"},
    {"other_host", " https://evil.example/ ", false, "https://evil.example/"},
    {"with_a_path", compiled + "/api", false, compiled + "/api"},
    {"plain_http", "http://tavlo.example", false, "http://tavlo.example"},
    // Outside text cannot begin a log line of its own.
    {"line_break", compiled + "\nforged", false, compiled + "\\nforged"},
};

class BaseUrlGate : public ::testing::TestWithParam<GateCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(compiled, "https://tavlo.example") << "the cases assume the placeholder build setting";
    // The directory is new for each case, so the log starts empty and the checks can judge its
    // whole content.
    ASSERT_TRUE(log::start({dir.path / "app.log", dir.path / "desktop.log", false}));
  }
  void TearDown() override { log::stop(); }
  // Reads the file while logging is still on, so a warning must have reached the file by the time
  // the call that caused it returns.
  std::string log_text() const {
    std::ifstream in(dir.path / "desktop.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  zarn::testing::TempDir dir;
};

TEST_P(BaseUrlGate, GivesTheCompiledUrlOrRefusesWithAWarning) {
  const auto& c = GetParam();
  auto got = check_base_url_override(c.requested);
  if (c.accepted) {
    ASSERT_TRUE(got.has_value()) << got.error().to_json();
    // The result is the compiled spelling, not the request: a request ending in "///" comes back
    // without its slashes.
    EXPECT_EQ(*got, compiled);
    EXPECT_EQ(log_text(), "");
    return;
  }
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), ipc::IpcError::internal(std::string(refused_text)));
  auto text = log_text();
  EXPECT_NE(text.find("[zarn_desktop::commands][WARN] custom Tavlo base URL rejected by production desktop build "
                      "attempted_base_url=" +
                      c.logged + " compiled_base_url=" + compiled + "\n"),
            std::string::npos)
      << text;
  // In the line_break case the newline inside the URL must be written as a backslash and an n;
  // written raw, it would make this count 2.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, BaseUrlGate, ::testing::ValuesIn(gate_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A program that links the core, as the desktop does, has the build's URL.
TEST(ServiceBaseUrl, IsTheCompiledOne) { EXPECT_EQ(service_base_url(), auth::build::service_base_url); }

// The second argument stands in for the compiled URL. Trailing slashes are ignored on both sides
// of the comparison, one here against two, yet the compiled side is returned with both of its own.
TEST(BaseUrlGateAgainst, AnotherCompiledUrlIsReturnedAsCompiled) {
  EXPECT_EQ(check_base_url_override("https://a.example/", "https://a.example//"), "https://a.example//");
  EXPECT_FALSE(check_base_url_override("https://b.example", "https://a.example").has_value());
}

struct ProfileCase {
  std::string_view name;
  std::string profile;
  std::string want;
  friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
};

const ProfileCase profile_cases[] = {
    {"plain", "work", "work"},
    {"spaces_and_tabs", " \twork \t", "work"},
    {"inner_space_kept", " my work ", "my work"},
    {"empty", "", "default"},
    {"blank", "  \t ", "default"},
    {"unicode_blank", "\u2003\u00A0", "default"},
};

class ProfileOrDefault : public ::testing::TestWithParam<ProfileCase> {};

// Blanks inside a name survive, as in "my work"; a name with nothing left after trimming, even of
// Unicode blanks, becomes "default".
TEST_P(ProfileOrDefault, IsTrimmedOrDefault) { EXPECT_EQ(profile_or_default(GetParam().profile), GetParam().want); }

INSTANTIATE_TEST_SUITE_P(Table, ProfileOrDefault, ::testing::ValuesIn(profile_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarn::desktop::commands
