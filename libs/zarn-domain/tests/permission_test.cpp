/*
 * Pins the JSON forms of the permission types: the request, the decision, the outcome names and
 * the record that ties them together. Inputs run over three roads, namely text, a buffered tree
 * and a parsed value, because the roads accept nearly the same shapes but word their errors
 * differently. Array inputs are generated by length to show where defaults stop helping. The
 * closing test describes the record alone and expects the types it refers to to be entered along
 * with it.
 */
#include <zarn/domain/permission.hpp>

#include <gtest/gtest.h>

#include "record_support.hpp"

namespace zarn::domain::permission_test {
namespace {

using record_support::check_reads;
using record_support::error_of;
using record_support::round_trip;
using record_support::Via;

// The written form of a request given its five required values. Absent strings come out empty and
// absent optionals come out as null, so every member is present. Error columns in the record tests
// count this text's length, so editing it moves them.
constexpr std::string_view minimal_request_written =
    R"({"id":"r1","session_id":"s","chat_id":"c","agent_session_id":"","turn_id":"","source_message_id":null,"provider":"","action":"exec_command","description":"","metadata_json":"","created_at":-5,"expires_at":null})";

// Every member is filled in, already in written order, so a round trip must give back exactly this
// text. The metadata holds "{not json" to show that it is carried as a plain string and not
// parsed.
constexpr std::string_view resolved_record =
    R"({"request":{"id":"r1","session_id":"s","chat_id":"c","agent_session_id":"t","turn_id":"u","source_message_id":"m","provider":"codex","action":"apply_patch","description":"d","metadata_json":"{not json","created_at":1,"expires_at":2},)"
    R"("status":"resolved","decision":{"id":"r1","outcome":"deny_always","decided_at":3,"reason":""},"resolved_at":4})";

// A request array of `n` elements, each in the declaration order of its field.
std::string request_array(std::size_t n) {
  // There are thirteen entries for twelve fields: the final 1 has no field and serves to overrun
  // the record. A count above 13 would read past the end of this table.
  static const char* const elements[] = {R"("r1")", R"("s")", R"("c")", R"("")", R"("")", "null",
                                         R"("")",   R"("exec_command")", R"("")", R"("")", "-5", "null", "1"};
  std::string out = "[";
  // The comma goes before each element but the first, so a count of 3 gives ["r1","s","c"] and a
  // count of 0 gives [].
  for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + std::string(elements[i]);
  return out + "]";
}

TEST(RuntimePermissionRequest, DefaultsAndNulls) {
  // Optional members accept null and read it as absent, but provider is a plain string with a
  // default, so null there is a type error. The times must be written as integers: 1e3 is refused
  // even though its value is whole, because an exponent makes it a floating point number. When two
  // required members are missing, the one declared first, action, is named. Unknown keys such as
  // "newer" are passed over.
  check_reads<RuntimePermissionRequest>({
      {"required five", R"({"created_at":-5,"action":"exec_command","chat_id":"c","session_id":"s","id":"r1"})",
       Via::text, minimal_request_written},
      {"null optionals",
       R"({"id":"r1","session_id":"s","chat_id":"c","source_message_id":null,"action":"exec_command","created_at":-5,"expires_at":null,"newer":[1]})",
       Via::buffered, minimal_request_written},
      {"null provider", R"({"id":"r1","session_id":"s","chat_id":"c","provider":null,"action":"a","created_at":1})",
       Via::text, "invalid type: null, expected a string at line 1 column 57"},
      {"created_at with a fraction", R"({"id":"r1","session_id":"s","chat_id":"c","action":"a","created_at":1.5})",
       Via::text, "invalid type: floating point `1.5`, expected i64 at line 1 column 71"},
      {"created_at with an exponent", R"({"id":"r1","session_id":"s","chat_id":"c","action":"a","created_at":1e3})",
       Via::buffered, "invalid type: floating point `1000.0`, expected i64"},
      {"no action or created_at", R"({"id":"r1","session_id":"s","chat_id":"c"})", Via::text,
       "missing field `action` at line 1 column 42"},
      {"not a record", R"("r1")", Via::text,
       "invalid type: string \"r1\", expected struct RuntimePermissionRequest at line 1 column 4"},
  });
}

TEST(RuntimePermissionRequest, ArrayCounts) {
  struct Case {
    std::size_t elements;
    std::string_view want;
  };
  // The reported length is the index of the first required slot left empty, not always the number
  // of elements given. With 3 elements, slots 3 to 6 default and slot 7, action, is missing, so it
  // says 7. With 8, slots 8 and 9 default and slot 10, created_at, is missing, so it says 10. From
  // 11 on, just expires_at can be absent, and it defaults to null.
  const Case cases[] = {
      {0, "invalid length 0, expected struct RuntimePermissionRequest with 12 elements"},
      {2, "invalid length 2, expected struct RuntimePermissionRequest with 12 elements"},
      {3, "invalid length 7, expected struct RuntimePermissionRequest with 12 elements"},
      {7, "invalid length 7, expected struct RuntimePermissionRequest with 12 elements"},
      {8, "invalid length 10, expected struct RuntimePermissionRequest with 12 elements"},
      {10, "invalid length 10, expected struct RuntimePermissionRequest with 12 elements"},
      {11, minimal_request_written},
      {12, minimal_request_written},
  };
  for (const auto& c : cases) {
    // Neither of these roads adds a position, so one expected text serves both. The text road is
    // checked separately below.
    for (Via via : {Via::buffered, Via::value}) {
      SCOPED_TRACE(std::to_string(c.elements) + " elements via " + std::string(record_support::via_name(via)));
      auto got = round_trip<RuntimePermissionRequest>(request_array(c.elements), via);
      // A failed round trip comes back wrapped as "<error: ...>". Dropping the 8 leading
      // characters and the closing bracket leaves the bare message: 9 characters fewer in all. A
      // successful result starts with a brace and is left alone.
      if (got.starts_with("<error: ")) got = got.substr(8, got.size() - 9);
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_EQ(error_of<RuntimePermissionRequest>(request_array(7)),
            "invalid length 7, expected struct RuntimePermissionRequest with 12 elements at line 1 column 28");
  // One element too many is refused on all three roads, each in its own words. The text road stops
  // at the thirteenth element itself, at column 58, and never counts the array. The buffered road
  // reports the full count of 13, and the value road just says that fewer were expected.
  EXPECT_EQ(error_of<RuntimePermissionRequest>(request_array(13)), "trailing characters at line 1 column 58");
  EXPECT_EQ(error_of<RuntimePermissionRequest>(request_array(13), Via::buffered),
            "invalid length 13, expected 12 elements in sequence");
  EXPECT_EQ(error_of<RuntimePermissionRequest>(request_array(13), Via::value),
            "invalid length 13, expected fewer elements in array");
}

TEST(RuntimePermissionRecord, ReadsOnEveryRoadUnchanged) {
  for (Via via : {Via::text, Via::buffered, Via::value}) {
    SCOPED_TRACE(record_support::via_name(via));
    EXPECT_EQ(round_trip<RuntimePermissionRecord>(resolved_record, via), resolved_record);
  }
  // An unknown key is put into each of the three objects: the record, the decision and the
  // request. All of them must be gone from the output. Each position is searched for after the
  // previous insertion, since earlier insertions shift the text. The quotes in the search strings
  // matter: they keep "session_id" from matching inside "agent_session_id".
  std::string with_extras(resolved_record);
  with_extras.insert(1, R"("raw":{"native":true},)");
  with_extras.insert(with_extras.find(R"("outcome")"), R"("operator_token":"sk",)");
  with_extras.insert(with_extras.find(R"("session_id")"), R"("native_payload":[1,2],)");
  EXPECT_EQ(round_trip<RuntimePermissionRecord>(with_extras, Via::buffered), resolved_record);
}

TEST(RuntimePermissionRecord, Edges) {
  // The record as written while undecided: decision and resolved_at are spelled out as null, not
  // left out.
  const std::string pending = R"({"request":)" + std::string(minimal_request_written) +
                              R"(,"status":"pending","decision":null,"resolved_at":null})";
  // The columns follow from the 210 characters of the minimal request. Two brackets around it put
  // the end of the one-element array at column 212. In the object without a status, the 11
  // characters before the request and the closing brace make 222. A wrong status name fails as
  // soon as it is read, so that row never gets to the missing request.
  check_reads<RuntimePermissionRecord>({
      {"two elements", "[" + std::string(minimal_request_written) + R"(,"pending"])", Via::text, pending},
      {"null decision", pending, Via::buffered, pending},
      // A resolved event still pending or without its decision is passed on as read.
      {"resolved event left pending", R"({"status":"pending","request":)" + std::string(minimal_request_written) + "}",
       Via::buffered, pending},
      {"one element", "[" + std::string(minimal_request_written) + "]", Via::text,
       "invalid length 1, expected struct RuntimePermissionRecord with 4 elements at line 1 column 212"},
      {"one element, value", "[" + std::string(minimal_request_written) + "]", Via::value,
       "invalid length 1, expected struct RuntimePermissionRecord with 4 elements"},
      {"capitalised status", R"({"status":"Pending"})", Via::text,
       "unknown variant `Pending`, expected `pending` or `resolved` at line 1 column 19"},
      {"no status", R"({"request":)" + std::string(minimal_request_written) + "}", Via::text,
       "missing field `status` at line 1 column 222"},
  });
}

TEST(RuntimePermissionDecision, OutcomesAndForms) {
  // Only reason has a default and it comes last, so three elements are enough and two are not. The
  // outcome may be a name or an object with that name as its single key and null as its value;
  // both are written back as the plain name. Names must match exactly, underscore included.
  check_reads<RuntimePermissionDecision>({
      {"three elements", R"(["r1",{"deny_once":null},7])", Via::text,
       R"({"id":"r1","outcome":"deny_once","decided_at":7,"reason":""})"},
      {"two elements", R"(["r1","expired"])", Via::text,
       "invalid length 2, expected struct RuntimePermissionDecision with 4 elements at line 1 column 16"},
      {"hyphenated outcome", R"(["r1","allow-once",7])", Via::text,
       "unknown variant `allow-once`, expected one of `allow_once`, `allow_always`, `deny_once`, `deny_always`, "
       "`cancelled`, `expired` at line 1 column 18"},
      {"object outcome holding true", R"(["r1",{"deny_once":true},7])", Via::text,
       "invalid type: boolean `true`, expected unit at line 1 column 23"},
      {"no decided_at", R"({"id":"r1","outcome":"cancelled"})", Via::buffered, "missing field `decided_at`"},
  });
  // Ties each enumerator to its wire name. A new outcome needs a row here, and it also changes the
  // list of names in the unknown variant message above.
  const std::pair<RuntimePermissionOutcome, std::string_view> names[] = {
      {RuntimePermissionOutcome::AllowOnce, "\"allow_once\""},   {RuntimePermissionOutcome::AllowAlways, "\"allow_always\""},
      {RuntimePermissionOutcome::DenyOnce, "\"deny_once\""},     {RuntimePermissionOutcome::DenyAlways, "\"deny_always\""},
      {RuntimePermissionOutcome::Cancelled, "\"cancelled\""},    {RuntimePermissionOutcome::Expired, "\"expired\""},
  };
  for (auto [outcome, wire] : names) {
    EXPECT_EQ(json::serialize(outcome), wire);
    EXPECT_EQ(round_trip<RuntimePermissionOutcome>(wire, Via::value), wire);
  }
}

TEST(RuntimePermissionOutcome, CommandArgumentForms) {
  // On this road the object form needs exactly one member, so an empty object and one with two
  // members fail with the same text. The member's value has to be null: even an empty object is
  // refused as not being a unit.
  check_reads<RuntimePermissionOutcome>({
      {"string", R"("allow_once")", Via::value, R"("allow_once")"},
      {"object", R"({"deny_always":null})", Via::value, R"("deny_always")"},
      {"empty object", "{}", Via::value, "invalid value: map, expected map with a single key"},
      {"two members", R"({"allow_once":null,"deny_once":null})", Via::value,
       "invalid value: map, expected map with a single key"},
      {"number", "1", Via::value, "invalid type: integer `1`, expected string or map"},
      {"list", R"(["allow_once"])", Via::value, "invalid type: sequence, expected string or map"},
      {"member not null", R"({"allow_once":{}})", Via::value, "invalid type: map, expected unit"},
  });
}

TEST(PermissionDescriptions, MatchTheirTablesWithNullableTimes) {
  json::Registry reg;
  // Only the record is described here. The request, decision, status and outcome looked up below
  // must have been entered by following its members, and the outcome is reached through the
  // decision alone.
  json::type_definition<RuntimePermissionRecord>(reg);
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::permission::RuntimePermissionRecord"),
            R"~(zarn_domain::permission::RuntimePermissionRecord " Manager-owned lifecycle record for a runtime permission request." []
  request: zarn_domain::permission::RuntimePermissionRequest "" []
  status: zarn_domain::permission::RuntimePermissionStatus "" []
  decision: Option<zarn_domain::permission::RuntimePermissionDecision> "" [default=true]
  resolved_at: Option<f64> "" [default=true type_shown=true]
)~");
  // The members without a default marker are the five that the reads above require. The optional
  // expiry is described as Option<f64>, while created_at is a plain f64 and must be given.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::permission::RuntimePermissionRequest"),
            R"~(zarn_domain::permission::RuntimePermissionRequest " A runtime request that needs an operator decision before the adapter can continue." []
  id: std::string::String " Provider/native request id, stable enough for the adapter to correlate." []
  session_id: zarn_domain::ids::SessionId " Local host session that raised the request." []
  chat_id: zarn_domain::ids::ChatId " Room owned by `session_id`." []
  agent_session_id: std::string::String " Provider session/thread id when available." [default=true]
  turn_id: std::string::String " Stable id for the runtime turn that raised the request." [default=true]
  source_message_id: Option<zarn_domain::ids::MessageId> " Queued Tavlo message that triggered the turn, when applicable." [default=true]
  provider: std::string::String " Provider name (`codex`, `claudecode`, `openclaw`, ...)." [default=true]
  action: std::string::String " Permission category (`exec_command`, `apply_patch`, ...)." []
  description: std::string::String " Human-readable, redacted summary." [default=true]
  metadata_json: std::string::String " Provider-native metadata encoded as JSON text. Kept as a string so the public\n domain contract stays easy to describe for the generated bindings and does not\n expose arbitrary untyped values to every layer." [default=true]
  created_at: f64 " Epoch-ms when the request entered the shared lifecycle." [type_shown=true]
  expires_at: Option<f64> " Epoch-ms expiry, when the adapter/provider supplied one." [default=true type_shown=true]
)~");
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::permission::RuntimePermissionDecision"),
            R"~(zarn_domain::permission::RuntimePermissionDecision " The operator/manager decision for a runtime permission request." []
  id: std::string::String " Request id this resolves." []
  outcome: zarn_domain::permission::RuntimePermissionOutcome " Terminal outcome." []
  decided_at: f64 " Epoch-ms when the decision was made." [type_shown=true]
  reason: std::string::String " Optional reason for audit/UI display." [default=true]
)~");
  // Variants are listed under their declared names. The snake_case wire names show up just as the
  // two rename_all markers, one for reading and one for writing.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::permission::RuntimePermissionStatus"),
            R"~(zarn_domain::permission::RuntimePermissionStatus " Whether a permission request is still awaiting a decision." [rename_all.deserialize=snake_case rename_all.serialize=snake_case]
  Pending "" []
  Resolved "" []
)~");
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::permission::RuntimePermissionOutcome"),
            R"~(zarn_domain::permission::RuntimePermissionOutcome " A terminal permission outcome." [rename_all.deserialize=snake_case rename_all.serialize=snake_case]
  AllowOnce "" []
  AllowAlways "" []
  DenyOnce "" []
  DenyAlways "" []
  Cancelled "" []
  Expired "" []
)~");
  // The record has no identifier member of its own, so these entries come from the request, two
  // levels down.
  for (auto path : {"zarn_domain::ids::SessionId", "zarn_domain::ids::ChatId", "zarn_domain::ids::MessageId"})
    EXPECT_NE(reg.find(path), nullptr) << path;
}

}  // namespace
}  // namespace zarn::domain::permission_test
