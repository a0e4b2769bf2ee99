// The peer, account, session, permission, archive, inbox, room and log
// commands, called through the real dispatcher against the stand-in daemon.
#include <zarn/desktop/commands.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include <zarn/client/client.hpp>
#include <zarn/auth/build_settings.hpp>
#include <zarn/desktop/log.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/state.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "calls.hpp"
#include "daemon_commands.hpp"
#include "fake_app.hpp"

namespace zarn::desktop::commands {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Answers;
using testing::make_call;
using zarn::testing::StandInDaemon;
using zarn::testing::StandInOptions;
using zarn::testing::TempDir;
using namespace testing_support;

// Taken from the build settings, so the expected bodies and addresses below follow whatever
// service the build is tied to.
constexpr std::string_view service_url = auth::build::service_base_url;

// ---------------------------------------------------------------- the frame

// How every daemon failure reaches the page, shown on peer_status.
struct MappingCase {
  // Becomes part of the GoogleTest name, so it has to be unique in its table and may hold letters,
  // digits and underscores only.
  std::string_view name;
  std::string_view script;  // empty: no daemon listens
  // The limit for one daemon request. It is short just for the daemon that hangs, where the test
  // really waits for it to run out.
  std::chrono::milliseconds timeout;
  Answer want;
  // Used where the rest of the text comes from the failed connection and is not fixed by the
  // table.
  bool prefix = false;  // the message only begins with want's
  friend void PrintTo(const MappingCase& c, std::ostream* os) { *os << c.name; }
};

// The status picks the kind, but a 404 also needs its text: "no running worker" gives NotRunning
// with the message, "no peer" gives NotFound without one. An error body that is not JSON is
// replaced by the status line. A timeout and a success that cannot be decoded both count as
// DaemonOffline. The column in the decoding message is that of the offending value: in
// {"status":1} the digit is the 11th character.
const MappingCase mapping_cases[] = {
    {"no_socket", "", 10s, {false, R"({"kind":"DaemonOffline","message":"dialing daemon: )"}, true},
    {"not_found_404", "on POST /v1/status\nstatus 404\nsend {\"error\":\"no peer `work/api`\"}", 10s,
     {false, R"({"kind":"NotFound"})"}},
    {"not_running_404", "on POST /v1/status\nstatus 404\nsend {\"error\":\"no running worker for `work/api`\"}", 10s,
     {false, R"({"kind":"NotRunning","message":"no running worker for `work/api`"})"}},
    {"conflict_409", "on POST /v1/status\nstatus 409\nsend {\"error\":\"room `r1` is already bound\"}", 10s,
     {false, R"({"kind":"Conflict","message":"room `r1` is already bound"})"}},
    {"upstream_503", "on POST /v1/status\nstatus 503\nsend {\"error\":\"Tavlo is unreachable\"}", 10s,
     {false, R"({"kind":"Upstream","message":"Tavlo is unreachable"})"}},
    {"internal_500", "on POST /v1/status\nstatus 500\nsend {\"error\":\"disk full\"}", 10s,
     {false, R"({"kind":"Internal","message":"disk full"})"}},
    {"internal_400_without_error_body", "on POST /v1/status\nstatus 400\nsend oops", 10s,
     {false, R"({"kind":"Internal","message":"HTTP 400 Bad Request"})"}},
    {"hanging_daemon", "on POST /v1/status\nhang", 300ms,
     {false, R"({"kind":"DaemonOffline","message":"daemon request timed out: /v1/status"})"}},
    {"undecodable_success", "on POST /v1/status\nstatus 200\nsend {\"status\":1}", 10s,
     {false, R"({"kind":"DaemonOffline","message":"decoding response: invalid type: integer `1`, expected struct PeerStatus at line 1 column 11"})"}},
};

// The parameter comes in through WithParamInterface because DaemonCommands is already a GoogleTest
// fixture; TestWithParam would bring in a second Test base.
class Mapping : public DaemonCommands, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(Mapping, DaemonFailuresReachThePageByTheOneTable) {
  const auto& c = GetParam();
  TempDir dir;
  if (c.script.empty()) {
    // Nothing listens in the fresh directory, so dialing fails. The directory has to live until
    // the call below is answered.
    manage(dir.path / "zarn.sock", c.timeout);
  } else {
    start({}, c.timeout);
    daemon->script(c.script);
  }
  auto got = call("peer_status", with_api());
  if (c.prefix) {
    EXPECT_FALSE(got.resolved);
    EXPECT_TRUE(got.json.starts_with(c.want.json)) << got.json;
  } else {
    EXPECT_EQ(got, c.want);
  }
  if (daemon) {
    EXPECT_EQ(daemon->count("POST /v1/status"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Mapping, ::testing::ValuesIn(mapping_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// One valid call of every daemon-backed command of these groups.

std::vector<ValidCall> valid_calls() {
  // Just the four fields a template must have. The other five are filled with empty defaults, as
  // the request body table shows.
  const std::string tpl = R"({"host_session":"hs-1","provider":"claude","transport":"stdio","spawn_command":"claude"})";
  // Both tests below walk this list, so a command missing here is covered by neither. stop_logs is
  // left out because it succeeds without a daemon, and open_in_tavlo because it can answer without
  // asking one.
  return {
      {"list_peers", "{}"},
      {"peer_status", with_api()},
      {"ensure_peer",
       R"({"opts":{"profile":"work","scope":"api","cwd":"/src","agent_name":"Api","host":"","team_name":"","teammate_name":"","host_pid":0,"agent_session_provider":"","agent_session_id":"","agent_session_path":""}})"},
      {"stop_peer", with_api(R"("keep":true)")},
      {"restart_peer", with_api()},
      {"restart_session", with_api(R"("hostSession":"hs-1")")},
      {"detach_session", with_api(R"("hostSession":"hs-1")")},
      {"list_sessions", with_api()},
      {"reveal_agent_api_key", with_api()},
      {"replace_agent_api_key", with_api(R"("apiKey":"ak")")},
      {"save_runtime_template", with_api("\"template\":" + tpl)},
      {"disable_runtime_template", with_api(R"("hostSession":"hs-1")")},
      {"test_runtime", "{\"template\":" + tpl + "}"},
      {"runtime_permissions", with_api()},
      {"decide_runtime_permission", with_api(R"("id":"p1","outcome":"allow_once")")},
      {"inbox", with_api()},
      {"send", with_api(R"("chatId":"c1","content":"hi","recipientIds":[])")},
      {"reply", with_api(R"("msgId":"m1","text":"ok")")},
      {"ack", with_api(R"("msgId":"m1")")},
      {"chats", with_api()},
      {"chat_history", with_api(R"("chatId":"c1","page":1,"pageSize":100)")},
      {"participants", with_api(R"("chatId":"c1")")},
      {"peers", with_api()},
      {"start_chat", with_api()},
      {"add_participant", with_api(R"("chatId":"c1","participantId":"u1","role":"member")")},
      {"remove_participant", with_api(R"("chatId":"c1","participantId":"u1")")},
      {"archive_peer", with_api(R"("opts":{"reason":"manual","remote_presence":""})")},
      {"archives", "{}"},
      {"purge_archive", R"({"id":"a1"})"},
      {"accounts", "{}"},
      {"whoami", R"({"profile":"work"})"},
      {"add_account", R"({"profile":"work","baseUrl":"","userKey":"uk"})"},
      {"sign_out_account", R"({"profile":"work"})"},
      {"delete_local_account_data", R"({"profile":"work"})"},
      {"delete_account", R"({"profile":"work"})"},
      {"start_logs", with_api()},
  };
}

// Arguments are read before the daemon is dialled, so an entry above with a mistake in its
// arguments would fail here with the argument's message instead of DaemonOffline.
TEST_F(DaemonCommands, WithTheDaemonStoppedEveryCommandIsDaemonOffline) {
  expect_daemon_offline(valid_calls());
}

TEST_F(DaemonCommands, BeforeTheStateIsManagedNothingIsRead) {
  for (const auto& c : valid_calls()) {
    // No state has been managed at this point. A bytes payload would be refused as soon as an
    // argument is read from it, so getting the state's message instead shows that the state is
    // looked up first.
    auto got = call(c.command, "bytes");
    // This failure is a bare JSON string, not an object with a kind as daemon failures are.
    EXPECT_EQ(got, (Answer{false, "\"state not managed for field `state` on command `" + std::string(c.command) +
                                      "`. You must call `.manage()` before using this command\""}));
  }
  // stop_logs needs the state even though it sends nothing, so it is checked apart from the
  // daemon-backed list.
  EXPECT_EQ(call("stop_logs", "{}").json,
            "\"state not managed for field `state` on command `stop_logs`. You must call `.manage()` before using "
            "this command\"");
}

// ---------------------------------------------------------------- arguments



const std::string tpl_without_spawn = R"({"host_session":"hs-1","provider":"claude","transport":"stdio"})";

// The last column is the argument that the answer names. The target is read first, so with target
// 1 and outcome 3 the target is the one reported. A snake_case name such as api_key is not read
// and leaves apiKey missing. Page numbers must be JSON integers: 1.0 is refused by its type
// although it is whole, while -1 and 4294967296, one above the u32 maximum, are integers with a
// value out of range. Quotes inside a message carry a backslash because the text is compared in
// its JSON form.
const ArgCase arg_cases[] = {
    {"peer_status_without_target", "peer_status", "{}", missing("peer_status", "target"), "target"},
    {"peer_status_payload_not_an_object", "peer_status", "[1]", missing("peer_status", "target"), "target"},
    {"peer_status_bytes", "peer_status", "bytes",
     "command peer_status expected a value for key target but the IPC call used a bytes payload", "target"},
    {"stop_peer_keep_string", "stop_peer", with_api(R"("keep":"yes")"),
     R"(invalid type: string \"yes\", expected a boolean)", "keep"},
    {"stop_peer_without_keep", "stop_peer", with_api(), missing("stop_peer", "keep"), "keep"},
    {"ensure_peer_without_opts", "ensure_peer", "{}", missing("ensure_peer", "opts"), "opts"},
    {"archive_peer_without_opts", "archive_peer", with_api(), missing("archive_peer", "opts"), "opts"},
    {"archive_peer_empty_opts", "archive_peer", with_api(R"("opts":{})"), "missing field `reason`", "opts"},
    {"purge_archive_id_number", "purge_archive", R"({"id":7})", "invalid type: integer `7`, expected a string",
     "id"},
    {"restart_session_without_host_session", "restart_session", with_api(), missing("restart_session", "hostSession"),
     "hostSession"},
    {"replace_key_snake_case_key_not_read", "replace_agent_api_key", with_api(R"("api_key":"ak")"),
     missing("replace_agent_api_key", "apiKey"), "apiKey"},
    {"template_without_spawn_command", "save_runtime_template", with_api("\"template\":" + tpl_without_spawn),
     "missing field `spawn_command`", "template"},
    {"template_array_too_short", "test_runtime", R"({"template":["hs-1","claude","stdio"]})",
     "invalid length 3, expected struct RuntimeTemplateOpts with 9 elements", "template"},
    {"test_runtime_without_template", "test_runtime", with_api(), missing("test_runtime", "template"), "template"},
    {"outcome_capitalised", "decide_runtime_permission", with_api(R"("id":"p1","outcome":"Deny_always")"),
     "unknown variant `Deny_always`, expected one of `allow_once`, `allow_always`, `deny_once`, `deny_always`, "
     "`cancelled`, `expired`",
     "outcome"},
    {"outcome_camel_case", "decide_runtime_permission", with_api(R"("id":"p1","outcome":"denyAlways")"),
     "unknown variant `denyAlways`, expected one of `allow_once`, `allow_always`, `deny_once`, `deny_always`, "
     "`cancelled`, `expired`",
     "outcome"},
    {"outcome_variant_name", "decide_runtime_permission", with_api(R"("id":"p1","outcome":"DenyAlways")"),
     "unknown variant `DenyAlways`, expected one of `allow_once`, `allow_always`, `deny_once`, `deny_always`, "
     "`cancelled`, `expired`",
     "outcome"},
    {"outcome_number", "decide_runtime_permission", with_api(R"("id":"p1","outcome":3)"),
     "invalid type: integer `3`, expected string or map", "outcome"},
    {"outcome_object_with_value", "decide_runtime_permission", with_api(R"("id":"p1","outcome":{"allow_once":1})"),
     "invalid type: integer `1`, expected unit", "outcome"},
    {"bad_target_reported_before_outcome", "decide_runtime_permission", R"({"target":1,"id":"p1","outcome":3})",
     "invalid type: integer `1`, expected struct Target", "target"},
    {"send_without_recipient_ids", "send", with_api(R"("chatId":"c1","content":"hi")"), missing("send", "recipientIds"),
     "recipientIds"},
    {"send_recipient_ids_string", "send", with_api(R"("chatId":"c1","content":"hi","recipientIds":"u1")"),
     R"(invalid type: string \"u1\", expected a sequence)", "recipientIds"},
    {"send_recipient_ids_number_element", "send", with_api(R"("chatId":"c1","content":"hi","recipientIds":["u1",2])"),
     "invalid type: integer `2`, expected a string", "recipientIds"},
    {"bad_target_reported_before_missing_msg_id", "reply", R"({"target":"work/api","text":"t"})",
     R"(invalid type: string \"work/api\", expected struct Target)", "target"},
    {"page_one_point_zero", "chat_history", with_api(R"("chatId":"c1","page":1.0,"pageSize":100)"),
     "invalid type: floating point `1.0`, expected u32", "page"},
    {"page_one_point_five", "chat_history", with_api(R"("chatId":"c1","page":1.5,"pageSize":100)"),
     "invalid type: floating point `1.5`, expected u32", "page"},
    {"page_string_one", "chat_history", with_api(R"("chatId":"c1","page":"1","pageSize":100)"),
     R"(invalid type: string \"1\", expected u32)", "page"},
    {"page_above_u32", "chat_history", with_api(R"("chatId":"c1","page":4294967296,"pageSize":100)"),
     "invalid value: integer `4294967296`, expected u32", "page"},
    {"page_negative", "chat_history", with_api(R"("chatId":"c1","page":-1,"pageSize":100)"),
     "invalid value: integer `-1`, expected u32", "page"},
    {"page_size_one_point_zero", "chat_history", with_api(R"("chatId":"c1","page":1,"pageSize":1.0)"),
     "invalid type: floating point `1.0`, expected u32", "pageSize"},
    {"page_size_string_one", "chat_history", with_api(R"("chatId":"c1","page":1,"pageSize":"1")"),
     R"(invalid type: string \"1\", expected u32)", "pageSize"},
    {"chat_history_without_page_size", "chat_history", with_api(R"("chatId":"c1","page":1)"),
     missing("chat_history", "pageSize"), "pageSize"},
    {"add_participant_without_role", "add_participant", with_api(R"("chatId":"c1","participantId":"u1")"),
     missing("add_participant", "role"), "role"},
    {"whoami_profile_number", "whoami", R"({"profile":1})", "invalid type: integer `1`, expected a string", "profile"},
    {"add_account_without_user_key", "add_account", R"({"profile":"work","baseUrl":""})",
     missing("add_account", "userKey"), "userKey"},
    {"add_account_snake_base_url_not_read", "add_account", R"({"profile":"work","base_url":"","userKey":"k"})",
     missing("add_account", "baseUrl"), "baseUrl"},
    {"sign_out_without_profile", "sign_out_account", "{}", missing("sign_out_account", "profile"), "profile"},
    {"open_in_tavlo_without_url", "open_in_tavlo", "{}", missing("open_in_tavlo", "url"), "url"},
    {"start_logs_without_target", "start_logs", "{}", missing("start_logs", "target"), "target"},
};

class Arguments : public DaemonCommands, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(Arguments, FailuresAnswerTheFrameTextAndSendNothing) {
  const auto& c = GetParam();
  // The daemon is up and would answer, so a count of zero below means the call was refused on the
  // desktop's side and not that nothing could be reached.
  start();
  EXPECT_EQ(call(c.command, c.args), refused(c));
  EXPECT_EQ(daemon->request_count(), 0u);
  // This matters for open_in_tavlo, whose effect is an opened address and not a daemon request.
  EXPECT_TRUE(app.opened().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Arguments, ::testing::ValuesIn(arg_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- request bodies

// The daemon answers everything with a scripted 404, so only the request matters here.
const std::string target_json = "{\"target\":" + std::string(api);

// Page names in camelCase become snake_case and values pass unchanged, with a few exceptions. A
// target or template given as an array is sent as an object. Arguments the command does not know,
// such as a title for start_chat, are dropped. Signing out and deleting local data trim the
// profile and turn a blank one into "default", while whoami, delete_account and add_account send
// it as given. For add_account an empty base URL becomes the service URL, and blanks and closing
// slashes around that URL are removed.
const BodyCase body_cases[] = {
    // Peer lifecycle.
    {"list_peers", "list_peers", R"({"extra":1})", {"GET /v1/list", ""}},
    {"peer_status_target_array", "peer_status", R"({"target":["work","api",""]})",
     {"POST /v1/status", with_api()}},
    {"stop_peer_keep", "stop_peer", with_api(R"("keep":true)"), {"POST /v1/stop", with_api(R"("keep":true)")}},
    {"stop_peer_delete", "stop_peer", with_api(R"("keep":false)"), {"POST /v1/stop", with_api(R"("keep":false)")}},
    {"restart_peer", "restart_peer", with_api(), {"POST /v1/restart", with_api()}},
    // Archives: force defaults to false.
    {"archive_force_default", "archive_peer", with_api(R"("opts":{"reason":"manual","remote_presence":""})"),
     {"POST /v1/archive", with_api(R"("opts":{"reason":"manual","remote_presence":"","force":false})")}},
    {"archive_force_given", "archive_peer",
     with_api(R"("opts":{"reason":"remote_missing","remote_presence":"gone","force":true})"),
     {"POST /v1/archive", with_api(R"("opts":{"reason":"remote_missing","remote_presence":"gone","force":true})")}},
    {"archives", "archives", "{}", {"GET /v1/archives", ""}},
    {"purge_archive", "purge_archive", R"({"id":"arch-1"})", {"POST /v1/purgeArchive", R"({"id":"arch-1"})"}},
    // Sessions, the agent key and templates: strings as sent, template defaults empty.
    {"restart_session", "restart_session", with_api(R"("hostSession":"hs-1")"),
     {"POST /v1/restartSession", with_api(R"("host_session":"hs-1")")}},
    {"detach_session_empty_id", "detach_session", with_api(R"("hostSession":"")"),
     {"POST /v1/detachSession", with_api(R"("host_session":"")")}},
    {"list_sessions", "list_sessions", with_api(), {"POST /v1/listSessions", with_api()}},
    {"reveal_agent_api_key", "reveal_agent_api_key", with_api(), {"POST /v1/revealAgentApiKey", with_api()}},
    {"replace_key_blanks_kept", "replace_agent_api_key", with_api(R"("apiKey":" ak_1 ")"),
     {"POST /v1/replaceAgentApiKey", with_api(R"("api_key":" ak_1 ")")}},
    {"replace_key_empty", "replace_agent_api_key", with_api(R"("apiKey":"")"),
     {"POST /v1/replaceAgentApiKey", with_api(R"("api_key":"")")}},
    {"template_defaults_empty", "save_runtime_template",
     with_api(R"("template":{"host_session":"hs-1","provider":"claude","transport":"stdio","spawn_command":"claude"})"),
     {"POST /v1/saveRuntimeTemplate",
      with_api(R"("template":{"host_session":"hs-1","provider":"claude","transport":"stdio","spawn_command":"claude",)"
               R"("spawn_args":[],"spawn_cwd":"","env_allowlist":[],"auth_mode":"","runtime_version":""})")}},
    {"template_array_form", "save_runtime_template",
     with_api(R"("template":["hs-2","codex","ws","codex",["--fast"],"/w",["HOME"],"key","1.2"])"),
     {"POST /v1/saveRuntimeTemplate",
      with_api(R"("template":{"host_session":"hs-2","provider":"codex","transport":"ws","spawn_command":"codex",)"
               R"("spawn_args":["--fast"],"spawn_cwd":"/w","env_allowlist":["HOME"],"auth_mode":"key","runtime_version":"1.2"})")}},
    {"disable_runtime_template", "disable_runtime_template", with_api(R"("hostSession":"hs-1")"),
     {"POST /v1/disableRuntimeTemplate", with_api(R"("host_session":"hs-1")")}},
    {"test_runtime_names_no_peer", "test_runtime",
     with_api(R"("template":{"host_session":"hs-1","provider":"claude","transport":"stdio","spawn_command":"claude"})"),
     {"POST /v1/testRuntime",
      R"({"template":{"host_session":"hs-1","provider":"claude","transport":"stdio","spawn_command":"claude",)"
      R"("spawn_args":[],"spawn_cwd":"","env_allowlist":[],"auth_mode":"","runtime_version":""}})"}},
    // Permissions: the outcome's name, from the string or the one-member object.
    {"runtime_permissions", "runtime_permissions", with_api(), {"POST /v1/runtimePermissions", with_api()}},
    {"outcome_deny_always", "decide_runtime_permission", with_api(R"("id":"p1","outcome":"deny_always")"),
     {"POST /v1/decideRuntimePermission", with_api(R"("id":"p1","outcome":"deny_always")")}},
    {"outcome_object_form", "decide_runtime_permission", with_api(R"("id":"p1","outcome":{"allow_once":null})"),
     {"POST /v1/decideRuntimePermission", with_api(R"("id":"p1","outcome":"allow_once")")}},
    {"outcome_expired", "decide_runtime_permission", with_api(R"("id":" p1 ","outcome":"expired")"),
     {"POST /v1/decideRuntimePermission", with_api(R"("id":" p1 ","outcome":"expired")")}},
    // Inbox.
    {"inbox", "inbox", with_api(), {"POST /v1/inbox", with_api()}},
    {"send_no_recipients_empty_content", "send", with_api(R"("chatId":"c1","content":"","recipientIds":[])"),
     {"POST /v1/send", with_api(R"("chat_id":"c1","content":"","recipient_ids":[])")}},
    {"send_recipients_in_order", "send", with_api(R"("chatId":"c1","content":"hi @web","recipientIds":["u2","u1","u2"])"),
     {"POST /v1/send", with_api(R"("chat_id":"c1","content":"hi @web","recipient_ids":["u2","u1","u2"])")}},
    {"reply", "reply", with_api(R"("msgId":"m1","text":"done")"), {"POST /v1/reply", with_api(R"("msg_id":"m1","text":"done")")}},
    {"ack", "ack", with_api(R"("msgId":"m1")"), {"POST /v1/ack", with_api(R"("msg_id":"m1")")}},
    // Rooms: page numbers unchanged, 0 and the u32 maximum included.
    {"chats", "chats", with_api(), {"POST /v1/chats", with_api()}},
    {"chat_history_zero", "chat_history", with_api(R"("chatId":"c1","page":0,"pageSize":0)"),
     {"POST /v1/chatHistory", with_api(R"("chat_id":"c1","page":0,"page_size":0)")}},
    {"chat_history_u32_max", "chat_history", with_api(R"("chatId":"c1","page":4294967295,"pageSize":100)"),
     {"POST /v1/chatHistory", with_api(R"("chat_id":"c1","page":4294967295,"page_size":100)")}},
    {"participants", "participants", with_api(R"("chatId":"c1")"),
     {"POST /v1/participants", with_api(R"("chat_id":"c1")")}},
    {"peers", "peers", with_api(), {"POST /v1/peers", with_api()}},
    {"start_chat", "start_chat", with_api(R"("title":"ignored")"), {"POST /v1/startChat", with_api()}},
    {"add_participant_any_role", "add_participant", with_api(R"("chatId":"c1","participantId":"u1","role":"Captain")"),
     {"POST /v1/addParticipant", with_api(R"("chat_id":"c1","participant_id":"u1","role":"Captain")")}},
    {"remove_participant", "remove_participant", with_api(R"("chatId":"c1","participantId":"u1")"),
     {"POST /v1/removeParticipant", with_api(R"("chat_id":"c1","participant_id":"u1")")}},
    // Accounts: which commands trim the profile, and the saved base URL.
    {"accounts", "accounts", "{}", {"GET /v1/accounts", ""}},
    {"whoami_as_sent", "whoami", R"({"profile":" work "})", {"POST /v1/whoami", R"({"profile":" work "})"}},
    {"delete_account_as_sent", "delete_account", R"({"profile":" work "})",
     {"POST /v1/deleteAccount", R"({"profile":" work "})"}},
    {"sign_out_trimmed", "sign_out_account", R"({"profile":"\t work \u00a0"})",
     {"POST /v1/signOutAccount", R"({"profile":"work"})"}},
    {"sign_out_empty_is_default", "sign_out_account", R"({"profile":""})",
     {"POST /v1/signOutAccount", R"({"profile":"default"})"}},
    {"delete_local_trimmed", "delete_local_account_data", R"({"profile":"  work  "})",
     {"POST /v1/deleteLocalAccountData", R"({"profile":"work"})"}},
    {"delete_local_blank_is_default", "delete_local_account_data", R"({"profile":"   "})",
     {"POST /v1/deleteLocalAccountData", R"({"profile":"default"})"}},
    {"add_account_empty_base_url", "add_account", R"({"profile":"  ","baseUrl":"","userKey":" uk_1 "})",
     {"POST /v1/addAccount", R"({"profile":"  ","base_url":")" + std::string(service_url) +
                                 R"(","user_key":" uk_1 "})"}},
    {"add_account_build_url_with_slashes", "add_account",
     R"({"profile":"work","baseUrl":" )" + std::string(service_url) + R"(// ","userKey":"uk_1"})",
     {"POST /v1/addAccount", R"({"profile":"work","base_url":")" + std::string(service_url) +
                                 R"(","user_key":"uk_1"})"}},
};

class Bodies : public DaemonCommands, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(Bodies, AreTheArgumentsAsRead) {
  const auto& c = GetParam();
  start();
  // The wildcards match any method and path. A 404 gives the same answer for every command, so the
  // table needs no success body to suit each one.
  daemon->script("on * *\nstatus 404\nsend {\"error\":\"scripted\"}");
  EXPECT_EQ(call(c.command, c.args), (Answer{false, R"({"kind":"NotFound"})"}));
  // The whole list of requests is compared, so an extra request fails the test just as a wrong
  // body does.
  EXPECT_EQ(sent(), std::vector<Sent>{c.want});
}

INSTANTIATE_TEST_SUITE_P(Table, Bodies, ::testing::ValuesIn(body_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- results

// What the page receives from a daemon's success answer.
struct ResultCase {
  std::string_view name;
  std::string_view command;
  std::string args;
  std::string_view script;
  // The answer as the page gets it, in JSON text: a command without a result resolves with "null".
  Answer want;
  friend void PrintTo(const ResultCase& c, std::ostream* os) { *os << c.name; }
};

// Commands without a result accept any 2xx status and do not look at the body, so 202 with
// "whatever" and 204 with nothing both give null. The others unwrap the one member they need:
// {"messages":[]} reaches the page as []. A runtime test that reports ok false still resolves,
// because the request itself succeeded and the page reads the outcome from the value. A key keeps
// its leading blank.
const ResultCase result_cases[] = {
    {"stop_peer_null", "stop_peer", with_api(R"("keep":false)"), "on POST /v1/stop\nsend {}", {true, "null"}},
    {"detach_any_2xx_body", "detach_session", with_api(R"("hostSession":"hs-1")"),
     "on POST /v1/detachSession\nstatus 202\nsend whatever", {true, "null"}},
    {"ack_empty_body", "ack", with_api(R"("msgId":"m1")"), "on POST /v1/ack\nstatus 204", {true, "null"}},
    {"add_participant_non_json", "add_participant", with_api(R"("chatId":"c1","participantId":"u1","role":"member")"),
     "on POST /v1/addParticipant\nsend ok", {true, "null"}},
    {"remove_participant_null", "remove_participant", with_api(R"("chatId":"c1","participantId":"u1")"),
     "on POST /v1/removeParticipant\nsend {}", {true, "null"}},
    {"purge_archive_null", "purge_archive", R"({"id":"a1"})", "on POST /v1/purgeArchive\nsend {}", {true, "null"}},
    {"reveal_key_as_held", "reveal_agent_api_key", with_api(), "on POST /v1/revealAgentApiKey\nsend {\"api_key\":\" ak_1\"}",
     {true, R"(" ak_1")"}},
    {"test_runtime_not_ok_resolves", "test_runtime",
     R"({"template":{"host_session":"h","provider":"p","transport":"t","spawn_command":"c"}})",
     "on POST /v1/testRuntime\nsend {\"result\":{\"ok\":false,\"message\":\"handshake failed\",\"child_pid\":0}}",
     {true, R"({"ok":false,"message":"handshake failed","child_pid":0})"}},
    {"send_warnings_passed_on", "send", with_api(R"("chatId":"c1","content":"hi","recipientIds":[])"),
     "on POST /v1/send\nsend {\"result\":{\"message_id\":\"m9\",\"warnings\":[\"@nobody unknown\"]}}",
     {true, R"({"message_id":"m9","warnings":["@nobody unknown"]})"}},
    {"empty_inbox", "inbox", with_api(), "on POST /v1/inbox\nsend {\"messages\":[]}", {true, "[]"}},
    {"empty_sessions", "list_sessions", with_api(), "on POST /v1/listSessions\nsend {\"sessions\":[]}", {true, "[]"}},
    {"empty_permissions", "runtime_permissions", with_api(), "on POST /v1/runtimePermissions\nsend {\"permissions\":[]}",
     {true, "[]"}},
    {"empty_chats", "chats", with_api(), "on POST /v1/chats\nsend {\"chats\":[]}", {true, "[]"}},
    {"empty_participants", "participants", with_api(R"("chatId":"c1")"),
     "on POST /v1/participants\nsend {\"participants\":[]}", {true, "[]"}},
    {"empty_peers", "peers", with_api(), "on POST /v1/peers\nsend {\"peers\":[]}", {true, "[]"}},
    {"empty_history", "chat_history", with_api(R"("chatId":"c1","page":1,"pageSize":100)"),
     "on POST /v1/chatHistory\nsend {\"messages\":[]}", {true, "[]"}},
};

class Results : public DaemonCommands, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(Results, AreTheDaemonsAnswerInThePagesForm) {
  const auto& c = GetParam();
  start();
  daemon->script(c.script);
  EXPECT_EQ(call(c.command, c.args), c.want);
  // The answer comes from this one request; no second one is made to complete it.
  EXPECT_EQ(daemon->request_count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, Results, ::testing::ValuesIn(result_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Against the stateful daemon with no data: the lists are empty.
TEST_F(DaemonCommands, EmptyDaemonAnswersEmptyLists) {
  start();
  EXPECT_EQ(call("list_peers", "{}"), (Answer{true, "[]"}));
  EXPECT_EQ(call("accounts", "{}"), (Answer{true, "[]"}));
  EXPECT_EQ(call("archives", "{}"), (Answer{true, "[]"}));
  // A single peer that is not known is an error, unlike a list that has nothing in it.
  EXPECT_EQ(call("peer_status", with_api()), (Answer{false, R"({"kind":"NotFound"})"}));
  // Purging succeeds whether or not the archive exists, so repeating it does no harm to the
  // caller.
  EXPECT_EQ(call("purge_archive", R"({"id":"never-there"})"), (Answer{true, "null"}));
}

// A peer's life on the stateful daemon: the answers are its records.
TEST_F(DaemonCommands, PeerLifeOnTheDemoDaemon) {
  // The demo data holds the peer work/api that with_api names. The steps below build on each
  // other, so their order matters.
  start({.demo = true});
  auto peers = call("list_peers", "{}");
  ASSERT_TRUE(peers.resolved) << peers.json;
  // An opening "[{" shows an array with at least one object in it, without tying the test to the
  // demo's other fields.
  EXPECT_TRUE(peers.json.starts_with("[{")) << peers.json;
  auto status = call("peer_status", with_api());
  ASSERT_TRUE(status.resolved) << status.json;
  EXPECT_NE(status.json.find(R"("scope":"api")"), std::string::npos) << status.json;
  // The peer is running after this, which is what makes the first archive attempt below fail.
  EXPECT_TRUE(call("restart_peer", with_api()).resolved);
  auto key = call("reveal_agent_api_key", with_api());
  ASSERT_TRUE(key.resolved) << key.json;
  // The key is in the one answer meant for it, in no status.
  EXPECT_EQ(status.json.find(key.json.substr(1, key.json.size() - 2)), std::string::npos);
  EXPECT_EQ(peers.json.find(key.json.substr(1, key.json.size() - 2)), std::string::npos);
  auto room = call("start_chat", with_api());
  ASSERT_TRUE(room.resolved) << room.json;
  EXPECT_TRUE(room.json.starts_with("{")) << room.json;
  // The force member is not given and defaults to false, so a running peer is refused and its
  // record stays as it was.
  EXPECT_EQ(call("archive_peer", with_api(R"("opts":{"reason":"manual","remote_presence":""})")).json,
            R"({"kind":"Conflict","message":"`work/api` is running; stop it first or force the archive"})");
  // With keep true the worker ends but the peer's record remains, and the next step needs that
  // record to archive.
  EXPECT_EQ(call("stop_peer", with_api(R"("keep":true)")), (Answer{true, "null"}));
  auto archived = call("archive_peer", with_api(R"("opts":{"reason":"manual","remote_presence":""})"));
  ASSERT_TRUE(archived.resolved) << archived.json;
  EXPECT_NE(archived.json.find(R"("reason":"manual")"), std::string::npos) << archived.json;
  auto archives = call("archives", "{}");
  EXPECT_TRUE(archives.resolved);
  EXPECT_NE(archives.json.find(R"("scope":"api")"), std::string::npos) << archives.json;
  // Archiving moves the peer out of the live ones: it is now found in the archives and its status
  // is gone.
  EXPECT_EQ(call("peer_status", with_api()), (Answer{false, R"({"kind":"NotFound"})"}));
}

// ---------------------------------------------------------------- accounts

class AccountCommands : public DaemonCommands {
 protected:
  void SetUp() override {
    DaemonCommands::SetUp();
    // The log has to be open before any command runs, since the tests read its records back. A
    // failed ASSERT in SetUp also keeps the test body from running.
    ASSERT_TRUE(log::start({logs.path / "app.log", logs.path / "desktop.log", false}));
  }
  void TearDown() override {
    // The base is torn down while the log is still open, so a record written on the way down still
    // has a file to go to.
    DaemonCommands::TearDown();
    log::stop();
  }
  // Opens the file anew on each call and returns what has been written up to then. The tests
  // therefore count on a record being in the file by the time its command has answered. A file
  // that cannot be opened reads as empty text, so a check that something is absent says little
  // unless a record is also found.
  std::string log_text() const {
    std::ifstream in(logs.path / "desktop.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Destroyed after TearDown has stopped the log, so the directory is not removed while its files
  // are in use.
  TempDir logs;
};

TEST_F(AccountCommands, CustomBaseUrlIsRefusedBeforeTheDaemon) {
  start();
  EXPECT_EQ(call("add_account", R"({"profile":"work","baseUrl":"https://evil.example","userKey":"uk_secret"})"),
            (Answer{false, R"({"kind":"Internal","message":"custom Tavlo base URL selection is not compiled into this desktop build"})"}));
  // The daemon is running, so this shows that the address was turned down before any request and
  // the key never left the desktop.
  EXPECT_EQ(daemon->request_count(), 0u);
  auto text = log_text();
  EXPECT_NE(text.find("custom Tavlo base URL rejected by production desktop build"), std::string::npos) << text;
  EXPECT_NE(text.find("attempted_base_url=https://evil.example"), std::string::npos) << text;
  // The refusal comes before the usual record of a save, so the log holds the warning and the
  // attempted address but no sign of an accepted request.
  EXPECT_EQ(text.find("desktop manual account save requested"), std::string::npos) << text;
  EXPECT_EQ(text.find("uk_secret"), std::string::npos) << text;
}

TEST_F(AccountCommands, SaveSignOutAndDeletionAreLoggedWithoutKeys) {
  start();
  // The blank profile goes to the daemon as it is, but the log names it "default", as the record
  // checked below shows.
  EXPECT_EQ(call("add_account", R"({"profile":" ","baseUrl":"","userKey":"uk_secret"})"), (Answer{true, "null"}));
  EXPECT_EQ(call("add_account", R"({"profile":"work","baseUrl":"","userKey":"uk_secret"})"), (Answer{true, "null"}));
  EXPECT_EQ(call("sign_out_account", R"({"profile":" work "})"), (Answer{true, "null"}));
  EXPECT_EQ(call("delete_local_account_data", R"({"profile":""})"), (Answer{true, "null"}));
  auto accounts = call("accounts", "{}");
  ASSERT_TRUE(accounts.resolved);
  EXPECT_EQ(accounts.json.find("uk_secret"), std::string::npos) << accounts.json;
  // The base URL was empty in both calls, so finding the service URL here shows that it was filled
  // in before the account was stored.
  EXPECT_NE(accounts.json.find(service_url), std::string::npos) << accounts.json;
  // The first request is the first add_account, since each call before this point sends its
  // request in turn.
  EXPECT_EQ(sent()[0].body.find("identity"), std::string::npos) << "saved without an identity";
  auto text = log_text();
  EXPECT_NE(text.find("[INFO] desktop manual account save requested profile=default base_url=" +
                      std::string(service_url)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[INFO] desktop account sign-out requested profile=work"), std::string::npos) << text;
  // Deleting local data is logged as a warning, while saving and signing out are logged as
  // information. The empty profile appears as "default" here too.
  EXPECT_NE(text.find("[WARN] desktop local account data deletion requested profile=default"), std::string::npos)
      << text;
  // The text searched covers every call made above, so no record of any of them may hold the key.
  EXPECT_EQ(text.find("uk_secret"), std::string::npos) << text;
}

TEST_F(AccountCommands, DaemonFailureAfterTheLogRecord) {
  TempDir dir;
  // The path points into an empty directory, so the sign-out fails when it dials.
  manage(dir.path / "zarn.sock");
  auto got = call("sign_out_account", R"({"profile":"work"})");
  EXPECT_TRUE(got.json.starts_with(R"({"kind":"DaemonOffline")")) << got.json;
  // The record is written before the request is made, so it is there even though the daemon was
  // never reached.
  EXPECT_NE(log_text().find("desktop account sign-out requested"), std::string::npos);
}

TEST_F(AccountCommands, KeyEchoedInADaemonErrorIsMasked) {
  start();
  // The error repeats the key that the call sent, so without masking it would go on to the page.
  daemon->script("on POST /v1/addAccount\nstatus 409\nsend {\"error\":\"key uk_secret already used\"}");
  // Just the key is replaced; the kind and the rest of the message stay, so the page can still
  // tell what went wrong.
  EXPECT_EQ(call("add_account", R"({"profile":"work","baseUrl":"","userKey":"uk_secret"})"),
            (Answer{false, R"({"kind":"Conflict","message":"key [redacted] already used"})"}));
}

// Which addresses open_in_tavlo hands to the URL opener: inside the build's
// service URL or a configured account's base URL (the demo's accounts use
// https://tavlo.example.com), absolute http(s) only.
struct OpenCase {
  std::string_view name;
  std::string url;
  // Decides two things at once: whether the call resolves and whether the address reaches the
  // opener.
  bool opened;
  friend void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }
};

const OpenCase open_cases[] = {
    {"build_service_page", std::string(service_url) + "/agents/ada", true},
    {"build_service_root", std::string(service_url), true},
    {"build_service_query", std::string(service_url) + "?room=1", true},
    {"account_base_url", "https://tavlo.example.com/rooms/r1", true},
    {"account_base_url_host_case", "HTTPS://TAVLO.EXAMPLE.COM/rooms/r1", true},
    {"other_host", "https://evil.example/rooms", false},
    {"base_as_user_info", "https://tavlo.example.com@evil.example/", false},
    {"base_as_host_prefix", "https://tavlo.example.com.evil.example/", false},
    {"other_port", "https://tavlo.example.com:8443/", false},
    {"file_url", "file:///etc/passwd", false},
    {"javascript", "javascript:alert(1)", false},
    {"relative", "/rooms/r1", false},
    {"option_like", "--help", false},
    {"space_inside", "https://tavlo.example.com/a b", false},
    {"line_break", "https://tavlo.example.com/\n", false},
    {"empty", "", false},
};

// Built on AccountCommands so that the log can be read back after each call.
class OpenInTavlo : public AccountCommands, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenInTavlo, OpensOnlyAddressesOfTheService) {
  const auto& c = GetParam();
  start({.demo = true});
  // Serializing quotes and escapes the address, which the case with a line break needs to be valid
  // JSON.
  auto got = call("open_in_tavlo", "{\"url\":" + json::serialize(c.url) + "}");
  if (c.opened) {
    EXPECT_EQ(got, (Answer{true, "null"}));
    // The opener gets the address exactly as the page sent it: the upper-case host is accepted and
    // not rewritten.
    EXPECT_EQ(app.opened(), std::vector<std::string>{c.url});
  } else {
    // Every refused address gets this same message, which does not repeat the address.
    EXPECT_EQ(got, (Answer{false, R"({"kind":"Internal","message":"open_in_tavlo opens only http(s) addresses of a Tavlo account"})"}));
    EXPECT_TRUE(app.opened().empty());
  }
  // std::string::find reports an empty string at position 0, so the empty address would fail this
  // check whatever the log holds.
  if (!c.url.empty()) {
    EXPECT_EQ(log_text().find(c.url), std::string::npos) << "the address is not logged";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OpenInTavlo, ::testing::ValuesIn(open_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountCommands, OpenerFailureIsInternalWithItsText) {
  start();
  app.open_url_error = "Failed to execute child process \"xdg-open\": No such file or directory";
  EXPECT_EQ(call("open_in_tavlo", "{\"url\":\"" + std::string(service_url) + "/a\"}"),
            (Answer{false, R"({"kind":"Internal","message":"Failed to execute child process \"xdg-open\": No such file or directory"})"}));
  // Inside the build's own service URL the daemon is not asked.
  EXPECT_EQ(daemon->request_count(), 0u);
}

// ---------------------------------------------------------------- log following

class LogFollow : public DaemonCommands {
 protected:
  // The payloads of the "log-line" events so far, in order. Each is a JSON string, which is why
  // the expected values keep their quotes.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : app.emitted("log-line")) out.push_back(payload);
    return out;
  }
  // Waits, with a deadline, until `n` lines have gone to the page.
  std::vector<std::string> wait_lines(std::size_t n) const {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    std::unique_lock lock(m_mutex);
    // The hook set in SetUp notifies under this same mutex, so a line cannot slip in between the
    // check and the wait. At the deadline the lines received so far are returned, and the caller's
    // comparison then fails and shows them instead of hanging. More than n lines also end the
    // wait, so an unexpected extra line shows up in the result.
    m_changed.wait_until(lock, deadline, [&] { return lines().size() >= n; });
    return lines();
  }
  void SetUp() override {
    DaemonCommands::SetUp();
    // Runs on whichever thread emits. It just wakes the waiter, which reads the lines from the
    // app's own record. A test that sets its own hook loses this wake-up.
    app.on_emit = [this](std::string_view, const std::string&) {
      std::lock_guard lock(m_mutex);
      m_changed.notify_all();
    };
  }
  // Mutable, like the condition variable below it, because the const wait_lines has to lock and
  // wait.
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
};

TEST_F(LogFollow, ADaemonEndingTheStreamEndsTheFollowCleanly) {
  start();
  // In the script a doubled backslash n is a line break inside the sent data, and a single one
  // ends the script's own line. The first chunk thus carries two lines and the second one line and
  // a rest without a line break. Lines are therefore cut by their breaks and not by chunks, and
  // the unfinished rest is not delivered.
  daemon->script("on POST /v1/logs\nframing chunked\nsend one\\ntwo\\n\nsend three\\nunfinished");
  EXPECT_EQ(call("start_logs", with_api()), (Answer{true, "null"}));
  EXPECT_EQ(wait_lines(3), (std::vector<std::string>{R"("one")", R"("two")", R"("three")"}));
  // Nothing marks the end, and no task is left behind.
  ASSERT_TRUE(runtime_settles());
  // Counted again after everything has settled, so a late line, such as the unfinished rest, would
  // be noticed.
  EXPECT_EQ(lines().size(), 3u);
  // Without a name this counts events of every kind, so an event marking the end would make it
  // four.
  EXPECT_EQ(app.emitted().size(), 3u);
  // The page does not send the follow member; the command adds it.
  EXPECT_EQ(sent(), (std::vector<Sent>{{"POST /v1/logs", with_api(R"("follow":true)")}}));
}

TEST_F(LogFollow, ASecondFollowEndsTheFirst) {
  start();
  // The first stream stays open until the desktop lets it go; the second ends by itself.
  daemon->script(
      "on POST /v1/logs\ntimes 1\nframing chunked\nsend a1\\n\nhold\n"
      "on POST /v1/logs\ntimes 1\nframing chunked\nsend b1\\n\nsend b2\\n\n");
  auto web = R"({"target":{"profile":"work","scope":"web","handle":""}})";
  EXPECT_EQ(call("start_logs", with_api()), (Answer{true, "null"}));
  // Waiting here makes sure that the first follow is really delivering before the second one
  // starts, so the order of the lines below is fixed.
  EXPECT_EQ(wait_lines(1), std::vector<std::string>{R"("a1")"});
  EXPECT_EQ(call("start_logs", web), (Answer{true, "null"}));
  // Lines of both follows go out under the same event name, so the page sees one sequence across
  // the change.
  EXPECT_EQ(wait_lines(3), (std::vector<std::string>{R"("a1")", R"("b1")", R"("b2")"}));
  // The held stream of the first follow was let go: nothing is left running.
  EXPECT_TRUE(runtime_settles());
  EXPECT_EQ(sent(), (std::vector<Sent>{{"POST /v1/logs", with_api(R"("follow":true)")},
                                       {"POST /v1/logs", R"({"target":{"profile":"work","scope":"web","handle":""},"follow":true})"}}));
}

TEST_F(LogFollow, LinesQueuedBeforeStopAreStillDelivered) {
  start();
  // All five lines come in one chunk, and the hold keeps the stream open, so the follow ends by
  // the stop and not by the daemon.
  daemon->script("on POST /v1/logs\nframing chunked\nsend l1\\nl2\\nl3\\nl4\\nl5\\n\nhold");
  // The page is slow with the first line; the others wait in the channel.
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  // Both flags are read and written under gate_mutex. This one says that the first line is being
  // handed over, the next one that the hook may return.
  bool first_taken = false;
  bool open = false;
  // Replaces the fixture's hook, so wait_lines would not be woken in this test. It captures locals
  // by reference, which is why the runtime has to settle before the test returns.
  app.on_emit = [&](std::string_view, const std::string& payload) {
    // Other lines pass straight through; just the first one blocks the delivery.
    if (payload != R"("l1")") return;
    std::unique_lock lock(gate_mutex);
    first_taken = true;
    gate_changed.notify_all();
    // The mutex is released while waiting, so the test can set the flag. The time limit lets the
    // emitting thread go on even if an assertion has ended the test early.
    gate_changed.wait_for(lock, 20s, [&] { return open; });
  };
  // The first line can go out before the start is answered: the answer is
  // awaited only once the gate is open.
  Answers started;
  auto start_call = make_call("start_logs", started, with_api());
  ASSERT_TRUE(dispatcher.invoke(start_call));
  {
    std::unique_lock lock(gate_mutex);
    // From here on the delivery is known to be stuck on the first line, so the stop below comes
    // while the later lines are still undelivered.
    ASSERT_TRUE(gate_changed.wait_for(lock, 20s, [&] { return first_taken; }));
  }
  // The gate is still closed, so an answer here shows that stopping does not wait for the queued
  // lines to be delivered.
  EXPECT_EQ(call("stop_logs", "{}"), (Answer{true, "null"}));
  {
    std::lock_guard lock(gate_mutex);
    open = true;
    gate_changed.notify_all();
  }
  EXPECT_EQ(started.wait(1), std::vector<Answer>{(Answer{true, "null"})});
  // The remaining lines go out after the stop has been answered, so they can be compared only once
  // the tasks have finished.
  ASSERT_TRUE(runtime_settles());
  EXPECT_EQ(lines(), (std::vector<std::string>{R"("l1")", R"("l2")", R"("l3")", R"("l4")", R"("l5")"}));
}

TEST_F(LogFollow, StopWithoutAFollowAndAFailedStart) {
  start();
  // Stopping with nothing to stop succeeds, and so does stopping twice, so the page need not know
  // whether a follow is running.
  EXPECT_EQ(call("stop_logs", "{}"), (Answer{true, "null"}));
  EXPECT_EQ(call("stop_logs", "{}"), (Answer{true, "null"}));
  // The running follow is ended by a start that then fails at the daemon.
  daemon->script(
      "on POST /v1/logs\ntimes 1\nframing chunked\nsend a1\\n\nhold\n"
      "on POST /v1/logs\nstatus 404\nsend {\"error\":\"no peer `work/nope`\"}");
  EXPECT_EQ(call("start_logs", with_api()), (Answer{true, "null"}));
  // The arguments are good, so the running follow is ended before the daemon is asked. When the
  // daemon then refuses, the old follow does not come back.
  EXPECT_EQ(call("start_logs", R"({"target":["work","nope",""]})"), (Answer{false, R"({"kind":"NotFound"})"}));
  // The first stream is held open by the daemon, so settling is possible just because the failed
  // start let it go.
  EXPECT_TRUE(runtime_settles());
  // Both starts reached the daemon, so the failure is its 404 and not a refusal on the desktop's
  // side.
  EXPECT_EQ(daemon->count("POST /v1/logs"), 2u);
}

TEST_F(LogFollow, ABadTargetLeavesTheRunningFollow) {
  start();
  // The pause leaves time for the refused call to be made before the second line is sent, and the
  // hold keeps the stream open afterwards.
  daemon->script("on POST /v1/logs\nframing chunked\nsend a1\\n\npause 300\nsend a2\\n\nhold");
  EXPECT_EQ(call("start_logs", with_api()), (Answer{true, "null"}));
  // The missing target is noticed while the arguments are read, before the running follow is
  // touched. That is the difference from a start that fails at the daemon.
  EXPECT_EQ(call("start_logs", "{}").resolved, false);
  // Still followed: the line sent after the refused call arrives.
  EXPECT_EQ(wait_lines(2), (std::vector<std::string>{R"("a1")", R"("a2")"}));
  // The daemon holds the stream open, so without this stop the follow would go on and the runtime
  // could not settle.
  EXPECT_EQ(call("stop_logs", "{}"), (Answer{true, "null"}));
  EXPECT_TRUE(runtime_settles());
}

TEST_F(LogFollow, StartWithTheDaemonStoppedIsDaemonOfflineAndEndsTheFollow) {
  start();
  daemon->script("on POST /v1/logs\nframing chunked\nsend a1\\n\nhold");
  EXPECT_EQ(call("start_logs", with_api()), (Answer{true, "null"}));
  // The first follow has to be delivering before the daemon goes away; otherwise the test would
  // not show a running follow being ended.
  EXPECT_EQ(wait_lines(1), std::vector<std::string>{R"("a1")"});
  daemon->stop();
  auto got = call("start_logs", with_api());
  // Just the beginning is compared, since the text after it comes from the failed connection.
  EXPECT_TRUE(got.json.starts_with(R"({"kind":"DaemonOffline","message":"dialing daemon: )")) << got.json;
  // Neither the old follow nor the failed start leaves a task behind.
  EXPECT_TRUE(runtime_settles());
}

}  // namespace
}  // namespace zarn::desktop::commands
