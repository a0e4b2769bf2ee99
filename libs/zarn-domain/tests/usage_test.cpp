/*
 * Fixes the JSON form of the usage and billing records: what they write, what they accept, the
 * exact error for what they refuse, and how the registry describes them. Two sample builders
 * supply filled and bare records to the round-trip and omission tests. Parameterized tables cover
 * writing, reading and the report kind; a row's name becomes the test's name. The reading table
 * holds a function pointer per row, so one test body serves many record types. Golden descriptions
 * at the end cover the registry, which is filled from a few root records and reaches the others
 * through their members.
 */
#include <zarn/domain/usage.hpp>

#include <gtest/gtest.h>

#include <zarn/testing/expect.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <string_view>

#include "golden_description.hpp"
#include "support.hpp"

namespace json = zarn::json;

namespace zarn::domain::usage_test {
namespace {

using support::error_of;

// Not representable as a double, so a token count that passed through floating point on its way in
// or out would not come back equal.
constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();

// Writes, reads back and writes again. Equality of the values alone would miss a difference that
// only shows in the text, hence the second comparison of bytes. The assertion leaves this helper
// before back is dereferenced, but the calling test goes on. A value with a NaN cost can't be used
// here: it is written as null, which a cost refuses to read, and NaN never equals itself.
template <class T>
void expect_round_trip(const T& value) {
  auto once = json::serialize(value);
  auto back = json::deserialize<T>(once);
  ASSERT_TRUE(back.has_value()) << back.error().message << " in " << once;
  EXPECT_EQ(*back, value) << once;
  EXPECT_EQ(json::serialize(*back), once);
}

// Derives the four token counts from n so that two swapped members would show up in the text: n =
// 10 gives 10 input, 11 output, 12 cache creation and 13 cache read. The additions wrap for n
// within three of the u64 maximum, so pass small values. missing_pricing is left false.
ModelCost model_cost(std::string provider, std::string model, std::uint64_t n, double cost) {
  return {std::move(provider), std::move(model), n, n + 1, n + 2, n + 3, cost, false};
}

// Builds one filled and one sparse entry for both lists. UsageRoundTrip uses blocks.front() as the
// block with its optionals present, so active has to stay first.
UsageReport sample_report() {
  UsageReport report;
  // The second model has an empty provider, which is left out of the text and must come back
  // empty, and quotes in its name, which must be escaped.
  report.rows.push_back({"2026-06-11", true, 1, 2, 3, 4, 0.25,
                         {model_cost("claudecode", "opus", 10, 0.1), model_cost("", "sonnet \"4\"", 0, 0.0)}});
  // An empty model list and the largest token count, with a month instead of a date as the period.
  report.rows.push_back({"2026-06", false, u64_max, 0, 0, 0, 3.0, {}});
  // The window runs from 1'750'000'000'000 to 1'750'018'000'000, which is 18'000'000 ms or five
  // hours. The actual end lies 1'234'567 ms after the start, between the two. All three optional
  // members are filled.
  BillingBlock active{1'750'000'000'000, 1'750'018'000'000, 1'750'001'234'567, true, false, 5, 6, 7, 8, 1.5,
                      {"opus", "sonnet"}, UsageBurnRate{12.5, 0.75}, UsageProjection{900, 4.5, 42}};
  // Starts one hour before the epoch, which needs signed milliseconds, and leaves all three
  // optional members empty.
  BillingBlock gap{-3'600'000, 0, std::nullopt, false, true, 0, 0, 0, 0, 0.0, {}, std::nullopt, std::nullopt};
  report.blocks = {active, gap};
  // 1e-7 has no exact binary form, so the writer must give enough digits for the same double to be
  // read back.
  report.totals = {u64_max, 2, 3, 4, 1e-7};
  return report;
}

// Pairs a fully filled entry with a bare one in both lists. The omission tests pick them by
// position, with index 0 the filled and index 1 the bare one, so reordering or inserting entries
// breaks those tests. Each call builds a fresh report, which lets a test compare a value it has
// read with a second call.
UsageSessionsReport sample_sessions() {
  UsageSessionsReport report;
  SessionCost attributed{"codex", "s-1", "/home/u/p", 1, 2, 3, 4, 0.5, {model_cost("codex", "gpt", 1, 0.5)},
                         "2026-06-11T09:00:00.000Z", "2026-06-11T10:00:00.000Z",
                         UsageAttribution{IdentityId{"id-1"}, "work/main", "@alice", "chat-1", {"chat-1", "chat-2"}, true},
                         true};
  SessionCost bare{"", "s-2", "", 0, 0, 0, 0, 0.0, {}, std::nullopt, std::nullopt, std::nullopt, false};
  report.sessions = {attributed, bare};
  // The second agent has neither id nor last activity, and its session count 4294967295 is the
  // largest a u32 can hold.
  report.agents = {AgentCost{IdentityId{"id-1"}, "work/main", "@alice", 1, 1, 2, 3, 4, 0.5, "2026-06-11"},
                   AgentCost{std::nullopt, std::nullopt, "unattributed", 4294967295u, 0, 0, 0, 0, 0.0, std::nullopt}};
  report.totals = {1, 2, 3, 4, 0.5};
  return report;
}

// ---------------------------------------------------------------- round trips

TEST(UsageRoundTrip, Report) { expect_round_trip(sample_report()); }
// Covers members that are left out when absent: the bare session and agent must get them back as
// empty optionals after the text never mentioned them.
TEST(UsageRoundTrip, SessionsReport) { expect_round_trip(sample_sessions()); }
// An optional record at the top level is written as the record itself or as null, and null must
// read back as an empty optional. The exact text is checked as well, because a round trip alone
// would accept other spellings of absent.
TEST(UsageRoundTrip, ActiveBlockPresentOrAbsent) {
  expect_round_trip(std::optional<BillingBlock>(sample_report().blocks.front()));
  expect_round_trip(std::optional<BillingBlock>());
  EXPECT_EQ(json::serialize(std::optional<BillingBlock>()), "null");
}
TEST(UsageRoundTrip, RefreshOutcome) { expect_round_trip(UsageRefreshOutcome{3, 2, 1.25}); }

// expect_round_trip reads straight from text. Here the same text is first parsed into a tree and
// the record is read from that, and the result must equal the sample.
TEST(UsageRoundTrip, BufferedContentReadsTheSame) {
  auto text = json::serialize(sample_sessions());
  auto tree = json::parse_buffered(text);
  ASSERT_TRUE(tree.has_value());
  auto back = json::deserialize<UsageSessionsReport>(*tree, json::Road::buffered);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, sample_sessions());
}

// ---------------------------------------------------------------- writing

struct WriteCase {
  std::string_view name;
  // Holds text, not the record, because the rows serialize different types. Serialization has
  // therefore already happened when the test body runs, and the body only compares.
  std::string got;
  // A view, so it must point at storage that outlives the table; the rows use string literals.
  std::string_view want;
};

// GoogleTest finds this overload through the namespace of WriteCase and prints the short name in
// its output in place of the whole struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

// Each row serializes its record while the list is being built. New rows need a name unique in the
// table and made of letters, digits and underscores, since it becomes part of the test name.
std::vector<WriteCase> write_cases() {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<WriteCase> out;
  // With an empty provider the key disappears altogether, so the text starts at model.
  out.push_back({"model_cost_leaves_empty_provider_out", json::serialize(model_cost("", "m", 1, 0.5)),
                 R"({"model":"m","inputTokens":1,"outputTokens":2,"cacheCreationTokens":3,"cacheReadTokens":4,)"
                 R"("cost":0.5,"missingPricing":false})"});
  // The counts start at 0 to show that zero is still written, and the whole cost 3 comes out as
  // 3.0, which keeps it visibly a floating point number.
  out.push_back({"model_cost_writes_provider", json::serialize(model_cost("codex", "m", 0, 3)),
                 R"({"provider":"codex","model":"m","inputTokens":0,"outputTokens":1,"cacheCreationTokens":2,)"
                 R"("cacheReadTokens":3,"cost":3.0,"missingPricing":false})"});
  // Unlike ModelCost, a session writes its provider even when it is empty. The activity times and
  // the attribution are absent and leave no key behind.
  out.push_back({"session_cost_writes_empty_provider", json::serialize(SessionCost{}),
                 R"({"provider":"","sessionId":"","projectPath":"","inputTokens":0,"outputTokens":0,)"
                 R"("cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0.0,"models":[],"archived":false})"});
  // archived may be missing when a row is read, but it is written even when false.
  out.push_back({"row_defaults", json::serialize(UsageRow{}),
                 R"({"period":"","archived":false,"inputTokens":0,"outputTokens":0,"cacheCreationTokens":0,)"
                 R"("cacheReadTokens":0,"totalCost":0.0,"models":[]})"});
  // JSON has no NaN, so null stands in for it. This goes one way only: total_cost_null in
  // read_cases shows that null is refused as a cost.
  out.push_back({"nan_cost_is_null", json::serialize(UsageTotals{1, 2, 3, 4, nan}),
                 R"({"inputTokens":1,"outputTokens":2,"cacheCreationTokens":3,"cacheReadTokens":4,"totalCost":null})"});
  // Infinity of either sign ends up as null too, so the sign is lost.
  out.push_back({"infinite_rate_is_null", json::serialize(UsageBurnRate{-inf, inf}),
                 R"({"tokensPerMinute":null,"costPerHour":null})"});
  // All twenty digits must appear; rounding through a double would give 18446744073709551616
  // instead.
  out.push_back({"u64_max", json::serialize(UsageProjection{u64_max, 0.1, u64_max}),
                 R"({"totalTokens":18446744073709551615,"totalCost":0.1,"remainingMinutes":18446744073709551615})"});
  // A billing block writes null for its absent optionals where SessionCost drops the key. The
  // empty braces at the end give burn_rate and projection no value.
  out.push_back({"block_absent_members_null_and_negative_start",
                 json::serialize(BillingBlock{-5, 0, std::nullopt, false, true, 0, 0, 0, 0, 0.0, {}, {}, {}}),
                 R"({"startMs":-5,"endMs":0,"actualEndMs":null,"isActive":false,"isGap":true,"inputTokens":0,)"
                 R"("outputTokens":0,"cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0.0,"models":[],)"
                 R"("burnRate":null,"projection":null})"});
  // Empty lists stay in the text, as the reader demands them: report_without_blocks in read_cases
  // fails when one is missing.
  out.push_back({"empty_report_keeps_both_lists", json::serialize(UsageReport{}),
                 R"({"rows":[],"blocks":[],"totals":{"inputTokens":0,"outputTokens":0,"cacheCreationTokens":0,)"
                 R"("cacheReadTokens":0,"totalCost":0.0}})"});
  // The three values differ, so a mix-up between the two archive counts or the cost would be seen.
  out.push_back({"refresh_outcome", json::serialize(UsageRefreshOutcome{3, 2, 1.25}),
                 R"({"archivedSessions":3,"archivedDays":2,"archivedCost":1.25})"});
  return out;
}

class UsageWrite : public ::testing::TestWithParam<WriteCase> {};
// got was filled by write_cases, so a mismatch here points at the writer and not at any reading
// code.
TEST_P(UsageWrite, ExactText) { EXPECT_EQ(GetParam().got, GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Usage, UsageWrite, ::testing::ValuesIn(write_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the bare session first, then the filled one. In the bare text archived follows directly
// after models, with no null placeholders for the three optionals between them.
TEST(UsageOmissions, SessionCostLeavesAbsentOptionalsOut) {
  auto report = sample_sessions();
  EXPECT_EQ(json::serialize(report.sessions[1]),
            R"({"provider":"","sessionId":"s-2","projectPath":"","inputTokens":0,"outputTokens":0,)"
            R"("cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0.0,"models":[],"archived":false})");
  // Present ones stand between models and archived, in declaration order.
  EXPECT_EQ(json::serialize(report.sessions[0]),
            R"({"provider":"codex","sessionId":"s-1","projectPath":"/home/u/p","inputTokens":1,"outputTokens":2,)"
            R"("cacheCreationTokens":3,"cacheReadTokens":4,"totalCost":0.5,"models":[{"provider":"codex",)"
            R"("model":"gpt","inputTokens":1,"outputTokens":2,"cacheCreationTokens":3,"cacheReadTokens":4,)"
            R"("cost":0.5,"missingPricing":false}],"firstActivity":"2026-06-11T09:00:00.000Z",)"
            R"("lastActivity":"2026-06-11T10:00:00.000Z","attribution":{"agentId":"id-1","peerId":"work/main",)"
            R"("peerName":"@alice","chatId":"chat-1","chatIds":["chat-1","chat-2"],"live":true},"archived":true})");
}

// Two different rules meet here: chat_ids goes by emptiness, chat_id by presence. An empty list is
// dropped, yet a chat_id that holds an empty string is still written in the second case. The agent
// id is written even when its text is empty.
TEST(UsageOmissions, AttributionLeavesAbsentRoomAndEmptyRoomsOut) {
  EXPECT_EQ(json::serialize(UsageAttribution{IdentityId{""}, "p/s", "n", std::nullopt, {}, false}),
            R"({"agentId":"","peerId":"p/s","peerName":"n","live":false})");
  EXPECT_EQ(json::serialize(UsageAttribution{IdentityId{"a"}, "p/s", "n", "", {}, false}),
            R"({"agentId":"a","peerId":"p/s","peerName":"n","chatId":"","live":false})");
}

// The bare agent starts at peerName because both ids are absent, and ends at totalCost because
// there is no last activity.
TEST(UsageOmissions, AgentCostLeavesAbsentIdsAndActivityOut) {
  auto report = sample_sessions();
  EXPECT_EQ(json::serialize(report.agents[1]),
            R"({"peerName":"unattributed","sessionCount":4294967295,"inputTokens":0,"outputTokens":0,)"
            R"("cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0.0})");
  EXPECT_EQ(json::serialize(report.agents[0]),
            R"({"agentId":"id-1","peerId":"work/main","peerName":"@alice","sessionCount":1,"inputTokens":1,)"
            R"("outputTokens":2,"cacheCreationTokens":3,"cacheReadTokens":4,"totalCost":0.5,)"
            R"("lastActivity":"2026-06-11"})");
  // Only one id is absent, which shows that the two are dropped independently. The first 30
  // characters reach exactly to the closing quote of the peerName value, so the counts after it
  // are not compared.
  AgentCost peer_only{std::nullopt, "p/s", "n", 0, 0, 0, 0, 0, 0.0, std::nullopt};
  EXPECT_EQ(json::serialize(peer_only).substr(0, 30), R"({"peerId":"p/s","peerName":"n")");
}

// ---------------------------------------------------------------- reading

using ReadFn = std::string (*)(std::string_view);

// One reading attempt: the function to run, its input and the text it should return.
struct ReadCase {
  std::string_view name;
  // Points at error_of for the record type under test, which lets rows for different types share
  // one table. error_of has an overload for trees too; this pointer type selects the one that
  // takes text.
  ReadFn read;
  // An owned string, because some rows put their input together at run time, such as the 200
  // nested brackets or the result of row().
  std::string text;
  // Either the full error with its position or the marker error_of returns for a successful read.
  // Columns count from 1 and a bad scalar is reported at its last character: in {"inputTokens":-1}
  // the value ends at column 17.
  std::string_view want;
};

// Keeps test output to the case name; some inputs are hundreds of characters long.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// The inside of a row object without its braces. It lacks totalCost and archived, so the rows that
// use it must supply totalCost themselves and can decide what to do with archived.
constexpr std::string_view row_head = R"("period":"d","inputTokens":1,"outputTokens":1,"cacheCreationTokens":1,)"
                                      R"("cacheReadTokens":1,"models":[])";

// Adds the braces and a comma, so rest must hold at least one member or the comma would be left
// dangling. The columns expected in read_cases include the head: with braces and comma it takes
// 103 characters, which puts the end of the null in row_archived_null at 132.
std::string row(std::string_view rest) { return "{" + std::string(row_head) + "," + std::string(rest) + "}"; }

// In array form the length in an error is the position of the first required member without an
// element, not the number of elements given. ["2026-06-11"] has one element, but archived may be
// missing, so the read stops at input_tokens and reports length 2; an empty ModelCost array
// reports 1 for the same reason. A nullable member is not automatically omissible there:
// block_eleven fails for want of burnRate, while block_optionals_missing reads. session_nine
// passes because the members after models have defaults.
const ReadCase read_cases[] = {
    // Numbers.
    {"total_cost_null", &error_of<UsageTotals>, R"({"inputTokens":1,"outputTokens":1,"cacheCreationTokens":1,"cacheReadTokens":1,"totalCost":null})",
     "invalid type: null, expected f64 at line 1 column 94"},
    {"total_cost_integer", &error_of<UsageTotals>, R"([1,2,3,4,3])", "<read>"},
    {"total_cost_out_of_range", &error_of<UsageTotals>, R"([1,2,3,4,1e400])", "number out of range at line 1 column 14"},
    {"tokens_negative", &error_of<UsageTotals>, R"({"inputTokens":-1})",
     "invalid value: integer `-1`, expected u64 at line 1 column 17"},
    {"tokens_with_fraction", &error_of<UsageTotals>, R"({"inputTokens":10.0})",
     "invalid type: floating point `10.0`, expected u64 at line 1 column 19"},
    {"tokens_with_exponent", &error_of<UsageTotals>, R"({"inputTokens":1e3})",
     "invalid type: floating point `1000.0`, expected u64 at line 1 column 18"},
    {"tokens_null", &error_of<UsageTotals>, R"({"inputTokens":null})",
     "invalid type: null, expected u64 at line 1 column 19"},
    {"tokens_u64_max", &error_of<UsageTotals>, R"([18446744073709551615,0,0,0,0])", "<read>"},
    {"tokens_past_u64", &error_of<UsageTotals>, R"([18446744073709551616,0,0,0,0])",
     "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 21"},
    {"start_negative", &error_of<BillingBlock>, R"([-5,0,null,false,false,0,0,0,0,0,[],null,null])", "<read>"},
    {"start_past_i64", &error_of<BillingBlock>, R"([9223372036854775808])",
     "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 20"},
    {"start_fraction", &error_of<BillingBlock>, R"({"startMs":1.5})",
     "invalid type: floating point `1.5`, expected i64 at line 1 column 14"},
    {"start_null", &error_of<BillingBlock>, R"({"startMs":null})", "invalid type: null, expected i64 at line 1 column 15"},
    {"session_count_u32_max", &error_of<AgentCost>, R"([null,null,"n",4294967295,0,0,0,0,0])", "<read>"},
    {"session_count_past_u32", &error_of<AgentCost>, R"({"sessionCount":4294967296})",
     "invalid value: integer `4294967296`, expected u32 at line 1 column 26"},
    {"session_count_negative", &error_of<AgentCost>, R"({"sessionCount":-1})",
     "invalid value: integer `-1`, expected u32 at line 1 column 18"},
    // Keys.
    {"escaped_key_matches", &error_of<UsageTotals>,
     R"({"inputTokens":1,"outputTokens":1,"cacheCreationTokens":1,"cacheReadTokens":1,"\u0074otalCost":1})", "<read>"},
    {"key_case_counts", &error_of<UsageTotals>,
     R"({"inputTokens":1,"outputTokens":1,"cacheCreationTokens":1,"cacheReadTokens":1,"TotalCost":1})",
     "missing field `totalCost` at line 1 column 92"},
    {"unknown_deep_value_skipped", &error_of<UsageTotals>,
     "{\"x\":" + std::string(200, '[') + std::string(200, ']') + R"(,"inputTokens":1,"outputTokens":1,)"
     R"("cacheCreationTokens":1,"cacheReadTokens":1,"totalCost":1})", "<read>"},
    {"duplicate_rows", &error_of<UsageReport>, R"({"rows":[],"rows":[]})", "duplicate field `rows` at line 1 column 17"},
    {"duplicate_null_actual_end", &error_of<BillingBlock>, R"({"actualEndMs":null,"actualEndMs":null})",
     "duplicate field `actualEndMs` at line 1 column 33"},
    {"report_without_blocks", &error_of<UsageReport>, R"({"rows":[],"totals":[0,0,0,0,0]})",
     "missing field `blocks` at line 1 column 32"},
    {"report_names_first_missing", &error_of<UsageReport>, R"({"blocks":[]})", "missing field `rows` at line 1 column 13"},
    {"empty_report", &error_of<UsageReport>, R"({"rows":[],"blocks":[],"totals":[0,0,0,0,0]})", "<read>"},
    {"totals_null", &error_of<UsageReport>, R"({"rows":[],"blocks":[],"totals":null})",
     "invalid type: null, expected struct UsageTotals at line 1 column 36"},
    {"totals_string", &error_of<UsageReport>, R"({"rows":[],"blocks":[],"totals":"x"})",
     "invalid type: string \"x\", expected struct UsageTotals at line 1 column 35"},
    // Presence.
    {"row_without_archived", &error_of<UsageRow>, row(R"("totalCost":1)"), "<read>"},
    {"row_archived_null", &error_of<UsageRow>, row(R"("totalCost":1,"archived":null)"),
     "invalid type: null, expected a boolean at line 1 column 132"},
    {"row_without_models", &error_of<UsageRow>, R"({"period":"d","inputTokens":1,"outputTokens":1,"cacheCreationTokens":1,"cacheReadTokens":1,"totalCost":1})",
     "missing field `models` at line 1 column 105"},
    {"row_with_bad_model", &error_of<UsageRow>, R"(["d",false,1,1,1,1,1,[{"model":"m"}]])",
     "missing field `inputTokens` at line 1 column 35"},
    {"model_provider_null", &error_of<ModelCost>, R"({"provider":null})",
     "invalid type: null, expected a string at line 1 column 16"},
    {"block_optionals_null", &error_of<BillingBlock>,
     R"({"startMs":0,"endMs":0,"actualEndMs":null,"isActive":true,"isGap":false,"inputTokens":0,"outputTokens":0,)"
     R"("cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0,"models":[],"burnRate":null,"projection":null})",
     "<read>"},
    {"block_optionals_missing", &error_of<BillingBlock>,
     R"({"startMs":0,"endMs":0,"isActive":true,"isGap":false,"inputTokens":0,"outputTokens":0,)"
     R"("cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0,"models":[]})",
     "<read>"},
    {"burn_rate_empty_object", &error_of<BillingBlock>, R"({"burnRate":{}})",
     "missing field `tokensPerMinute` at line 1 column 14"},
    {"burn_rate_broken_null", &error_of<BillingBlock>, R"({"burnRate":nul})", "expected ident at line 1 column 16"},
    {"block_model_number", &error_of<BillingBlock>, R"({"models":["a",5]})",
     "invalid type: integer `5`, expected a string at line 1 column 16"},
    {"session_without_optionals", &error_of<SessionCost>,
     R"({"sessionId":"s","projectPath":"p","inputTokens":0,"outputTokens":0,"cacheCreationTokens":0,)"
     R"("cacheReadTokens":0,"totalCost":0,"models":[]})",
     "<read>"},
    {"session_names_first_missing", &error_of<SessionCost>, R"({"provider":"x"})",
     "missing field `sessionId` at line 1 column 16"},
    {"attribution_without_peer", &error_of<SessionCost>, R"({"attribution":{"peerName":"n"}})",
     "missing field `peerId` at line 1 column 31"},
    {"attribution_string", &error_of<SessionCost>, R"({"attribution":"x"})",
     "invalid type: string \"x\", expected struct UsageAttribution at line 1 column 18"},
    {"attribution_broken_null", &error_of<SessionCost>, R"({"attribution":nu)", "EOF while parsing a value at line 1 column 17"},
    {"attribution_chat_ids_null", &error_of<UsageAttribution>, R"({"peerId":"p","peerName":"n","chatIds":null})",
     "invalid type: null, expected a sequence at line 1 column 43"},
    {"first_activity_number", &error_of<SessionCost>, R"({"firstActivity":5})",
     "invalid type: integer `5`, expected a string at line 1 column 18"},
    {"sessions_report_without_agents", &error_of<UsageSessionsReport>, R"({"sessions":[],"totals":[0,0,0,0,0]})",
     "missing field `agents` at line 1 column 36"},
    {"agent_cost_names_peer_name", &error_of<AgentCost>, R"({"agentId":null})",
     "missing field `peerName` at line 1 column 16"},
    {"outcome_null_cost", &error_of<UsageRefreshOutcome>, R"({"archivedSessions":0,"archivedDays":0,"archivedCost":null})",
     "invalid type: null, expected f64 at line 1 column 58"},
    {"outcome_negative_days", &error_of<UsageRefreshOutcome>, R"({"archivedDays":-1})",
     "invalid value: integer `-1`, expected u64 at line 1 column 18"},
    {"outcome_fraction", &error_of<UsageRefreshOutcome>, R"({"archivedSessions":2.5})",
     "invalid type: floating point `2.5`, expected u64 at line 1 column 23"},
    {"outcome_null", &error_of<UsageRefreshOutcome>, "null",
     "invalid type: null, expected struct UsageRefreshOutcome at line 1 column 4"},
    {"outcome_missing_cost", &error_of<UsageRefreshOutcome>, R"({"archivedSessions":0,"archivedDays":0,"x":{}})",
     "missing field `archivedCost` at line 1 column 46"},
    {"outcome_missing_all", &error_of<UsageRefreshOutcome>, R"({})", "missing field `archivedSessions` at line 1 column 2"},
    // Array forms.
    {"row_one_element", &error_of<UsageRow>, R"(["2026-06-11"])",
     "invalid length 2, expected struct UsageRow with 8 elements at line 1 column 14"},
    {"row_positional", &error_of<UsageRow>, R"(["2026-06-11",true,1,2,3,4,0.5,[]])", "<read>"},
    {"model_cost_seven", &error_of<ModelCost>, R"(["p","m",1,2,3,4,0.5])", "<read>"},
    {"model_cost_empty", &error_of<ModelCost>, "[]", "invalid length 1, expected struct ModelCost with 8 elements at line 1 column 2"},
    {"totals_four", &error_of<UsageTotals>, "[1,2,3,4]",
     "invalid length 4, expected struct UsageTotals with 5 elements at line 1 column 9"},
    {"totals_six", &error_of<UsageTotals>, "[1,2,3,4,0.5,6]", "trailing characters at line 1 column 14"},
    {"totals_trailing_comma", &error_of<UsageTotals>, "[1,2,3,4,0.5,]", "trailing comma at line 1 column 14"},
    {"block_eleven", &error_of<BillingBlock>, "[0,0,null,false,false,0,0,0,0,0,[]]",
     "invalid length 11, expected struct BillingBlock with 13 elements at line 1 column 35"},
    {"session_nine", &error_of<SessionCost>, R"(["","s","p",0,0,0,0,0,[]])", "<read>"},
    {"session_eight", &error_of<SessionCost>, R"(["","s","p",0,0,0,0,0])",
     "invalid length 8, expected struct SessionCost with 13 elements at line 1 column 22"},
    {"agent_two", &error_of<AgentCost>, "[null,null]",
     "invalid length 2, expected struct AgentCost with 10 elements at line 1 column 11"},
    {"attribution_three", &error_of<UsageAttribution>, R"(["a","p/s","n"])", "<read>"},
    {"attribution_one", &error_of<UsageAttribution>, R"(["a"])",
     "invalid length 1, expected struct UsageAttribution with 6 elements at line 1 column 5"},
    {"outcome_array", &error_of<UsageRefreshOutcome>, "[3,2,1.25]", "<read>"},
    {"outcome_two", &error_of<UsageRefreshOutcome>, "[3,2]",
     "invalid length 2, expected struct UsageRefreshOutcome with 3 elements at line 1 column 5"},
};

// Integer errors in the table come in two kinds. A whole number outside the member's range is an
// invalid value, as with -1 for a u64 or 9223372036854775808 for an i64. A number that had to be
// parsed as floating point is an invalid type, and that includes 1e3, 10.0 and an integer past the
// u64 range such as 18446744073709551616.
class UsageRead : public ::testing::TestWithParam<ReadCase> {};
// The row's function does the reading and folds success and failure into one string, so accepted
// and refused inputs need no separate branches.
TEST_P(UsageRead, ExactText) { EXPECT_EQ(GetParam().read(GetParam().text), GetParam().want); }
INSTANTIATE_TEST_SUITE_P(Usage, UsageRead, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reading table only shows that a text is accepted. This test looks at the values that result,
// above all those filled in for members the text doesn't give.
TEST(UsageReadValues, PositionalRowAndDefaults) {
  // Both the row and the model inside it use the array form. The model has seven elements, so
  // missing_pricing falls back to false, and its integer cost 3 becomes 3.0.
  auto row = json::deserialize<UsageRow>(R"(["2026-06-11",true,1,2,3,4,0.5,[["","m",1,2,3,4,3]]])");
  ASSERT_TRUE(row.has_value()) << row.error().message;
  EXPECT_EQ(*row, (UsageRow{"2026-06-11", true, 1, 2, 3, 4, 0.5, {ModelCost{"", "m", 1, 2, 3, 4, 3.0, false}}}));
  auto bare = json::deserialize<SessionCost>(R"(["","s","p",0,0,0,0,0,[]])");
  ASSERT_TRUE(bare.has_value());
  // The optionals count as true when they hold a value, so one expression checks that all three
  // are empty and that archived is false.
  EXPECT_FALSE(bare->first_activity || bare->last_activity || bare->attribution || bare->archived);
  // agentId is null and peerId is missing; both must end up as an empty optional.
  auto unattributed = json::deserialize<AgentCost>(R"({"agentId":null,"peerName":"n","sessionCount":0,)"
                                                   R"("inputTokens":0,"outputTokens":0,"cacheCreationTokens":0,)"
                                                   R"("cacheReadTokens":0,"totalCost":0})");
  ASSERT_TRUE(unattributed.has_value()) << unattributed.error().message;
  EXPECT_FALSE(unattributed->agent_id || unattributed->peer_id);
  // agentId is missing too, but this member is not optional and becomes an id with empty text. A
  // null chatId reads as absent, while chatIds and live take their defaults.
  auto attribution = json::deserialize<UsageAttribution>(R"({"peerId":"p","peerName":"n","chatId":null})");
  ASSERT_TRUE(attribution.has_value());
  EXPECT_EQ(*attribution, (UsageAttribution{IdentityId{""}, "p", "n", std::nullopt, {}, false}));
  // The provider is missing and defaults to empty, which the writer then leaves out again. The
  // text written below therefore differs from the input only by cost, now 3.0, and the added
  // missingPricing.
  auto model = json::deserialize<ModelCost>(R"({"model":"m","inputTokens":0,"outputTokens":0,)"
                                            R"("cacheCreationTokens":0,"cacheReadTokens":0,"cost":3})");
  ASSERT_TRUE(model.has_value());
  EXPECT_EQ(model->cost, 3.0);
  EXPECT_EQ(json::serialize(*model), R"({"model":"m","inputTokens":0,"outputTokens":0,"cacheCreationTokens":0,)"
                                     R"("cacheReadTokens":0,"cost":3.0,"missingPricing":false})");
}

// Leaving the optionals out is allowed on reading, but the writer puts them back as null, so the
// output is longer than the input. The unknown member note is skipped with its nested content and
// does not reappear.
TEST(UsageReadValues, BlockWithoutOptionalsWritesThemAsNull) {
  auto block = json::deserialize<BillingBlock>(
      R"({"startMs":-5,"endMs":0,"isActive":false,"isGap":true,"inputTokens":0,"outputTokens":0,)"
      R"("cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0,"models":[],"note":{"any":[1,2]}})");
  ASSERT_TRUE(block.has_value()) << block.error().message;
  EXPECT_EQ(json::serialize(*block),
            R"({"startMs":-5,"endMs":0,"actualEndMs":null,"isActive":false,"isGap":true,"inputTokens":0,)"
            R"("outputTokens":0,"cacheCreationTokens":0,"cacheReadTokens":0,"totalCost":0.0,"models":[],)"
            R"("burnRate":null,"projection":null})");
}

// ---------------------------------------------------------------- the report kind

struct KindCase {
  std::string_view name;
  std::string_view text;
  // No value here means that the read must fail.
  std::optional<UsageReportKind> kind;
  // Carries no line or column, since the kind is read from an already parsed value and not from
  // text. Rows that succeed leave it empty.
  std::string_view error;
};

// Shows a failing case by its name, as for the other tables.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// A kind may be given as a string or as an object with exactly one member whose value is null.
// Both an empty object and one with two members fail with the same message. Names must match the
// wire form exactly, so the capital in Daily is refused, and an unknown name gets the same message
// whether it stands as a string or as a key.
const KindCase kind_cases[] = {
    {"daily", R"("daily")", UsageReportKind::Daily, ""},
    {"blocks", R"("blocks")", UsageReportKind::Blocks, ""},
    {"one_member_null", R"({"weekly":null})", UsageReportKind::Weekly, ""},
    {"capital", R"("Daily")", std::nullopt,
     "unknown variant `Daily`, expected one of `daily`, `weekly`, `monthly`, `blocks`"},
    {"unknown_member", R"({"hourly":null})", std::nullopt,
     "unknown variant `hourly`, expected one of `daily`, `weekly`, `monthly`, `blocks`"},
    {"member_not_null", R"({"weekly":1})", std::nullopt, "invalid type: integer `1`, expected unit"},
    {"empty_object", "{}", std::nullopt, "invalid value: map, expected map with a single key"},
    {"two_members", R"({"daily":null,"weekly":null})", std::nullopt,
     "invalid value: map, expected map with a single key"},
    {"number", "5", std::nullopt, "invalid type: integer `5`, expected string or map"},
    {"null", "null", std::nullopt, "invalid type: null, expected string or map"},
    {"array", R"(["daily"])", std::nullopt, "invalid type: sequence, expected string or map"},
};

class ReportKindArgument : public ::testing::TestWithParam<KindCase> {};
// Takes the road used for command arguments: the text is parsed into a value first, and the kind
// is read from that value. The parse must succeed even for rows expected to fail, because their
// inputs are valid JSON and the failure has to come from the second step.
TEST_P(ReportKindArgument, ReadsFromCommandValue) {
  const auto& c = GetParam();
  auto value = json::parse_value(c.text);
  ASSERT_TRUE(value.has_value());
  auto got = json::deserialize<UsageReportKind>(*value, json::Road::value);
  zarn::testing::expect_result(got, c.kind, c.error);
}
INSTANTIATE_TEST_SUITE_P(Usage, ReportKindArgument, ::testing::ValuesIn(kind_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The object form is accepted on input only. Once read, nothing remembers which form was used, and
// the writer produces the plain string.
TEST(ReportKind, ObjectFormGoesOutAsTheWireString) {
  auto got = json::deserialize<UsageReportKind>(json::parse_value(R"({"weekly":null})").value(), json::Road::value);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(json::serialize(*got), R"("weekly")");
}

// Monthly appears in no successful row of kind_cases, so this is where its wire name is tied to
// the enumerator.
TEST(ReportKind, WireStrings) {
  EXPECT_EQ(json::serialize(UsageReportKind::Daily), R"("daily")");
  EXPECT_EQ(json::serialize(UsageReportKind::Weekly), R"("weekly")");
  EXPECT_EQ(json::serialize(UsageReportKind::Monthly), R"("monthly")");
  EXPECT_EQ(json::serialize(UsageReportKind::Blocks), R"("blocks")");
}

// ---------------------------------------------------------------- descriptions

TEST(UsageDescriptions, RowAndModelCostGolden) {
  // Starts from an empty registry and enters only UsageRow. ModelCost can be described further
  // down because it is the element type of the models member and is entered along with it.
  json::Registry reg;
  EXPECT_EQ(json::type_definition<UsageRow>(reg).to_string(), "zarn_domain::usage::UsageRow");
  // Members appear under their declared names, and the camelCase rule stands in the markers. Token
  // counts are described as f64 with type_shown although the reader takes only u64. archived has a
  // default marker, which matches row_without_archived being accepted.
  EXPECT_EQ(golden::describe(reg, "zarn_domain::usage::UsageRow"),
            "zarn_domain::usage::UsageRow\n"
            "marker rename_all.serialize=camelCase\n"
            "marker rename_all.deserialize=camelCase\n"
            "doc| One row of a daily / weekly / monthly report.\n"
            "period: std::string::String\n"
            "  doc| Grouping key: a date (`2026-06-11`), a week start date, or `2026-06`.\n"
            "archived: bool\n"
            "  marker default=true\n"
            "  doc| Some of this row came from zarn's usage archive because the original\n"
            "  doc| logs were pruned (doc 28 P8). Never set on purely-live rows.\n"
            "input_tokens: f64\n"
            "  marker type_shown=true\n"
            "output_tokens: f64\n"
            "  marker type_shown=true\n"
            "cache_creation_tokens: f64\n"
            "  marker type_shown=true\n"
            "cache_read_tokens: f64\n"
            "  marker type_shown=true\n"
            "total_cost: f64\n"
            "  doc| USD.\n"
            "models: std::vec::Vec<zarn_domain::usage::ModelCost>\n");
  // The two markers on provider go together: it is skipped when empty and defaults when missing,
  // so an empty provider survives a round trip. With the skip alone, the writer could produce text
  // that the reader refuses.
  EXPECT_EQ(golden::describe(reg, "zarn_domain::usage::ModelCost"),
            "zarn_domain::usage::ModelCost\n"
            "marker rename_all.serialize=camelCase\n"
            "marker rename_all.deserialize=camelCase\n"
            "doc| Per-model usage within a report row or session.\n"
            "provider: std::string::String\n"
            "  marker default=true\n"
            "  marker skip_serializing_if=String::is_empty\n"
            "  doc| Usage provider that produced this model row (`claudecode`, `codex`, ...).\n"
            "  doc| Empty on legacy rows; callers should treat it as the session/provider default.\n"
            "model: std::string::String\n"
            "input_tokens: f64\n"
            "  marker type_shown=true\n"
            "output_tokens: f64\n"
            "  marker type_shown=true\n"
            "cache_creation_tokens: f64\n"
            "  marker type_shown=true\n"
            "cache_read_tokens: f64\n"
            "  marker type_shown=true\n"
            "cost: f64\n"
            "  doc| USD.\n"
            "missing_pricing: bool\n"
            "  marker default=true\n"
            "  doc| No pricing found for this model — its cost may read 0, never hide it.\n");
}

// Checks selected members in a short form instead of full golden texts. The three calls share one
// registry; records such as BillingBlock and AgentCost get in through the reports that contain
// them.
TEST(UsageDescriptions, MembersOfEveryRecord) {
  json::Registry reg;
  json::type_definition<UsageReport>(reg);
  json::type_definition<UsageSessionsReport>(reg);
  json::type_definition<UsageReportKind>(reg);
  struct Row {
    // want is the described type followed by its markers in brief: shown for type_shown, default
    // for a default, and skip: with the condition for leaving the member out. member is the
    // declared name, not the camelCase key.
    std::string_view type, member, want;
  } rows[] = {
      {"BillingBlock", "start_ms", "f64 shown"},
      {"BillingBlock", "actual_end_ms", "Option<f64> shown"},
      {"BillingBlock", "is_gap", "bool"},
      {"BillingBlock", "cache_read_tokens", "f64 shown"},
      {"BillingBlock", "models", "std::vec::Vec<std::string::String>"},
      {"BillingBlock", "burn_rate", "Option<zarn_domain::usage::UsageBurnRate>"},
      {"BillingBlock", "projection", "Option<zarn_domain::usage::UsageProjection>"},
      {"UsageBurnRate", "cost_per_hour", "f64"},
      {"UsageProjection", "total_tokens", "f64 shown"},
      {"UsageProjection", "total_cost", "f64"},
      {"UsageProjection", "remaining_minutes", "f64 shown"},
      {"UsageReport", "blocks", "std::vec::Vec<zarn_domain::usage::BillingBlock>"},
      {"UsageReport", "totals", "zarn_domain::usage::UsageTotals"},
      {"UsageTotals", "input_tokens", "f64 shown"},
      {"SessionCost", "provider", "std::string::String default"},
      {"SessionCost", "session_id", "std::string::String"},
      {"SessionCost", "first_activity", "Option<std::string::String> default skip:Option::is_none"},
      {"SessionCost", "attribution", "Option<zarn_domain::usage::UsageAttribution> default skip:Option::is_none"},
      {"SessionCost", "archived", "bool default"},
      {"UsageAttribution", "agent_id", "zarn_domain::ids::IdentityId default"},
      {"UsageAttribution", "chat_id", "Option<std::string::String> default skip:Option::is_none"},
      {"UsageAttribution", "chat_ids", "std::vec::Vec<std::string::String> default skip:Vec::is_empty"},
      {"UsageAttribution", "live", "bool default"},
      {"AgentCost", "agent_id", "Option<zarn_domain::ids::IdentityId> default skip:Option::is_none"},
      {"AgentCost", "peer_id", "Option<std::string::String> default skip:Option::is_none"},
      {"AgentCost", "session_count", "u32"},
      {"AgentCost", "output_tokens", "f64 shown"},
      {"UsageSessionsReport", "agents", "std::vec::Vec<zarn_domain::usage::AgentCost>"},
  };
  // The table gives bare type names, so the module prefix is added here. The streamed type and
  // member identify the failing entry, which the loop would otherwise hide.
  for (const auto& r : rows)
    EXPECT_EQ(golden::member_summary(reg, "zarn_domain::usage::" + std::string(r.type), r.member), r.want)
        << r.type << "::" << r.member;
  const auto* kind = reg.find("zarn_domain::usage::UsageReportKind");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(golden::describe(reg, "zarn_domain::usage::UsageReportKind"),
            "zarn_domain::usage::UsageReportKind\n"
            "marker rename_all.serialize=snake_case\n"
            "marker rename_all.deserialize=snake_case\n"
            "doc| Which period report to compute.\n"
            "variant Daily\nvariant Weekly\nvariant Monthly\nvariant Blocks\n");
  // Referred to by several records, entered once.
  auto count = std::count_if(reg.entries().begin(), reg.entries().end(),
                             [](const auto& e) { return e->path() == "zarn_domain::usage::ModelCost"; });
  // ModelCost is reached twice, through the rows of UsageReport and the sessions of
  // UsageSessionsReport, in separate type_definition calls. A count of 2 would mean that the
  // second call entered it again; 0 would mean that nested types were not entered.
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace zarn::domain::usage_test
