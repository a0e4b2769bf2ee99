#include <zarn/auth/signin.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/cases.hpp>

#include <zarn/auth/build_settings.hpp>

namespace zarn::auth {
namespace {

struct MintErrorCase {
  std::string_view name;
  friend void PrintTo(const MintErrorCase& c, std::ostream* os) { *os << c.name; }
  std::uint16_t status;
  std::string_view body;  // JSON text, or not JSON (read as null)
  std::string want;
};

json::Node body_of(std::string_view text) {
  auto parsed = json::parse_value(text);
  return parsed ? std::move(*parsed) : json::Node();
}

class FriendlyError : public ::testing::TestWithParam<MintErrorCase> {};

TEST_P(FriendlyError, Words) {
  const auto& c = GetParam();
  EXPECT_EQ(friendly_sign_in_error(c.status, body_of(c.body)), c.want);
}

const std::string rejected = "sign-in was rejected — run zarn init to try again";
const std::string verify = "verify your email, then run zarn init again";
const std::string disabled = "your account is disabled — contact your admin";
const std::string disposable = "sign-ups from disposable email domains aren't allowed";
const std::string unavailable_idp = "couldn't reach the sign-in service — give it a moment and try again";
const std::string misconfigured = "sign-in isn't configured on this server yet — try again later";
const std::string keyless = "this server doesn't support keyless sign-in yet — pass --user-api-key <" +
                            std::string(build::user_key_prefix) + "…>";
const std::string down = "sign-in isn't available on this server right now — try again later";
const std::string our_end = "something went wrong on our end — give it a moment and try again";

INSTANTIATE_TEST_SUITE_P(
    Table, FriendlyError,
    ::testing::Values(
        MintErrorCase{"invalid_token_code", 400, R"({"error":{"code":"invalid_token"}})", rejected},
        MintErrorCase{"email_verified_code", 400, R"({"error":{"code":"email_verified"}})", verify},
        MintErrorCase{"email_not_verified_code", 403, R"({"error":{"code":"email_not_verified"}})", verify},
        MintErrorCase{"known_code_wins_over_status", 401, R"({"error":{"code":"account_disabled"}})", disabled},
        MintErrorCase{"disposable_code", 400, R"({"error":{"code":"disposable_email"}})", disposable},
        MintErrorCase{"idp_unavailable_code", 500, R"({"error":{"code":"fusionauth_unavailable"}})", unavailable_idp},
        MintErrorCase{"misconfigured_code", 500, R"({"error":{"code":"onboarding_misconfigured"}})", misconfigured},
        MintErrorCase{"errors_detail_used", 503, R"({"errors":{"detail":"fusionauth_unavailable"}})", unavailable_idp},
        MintErrorCase{"numeric_code_falls_back_to_detail", 400, R"({"error":{"code":7},"errors":{"detail":"account_disabled"}})",
                      disabled},
        MintErrorCase{"unknown_code_ignores_detail", 400, R"({"error":{"code":"nope"},"errors":{"detail":"invalid_token"}})",
                      "sign-in didn't go through (HTTP 400) — try again"},
        MintErrorCase{"code_case_matters", 401, R"({"error":{"code":"Account_Disabled"}})", rejected},
        MintErrorCase{"status_401", 401, "{}", rejected},
        MintErrorCase{"status_404_empty_body", 404, "", keyless},
        MintErrorCase{"status_422", 422, "null", disposable},
        MintErrorCase{"status_503_html", 503, "<html>down</html>", down},
        MintErrorCase{"status_500", 500, "{}", our_end},
        MintErrorCase{"status_502", 502, "{}", our_end},
        MintErrorCase{"status_403", 403, "{}", "sign-in didn't go through (HTTP 403) — try again"},
        MintErrorCase{"status_409", 409, R"({"error":"conflict"})", "sign-in didn't go through (HTTP 409) — try again"}),
    zarn::testing::case_name);

TEST(LoggableBody, MasksCredentialsAndStaysShort) {
  std::string token = "eyJhbGciOiJub25lIn0.cGF5bG9hZA.c2ln";
  auto body = body_of(R"({"error":{"code":"invalid_token","echo":")" + token + R"(","api_key":"k1"},"note":"ok"})");
  auto text = loggable_body(body, token);
  EXPECT_EQ(text.find(token), std::string::npos);
  EXPECT_EQ(text.find("k1"), std::string::npos);
  EXPECT_NE(text.find("invalid_token"), std::string::npos);
  EXPECT_NE(text.find("ok"), std::string::npos);

  auto user_key = std::string(build::user_key_prefix) + "secret";
  EXPECT_EQ(loggable_body(body_of(R"({"x":")" + user_key + R"("})"), "").find(user_key), std::string::npos);

  auto long_body = body_of(R"({"message":")" + std::string(5000, 'x') + R"("})");
  auto cut = loggable_body(long_body, "");
  EXPECT_LE(cut.size(), 256u + std::string_view("…").size());
  EXPECT_TRUE(cut.ends_with("…"));
  EXPECT_EQ(loggable_body(json::Node(), ""), "null");
}

}  // namespace
}  // namespace zarn::auth
