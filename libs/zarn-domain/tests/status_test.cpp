/*
 * Checks how peer status records, and the host-session records nested inside them, are read from
 * JSON, written back and described in a type registry. The reading tests hand literal JSON to the
 * record_support helpers along one of three roads (text, buffered, value) and compare the
 * rewritten text or the error message exactly. The description tests instead fill a fresh registry
 * from one root type and compare the rendered entries, including doc text and attributes. Wire
 * names, key order, defaults and error wording are therefore all pinned here, and a change to any
 * of them in the domain types has to be matched in these literals.
 */
#include <zarn/domain/status.hpp>

#include <gtest/gtest.h>

#include <algorithm>

#include "record_support.hpp"

namespace zarn::domain::status_test {
namespace {

using record_support::check_reads;
using record_support::error_of;
using record_support::round_trip;
using record_support::Via;

// The text written for a runtime config when nothing was supplied: `{}`, `[]` and a session
// without a `runtime` key all end up as this. It must stay in the writer's exact key order,
// because it is spliced into larger expected strings that are compared character by character.
constexpr std::string_view default_runtime =
    R"({"mode":"attach-inbox","transport":"attach-inbox","spawn":{"command":"","args":[],"cwd":"","env_allowlist":[],"auth_mode":"inherit","runtime_version":""}})";

// Serves as both input and expected output, so it has to be in the writer's own form: fixed key
// order, no whitespace, every key present. The adjacent raw literals join into one line without
// breaks. Its two sessions cover values that are easy to lose: a negative `started_at`, pids 0 and
// -7, the repeated argument `a`, and `last_activity_at` as 0 in one session and null in the other,
// which must stay distinct.
constexpr std::string_view full_status =
    R"({"peer":{"scope":"s","profile":"p","cwd":"/w","agent_id":"a","agent_name":"A","handle":"o/h","host":"claudecode","started_at":-5,)"
    R"("host_sessions":[{"id":"h1","room":"r","provider":"claudecode","agent_session_id":"u","host_pid":0,)"
    R"("runtime":{"mode":"owned","transport":"codex-app-server","spawn":{"command":"codex","args":["a","a"],"cwd":"","env_allowlist":["HOME"],"auth_mode":"api_key","runtime_version":"1"}},)"
    R"("presence":"live","binding":"bound","last_activity_at":0},)"
    R"({"id":"h2","room":"r2","provider":"","agent_session_id":"","host_pid":-7,)"
    R"("runtime":{"mode":"attach-inbox","transport":"attach-inbox","spawn":{"command":"","args":[],"cwd":"","env_allowlist":[],"auth_mode":"inherit","runtime_version":""}},)"
    R"("presence":"unknown","binding":"detached","last_activity_at":null}]},"state":"degraded","running":true,"warning":""})";

TEST(PeerStatus, ReadsOnEveryRoadAndWritesBackUnchanged) {
  // All three roads must agree on the same record, so a reader that handles only streamed text
  // correctly still fails here.
  for (Via via : {Via::text, Via::buffered, Via::value}) {
    // Puts the road's name into any failure message, since the assertion line is the same for each
    // pass.
    SCOPED_TRACE(record_support::via_name(via));
    EXPECT_EQ(round_trip<PeerStatus>(full_status, via), full_status);
  }
}

// Unknown keys are skipped on reading and have no field to be kept in, so they cannot reappear on
// writing. Adding a field for such a key to PeerView or HostSessionView would break this test.
TEST(PeerStatus, CredentialTheDaemonAddsNeverReachesThePage) {
  std::string with_key(full_status);
  // Inserted in front of `"scope"`, the extra keys land inside the peer object. `token` holds a
  // nested object with an array, so the reader has to skip a whole subtree and not just a scalar.
  // If the anchor text vanished from full_status, find would give npos and insert would throw.
  with_key.insert(with_key.find("\"scope\""), R"("agent_api_key":"sk-secret","token":{"v":[1]},)");
  // Does the same one level deeper, inside the first host session, where the unknown keys come
  // before `id`.
  with_key.insert(with_key.find("\"id\":\"h1\""), R"("alive":true,"key":"sk-secret",)");
  for (Via via : {Via::text, Via::buffered, Via::value}) {
    SCOPED_TRACE(record_support::via_name(via));
    auto written = round_trip<PeerStatus>(with_key, via);
    EXPECT_EQ(written, full_status);
    // The equality above already implies this; the separate check makes a leaked credential show
    // up as its own failure.
    EXPECT_EQ(written.find("sk-secret"), std::string::npos);
  }
}

TEST(PeerStatus, Edges) {
  // The object form of the positional peer `["s","p","","a","A","h","generic",1,[]]` used below,
  // so the array-form case can show that arrays are accepted but objects are always written.
  constexpr std::string_view view =
      R"({"scope":"s","profile":"p","cwd":"","agent_id":"a","agent_name":"A","handle":"h","host":"generic","started_at":1,"host_sessions":[]})";
  // A row holds a label, the input, the road and the expected result, which is either the
  // rewritten JSON or the error message. In this file text errors end with a position while
  // buffered and value errors carry none. For three elements the position is the closing bracket,
  // column 56. A missing `peer` is reported only at the closing brace, column 35, once all keys
  // have been seen, whereas a repeated `state` is reported as soon as it recurs, even though
  // `peer` is missing there too.
  check_reads<PeerStatus>({
      {"array form", R"([["s","p","","a","A","h","generic",1,[]],{"connected":null},false,"w"])", Via::text,
       R"({"peer":)" + std::string(view) + R"(,"state":"connected","running":false,"warning":"w"})"},
      {"three elements", R"([["s","p","","a","A","h","generic",1,[]],"failed",false])", Via::text,
       "invalid length 3, expected struct PeerStatus with 4 elements at line 1 column 56"},
      {"peer as an empty array", R"({"peer":[],"state":"failed","running":false,"warning":""})", Via::buffered,
       "invalid length 0, expected struct PeerView with 9 elements"},
      {"not a record", "true", Via::value, "invalid type: boolean `true`, expected struct PeerStatus"},
      {"no peer", R"({"state":"stopped","running":false})", Via::text, "missing field `peer` at line 1 column 35"},
      {"duplicate state", R"({"state":"stopped","state":"stopped"})", Via::buffered, "duplicate field `state`"},
  });
  // `warning` must be a string: "no warning" is written as `""`, and null is rejected instead of
  // being turned into an empty string.
  auto null_warning = std::string(R"({"peer":)") + std::string(view) + R"(,"state":"failed","running":false,"warning":null})";
  EXPECT_EQ(error_of<PeerStatus>(null_warning, Via::buffered), "invalid type: null, expected a string");
  EXPECT_EQ(round_trip<std::vector<PeerStatus>>("[]"), "[]");
  auto list = json::deserialize<std::vector<PeerStatus>>(std::string("[") + std::string(full_status) + "," +
                                                         std::string(full_status) + "]");
  // Has to be an ASSERT: it leaves the test before the next line dereferences a result that holds
  // an error.
  ASSERT_TRUE(list.has_value()) << list.error().message;
  EXPECT_EQ(list->size(), 2u);
}

TEST(PeerView, Edges) {
  // Without any default, all nine fields are required in both object and array form. When several
  // are missing, the first in declaration order is named, so dropping `started_at` and
  // `host_sessions` reports `started_at`. `agentId` is just an unknown key, which leaves
  // `agent_id` missing. `started_at` takes whole numbers only, so neither 1.5 nor the string "1"
  // is converted. Errors in a nested session keep their own position: the session without `room`
  // fails at its own closing brace, column 41, not at the end of the peer.
  check_reads<PeerView>({
      {"empty sessions", R"({"scope":"s","profile":"p","cwd":"","agent_id":"a","agent_name":"A","handle":"h","host":"generic","started_at":-1,"host_sessions":[]})",
       Via::text,
       R"({"scope":"s","profile":"p","cwd":"","agent_id":"a","agent_name":"A","handle":"h","host":"generic","started_at":-1,"host_sessions":[]})"},
      {"no sessions", R"({"scope":"s","profile":"p","cwd":"","agent_id":"a","agent_name":"A","handle":"h","host":"g","started_at":1})",
       Via::text, "missing field `host_sessions` at line 1 column 107"},
      {"neither started_at nor sessions", R"({"scope":"s","profile":"p","cwd":"","agent_id":"a","agent_name":"A","handle":"h","host":"g"})",
       Via::buffered, "missing field `started_at`"},
      {"camel-case agent id", R"({"scope":"s","profile":"p","cwd":"","agentId":"a","agent_name":"A","handle":"h","host":"g","started_at":1,"host_sessions":[]})",
       Via::text, "missing field `agent_id` at line 1 column 125"},
      {"started_at 1.5", R"(["s","p","","a","A","h","g",1.5,[]])", Via::text,
       "invalid type: floating point `1.5`, expected i64 at line 1 column 31"},
      {"started_at text", R"(["s","p","","a","A","h","g","1",[]])", Via::buffered,
       "invalid type: string \"1\", expected i64"},
      {"sessions not a list", R"(["s","p","","a","A","h","g",1,{}])", Via::text,
       "invalid type: map, expected a sequence at line 1 column 30"},
      {"eight elements", R"(["s","p","","a","A","h","g",1])", Via::text,
       "invalid length 8, expected struct PeerView with 9 elements at line 1 column 30"},
      {"bad session", R"(["s","p","","a","A","h","g",1,[{"id":"x"}]])", Via::text,
       "missing field `room` at line 1 column 41"},
  });
}

TEST(PeerState, WireNamesAreLowerCase) {
  // Pairs each state with its quoted wire form. A new state needs a row here and also alters the
  // list of names in the unknown-variant messages below.
  const std::pair<PeerState, std::string_view> names[] = {
      {PeerState::Starting, "\"starting\""},   {PeerState::Connected, "\"connected\""},
      {PeerState::Reconnecting, "\"reconnecting\""}, {PeerState::Degraded, "\"degraded\""},
      {PeerState::Failed, "\"failed\""},       {PeerState::Stopped, "\"stopped\""},
  };
  for (auto [state, wire] : names) {
    // Writing and reading are checked separately, because the round trip alone would also pass if
    // two states had swapped names in both directions.
    EXPECT_EQ(json::serialize(state), wire);
    EXPECT_EQ(round_trip<PeerState>(wire), wire);
  }
  // A state may also arrive as an object with one key and an empty payload, null or `{}`, but it
  // is written back as a plain string. Names match by exact case, so neither the declared
  // `Connected` nor `CONNECTED` is accepted. Null is an error on every road tried, though the
  // wording differs: the text road stops at column 1 expecting a value, while the buffered road
  // names the null it found.
  check_reads<PeerState>({
      {"object form", R"({"connected":null})", Via::text, R"("connected")"},
      {"object form, buffered empty object", R"({"connected":{}})", Via::buffered, R"("connected")"},
      {"object with a value", R"({"connected":1})", Via::text, "invalid type: integer `1`, expected unit at line 1 column 14"},
      {"declared name", R"("Connected")", Via::text,
       "unknown variant `Connected`, expected one of `starting`, `connected`, `reconnecting`, `degraded`, `failed`, "
       "`stopped` at line 1 column 11"},
      {"capitals", R"("CONNECTED")", Via::value,
       "unknown variant `CONNECTED`, expected one of `starting`, `connected`, `reconnecting`, `degraded`, `failed`, "
       "`stopped`"},
      {"null", "null", Via::text, "expected value at line 1 column 1"},
      {"null, buffered", "null", Via::buffered, "invalid type: null, expected string or map"},
      {"two members, value", R"({"connected":null,"failed":null})", Via::value,
       "invalid value: map, expected map with a single key"},
  });
}

TEST(HostSessionView, DefaultsAndLiveness) {
  // Leaves out `runtime` and `last_activity_at`, the only two of the nine keys that have a
  // default.
  const std::string minimal =
      R"({"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":0,"presence":"live","binding":"detached"})";
  // What the minimal input becomes: both omitted keys are written out, the runtime in full and the
  // activity as null, so output always has nine keys.
  const std::string written = R"({"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":0,"runtime":)" +
                              std::string(default_runtime) +
                              R"(,"presence":"live","binding":"detached","last_activity_at":null})";
  // Stops one short of nine elements and still reads, because the missing last one,
  // `last_activity_at`, has a default. The `{}` in the sixth place becomes the default runtime.
  const std::string eight = R"(["h","r","","",0,{},"live","bound"])";
  // Fails with "invalid length 6" although it has five elements. The sixth field, `runtime`, falls
  // back to its default, and the error counts the fields passed before the first required one that
  // is absent, `presence`.
  const std::string five = R"(["h","r","","",0])";
  // An activity of 0 is a real value and stays 0; only null or absence gives null. `host_pid` may
  // be negative but must fit an i32, so 2147483648, one past the maximum, is refused. A default
  // covers an absent `runtime`, not a null one. Duplicates are tracked by key and not by value:
  // after `"last_activity_at":null` a second occurrence still fails, at column 43 where the
  // repeated key ends. The retired names `idle`, `stale` and `conflict` are rejected like any
  // other unknown variant.
  check_reads<HostSessionView>({
      {"seven required keys", minimal, Via::text, written},
      {"seven required keys, buffered", minimal, Via::buffered, written},
      {"older alive key ignored",
       R"({"alive":true,"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":0,"presence":{"live":null},"binding":"detached","last_activity_at":null})",
       Via::text, written},
      {"activity 0 is present",
       R"({"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":-3,"presence":"disconnected","binding":"bound","last_activity_at":0})",
       Via::text,
       R"({"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":-3,"runtime":)" + std::string(default_runtime) +
           R"(,"presence":"disconnected","binding":"bound","last_activity_at":0})"},
      {"eight elements", eight, Via::text,
       R"({"id":"h","room":"r","provider":"","agent_session_id":"","host_pid":0,"runtime":)" + std::string(default_runtime) +
           R"(,"presence":"live","binding":"bound","last_activity_at":null})"},
      {"five elements", five, Via::text,
       "invalid length 6, expected struct HostSessionView with 9 elements at line 1 column 17"},
      {"five elements, buffered", five, Via::buffered, "invalid length 6, expected struct HostSessionView with 9 elements"},
      {"declared presence name", R"(["h","r","","",0,{},"Live","bound"])", Via::text,
       "unknown variant `Live`, expected one of `live`, `disconnected`, `unknown` at line 1 column 26"},
      {"idle presence", R"(["h","r","","",0,{},"idle","bound"])", Via::buffered,
       "unknown variant `idle`, expected one of `live`, `disconnected`, `unknown`"},
      {"stale presence", R"(["h","r","","",0,{},"stale","bound"])", Via::buffered,
       "unknown variant `stale`, expected one of `live`, `disconnected`, `unknown`"},
      {"conflict binding", R"(["h","r","","",0,{},"live","conflict"])", Via::text,
       "unknown variant `conflict`, expected `bound` or `detached` at line 1 column 37"},
      {"null runtime", R"(["h","r","","",0,null,"live","bound"])", Via::text,
       "invalid type: null, expected struct HostRuntimeConfig at line 1 column 21"},
      {"null presence", R"(["h","r","","",0,{},null,"bound"])", Via::text, "expected value at line 1 column 21"},
      {"pid past i32", R"(["h","r","","",2147483648,{},"live","bound"])", Via::text,
       "invalid value: integer `2147483648`, expected i32 at line 1 column 25"},
      {"activity 1.0", R"(["h","r","","",0,{},"live","bound",1.0])", Via::text,
       "invalid type: floating point `1.0`, expected i64 at line 1 column 38"},
      {"duplicate runtime", R"({"runtime":{},"runtime":{}})", Via::buffered, "duplicate field `runtime`"},
      {"duplicate activity after null", R"({"last_activity_at":null,"last_activity_at":1})", Via::text,
       "duplicate field `last_activity_at` at line 1 column 43"},
      {"not a record", "1", Via::buffered, "invalid type: integer `1`, expected struct HostSessionView"},
  });
}

TEST(HostRuntimeConfig, DefaultsWireNamesAndForms) {
  // Each of the three fields has a default, so `{}` and `[]` both read. Mode and transport are not
  // checked against each other: `owned` with `attach-inbox` is kept as given. Since unknown keys
  // are ignored, a misspelt key such as `Mode` gives the default without an error, while a
  // misspelt value such as `Owned` fails. With a fourth element the text road reads three and then
  // meets the `1` at column 19 as trailing characters; the buffered road knows the full count and
  // reports length 4.
  check_reads<HostRuntimeConfig>({
      {"empty object", "{}", Via::text, default_runtime},
      {"empty array", "[]", Via::buffered, default_runtime},
      {"owned pty", R"(["owned","pty"])", Via::text,
       R"({"mode":"owned","transport":"pty","spawn":{"command":"","args":[],"cwd":"","env_allowlist":[],"auth_mode":"inherit","runtime_version":""}})"},
      {"unpaired mode and transport, repeats kept",
       R"({"mode":{"owned":null},"transport":"attach-inbox","spawn":{"args":["x","x"],"env_allowlist":["A","A"],"auth_mode":"subscription"}})",
       Via::text,
       R"({"mode":"owned","transport":"attach-inbox","spawn":{"command":"","args":["x","x"],"cwd":"","env_allowlist":["A","A"],"auth_mode":"subscription","runtime_version":""}})"},
      {"keys matched exactly", R"({"Mode":"owned"})", Via::text, default_runtime},
      {"four elements", R"(["owned","pty",{},1])", Via::text, "trailing characters at line 1 column 19"},
      {"four elements, buffered", R"(["owned","pty",{},1])", Via::buffered,
       "invalid length 4, expected 3 elements in sequence"},
      {"declared mode name", R"({"mode":"Owned"})", Via::text,
       "unknown variant `Owned`, expected `attach-inbox` or `owned` at line 1 column 15"},
      {"declared mode name AttachInbox", R"({"mode":"AttachInbox"})", Via::buffered,
       "unknown variant `AttachInbox`, expected `attach-inbox` or `owned`"},
      {"transport with underscores", R"({"transport":"codex_app_server"})", Via::text,
       "unknown variant `codex_app_server`, expected one of `attach-inbox`, `acp`, `codex-app-server`, `pty` at line 1 "
       "column 31"},
      {"auth mode with a hyphen", R"({"spawn":{"auth_mode":"api-key"}})", Via::text,
       "unknown variant `api-key`, expected one of `inherit`, `subscription`, `api_key` at line 1 column 31"},
      {"mode object with a value", R"({"mode":{"owned":true}})", Via::text,
       "invalid type: boolean `true`, expected unit at line 1 column 21"},
      {"mode object with two members", R"({"mode":{"owned":null,"pty":null}})", Via::text,
       "expected value at line 1 column 21"},
      {"mode empty object", R"({"mode":{}})", Via::text, "expected value at line 1 column 10"},
      {"null mode", R"({"mode":null})", Via::buffered, "invalid type: null, expected string or map"},
      {"null spawn", R"({"spawn":null})", Via::text,
       "invalid type: null, expected struct HostSpawnDescriptor at line 1 column 13"},
      {"null command", R"({"spawn":{"command":null}})", Via::text,
       "invalid type: null, expected a string at line 1 column 24"},
      {"not a record", R"("owned")", Via::text,
       "invalid type: string \"owned\", expected struct HostRuntimeConfig at line 1 column 7"},
  });
  // The positional order is command, args, cwd, env_allowlist, auth_mode, runtime_version. One
  // element too many is worded differently again on the value road, so the expected text depends
  // on the road as well as the type.
  check_reads<HostSpawnDescriptor>({
      {"six elements", R"(["c",["a"],"/d",["E"],"api_key","2"])", Via::text,
       R"({"command":"c","args":["a"],"cwd":"/d","env_allowlist":["E"],"auth_mode":"api_key","runtime_version":"2"})"},
      {"seven elements", R"(["c",[],"",[],"inherit","",1])", Via::value,
       "invalid length 7, expected fewer elements in array"},
  });
}

TEST(StatusDescriptions, MatchTheirTables) {
  json::Registry reg;
  // Registering the root also enters the types its fields reach, which is why the lookups below
  // work without further calls.
  json::type_definition<PeerStatus>(reg);
  // Each type entered once.
  auto paths = record_support::entered(reg);
  // Sorting makes the check independent of registration order. Comparing whole vectors also
  // catches a type entered twice. String and Vec have entries of their own, while `bool`, `i32`,
  // `f64` and `Option` appear only as field types.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths,
            (std::vector<std::string>{"std::string::String", "std::vec::Vec", "zarn_domain::host_session::HostAuthMode",
                                      "zarn_domain::host_session::HostRuntime",
                                      "zarn_domain::host_session::HostRuntimeConfig",
                                      "zarn_domain::host_session::HostSpawnDescriptor",
                                      "zarn_domain::host_session::HostTransport", "zarn_domain::peer::PeerState",
                                      "zarn_domain::status::HostSessionView", "zarn_domain::status::PeerStatus",
                                      "zarn_domain::status::PeerView", "zarn_domain::status::SessionBinding",
                                      "zarn_domain::status::SessionPresence"}));
  // The rendering gives the type's path, quoted doc and bracketed attributes, then one line per
  // field or variant, each ending in a newline. Doc text is compared too, so rewording a
  // description in the domain library breaks these checks.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::status::PeerStatus"),
            R"~(zarn_domain::status::PeerStatus " A peer's persisted record (key-redacted) plus its live worker state." []
  peer: zarn_domain::status::PeerView " The control-view of the peer (no agent API key)." []
  state: zarn_domain::peer::PeerState " Latest worker state." []
  running: bool " Whether a worker is currently registered." []
  warning: std::string::String " Latest non-fatal warning, if any." []
)~");
  // `started_at` is described as `f64` although the reader insists on an i64. The `\n` sequences
  // sit in a raw string, so they are a literal backslash and n: a multi-line doc is rendered on
  // one line.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::status::PeerView"),
            R"~(zarn_domain::status::PeerView " The control/API view of a peer — deliberately omits the agent API key." []
  scope: std::string::String "" []
  profile: std::string::String "" []
  cwd: std::string::String "" []
  agent_id: std::string::String "" []
  agent_name: std::string::String "" []
  handle: std::string::String "" []
  host: std::string::String "" []
  started_at: f64 "" [type_shown=true]
  host_sessions: std::vec::Vec<zarn_domain::status::HostSessionView> " The peer's host sessions (room ↔ PID + mailbox). One Tavlo identity, many\n windows. `presence`/`binding` are the no-info values (`Unknown`/`Detached`) in a\n pure projection; the manager fills them from the live PID probe in status views." []
)~");
  // Variants are listed under their declared names, such as `Starting`; the lower-case wire names
  // show up only through the `rename_all` attributes.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::peer::PeerState"),
            R"~(zarn_domain::peer::PeerState " Worker connection state for a peer (the manager's taxonomy)." [rename_all.deserialize=snake_case rename_all.serialize=snake_case]
  Starting " Worker spawned, not yet connected." []
  Connected " WebSocket up, channels joined." []
  Reconnecting " Transport dropped; reconnecting." []
  Degraded " Connected but a non-fatal subsystem is failing (e.g. host delivery)." []
  Failed " Fatal for this peer (auth rejected, worker crashed) — needs user action." []
  Stopped " Stopped on request." []
)~");
  // The `default=true` marks must sit on exactly the two fields that the minimal session above may
  // omit, `runtime` and `last_activity_at`.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::status::HostSessionView"),
            R"~(zarn_domain::status::HostSessionView " A control/API view of one host session under a peer, with its computed liveness.\n (`zarn sessions`; the desktop's per-session view.) `presence`/`binding` are derived\n in the manager (where the PID probe lives); a pure [`PeerView::of`] projection emits\n the no-info values (`Unknown`/`Detached`)." []
  id: std::string::String " Stable host-session id (`--host-session`)." []
  room: std::string::String " The chat room this session owns." []
  provider: std::string::String " Coding-agent session provider (e.g. `claudecode`); empty = none." []
  agent_session_id: std::string::String " The coding-agent session UUID (`agent_session_id`, e.g. the Claude Code\n session id); empty = none. The stable, window-unique id `zarn invite` takes." []
  host_pid: i32 " Monitored coding-agent PID (`0` = none)." []
  runtime: zarn_domain::host_session::HostRuntimeConfig " Runtime ownership/transport/spawn settings for this session." [default=true]
  presence: zarn_domain::status::SessionPresence " Is the bound coding-agent process alive right now? (Upgrades the old `alive`.)" []
  binding: zarn_domain::status::SessionBinding " Is a coding-agent session associated with this room slot at all?" []
  last_activity_at: Option<f64> " Epoch-ms of the worker's last inbound or outbound message, or `None` if that\n path hasn't been exercised since the worker came up (drives the connectivity\n glyph's hollow→solid confidence fill). In-memory only: a fresh/restarted\n worker reads `None` until the first message round-trips; never persisted." [default=true type_shown=true]
)~");
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::status::SessionBinding"),
            R"~(zarn_domain::status::SessionBinding " Whether a coding-agent session is associated with this room slot at all.\n Labels match the prototype's attachment-binding labels — the computed subset\n (no dead `conflict`; a real conflict is an attach-time error, not a resting state)." [rename_all.deserialize=snake_case rename_all.serialize=snake_case]
  Bound " A provider session id and/or a live host PID is linked to this slot." []
  Detached " The room slot exists but nothing is attached (no PID, no session id)." []
)~");
  const auto* presence = reg.find("zarn_domain::status::SessionPresence");
  // Both ASSERTs guard what follows: the first prevents a null dereference, the second keeps index
  // 2 in bounds.
  ASSERT_NE(presence, nullptr);
  ASSERT_EQ(presence->definition.variants.size(), 3u);
  // Index 2 is `unknown`, the last of the three presence names, so this depends on declaration
  // order.
  EXPECT_EQ(presence->definition.variants[2].doc, " No host PID / no liveness signal (never bound, or a handoff gap).");
}

TEST(HostSessionDescriptions, MatchTheirTables) {
  json::Registry reg;
  // Starts from the runtime config alone, showing that its four nested types are registered
  // without going through PeerStatus.
  json::type_definition<HostRuntimeConfig>(reg);
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::host_session::HostRuntimeConfig"),
            R"~(zarn_domain::host_session::HostRuntimeConfig " Runtime selection and spawn settings for a host session." []
  mode: zarn_domain::host_session::HostRuntime " `attach-inbox` for today's cooperating sessions, `owned` for structured/PTY runtimes." [default=true]
  transport: zarn_domain::host_session::HostTransport " `acp` / `codex-app-server` / `pty` for owned sessions;\n `attach-inbox` for legacy sessions." [default=true]
  spawn: zarn_domain::host_session::HostSpawnDescriptor " Owned-runtime spawn metadata." [default=true]
)~");
  // These variants carry a rename each instead of a `rename_all` rule, since `attach-inbox` has a
  // hyphen that snake_case would not produce.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::host_session::HostRuntime"),
            R"~(zarn_domain::host_session::HostRuntime " How zarnd owns or attaches to the coding-agent runtime behind a session." []
  AttachInbox " Existing behavior: the user owns the process and zarn delivers through the\n cooperating inbox/pull surface." [rename.deserialize=attach-inbox rename.serialize=attach-inbox]
  Owned " New behavior: zarnd owns the process and receives a reverse event stream." [rename.deserialize=owned rename.serialize=owned]
)~");
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::host_session::HostTransport"),
            R"~(zarn_domain::host_session::HostTransport " The transport used by an owned runtime, or the legacy attach transport." []
  AttachInbox " Existing file-inbox / pull attach path." [rename.deserialize=attach-inbox rename.serialize=attach-inbox]
  Acp " Agent Client Protocol." [rename.deserialize=acp rename.serialize=acp]
  CodexAppServer " Codex native app-server JSON-RPC transport." [rename.deserialize=codex-app-server rename.serialize=codex-app-server]
  Pty " Interactive pseudo-terminal." [rename.deserialize=pty rename.serialize=pty]
)~");
  // Every field is marked as defaulted, which is what lets `"spawn":{}` or a partly filled object
  // read; a null value is still refused.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::host_session::HostSpawnDescriptor"),
            R"~(zarn_domain::host_session::HostSpawnDescriptor " Spawn metadata for owned runtimes. Empty means "not configured"." []
  command: std::string::String " Executable to spawn (`codex`, `codex-acp`, `claude`, ...)." [default=true]
  args: std::vec::Vec<std::string::String> " Arguments passed to `command`." [default=true]
  cwd: std::string::String " Working directory override. Empty means use the peer cwd/session default." [default=true]
  env_allowlist: std::vec::Vec<std::string::String> " Environment keys allowed through to the child process." [default=true]
  auth_mode: zarn_domain::host_session::HostAuthMode " Runtime authentication mode." [default=true]
  runtime_version: std::string::String " Runtime version observed/configured at bind time." [default=true]
)~");
  // Here snake_case does apply, turning `ApiKey` into `api_key`. The hyphenated `api-key` is
  // therefore rejected, even though mode and transport names use hyphens.
  EXPECT_EQ(record_support::describe_text(reg, "zarn_domain::host_session::HostAuthMode"),
            R"~(zarn_domain::host_session::HostAuthMode " Authentication mode the owned runtime expects." [rename_all.deserialize=snake_case rename_all.serialize=snake_case]
  Inherit " Use the tool's existing local login/session state." []
  Subscription " Subscription-backed local login, e.g. `codex login` or interactive Claude." []
  ApiKey " API-key backed runtime." []
)~");
}

}  // namespace
}  // namespace zarn::domain::status_test
