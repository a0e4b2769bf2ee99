/*
 * Pins how the two usage requests are read from a command argument, written back and described.
 * Two tables drive the reading tests: a row's JSON goes through support::read_arg, and
 * support::reason_of turns the outcome into one text to compare, "<read>" on success or the
 * reader's message on failure. The remaining tests cover writing, round trips and the registry.
 * Throughout, an absent optional and an empty string are kept apart, since both are legal and are
 * written differently.
 */
#include <zarn/contract/usage_request.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <zarn/contract/body.hpp>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::contract::usage_request_test {
namespace {

using zarn::domain::UsageReportKind;

// One row of the reading table. The default for read lets a failing row stop after want, as its
// value is not compared.
struct ReportCase {
  std::string_view name;
  std::string_view req;
  std::string_view want;  // reader text, or "<read>"
  UsageReportRequest read{};
};

// Expected values are listed as kind, since, until, whatever the order in the JSON: the bounds row
// sends until first, yet "20240131" stands last. In that list {} is an absent bound and "" a
// present, empty one. The array rows fill members by position, so ["daily",null,"2024-02-01"]
// gives no since and an until. One element is enough because both bounds may be missing, while []
// fails for want of a kind and a fourth element is rejected even when it is null.
const ReportCase report_cases[] = {
    {"kind_only", R"({"kind":"monthly"})", "<read>", {UsageReportKind::Monthly, {}, {}}},
    {"bounds", R"({"until":"20240131","since":"2024-01-01","kind":"daily"})", "<read>",
     {UsageReportKind::Daily, "2024-01-01", "20240131"}},
    {"since_null_is_absent", R"({"kind":"weekly","since":null})", "<read>", {UsageReportKind::Weekly, {}, {}}},
    {"since_empty_is_present", R"({"kind":"weekly","since":""})", "<read>", {UsageReportKind::Weekly, "", {}}},
    {"kind_one_member_form", R"({"kind":{"weekly":null}})", "<read>", {UsageReportKind::Weekly, {}, {}}},
    {"camel_case_ignored", R"({"kind":"daily","Since":"2024-01-01"})", "<read>", {UsageReportKind::Daily, {}, {}}},
    {"array_of_one", R"(["blocks"])", "<read>", {UsageReportKind::Blocks, {}, {}}},
    {"array_of_three", R"(["daily",null,"2024-02-01"])", "<read>", {UsageReportKind::Daily, {}, "2024-02-01"}},
    {"kind_missing", R"({"since":"2024-01-01"})", "missing field `kind`"},
    {"empty_object", R"({})", "missing field `kind`"},
    {"kind_null", R"({"kind":null})", "invalid type: null, expected string or map"},
    {"kind_capitalised", R"({"kind":"Weekly"})",
     "unknown variant `Weekly`, expected one of `daily`, `weekly`, `monthly`, `blocks`"},
    {"kind_unit_not_null", R"({"kind":{"weekly":{}}})", "invalid type: map, expected unit"},
    {"kind_two_members", R"({"kind":{"daily":null,"weekly":null}})",
     "invalid value: map, expected map with a single key"},
    {"since_number", R"({"kind":"daily","since":20240101})", "invalid type: integer `20240101`, expected a string"},
    {"empty_array", R"([])", "invalid length 0, expected struct UsageReportRequest with 3 elements"},
    {"array_of_four", R"(["daily",null,null,null])", "invalid length 4, expected fewer elements in array"},
    {"number", R"(3)", "invalid type: integer `3`, expected struct UsageReportRequest"},
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// The class name is the suite name, so TEST_P and the instantiation below must both use it.
class UsageReportArgument : public ::testing::TestWithParam<ReportCase> {};
TEST_P(UsageReportArgument, ReadsOrFails) {
  const auto& c = GetParam();
  auto got = support::read_arg<UsageReportRequest>("usage_report", "req", c.req);
  EXPECT_EQ(support::reason_of(got), c.want);
  // got may be dereferenced only when it holds a value. If a row that should fail is read after
  // all, the comparison above has already reported it, because "<read>" differs from the expected
  // message.
  if (got) {
    EXPECT_EQ(*got, c.read);
  }
}
// The last argument makes the row name part of the test name, as in
// Table/UsageReportArgument.ReadsOrFails/bounds. GoogleTest therefore needs the names to be unique
// within the table and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, UsageReportArgument, ::testing::ValuesIn(report_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The optional bounds are tested one at a time, so that leaving one out is seen not to disturb the
// other or the commas around it.
TEST(UsageReportRequest, WritesKindThenPresentBoundsOnly) {
  EXPECT_EQ(json::serialize(UsageReportRequest{UsageReportKind::Monthly, {}, {}}), R"({"kind":"monthly"})");
  EXPECT_EQ(json::serialize(UsageReportRequest{UsageReportKind::Daily, "2024-01-01", {}}),
            R"({"kind":"daily","since":"2024-01-01"})");
  EXPECT_EQ(json::serialize(UsageReportRequest{UsageReportKind::Blocks, {}, "x\"y"}),
            R"({"kind":"blocks","until":"x\"y"})");
  // A null since is left out, an empty one kept.
  auto null_since = support::read_arg<UsageReportRequest>("usage_report", "req", R"({"kind":"weekly","since":null})");
  // ASSERT ends the test here on failure, before the value is dereferenced; EXPECT would carry on
  // into an empty result.
  ASSERT_TRUE(null_since.has_value());
  EXPECT_EQ(json::serialize(*null_since), R"({"kind":"weekly"})");
  auto empty_since = support::read_arg<UsageReportRequest>("usage_report", "req", R"({"kind":"weekly","since":""})");
  ASSERT_TRUE(empty_since.has_value());
  EXPECT_EQ(json::serialize(*empty_since), R"({"kind":"weekly","since":""})");

  std::string body;
  json::Writer w(body);
  w.begin_object();
  // Reuses the value read above to show that an empty since also survives when the request is
  // nested under a key.
  zarn::contract::write_member(w, "req", *empty_since);
  w.end_object();
  EXPECT_EQ(body, R"({"req":{"kind":"weekly","since":""}})");
}

// The counterpart of ReportCase for the sessions request, with the same rule that failing rows
// leave read at its default.
struct SessionsCase {
  std::string_view name;
  std::string_view req;
  std::string_view want;
  UsageSessionsRequest read{};
};

// Expected values follow the order since, until, agent, session_id. The all_members row shows the
// difference: its JSON starts with agent, but "p/s" comes third in the list. Array elements use
// the same order, so [null,null,"@o/h","u"] sets agent and session_id. No member is required here,
// which is why {} and [] both read as an empty request, whereas a bare null is refused as not
// being a struct.
const SessionsCase sessions_cases[] = {
    {"empty_object", R"({})", "<read>", {}},
    {"empty_array", R"([])", "<read>", {}},
    {"all_members", R"({"agent":"p/s","session_id":"u","since":"a","until":"b"})", "<read>", {"a", "b", "p/s", "u"}},
    {"nulls_are_absent", R"({"agent":null,"session_id":null,"since":null,"until":null})", "<read>", {}},
    {"empty_strings_kept", R"({"agent":"","session_id":""})", "<read>", {{}, {}, "", ""}},
    {"camel_case_ignored", R"({"sessionId":"u"})", "<read>", {}},
    {"array_of_two", R"(["a",null])", "<read>", {"a", {}, {}, {}}},
    {"array_of_four", R"([null,null,"@o/h","u"])", "<read>", {{}, {}, "@o/h", "u"}},
    {"agent_number", R"({"agent":7})", "invalid type: integer `7`, expected a string"},
    {"session_id_bool", R"({"session_id":false})", "invalid type: boolean `false`, expected a string"},
    {"array_of_five", R"([null,null,null,null,null])", "invalid length 5, expected fewer elements in array"},
    {"null", R"(null)", "invalid type: null, expected struct UsageSessionsRequest"},
};

void PrintTo(const SessionsCase& c, std::ostream* os) { *os << c.name; }

class UsageSessionsArgument : public ::testing::TestWithParam<SessionsCase> {};
TEST_P(UsageSessionsArgument, ReadsOrFails) {
  const auto& c = GetParam();
  auto got = support::read_arg<UsageSessionsRequest>("usage_sessions", "req", c.req);
  EXPECT_EQ(support::reason_of(got), c.want);
  // As in the report test, the value is looked at only after a successful read.
  if (got) {
    EXPECT_EQ(*got, c.read);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, UsageSessionsArgument, ::testing::ValuesIn(sessions_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsageSessionsRequest, WritesPresentMembersOnly) {
  EXPECT_EQ(json::serialize(UsageSessionsRequest{}), "{}");
  EXPECT_EQ(json::serialize(UsageSessionsRequest{{}, {}, {}, "u-1"}), R"({"session_id":"u-1"})");
  // The empty agent sits between filled members to show that being present, not having text,
  // decides whether a member is written.
  EXPECT_EQ(json::serialize(UsageSessionsRequest{"a", "b", "", "u"}),
            R"({"since":"a","until":"b","agent":"","session_id":"u"})");
}

// Compares both value and text: the value shows that reading lost nothing, the text that a second
// writing gives the same bytes.
TEST(UsageRequests, RoundTrip) {
  for (const UsageReportRequest& r : {UsageReportRequest{UsageReportKind::Blocks, {}, {}},
                                      UsageReportRequest{UsageReportKind::Weekly, "", "2024-12-31"}}) {
    auto once = json::serialize(r);
    auto back = support::read_arg<UsageReportRequest>("usage_report", "req", once);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, r);
    EXPECT_EQ(json::serialize(*back), once);
  }
  // The second request mixes an empty since, absent members and a backslash: h\x in memory becomes
  // h\\x in the JSON and must come back as h\x.
  for (const UsageSessionsRequest& r : {UsageSessionsRequest{}, UsageSessionsRequest{"", {}, "h\\x", {}}}) {
    auto once = json::serialize(r);
    auto back = support::read_arg<UsageSessionsRequest>("usage_sessions", "req", once);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, r);
    EXPECT_EQ(json::serialize(*back), once);
  }
}

TEST(UsageRequests, Descriptions) {
  json::Registry reg;
  // Called for their effect on reg; the returned types are not needed. Both requests go into one
  // registry, as the lookups below expect.
  json::type_definition<UsageReportRequest>(reg);
  json::type_definition<UsageSessionsRequest>(reg);
  const auto* report = reg.find("zarn_contract::UsageReportRequest");
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->doc,
            " Parameters of the usage report. Bounds are inclusive dates `YYYY-MM-DD` (or `YYYYMMDD`).");
  EXPECT_EQ(support::dump_members(*report),
            "kind: zarn_domain::usage::UsageReportKind\n"
            "since: Option<std::string::String> [default=true, skip_serializing_if=Option::is_none]\n"
            "until: Option<std::string::String> [default=true, skip_serializing_if=Option::is_none]\n");
  // The kind was not registered by name above. It is found because describing the report also
  // registers the type of its kind member.
  const auto* kind = reg.find("zarn_domain::usage::UsageReportKind");
  ASSERT_NE(kind, nullptr);
  EXPECT_EQ(kind->definition.variants.size(), 4u);
  const auto* sessions = reg.find("zarn_contract::UsageSessionsRequest");
  ASSERT_NE(sessions, nullptr);
  // Matches one sentence of the text, so the rest of the description can change without failing
  // this test.
  EXPECT_NE(sessions->doc.find("`session_id` restricts the report to one session UUID."), std::string::npos);
  EXPECT_EQ(support::dump_members(*sessions),
            "since: Option<std::string::String> [default=true, skip_serializing_if=Option::is_none]\n"
            "until: Option<std::string::String> [default=true, skip_serializing_if=Option::is_none]\n"
            "agent: Option<std::string::String> [default=true, skip_serializing_if=Option::is_none]\n"
            "session_id: Option<std::string::String> [default=true, skip_serializing_if=Option::is_none]\n");
  // The members carry no text of their own, so what a reader must know about them belongs in the
  // type's description. The streamed name tells which member broke the rule.
  for (const auto* t : {report, sessions})
    for (const auto& m : t->definition.members) EXPECT_EQ(m.doc, "") << m.name;
}

}  // namespace
}  // namespace zarn::contract::usage_request_test
