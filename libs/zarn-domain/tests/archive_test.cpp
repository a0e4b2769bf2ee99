/*
 * Checks how archive records, archive reasons and reconcile rows are read from JSON, and how the
 * first two are described in a type registry. Shared helpers take tables of input, road and
 * expected text, where the text is either the value written again or the bare failure message.
 * Reconcile rows are instead compared as values on success and by message on failure. Positions
 * appear in messages from the text road and are absent on the value road.
 */
#include <zarn/domain/archive.hpp>

#include <gtest/gtest.h>

#include "record_support.hpp"

namespace zarn::domain::archive_test {
namespace {

using record_support::check_reads;
using record_support::error_of;
using record_support::round_trip;
using record_support::Via;

// Expected output when only the five required members are given. The other five are still written,
// as empty strings, and the same text must result from the object form and from a five-element
// array.
constexpr std::string_view five_only =
    R"({"id":"1700-p-s","reason":"manual","archived_at":1700000000000,"profile":"p","scope":"s","cwd":"","handle":"","agent_id":"","agent_name":"","remote_presence":""})";

TEST(PeerArchive, ReadsAndWritesAllTenMembers) {
  // Four elements fail with length 4 because scope, at index 4, has no default; five succeed. An
  // eleventh is caught at column 72, where it begins. The number past i64 is one above the largest
  // signed 64-bit value. A repeated cwd is reported at its second key, column 15, before the
  // absent required members are even considered.
  check_reads<PeerArchive>({
      {"required five", R"({"scope":"s","profile":"p","archived_at":1700000000000,"reason":"manual","id":"1700-p-s"})",
       Via::text, five_only},
      {"five elements", R"(["1700-p-s","manual",1700000000000,"p","s"])", Via::text, five_only},
      {"eleven elements",
       R"(["a",{"remote_deleted":null},-1,"p","s","/w","o/h","ag","Agent","gone","extra-is-too-many"])", Via::text,
       "trailing characters at line 1 column 72"},
      {"remote deleted as object",
       R"(["a",{"remote_deleted":null},-1,"p","s","/w","o/h","ag","Agent","gone"])", Via::text,
       R"({"id":"a","reason":"remote_deleted","archived_at":-1,"profile":"p","scope":"s","cwd":"/w","handle":"o/h","agent_id":"ag","agent_name":"Agent","remote_presence":"gone"})"},
      {"four elements", R"(["a","manual",1,"p"])", Via::text,
       "invalid length 4, expected struct PeerArchive with 10 elements at line 1 column 20"},
      {"declared reason name", R"(["a","Manual",1,"p","s"])", Via::text,
       "unknown variant `Manual`, expected one of `manual`, `remote_missing`, `remote_deleted` at line 1 column 13"},
      {"null reason", R"(["a",null,1,"p","s"])", Via::text, "expected value at line 1 column 6"},
      {"archived_at 1.5", R"(["a","manual",1.5,"p","s"])", Via::text,
       "invalid type: floating point `1.5`, expected i64 at line 1 column 17"},
      {"archived_at past i64", R"(["a","manual",9223372036854775808,"p","s"])", Via::text,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 33"},
      {"null cwd", R"({"id":"a","reason":"manual","archived_at":1,"profile":"p","scope":"s","cwd":null})", Via::text,
       "invalid type: null, expected a string at line 1 column 80"},
      {"no scope", R"({"id":"a","reason":"manual","archived_at":1,"profile":"p"})", Via::text,
       "missing field `scope` at line 1 column 58"},
      {"defaulted key twice", R"({"cwd":"","cwd":""})", Via::text, "duplicate field `cwd` at line 1 column 15"},
      {"not a record", "5", Via::text, "invalid type: integer `5`, expected struct PeerArchive at line 1 column 1"},
  });
  // An empty list is valid and must be written back as an empty list.
  EXPECT_EQ(round_trip<std::vector<PeerArchive>>("[]"), "[]");
}

TEST(ArchiveReason, WireNamesOnTextAndValueRoads) {
  // The names are spelled out so that a change made to writer and reader together still fails
  // here.
  const std::pair<ArchiveReason, std::string_view> names[] = {
      {ArchiveReason::Manual, "\"manual\""},
      {ArchiveReason::RemoteMissing, "\"remote_missing\""},
      {ArchiveReason::RemoteDeleted, "\"remote_deleted\""},
  };
  for (auto [reason, wire] : names) EXPECT_EQ(json::serialize(reason), wire);
  // A reason may also arrive as an object with the variant as its single key and null as its
  // value, but it is written back as a plain string. Any other payload, such as 1, is refused. The
  // value-road rows repeat this and add shapes that fail before a name is looked up: an empty
  // object and a number.
  check_reads<ArchiveReason>({
      {"string", R"("remote_missing")", Via::text, R"("remote_missing")"},
      {"object", R"({"remote_missing":null})", Via::text, R"("remote_missing")"},
      {"object, value", R"({"remote_missing":null})", Via::value, R"("remote_missing")"},
      {"string, value", R"("manual")", Via::value, R"("manual")"},
      {"object with 1", R"({"remote_missing":1})", Via::text,
       "invalid type: integer `1`, expected unit at line 1 column 19"},
      {"object with 1, value", R"({"remote_missing":1})", Via::value, "invalid type: integer `1`, expected unit"},
      {"declared name", R"("RemoteMissing")", Via::text,
       "unknown variant `RemoteMissing`, expected one of `manual`, `remote_missing`, `remote_deleted` at line 1 "
       "column 15"},
      {"declared name, value", R"("RemoteMissing")", Via::value,
       "unknown variant `RemoteMissing`, expected one of `manual`, `remote_missing`, `remote_deleted`"},
      {"empty object, value", "{}", Via::value, "invalid value: map, expected map with a single key"},
      {"number, value", "3", Via::value, "invalid type: integer `3`, expected string or map"},
  });
}

// No member of a row has a default, so success needs all six, whether by name or by position.
// Accepted rows are compared field by field through their value and not through written text.
TEST(ReconcileRow, ReadsSixRequiredMembers) {
  // The unknown member x must be ignored, and presence is given here in its object form; the array
  // below uses the plain string.
  auto row = json::deserialize<ReconcileRow>(
      R"({"profile":"p","scope":"s","handle":"o/h","agent_id":"a","agent_name":"A","presence":{"absent":null},"x":1})");
  // Stops the test before the dereference and prints the reader's message, which would otherwise
  // be lost.
  ASSERT_TRUE(row.has_value()) << row.error().message;
  EXPECT_EQ(*row, (ReconcileRow{"p", "s", "o/h", "a", "A", RemotePresence::Absent}));
  auto array = json::deserialize<ReconcileRow>(R"(["p","s","h","a","A","present"])");
  ASSERT_TRUE(array.has_value()) << array.error().message;
  EXPECT_EQ(array->presence, RemotePresence::Present);
  auto rows = json::deserialize<std::vector<ReconcileRow>>("[]");
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->empty());

  // Lists failures only, hence one message and no road: all of these are read from text.
  struct Case {
    std::string_view name;
    std::string_view text;
    std::string_view want;
  };
  // With both handle and presence absent, handle is named because it is declared first. Five
  // elements report length 5, the index of the absent presence. In the list, the second row's bad
  // value at column 60 rejects the valid first row too.
  const Case cases[] = {
      {"presence object with a value", R"(["p","s","h","a","A",{"absent":false}])",
       "invalid type: boolean `false`, expected unit at line 1 column 36"},
      {"declared presence name", R"(["p","s","h","a","A","Present"])",
       "unknown variant `Present`, expected one of `present`, `absent`, `unknown` at line 1 column 30"},
      {"no presence", R"({"profile":"p","scope":"s","handle":"h","agent_id":"a","agent_name":"A"})",
       "missing field `presence` at line 1 column 72"},
      {"neither handle nor presence", R"({"profile":"p","scope":"s","agent_id":"a","agent_name":"A"})",
       "missing field `handle` at line 1 column 59"},
      {"five elements", R"(["p","s","h","a","A"])", "invalid length 5, expected struct ReconcileRow with 6 elements at line 1 column 21"},
      {"not a record", R"("p")", "invalid type: string \"p\", expected struct ReconcileRow at line 1 column 3"},
      {"duplicate scope", R"({"scope":"s","scope":"s"})", "duplicate field `scope` at line 1 column 20"},
      {"one bad row fails the list", R"([["p","s","h","a","A","present"],["p","s","h","a","A","gone"]])",
       "unknown variant `gone`, expected one of `present`, `absent`, `unknown` at line 1 column 60"},
  };
  for (const auto& c : cases) {
    // Adds the row's name to a failure message, which otherwise could not tell which pass of the
    // loop it came from.
    SCOPED_TRACE(c.name);
    // The opening brackets choose the type to read: two in a row mean a list of rows, anything
    // else a single row. A new list case must therefore start with an array row and no space
    // between the brackets.
    if (c.text.starts_with("[["))
      EXPECT_EQ(error_of<std::vector<ReconcileRow>>(c.text), c.want);
    else
      EXPECT_EQ(error_of<ReconcileRow>(c.text), c.want);
  }
}

// Compares complete descriptions, so names, types, doc texts, markers and their order all count.
// Editing a doc text in the described types means editing it here as well.
TEST(ArchiveDescriptions, MatchTheirTables) {
  json::Registry reg;
  // Registering the archive record is enough to describe its reason type too, which the second
  // comparison relies on.
  json::type_definition<PeerArchive>(reg);
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::archive::PeerArchive"),
            R"~(zarn_domain::archive::PeerArchive " The compact archive row used by CLI/UI list surfaces. **No secrets** — the\n agent key lives only in the on-disk manifest." []
  id: std::string::String " Stable archive id (timestamp + profile + scope; unique per directory)." []
  reason: zarn_domain::archive::ArchiveReason " Why it was archived." []
  archived_at: f64 " When it was archived (unix epoch milliseconds)." [type_shown=true]
  profile: std::string::String " Account profile the peer belonged to." []
  scope: std::string::String " Local scope key." []
  cwd: std::string::String " Working directory the peer was onboarded from." [default=true]
  handle: std::string::String " Resolved `owner/handle` at archive time." [default=true]
  agent_id: std::string::String " The Tavlo agent id (kept on Tavlo; not deleted)." [default=true]
  agent_name: std::string::String " The Tavlo agent name." [default=true]
  remote_presence: std::string::String " Optional remote-presence note (set by `reconcile`; empty for manual)." [default=true]
)~");
  // Variants are listed under their declared names; the snake_case markers on the type line
  // account for the written names tested above.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::archive::ArchiveReason"),
            R"~(zarn_domain::archive::ArchiveReason " Why a peer was archived. Today only [`ArchiveReason::Manual`] is produced; the\n remote-driven variants are reserved for the (not-yet-ported) `reconcile` pass." [rename_all.deserialize=snake_case rename_all.serialize=snake_case]
  Manual " Explicit local-only archive request (`zarn archive`)." []
  RemoteMissing " The Tavlo agent was already gone when we archived." []
  RemoteDeleted " Zarn deleted the Tavlo agent before archiving." []
)~");
}

}  // namespace
}  // namespace zarn::domain::archive_test
