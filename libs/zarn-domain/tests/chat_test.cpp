/*
 * Pins the exact JSON behaviour of the chat records and of the send result: what is accepted, what
 * is written back, and how each error is worded. Table rows go to check_reads with an input, a
 * road (text, buffered or value) and one expected string, which is the rewritten JSON on success
 * or the message on failure. The road matters because text errors end with a line and column,
 * while buffered and value errors do not. The last test stands apart: it registers type
 * definitions and compares the descriptions they produce. No state passes from one test to
 * another.
 */
#include <zarn/domain/chat.hpp>
#include <zarn/domain/result.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include "record_support.hpp"

namespace zarn::domain::chat_test {
namespace {

using record_support::check_reads;
using record_support::error_of;
using record_support::round_trip;
using record_support::Via;

// Strings are held as they arrive: an empty id and an updated_at of "not a time" both read, so
// code that uses a ChatRoom cannot take a valid time for granted. Unknown keys are skipped
// together with their nested values, and the output follows the declared order, not the order of
// the input.
TEST(ChatRoom, ReadsAndWritesItsFourMembers) {
  // A missing key is noticed when the object closes: the "no task_id" input is 38 characters long
  // and the error names column 38, its closing brace. A wrong type is reported at the value, so
  // the 5 given as title is column 19. Any edit to the spacing or length of an input moves these
  // columns.
  check_reads<ChatRoom>({
      {"plain", R"({"id":"c1","title":"Room","task_id":"t1","updated_at":"2024-01-01T00:00:00Z"})", Via::text,
       R"({"id":"c1","title":"Room","task_id":"t1","updated_at":"2024-01-01T00:00:00Z"})"},
      {"order and unknown keys", R"({"updated_at":"not a time","x":{"y":[1]},"task_id":"","title":"T","id":""})",
       Via::text, R"({"id":"","title":"T","task_id":"","updated_at":"not a time"})"},
      {"chat_added content", R"({"id":"c","title":"T","task_id":"","updated_at":"","newer":1})", Via::buffered,
       R"({"id":"c","title":"T","task_id":"","updated_at":""})"},
      {"array form", R"(["c","T","",""])", Via::text, R"({"id":"c","title":"T","task_id":"","updated_at":""})"},
      {"no task_id", R"({"id":"c","title":"T","updated_at":""})", Via::text,
       "missing field `task_id` at line 1 column 38"},
      {"no task_id, buffered", R"({"id":"c","title":"T","updated_at":""})", Via::buffered,
       "missing field `task_id`"},
      {"short array", R"(["c","T"])", Via::text, "invalid length 2, expected struct ChatRoom with 4 elements at line 1 column 9"},
      {"not a record", R"("c")", Via::text, "invalid type: string \"c\", expected struct ChatRoom at line 1 column 3"},
      {"number title", R"({"id":"c","title":5,"task_id":"","updated_at":""})", Via::text,
       "invalid type: integer `5`, expected a string at line 1 column 19"},
  });
}

// An absent handle and a null one read alike, and both are written as "handle":null, so the output
// does not tell which form came in. The other members must be present, though an empty status is
// accepted.
TEST(Participant, HandleIsNullWhenAbsent) {
  // The length in an array error is the index of the first place that could not be filled. For
  // ["u"] index 0 is the id, index 1 falls back to a null handle, and index 2, the name, has no
  // fallback, so the message says 2 although one element was given. For [] the id itself is
  // missing, which gives 0.
  check_reads<Participant>({
      {"no handle", R"({"id":"u","name":"N","kind":"User","role":"owner","status":"active"})", Via::text,
       R"({"id":"u","handle":null,"name":"N","kind":"User","role":"owner","status":"active"})"},
      {"null handle", R"({"id":"u","handle":null,"name":"N","kind":"Agent","role":"member","status":""})", Via::text,
       R"({"id":"u","handle":null,"name":"N","kind":"Agent","role":"member","status":""})"},
      {"string handle", R"({"id":"u","handle":"o/h","name":"N","kind":"Agent","role":"member","status":""})",
       Via::buffered, R"({"id":"u","handle":"o/h","name":"N","kind":"Agent","role":"member","status":""})"},
      {"object handle", R"({"id":"u","handle":{},"name":"N","kind":"","role":"","status":""})", Via::text,
       "invalid type: map, expected a string at line 1 column 19"},
      {"one element", R"(["u"])", Via::text,
       "invalid length 2, expected struct Participant with 6 elements at line 1 column 5"},
      {"one element, buffered", R"(["u"])", Via::buffered,
       "invalid length 2, expected struct Participant with 6 elements"},
      {"empty array", "[]", Via::text, "invalid length 0, expected struct Participant with 6 elements at line 1 column 2"},
      {"six with null handle", R"(["u",null,"N","User","owner","s"])", Via::text,
       R"({"id":"u","handle":null,"name":"N","kind":"User","role":"owner","status":"s"})"},
      {"no status", R"({"id":"u","name":"N","kind":"User","role":"owner"})", Via::text,
       "missing field `status` at line 1 column 50"},
  });
}

TEST(ChatMessage, EveryKeyIsRequired) {
  // Compact and in declared order, so the round trip must give back the same bytes. That check
  // also shows the record is valid as it stands, so the failures in the loop come from the erased
  // key alone.
  const std::string full =
      R"({"id":"m","chat_id":"c","content":"hi","sender_id":"u","sender_name":"N","sender_type":"User","kind":"text","at":""})";
  EXPECT_EQ(round_trip<ChatMessage>(full), full);
  for (std::string key : {"id", "chat_id", "content", "sender_id", "sender_name", "sender_type", "kind", "at"}) {
    SCOPED_TRACE(key);
    // Parsed afresh in each pass so that exactly one key is missing at a time. With a single parse
    // before the loop, the second pass would lack both id and chat_id.
    auto obj = json::parse_buffered(full).value();
    auto& members = obj.members();
    std::erase_if(members, [&](const auto& m) { return m.first == key; });
    // The reduced object is turned back into text and read on the buffered road. Its message
    // carries no column, so one expected string fits inputs of different lengths.
    EXPECT_EQ(error_of<ChatMessage>(json::to_json(obj), Via::buffered), "missing field `" + key + "`");
  }
}

// The first message is complete and the second lacks sender_id. The result is an error for the
// whole vector, with no partial list holding m1.
TEST(ChatMessage, ListFailsAsAWhole) {
  auto page = json::deserialize<std::vector<ChatMessage>>(
      R"([{"id":"m1","chat_id":"c","content":"","sender_id":"u","sender_name":"","sender_type":"","kind":"text","at":""},)"
      R"({"id":"m2","chat_id":"c","content":"","sender_name":"","sender_type":"","kind":"text","at":""}])");
  ASSERT_FALSE(page.has_value());
  // The column counts from the start of the list, not of the faulty element: the opening bracket,
  // the first message and the comma take 112 characters, the second message takes 94, and its
  // closing brace is therefore column 206.
  EXPECT_EQ(page.error().message, "missing field `sender_id` at line 1 column 206");
}

// An empty list is a valid way to say there are no warnings, but leaving the key out or sending
// null is an error. A sender must therefore write "warnings":[] explicitly, and a lone string is
// not wrapped into a list.
TEST(SendResult, WarningsMustBeAList) {
  check_reads<SendResult>({
      {"empty warnings", R"({"message_id":"m","warnings":[]})", Via::text, R"({"message_id":"m","warnings":[]})"},
      {"two warnings", R"({"warnings":["a","b"],"message_id":"m"})", Via::text,
       R"({"message_id":"m","warnings":["a","b"]})"},
      {"no warnings", R"({"message_id":"m"})", Via::text, "missing field `warnings` at line 1 column 18"},
      {"null warnings", R"({"message_id":"m","warnings":null})", Via::text,
       "invalid type: null, expected a sequence at line 1 column 33"},
      {"string warnings", R"({"message_id":"m","warnings":"a"})", Via::text,
       "invalid type: string \"a\", expected a sequence at line 1 column 32"},
      {"short array", R"(["m"])", Via::text, "invalid length 1, expected struct SendResult with 2 elements at line 1 column 5"},
  });
}

TEST(RoomOrg, EveryMemberDefaultedAndAlwaysWritten) {
  // The expected output whenever nothing was supplied. All five members are written even when
  // empty, so {} and [] both grow into this full form.
  constexpr std::string_view empty = R"({"folders":[],"assignments":{},"pinned":[],"collapsed":[],"archived":{}})";
  // Nothing is checked across members: two folders may share the id "f", a room may be assigned to
  // the unknown folder "nope", and "r" may be pinned twice. Lists keep their order and duplicates,
  // while the two maps come out sorted by key, so "z" before "a" in the input is written as "a"
  // before "z".
  check_reads<RoomOrg>({
      {"empty object", "{}", Via::text, empty},
      {"empty array", "[]", Via::text, empty},
      {"empty array, value", "[]", Via::value, empty},
      {"three elements", R"([[{"id":"f","name":"F"}],{"r":"f"},["r"]])", Via::text,
       R"({"folders":[{"id":"f","name":"F"}],"assignments":{"r":"f"},"pinned":["r"],"collapsed":[],"archived":{}})"},
      {"maps sorted by key", R"({"assignments":{"z":"f","a":"g"},"archived":{"q:2":5,"a:1":-1}})", Via::buffered,
       R"({"folders":[],"assignments":{"a":"g","z":"f"},"pinned":[],"collapsed":[],"archived":{"a:1":-1,"q:2":5}})"},
      {"held as they arrive",
       R"({"folders":[{"id":"f","name":"A"},{"id":"f","name":"B","extra":1}],"assignments":{"r":"nope"},"pinned":["r","r"],"collapsed":["x"]})",
       Via::value,
       R"({"folders":[{"id":"f","name":"A"},{"id":"f","name":"B"}],"assignments":{"r":"nope"},"pinned":["r","r"],"collapsed":["x"],"archived":{}})"},
      {"largest i64", R"({"archived":{"k":9223372036854775807}})", Via::text,
       R"({"folders":[],"assignments":{},"pinned":[],"collapsed":[],"archived":{"k":9223372036854775807}})"},
  });
}

TEST(RoomOrg, Failures) {
  // Too many elements are worded differently on each of the three roads, so the same six-element
  // input appears three times. For archived stamps the form of the number counts: 1.0 is refused
  // as a floating point although it is whole, and 9223372036854775808, one above the largest i64,
  // is an invalid value rather than an invalid type. A default covers an absent member but not a
  // null one.
  check_reads<RoomOrg>({
      {"null folders", R"({"folders":null})", Via::text, "invalid type: null, expected a sequence at line 1 column 15"},
      {"six elements", "[[],{},[],[],{},1]", Via::text, "trailing characters at line 1 column 17"},
      {"six elements, buffered", "[[],{},[],[],{},1]", Via::buffered,
       "invalid length 6, expected 5 elements in sequence"},
      {"six elements, value", "[[],{},[],[],{},1]", Via::value,
       "invalid length 6, expected fewer elements in array"},
      {"archived 1.5", R"({"archived":{"k":1.5}})", Via::text,
       "invalid type: floating point `1.5`, expected i64 at line 1 column 20"},
      {"archived 1.0", R"({"archived":{"k":1.0}})", Via::text,
       "invalid type: floating point `1.0`, expected i64 at line 1 column 20"},
      {"archived past i64", R"({"archived":{"k":9223372036854775808}})", Via::text,
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 36"},
      {"folder of one element", R"({"folders":[["f"]]})", Via::text,
       "invalid length 1, expected struct RoomFolder with 2 elements at line 1 column 17"},
      {"folder of three elements, buffered", R"({"folders":[["f","F",1]]})", Via::buffered,
       "invalid length 3, expected 2 elements in sequence"},
      {"folder without name", R"({"folders":[{"id":"f"}]})", Via::text, "missing field `name` at line 1 column 22"},
      {"folder spelling folderId", R"({"folders":[{"folderId":"f","name":"F"}]})", Via::value, "missing field `id`"},
      {"org as a string", R"("x")", Via::value, "invalid type: string \"x\", expected struct RoomOrg"},
      // The command argument reports the first faulty member in key order.
      {"two faulty members, value", R"({"pinned":1,"folders":2})", Via::value,
       "invalid type: integer `2`, expected a sequence"},
      {"two faulty members, text", R"({"pinned":1,"folders":2})", Via::text,
       "invalid type: integer `1`, expected a sequence at line 1 column 11"},
  });
}

TEST(AddablePeer, AllNineMembersRequired) {
  // Serves as both input and expected output, which works because it is compact and in declared
  // order. Its kind, "Robot", shows that kind is free text and not limited to a set of names.
  constexpr std::string_view user =
      R"({"id":"u","name":"N","handle":"o/h","kind":"Robot","description":"","tags":[],"is_external":false,"listed_in_directory":true,"is_contact":false})";
  // Tags keep their order and repeats, as in ["b","a","b"]. The camel-case row fails as a missing
  // listed_in_directory, because listedInDirectory counts as an unknown key and is skipped.
  // Booleans are strict: neither 1 nor "true" is converted.
  check_reads<AddablePeer>({
      {"user", user, Via::text, user},
      {"nine elements", R"(["u","N","h","Agent","d",["b","a","b"],true,false,true])", Via::text,
       R"({"id":"u","name":"N","handle":"h","kind":"Agent","description":"d","tags":["b","a","b"],"is_external":true,"listed_in_directory":false,"is_contact":true})"},
      {"eight elements", R"(["u","N","h","Agent","d",[],true,false])", Via::text,
       "invalid length 8, expected struct AddablePeer with 9 elements at line 1 column 39"},
      {"ten elements", R"(["u","N","h","Agent","d",[],true,false,true,1])", Via::text,
       "trailing characters at line 1 column 45"},
      {"no tags", R"({"id":"u","name":"N","handle":"h","kind":"User","description":"","is_external":false,"listed_in_directory":false,"is_contact":false})",
       Via::text, "missing field `tags` at line 1 column 132"},
      {"camel-case key", R"({"id":"u","name":"N","handle":"h","kind":"User","description":"","tags":[],"is_external":false,"listedInDirectory":false,"is_contact":false})",
       Via::text, "missing field `listed_in_directory` at line 1 column 140"},
      {"contact as 1", R"({"id":"u","name":"N","handle":"h","kind":"User","description":"","tags":[],"is_external":false,"listed_in_directory":false,"is_contact":1})",
       Via::text, "invalid type: integer `1`, expected a boolean at line 1 column 137"},
      {"contact as text", R"({"id":"u","name":"N","handle":"h","kind":"User","description":"","tags":[],"is_external":false,"listed_in_directory":false,"is_contact":"true"})",
       Via::text, "invalid type: string \"true\", expected a boolean at line 1 column 142"},
      {"null tags", R"({"id":"u","name":"N","handle":"h","kind":"User","description":"","tags":null,"is_external":false,"listed_in_directory":false,"is_contact":false})",
       Via::text, "invalid type: null, expected a sequence at line 1 column 76"},
  });
  // The nine required members apply per element, so a list without elements reads and is written
  // back as [].
  auto none = json::deserialize<std::vector<AddablePeer>>("[]");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(json::serialize(*none), "[]");
}

TEST(ChatDescriptions, MatchTheirTables) {
  // Five types are registered by name here. RoomFolder, IdentityId and ChatId are looked up below
  // without being registered directly, so they must be entered through the fields that refer to
  // them.
  json::Registry reg;
  json::type_definition<Participant>(reg);
  json::type_definition<ChatMessage>(reg);
  json::type_definition<RoomOrg>(reg);
  json::type_definition<AddablePeer>(reg);
  json::type_definition<SendResult>(reg);
  // The comparison is exact, including the leading space and line breaks of each description, so
  // rewording a description means changing this text too. Of the six members, handle alone carries
  // default=true, in line with its being the one that may be left out.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::chat::Participant"),
            R"~(zarn_domain::chat::Participant " A member of a chat (full handle included)." []
  id: zarn_domain::ids::IdentityId " Tavlo identity UUID (User UUID or Agent ID) — the identity key." []
  handle: Option<std::string::String> " Full `owner/handle`, if Tavlo exposes one (the API marks it nullable —\n "omitted if unavailable"). Display-only; never a key." [default=true]
  name: std::string::String "" []
  kind: std::string::String " `Agent` / `User`." []
  role: std::string::String " Membership role (`owner`/`member`/…)." []
  status: std::string::String "" []
)~");
  // The archived values are described as f64 and marked type_shown, although the reader takes an
  // i64 and refuses 1.5. The description therefore cannot be used to tell which numbers will be
  // read.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::chat::RoomOrg"),
            R"~(zarn_domain::chat::RoomOrg " The human's local room organization for one account (profile): folders, the\n per-room folder assignment, pins, and collapse state. A **snapshot,\n last-write-wins** — the desktop always sends the FULL state, mirroring\n [`WorkItemSnapshot`]. Keyed by room id; entries for rooms that no longer\n exist are pruned by the writer (the desktop). This is *client metadata*, not\n Tavlo state — persisted by the daemon **on this device only**; nothing syncs to\n Tavlo (the Human API exposes no room folder/pin/order concept)." []
  folders: std::vec::Vec<zarn_domain::chat::RoomFolder> " Ordered folders (this is the display order)." [default=true]
  assignments: std::collections::BTreeMap<std::string::String, std::string::String> " `roomId → folderId` — a room is in **at most one** folder." [default=true]
  pinned: std::vec::Vec<std::string::String> " Pinned room ids (float to the top of wherever they live)." [default=true]
  collapsed: std::vec::Vec<std::string::String> " Collapsed folder ids." [default=true]
  archived: std::collections::BTreeMap<std::string::String, f64> " Manually-archived tasks: `archiveKey → archived-at` (Unix epoch millis). The\n key scopes a task to its owner (`laneKey:itemId` for a native item). A task\n stays hidden from the work board while this stamp is set **and** the task's\n `updated_at` hasn't advanced past it — fresh activity (a newer `updated_at`)\n auto-reveals it. Time-based archiving (the 12h cutoff) is computed from\n `updated_at` and needs no entry here. Client view metadata, like the rest of\n [`RoomOrg`]; nothing syncs to Tavlo." [default=true type_shown=true]
)~");
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::chat::RoomFolder"),
            R"~(zarn_domain::chat::RoomFolder " A user-created room folder (section) in the sidebar. Local-only client\n metadata — Tavlo has no folder concept — keyed by room id in [`RoomOrg`]." []
  id: std::string::String " Stable folder id (client-generated)." []
  name: std::string::String " Display name." []
)~");
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::result::SendResult"),
            R"~(zarn_domain::result::SendResult " Outcome of an outbound send/reply. `warnings` are non-fatal notes (skipped\n mentions, a post-reply ack failure) the CLI prints to stderr and the UI shows\n as a toast." []
  message_id: std::string::String " The new message id." []
  warnings: std::vec::Vec<std::string::String> " Non-fatal warnings." []
)~");
  // Identifiers are entered once, however many fields refer to them.
  auto paths = record_support::entered(reg);
  // IdentityId is the type of Participant's id and of a ChatMessage member, yet it must appear
  // once. A second entry would mean that registering a type again adds to the registry instead of
  // reusing what is there.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "zarn_domain::ids::IdentityId"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "zarn_domain::ids::ChatId"), 1);
  const auto* msg = reg.find("zarn_domain::chat::ChatMessage");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->doc, " One chat-history item (already sender-resolved by Tavlo's context API).");
  // Index 3 is sender_id, after id, chat_id and content. These checks go by position, so inserting
  // a member before it makes them look at another field.
  EXPECT_EQ(msg->definition.members[3].type.to_string(), "zarn_domain::ids::IdentityId");
  EXPECT_EQ(std::count(msg->definition.members[3].doc.begin(), msg->definition.members[3].doc.end(), '\n'), 2);
  const auto* peer = reg.find("zarn_domain::chat::AddablePeer");
  ASSERT_NE(peer, nullptr);
  // The ending is compared, not the whole path, so the test does not depend on the directory the
  // build runs from. The line needs only to be non-zero, which lets the header be edited freely.
  EXPECT_TRUE(peer->location.file.ends_with("chat.hpp"));
  EXPECT_NE(peer->location.line, 0u);
  // No member may carry a marker such as default=true, which matches the reading test where
  // leaving out tags is an error.
  for (const auto& m : peer->definition.members) EXPECT_TRUE(m.markers.empty()) << m.name;
  EXPECT_EQ(peer->definition.members[7].doc, " Listed in the public directory (→ Global vs Personal visibility).");
}

}  // namespace
}  // namespace zarn::domain::chat_test
