/*
 * Pins down how the sign-in settings are read from the environment and when a session counts as
 * headless. Two tables drive most of it: each row gives the variables' values and the expected
 * result, and one test body per table sets them through `EnvVar` objects before calling the
 * function under test. Two plain tests cover the build defaults and `trim_unicode`, the kind of
 * trimming the settings rows expect.
 */
#include <zarn/auth/config.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

#include <zarn/auth/build_settings.hpp>

#include "support.hpp"

namespace zarn::auth {
namespace {

using testing::EnvVar;
using Var = std::optional<std::string>;

// In a row, {} leaves a variable without a value while "" gives it an empty one; the two can lead
// to different results. `want` holds either the whole config or the exact error text.
struct EnvCase {
  std::string_view name;
  // GoogleTest finds this friend by argument-dependent lookup and prints the row's name when a
  // case fails, not its raw bytes.
  friend void PrintTo(const EnvCase& c, std::ostream* os) { *os << c.name; }
  Var issuer, client_id, scopes, register_url;
  std::expected<OAuthConfig, std::string> want;
};

OAuthConfig config(std::string client_id, std::string issuer, std::string scopes,
                   std::optional<std::string> register_url = std::nullopt) {
  return {std::move(client_id), std::move(issuer), std::move(scopes), std::move(register_url)};
}

const std::string default_issuer(build::default_issuer);
const std::string default_client(build::default_client_id);

class FromEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(FromEnv, ReadsTheSettings) {
  const auto& c = GetParam();
  // These objects are named so that they live until the end of the test; unnamed temporaries would
  // be gone before `from_env` runs.
  EnvVar a("ZARN_FUSIONAUTH_URL", c.issuer), b("ZARN_OAUTH_CLIENT_ID", c.client_id),
      s("ZARN_OAUTH_SCOPES", c.scopes), r("ZARN_OAUTH_REGISTER_URL", c.register_url);
  auto got = OAuthConfig::from_env();
  // This must stop the test on a mismatch, because the lines below read the value or the error of
  // both sides without checking again.
  ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "" : got.error());
  if (!got) {
    EXPECT_EQ(got.error(), c.want.error());
    return;
  }
  EXPECT_EQ(got->client_id, c.want->client_id);
  EXPECT_EQ(got->issuer, c.want->issuer);
  EXPECT_EQ(got->scopes, c.want->scopes);
  EXPECT_EQ(got->register_url, c.want->register_url);
}

const std::string issuer_empty = "ZARN_FUSIONAUTH_URL is empty; cannot start browser sign-in";
const std::string client_empty = "ZARN_OAUTH_CLIENT_ID is empty; cannot start browser sign-in";

// The rows show that blank means different things: a blank issuer or client id is an error, with
// the issuer reported first, while blank scopes fall back to the default and a blank register URL
// counts as absent. Values that are not valid UTF-8 are treated as unset, so the defaults apply
// instead of an error.
INSTANTIATE_TEST_SUITE_P(
    Table, FromEnv,
    ::testing::Values(
        EnvCase{"nothing_set_gives_the_build_defaults", {}, {}, {}, {},
                config(default_client, default_issuer, "openid email profile")},
        EnvCase{"values_are_trimmed", " https://id.example/ ", "\tabc\n", "  openid  ", " https://r.example/x ",
                config("abc", "https://id.example/", "openid", "https://r.example/x")},
        EnvCase{"unicode_white_space_is_trimmed", "\u00a0https://id.example\u3000", "\u2003abc\u2029", {}, {},
                config("abc", "https://id.example", "openid email profile")},
        EnvCase{"blank_issuer_fails", "   ", {}, {}, {}, std::unexpected(issuer_empty)},
        EnvCase{"empty_issuer_fails", "", {}, {}, {}, std::unexpected(issuer_empty)},
        EnvCase{"blank_client_fails", {}, " ", {}, {}, std::unexpected(client_empty)},
        EnvCase{"both_blank_names_the_issuer", " ", " ", {}, {}, std::unexpected(issuer_empty)},
        EnvCase{"empty_scopes_fall_back", {}, {}, "", {}, config(default_client, default_issuer, "openid email profile")},
        EnvCase{"blank_scopes_fall_back", {}, {}, " \t ", {},
                config(default_client, default_issuer, "openid email profile")},
        EnvCase{"blank_register_url_is_absent", {}, {}, {}, "   ", config(default_client, default_issuer,
                                                                          "openid email profile")},
        EnvCase{"invalid_utf8_counts_as_unset", "https://x.example/\xff", "id\xc3", {}, {},
                config(default_client, default_issuer, "openid email profile")}),
    zarn::testing::case_name);

// Checks shape, not exact values, so other build settings pass if they keep this form.
TEST(BuildSettings, DefaultsArePlaceholdersOfTheRightShape) {
  EXPECT_EQ(build::default_client_id.size(), 36u);
  EXPECT_TRUE(build::default_issuer.starts_with("https://"));
  EXPECT_TRUE(build::service_base_url.starts_with("https://"));
  EXPECT_FALSE(build::service_base_url.ends_with("/"));
}

struct HeadlessCase {
  std::string_view name;
  friend void PrintTo(const HeadlessCase& c, std::ostream* os) { *os << c.name; }
  Var ssh_connection, ssh_tty, display, wayland;
  bool headless;
};

class Headless : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(Headless, Decides) {
  const auto& c = GetParam();
  EnvVar a("SSH_CONNECTION", c.ssh_connection), b("SSH_TTY", c.ssh_tty), d("DISPLAY", c.display),
      w("WAYLAND_DISPLAY", c.wayland);
  EXPECT_EQ(is_headless(), c.headless);
}

// Either SSH variable makes the session headless, even with a display present; without them, one
// display variable is enough to make it not headless. Being set is what counts, so an empty
// DISPLAY or SSH_TTY has the same effect as a filled one.
INSTANTIATE_TEST_SUITE_P(
    Table, Headless,
    ::testing::Values(HeadlessCase{"nothing_set", {}, {}, {}, {}, true},
                      HeadlessCase{"x11_display", {}, {}, ":0", {}, false},
                      HeadlessCase{"wayland_display", {}, {}, {}, "wayland-0", false},
                      HeadlessCase{"empty_display_counts", {}, {}, "", {}, false},
                      HeadlessCase{"ssh_connection_wins_over_display", "1.2.3.4 5 6.7.8.9 22", {}, ":0", {}, true},
                      HeadlessCase{"ssh_tty_wins_over_display", {}, "/dev/pts/1", ":0", "wayland-0", true},
                      HeadlessCase{"empty_ssh_tty_counts", {}, "", ":0", {}, true}),
    zarn::testing::case_name);

TEST(TrimUnicode, KeepsInnerSpaceAndBrokenBytes) {
  EXPECT_EQ(trim_unicode("  a b  "), "a b");
  EXPECT_EQ(trim_unicode("\u0085x\u00a0"), "x");
  // The stray byte is not white space, so it stays and only the space at the end goes.
  EXPECT_EQ(trim_unicode("\xffx "), "\xffx");
  EXPECT_EQ(trim_unicode(" \t\r\n"), "");
}

}  // namespace
}  // namespace zarn::auth
