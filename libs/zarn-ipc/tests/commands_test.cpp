/*
 * Checks commands::add_account against a fake control that records its arguments and gives a
 * preset answer. The tests drive the operation through run, then look at the returned result and
 * the recorded calls. Success cases check what is handed over; failure cases check how a
 * ControlError becomes IpcError JSON and that the user key is masked in it.
 */
#include <zarn/ipc/commands.hpp>

#include <gtest/gtest.h>

#include <optional>

#include <zarn/testing/run.hpp>

#include "unfaked_control.hpp"

namespace zarn::ipc {
namespace {

using contract::ControlError;
using zarn::testing::run;

// Records the add_account call and answers with `answer`.
class AccountControl final : public testing::UnfakedControl {
 public:
  // Owns its strings, so a test can compare them after the operation has finished.
  struct Call {
    std::string profile;
    std::string base_url;
    std::string user_key;
    std::optional<domain::AccountIdentity> identity;
  };

  explicit AccountControl(std::optional<ControlError> answer = std::nullopt) : m_answer(std::move(answer)) {}

  Op<void> add_account(std::string profile, std::string base_url, std::string user_key,
                       std::optional<domain::AccountIdentity> identity) const override {
    // Recorded before the answer is chosen, so a refused call is counted too and a retry would
    // show up as a second entry.
    calls.push_back({std::move(profile), std::move(base_url), std::move(user_key), std::move(identity)});
    if (m_answer) co_return std::unexpected(*m_answer);
    co_return contract::ControlResult<void>{};
  }

  // Mutable because add_account is const in the interface yet has to record.
  mutable std::vector<Call> calls;

 private:
  std::optional<ControlError> m_answer;
};

// The default identity is an empty AccountIdentity, not nullopt, so the test without an identity
// has to call the command directly.
std::expected<void, IpcError> add(const contract::Control& control, std::string key = "zk_live_secret",
                                  domain::AccountIdentity identity = {}) {
  return run(commands::add_account(control, "work", "https://chat.example", std::move(key), std::move(identity)));
}

TEST(AddAccount, HandsEverythingToTheDaemonOnce) {
  AccountControl control;
  domain::AccountIdentity identity;
  identity.handle = "me/x";
  identity.email = "me@example.com";
  ASSERT_TRUE(add(control, "zk_live_secret", identity));
  ASSERT_EQ(control.calls.size(), 1u);
  const auto& call = control.calls[0];
  EXPECT_EQ(call.profile, "work");
  EXPECT_EQ(call.base_url, "https://chat.example");
  EXPECT_EQ(call.user_key, "zk_live_secret");
  EXPECT_EQ(call.identity, identity);
}

TEST(AddAccount, AnEmptyIdentityIsStillSent) {
  AccountControl control;
  ASSERT_TRUE(add(control));
  ASSERT_EQ(control.calls.size(), 1u);
  ASSERT_TRUE(control.calls[0].identity.has_value());
  // Unset fields are left out rather than written as null.
  EXPECT_EQ(json::serialize(*control.calls[0].identity), "{}");
}

TEST(AddAccount, WithoutAnIdentityNoneIsSent) {
  AccountControl control;
  ASSERT_TRUE(run(commands::add_account(control, "work", "https://chat.example", "zk_live_secret", std::nullopt)));
  ASSERT_EQ(control.calls.size(), 1u);
  EXPECT_FALSE(control.calls[0].identity.has_value());
}

struct FailureCase {
  std::string_view name;
  ControlError daemon;
  std::string_view want;
  // GoogleTest finds this by argument-dependent lookup and prints the case name instead of raw
  // bytes.
  friend void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }
};

// Both transport failures, a failed dial and a timeout, must come out as DaemonOffline; the other
// kinds keep their own name. In key_echoed the key occurs twice and both places must read
// [redacted], so masking only the first match would fail.
const FailureCase failure_cases[] = {
    {"daemon_down", ControlError::transport("dialing daemon: No such file or directory"),
     R"({"kind":"DaemonOffline","message":"dialing daemon: No such file or directory"})"},
    {"timed_out", ControlError::transport("daemon request timed out: /v1/addAccount"),
     R"({"kind":"DaemonOffline","message":"daemon request timed out: /v1/addAccount"})"},
    {"refused", ControlError::conflict("profile work is bound to another account"),
     R"({"kind":"Conflict","message":"profile work is bound to another account"})"},
    {"not_found", ControlError::not_found(), R"({"kind":"NotFound"})"},
    {"internal", ControlError::internal("HTTP 500 Internal Server Error"),
     R"({"kind":"Internal","message":"HTTP 500 Internal Server Error"})"},
    {"upstream", ControlError::upstream("chat service unreachable"),
     R"({"kind":"Upstream","message":"chat service unreachable"})"},
    // A daemon that echoes the key back: the page never sees it.
    {"key_echoed", ControlError::internal("key zk_live_secret rejected; zk_live_secret is revoked"),
     R"({"kind":"Internal","message":"key [redacted] rejected; [redacted] is revoked"})"},
    {"key_echoed_in_conflict", ControlError::conflict("zk_live_secret"), R"({"kind":"Conflict","message":"[redacted]"})"},
};

class AddAccountFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AddAccountFailure, ComesBackConvertedWithoutTheKey) {
  const auto& c = GetParam();
  AccountControl control(c.daemon);
  auto added = add(control);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().to_json(), c.want);
  EXPECT_EQ(added.error().to_json().find("zk_live_secret"), std::string::npos);
  EXPECT_EQ(control.calls.size(), 1u);  // nothing retried
}

// Names each test after the case's name field, which must therefore be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Commands, AddAccountFailure, ::testing::ValuesIn(failure_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty search string matches at every position, so an empty key must leave the message exactly
// as the daemon gave it.
TEST(AddAccount, AnEmptyKeyMasksNothing) {
  AccountControl control(ControlError::internal("no key given"));
  auto added = add(control, "");
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), IpcError::internal("no key given"));
}

// Uses the base class directly: its failure must be converted like any daemon error.
TEST(AddAccount, UnfakedOperationsFailPlainly) {
  testing::UnfakedControl control;
  auto added = add(control);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), IpcError::internal("not faked: add_account"));
}

}  // namespace
}  // namespace zarn::ipc
