/*
 * Pins how ArchiveOpts is read from JSON, written back and described. A table feeds texts through
 * support::read_arg and compares the outcome with an exact reader message or with the expected
 * value. Two further tests fix the written form, including its round trip, and the description
 * entered into a registry. Together they hold the names, order and defaults that the page and the
 * daemon depend on.
 */
#include <zarn/contract/archive.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support.hpp"

namespace json = zarn::json;

namespace zarn::contract::archive_test {
namespace {

using zarn::domain::ArchiveReason;

struct Case {
  std::string_view name;
  std::string_view opts;
  std::string_view want;  // reader text, or "<read>"
  // Compared only when the read succeeds, so rows that expect an error leave it at its initial
  // value.
  ArchiveOpts read{};
};

// A reason reads either as a plain string or as an object with one member whose value is null.
// Members are taken in key order, not input order: in force_sorts_before_reason both values are
// bad, yet the error is about force with its 0, not reason with its 7. Key matching is exact, so
// "Force" is an unknown member and is skipped. In the array form only the trailing force may be
// missing, so two elements read and one does not.
const Case cases[] = {
    {"force_absent_is_false", R"({"reason":"manual","remote_presence":""})", "<read>", {ArchiveReason::Manual, "", false}},
    {"all_members", R"({"force":true,"reason":"remote_missing","remote_presence":"gone"})", "<read>",
     {ArchiveReason::RemoteMissing, "gone", true}},
    {"extra_member_skipped", R"({"reason":"remote_deleted","remote_presence":"","Force":1})", "<read>",
     {ArchiveReason::RemoteDeleted, "", false}},
    {"reason_one_member_form", R"({"reason":{"manual":null},"remote_presence":""})", "<read>",
     {ArchiveReason::Manual, "", false}},
    {"reason_missing", R"({"remote_presence":""})", "missing field `reason`"},
    {"remote_presence_missing", R"({"reason":"manual"})", "missing field `remote_presence`"},
    {"reason_unit_value_true", R"({"reason":{"manual":true},"remote_presence":""})",
     "invalid type: boolean `true`, expected unit"},
    {"reason_empty_object", R"({"reason":{},"remote_presence":""})",
     "invalid value: map, expected map with a single key"},
    {"reason_two_members", R"({"reason":{"manual":null,"remote_missing":null},"remote_presence":""})",
     "invalid value: map, expected map with a single key"},
    {"reason_capitalised", R"({"reason":"Manual","remote_presence":""})",
     "unknown variant `Manual`, expected one of `manual`, `remote_missing`, `remote_deleted`"},
    {"reason_number", R"({"reason":1,"remote_presence":""})", "invalid type: integer `1`, expected string or map"},
    {"reason_null", R"({"reason":null,"remote_presence":""})", "invalid type: null, expected string or map"},
    {"force_string", R"({"reason":"manual","remote_presence":"","force":"yes"})",
     "invalid type: string \"yes\", expected a boolean"},
    {"force_null", R"({"reason":"manual","remote_presence":"","force":null})",
     "invalid type: null, expected a boolean"},
    {"force_sorts_before_reason", R"({"reason":7,"force":0})", "invalid type: integer `0`, expected a boolean"},
    {"remote_presence_null", R"({"reason":"manual","remote_presence":null})", "invalid type: null, expected a string"},
    {"array_of_two", R"(["remote_missing","x"])", "<read>", {ArchiveReason::RemoteMissing, "x", false}},
    {"array_of_three", R"([{"remote_deleted":null},"",true])", "<read>", {ArchiveReason::RemoteDeleted, "", true}},
    {"array_of_one", R"(["manual"])", "invalid length 1, expected struct ArchiveOpts with 3 elements"},
    {"array_of_none", R"([])", "invalid length 0, expected struct ArchiveOpts with 3 elements"},
    {"array_of_four", R"(["manual","",false,1])", "invalid length 4, expected fewer elements in array"},
    {"array_reason_number", R"([5,"",false])", "invalid type: integer `5`, expected string or map"},
    {"string", R"("manual")", "invalid type: string \"manual\", expected struct ArchiveOpts"},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ArchiveOptsArgument : public ::testing::TestWithParam<Case> {};
TEST_P(ArchiveOptsArgument, ReadsOrFails) {
  const auto& c = GetParam();
  auto got = support::read_arg<ArchiveOpts>("archive_peer", "opts", c.opts);
  // Checked for successful rows too, where the expected text is the "<read>" marker; an unexpected
  // error thus shows its own text in the failure.
  EXPECT_EQ(support::reason_of(got), c.want);
  // Guards the dereference, because EXPECT_EQ above lets the test go on after a mismatch.
  if (got) {
    EXPECT_EQ(*got, c.read);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, ArchiveOptsArgument, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The second value carries quotes inside a text, so the round trip also passes through string
// escaping.
TEST(ArchiveOpts, WrittenInOrderAndRoundTrips) {
  for (const ArchiveOpts& o : {ArchiveOpts{}, ArchiveOpts{ArchiveReason::RemoteMissing, "seen \"gone\"", true},
                               ArchiveOpts{ArchiveReason::RemoteDeleted, "", false}}) {
    auto once = json::serialize(o);
    auto back = support::read_arg<ArchiveOpts>("archive_peer", "opts", once);
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, o);
    // Writing the value that was read back must give the same text again, which catches a
    // difference that operator== would not see.
    EXPECT_EQ(json::serialize(*back), once);
  }
  // The exact text is needed besides the round trip: a renamed or moved member could still
  // round-trip while changing what the other side receives. The default value also shows that
  // force is written even when false.
  EXPECT_EQ(json::serialize(ArchiveOpts{}), R"({"reason":"manual","remote_presence":"","force":false})");
  EXPECT_EQ(json::serialize(ArchiveOpts{ArchiveReason::RemoteMissing, "p", true}),
            R"({"reason":"remote_missing","remote_presence":"p","force":true})");
}

TEST(ArchiveOpts, Description) {
  json::Registry reg;
  json::type_definition<ArchiveOpts>(reg);
  // The lookup name comes from the record's type info and not from its C++ namespace alone, as the
  // zarn_domain::archive path of the reason shows.
  const auto* t = reg.find("zarn_contract::ArchiveOpts");
  // Stops the test here if the record is not registered, since the pointer is dereferenced next.
  ASSERT_NE(t, nullptr);
  // The leading space is part of the expected doc text, here and for the member below.
  EXPECT_EQ(t->doc, " Parameters of the `archive_peer` operation. The default reason is `manual`.");
  // The mark on force says that it has a default, not that the default is true: the row
  // force_absent_is_false reads it as false.
  EXPECT_EQ(support::dump_members(*t),
            "reason: zarn_domain::archive::ArchiveReason\n"
            "remote_presence: std::string::String\n"
            "force: bool [default=true]\n");
  EXPECT_EQ(t->definition.members[0].doc, " Why the peer is being archived.");
  // Describing the record enters the reason's own description.
  EXPECT_NE(reg.find("zarn_domain::archive::ArchiveReason"), nullptr);
}

}  // namespace
}  // namespace zarn::contract::archive_test
