/*
 * Pins down how UpdateStatus travels as JSON, how a record holding it optionally reads, and how
 * the type registry describes it. Comparisons use exact text, so member order, null members and
 * error positions are all held fixed. Accepted input goes through round_trip or a direct read and
 * write, while the table of mostly rejected input goes through error_of. The description test
 * compares rendered registry entries with golden copies, so changed doc text on the described
 * types breaks it too.
 */
#include <zarn/domain/update.hpp>

#include <gtest/gtest.h>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::update_test {
namespace {

using namespace support;

// The input omits the three optional members and puts channel first. The output still holds six
// members in declaration order, with null for the absent ones.
TEST(UpdateStatus, RequiredOnlyWritesAllSixMembers) {
  auto status = json::deserialize<UpdateStatus>(R"({"channel":"shell","current":"1.2.3","state":"up_to_date"})");
  ASSERT_TRUE(status.has_value()) << status.error().message;
  EXPECT_FALSE(status->latest.has_value());
  EXPECT_FALSE(status->checked_at.has_value());
  EXPECT_EQ(json::serialize(*status),
            R"({"current":"1.2.3","latest":null,"state":"up_to_date","channel":"shell","upgrade_hint":null,)"
            R"("checked_at":null})");
}

TEST(UpdateStatus, RoundTripKeepsSeconds) {
  EXPECT_EQ(round_trip<UpdateStatus>(
                R"({"current":"0.9.0-4-gabc","latest":"0.9.0","state":"dev_ahead","channel":"app_bundle",)"
                R"("upgrade_hint":null,"checked_at":1717000000})"),
            R"({"current":"0.9.0-4-gabc","latest":"0.9.0","state":"dev_ahead","channel":"app_bundle",)"
            R"("upgrade_hint":null,"checked_at":1717000000})");
  // The array form gives members by position, checked_at last. The values include both ends of the
  // i64 range, which a detour through a double would alter: 9223372036854775807 would come back as
  // 9223372036854775808. The ends_with check relies on checked_at also being written last.
  for (std::string_view at : {"0", "-5", "9223372036854775807", "-9223372036854775808"}) {
    auto text = R"(["1","2","update_available","homebrew","brew upgrade zarn",)" + std::string(at) + "]";
    auto once = round_trip<UpdateStatus>(text);
    EXPECT_TRUE(once.ends_with(R"("checked_at":)" + std::string(at) + "}")) << once;
  }
  // Null has to hold the place of an absent optional here: five elements fail in status_text
  // below, although the object form may omit the same member.
  auto six = json::deserialize<UpdateStatus>(R"(["1",null,"unknown","unknown",null,null])");
  ASSERT_TRUE(six.has_value()) << six.error().message;
  EXPECT_EQ(six->state, UpdateState::Unknown);
}

// Columns count from 1 and mark how far the reader had got: in the first row 1.5 ends at column
// 67. A duplicate is reported at the closing quote of the second key, column 23, before its value
// is read, and a first value of null still counts as seen. When several members are missing, the
// first in declaration order is named, so current comes before state.
const ErrorCase status_text[] = {
    {"checked_at_fraction", R"({"current":"1","state":"unknown","channel":"shell","checked_at":1.5})",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 67"},
    {"checked_at_over_i64", R"({"current":"1","state":"unknown","channel":"shell","checked_at":9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 83"},
    {"checked_at_string", R"({"current":"1","state":"unknown","channel":"shell","checked_at":"5"})",
     "invalid type: string \"5\", expected i64 at line 1 column 67"},
    {"array_of_five", R"(["1",null,"unknown","unknown",null])",
     "invalid length 5, expected struct UpdateStatus with 6 elements at line 1 column 35"},
    {"without_current_and_state", R"({"channel":"shell"})", "missing field `current` at line 1 column 19"},
    {"without_channel", R"({"current":"1","state":"unknown"})", "missing field `channel` at line 1 column 33"},
    {"latest_twice_first_null", R"({"latest":null,"latest":"2"})", "duplicate field `latest` at line 1 column 23"},
    {"state_object_form", R"({"current":"1","state":{"dev_ahead":null},"channel":"shell"})", read_ok},
    {"state_object_value_one", R"({"current":"1","state":{"dev_ahead":1},"channel":"shell"})",
     "invalid type: integer `1`, expected unit at line 1 column 37"},
    {"state_object_second_key", R"({"current":"1","state":{"dev_ahead":null,"unknown":null},"channel":"shell"})",
     "expected value at line 1 column 40"},
    {"state_declared_name", R"({"current":"1","state":"UpToDate","channel":"shell"})",
     "unknown variant `UpToDate`, expected one of `up_to_date`, `update_available`, `dev_ahead`, `unknown` at line 1 "
     "column 33"},
    {"channel_camel_case", R"({"current":"1","state":"unknown","channel":"appBundle"})",
     "unknown variant `appBundle`, expected one of `homebrew`, `app_bundle`, `shell`, `unknown` at line 1 column 54"},
    {"not_a_record", "null", "invalid type: null, expected struct UpdateStatus at line 1 column 4"},
};

class UpdateStatusText : public ::testing::TestWithParam<ErrorCase> {};
// error_of turns a successful read into read_ok, which lets the accepted row state_object_form
// share the table with the failures.
TEST_P(UpdateStatusText, FailsWithExactText) { EXPECT_EQ(error_of<UpdateStatus>(GetParam().text), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(UpdateStatus, UpdateStatusText, ::testing::ValuesIn(status_text), case_name<ErrorCase>);

// The ping answer's optional status, as its reader sees it.
struct PingAnswer {
  std::string version;
  std::optional<UpdateStatus> update;
  static constexpr json::TypeInfo info = json::type_info("PingAnswer", "zarn_domain::test");
  // The status is both optional and marked defaulted; the next test requires a missing key and an
  // explicit null to read alike.
  static constexpr auto fields() {
    return json::Pack{json::field("version", &PingAnswer::version),
                      json::field("update", &PingAnswer::update, json::defaulted)};
  }
};

TEST(UpdateStatus, PingAnswerWithoutStatus) {
  for (std::string_view text : {R"({"version":"1"})", R"({"update":null,"version":"1"})"}) {
    auto ping = json::deserialize<PingAnswer>(text);
    ASSERT_TRUE(ping.has_value()) << ping.error().message;
    EXPECT_FALSE(ping->update.has_value()) << text;
  }
  auto with = json::deserialize<PingAnswer>(
      R"({"version":"1","update":{"current":"1","state":"update_available","channel":"homebrew","checked_at":3}})");
  ASSERT_TRUE(with.has_value()) << with.error().message;
  ASSERT_TRUE(with->update.has_value());
  // checked_at is itself optional, and comparing it with 3 also fails when it is empty.
  EXPECT_EQ(with->update->checked_at, 3);
}

// Only UpdateStatus is registered by hand; InstallChannel and UpdateState are found because
// registration also enters the types of its members. The description differs from the wire:
// checked_at reads as i64 but is described as f64 with a type_shown marker, and variants keep
// their declared names while the markers carry the snake_case rule.
TEST(UpdateStatus, Descriptions) {
  json::Registry reg;
  json::type_definition<UpdateStatus>(reg);
  EXPECT_EQ(render(reg, "zarn_domain::update::UpdateStatus"),
            R"(zarn_domain::update::UpdateStatus " Whether a newer zarn release is out, how this daemon was installed, and how to upgrade."
  current: std::string::String " The running daemon's build (git-describe in development, `X.Y.Z` on a release)."
  latest: Option<std::string::String> " The newest release tag without its leading `v`; absent until a check reaches GitHub."
  state: zarn_domain::update::UpdateState " The comparison verdict."
  channel: zarn_domain::update::InstallChannel " How this daemon was installed; decides the wording of `upgrade_hint`."
  upgrade_hint: Option<std::string::String> " The channel-appropriate upgrade instruction; absent unless an update is available."
  checked_at: Option<f64> " When the last check ran, in unix epoch **seconds**; absent before the first check." [type_shown=true]
)");
  EXPECT_EQ(render(reg, "zarn_domain::update::InstallChannel"),
            R"(zarn_domain::update::InstallChannel " Where the running daemon was installed; it decides the upgrade instruction." [rename_all.serialize=snake_case] [rename_all.deserialize=snake_case]
  | Homebrew " Installed with Homebrew; upgrade with `brew upgrade zarn`."
  | AppBundle " Shipped inside the desktop application's bundle; upgrade by updating the app."
  | Shell " Installed by the release's shell script; upgrade with `zarn update` or the script."
  | Unknown " A development build or a custom path; the hint points at the releases page."
)");
  const auto* state = reg.find("zarn_domain::update::UpdateState");
  // These two checks must stop the test on failure, because the lines after them dereference state
  // and index variants[2].
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->definition.variants.size(), 4u);
  EXPECT_EQ(state->definition.variants[2].name, "DevAhead");
}

}  // namespace
}  // namespace zarn::domain::update_test
