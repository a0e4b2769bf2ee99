/*
 * Follows a sealed call from the isolation frame to the shell. The frame page is served with the
 * run key, a frame number and a policy; its hook passes or refuses a message by command name; the
 * arguments arrive encrypted, are opened only for the command, content type, frame and count they
 * were sealed for, and are then decoded by content type. ReplayGuard is tested apart from that
 * path. The helpers below play the frame's part in sealing with one fixed key, and the hook tests
 * run the frame's own script in a JavaScriptCore context that they share.
 */
#include <zarn/shell/isolation.hpp>

#include "page.hpp"
#include "sealing.hpp"

#include "detail/unseal.hpp"

#include <zarn/json/node.hpp>

#include <gtest/gtest.h>
#include <glib.h>
#include <jsc/jsc.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

// Read by LeakSanitizer in the sanitizer build: JavaScriptCore keeps
// allocations for the life of the process (library frames only, as in
// tests/lsan.supp).
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }

namespace zarn::shell {
namespace {

using testing::desktop_frame;

// A full 32-byte AES-256 key with fixed contents. The frame page test spells out the text this key
// has in the page, so the two must be changed together.
constexpr std::array<unsigned char, 32> test_key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

// Patterns from separate calls hold the same key, so what is sealed with test_key can be opened by
// whichever one is at hand. value() throws if with_key fails, which ends the test at once.
std::shared_ptr<const IsolationPattern> pattern() { return IsolationPattern::with_key(desktop_frame(), test_key).value(); }

// What the frame does with WebCrypto: AES-256-GCM, cipher text then tag.
const std::string send_json = sealed_call_data("send", "application/json", 1, 1);

// The additional data is authenticated but not encrypted, so the opening side must supply the very
// same bytes. The default stands for command send, JSON content, frame 1 and count 1, and OpenCase
// uses it for opening too.
std::vector<unsigned char> seal(std::span<const unsigned char> key, std::span<const unsigned char> iv,
                                std::string_view text, std::string_view additional = send_json) {
  return testing::seal(key, iv, text, additional);
}

// A sealed call runs once: the same frame and count again is refused.
TEST(ReplayGuardTest, AdmitsEachCallOnce) {
  ReplayGuard guard;
  auto frame = guard.next_frame();
  // Counts start at 1, so zero is refused even on a frame that has admitted nothing yet.
  EXPECT_FALSE(guard.admit(frame, 0));
  EXPECT_TRUE(guard.admit(frame, 1));
  EXPECT_FALSE(guard.admit(frame, 1));
  // Sealed in one order, arriving in another.
  EXPECT_TRUE(guard.admit(frame, 3));
  // Admitting 3 must not use up 2. The guard has to remember single counts inside its window and
  // not just the highest one seen.
  EXPECT_TRUE(guard.admit(frame, 2));
  EXPECT_FALSE(guard.admit(frame, 2));
  EXPECT_FALSE(guard.admit(frame, 3));
  // Far ahead, then too far behind to be told apart from a repeat.
  EXPECT_TRUE(guard.admit(frame, 5000));
  // With 5000 as the highest count, the oldest one still judged by itself is 5000 - window + 1.
  // The count one lower is refused although it was never admitted.
  EXPECT_FALSE(guard.admit(frame, 5000 - ReplayGuard::window));
  EXPECT_TRUE(guard.admit(frame, 5000 - ReplayGuard::window + 1));
  EXPECT_FALSE(guard.admit(frame + 1, 1)) << "a frame that was never served";
}

TEST(ReplayGuardTest, KeepsOnlyTheNewestFrames) {
  ReplayGuard guard;
  auto first = guard.next_frame();
  EXPECT_TRUE(guard.admit(first, 1));
  std::uint64_t last = first;
  // Drawing kept_frames further frames pushes the first one out by exactly one place, so even its
  // unused count 2 is refused. Frame numbers run on by one, which makes last - kept_frames + 1 the
  // oldest frame still kept, the one drawn right after first.
  for (std::size_t i = 0; i < ReplayGuard::kept_frames; ++i) last = guard.next_frame();
  EXPECT_FALSE(guard.admit(first, 2)) << "its frame is no longer kept";
  EXPECT_TRUE(guard.admit(last, 1));
  EXPECT_TRUE(guard.admit(last - ReplayGuard::kept_frames + 1, 1));
}

TEST(IsolationTest, SchemeIsFixedAtBuildTime) {
  std::string scheme(desktop_frame().scheme);
  // The prefix "isolation-" has 10 characters and the 8-4-4-4-12 hex groups with their four
  // hyphens have 36, which gives 46.
  EXPECT_EQ(scheme.size(), 46u);
  EXPECT_TRUE(std::regex_match(scheme, std::regex("isolation-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")))
      << scheme;
  EXPECT_EQ(pattern()->origin(), scheme + "://localhost");
  EXPECT_EQ(pattern()->policy_source(), scheme + "://localhost/");
}

// One way to disturb a sealed call. spoil edits the vector and the sealed bytes in place after
// sealing, while additional is what the opening side claims about the call. A case that changes
// one and leaves the other alone shows which of them caused the refusal.
struct OpenCase {
  std::string_view name;
  std::function<void(std::vector<unsigned char>& iv, std::vector<unsigned char>& sealed)> spoil;
  bool opens;
  std::string additional = send_json;
};

// Only arguments sealed under the run key, unchanged, with a 12-byte vector
// are read; everything else is refused with one text.
TEST(IsolationTest, OpensOnlyWhatAuthenticates) {
  const std::string text = R"({"target":{"handle":"","profile":"p","scope":"s"}})";
  std::array<unsigned char, 32> other_key = test_key;
  // A single flipped bit, turning the last byte from 32 into 33, has to be enough for a refusal.
  other_key[31] ^= 1;
  const OpenCase cases[] = {
      {"intact", [](auto&, auto&) {}, true},
      {"wrong_key", [&](auto& iv, auto& sealed) { sealed = seal(other_key, iv, text); }, false},
      {"tampered_cipher_text", [](auto&, auto& sealed) { sealed[0] ^= 0x01; }, false},
      {"tampered_tag", [](auto&, auto& sealed) { sealed.back() ^= 0x80; }, false},
      {"tampered_vector", [](auto& iv, auto&) { iv[0] ^= 0x01; }, false},
      {"vector_of_11", [](auto& iv, auto&) { iv.pop_back(); }, false},
      {"vector_of_16", [](auto& iv, auto&) { iv.resize(16); }, false},
      {"truncated", [](auto&, auto& sealed) { sealed.resize(sealed.size() - 1); }, false},
      {"tag_only", [](auto&, auto& sealed) { sealed.erase(sealed.begin(), sealed.end() - 16); }, false},
      {"empty", [](auto&, auto& sealed) { sealed.clear(); }, false},
      // Sealed arguments cannot be sent under another name or type.
      {"other_command", [](auto&, auto&) {}, false, sealed_call_data("list_peer", "application/json", 1, 1)},
      {"other_content_type", [](auto&, auto&) {}, false, sealed_call_data("send", "application/octet-stream", 1, 1)},
      {"other_frame", [](auto&, auto&) {}, false, sealed_call_data("send", "application/json", 2, 1)},
      {"other_sequence", [](auto&, auto&) {}, false, sealed_call_data("send", "application/json", 1, 2)},
  };
  for (const OpenCase& c : cases) {
    // Made anew for each case because spoil changes both in place. The text is not empty, so
    // sealed[0] is a cipher text byte, while back() is the last byte of the 16-byte tag.
    std::vector<unsigned char> iv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
    auto sealed = seal(test_key, iv, text);
    c.spoil(iv, sealed);
    // Sealing used send_json for every case, so the other_ cases differ only in what is claimed
    // here, with vector and cipher text untouched.
    auto opened = pattern()->open(iv, sealed, c.additional);
    if (c.opens) {
      ASSERT_TRUE(opened) << c.name;
      EXPECT_EQ(*opened, text);
    } else {
      ASSERT_FALSE(opened) << c.name;
      EXPECT_EQ(opened.error(), unsealed_call_text) << c.name;
    }
  }
  // Empty arguments still carry a tag.
  std::vector<unsigned char> iv(12, 0);
  // An empty text seals to the 16-byte tag alone. Length by itself therefore cannot decide: this
  // input opens to an empty string, while tag_only above has the same length but carries the tag
  // of a longer text.
  EXPECT_EQ(pattern()->open(iv, seal(test_key, iv, ""), send_json).value(), "");
}

// A call's arguments as the channel reads them: sealed for the command,
// content type, frame and count; JSON read as a command-argument value.
struct UnsealCase {
  std::string_view name;
  std::string content_type;
  std::string text;
  std::string sealed_for;  // the command the frame sealed for
  // Holds either the decoded payload or the exact error text, so one comparison covers success and
  // failure.
  Unsealed want;
};

std::string base64_of(std::span<const unsigned char> bytes) {
  // The encoded string is allocated by GLib and owned by the caller, so it is copied into out
  // before g_free releases it.
  gchar* text = g_base64_encode(bytes.data(), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// Frame 3 and count 7 appear both in the authenticated data and in the returned fields. They must
// agree, because the receiving side rebuilds the authenticated data from those fields and would
// refuse the call otherwise.
SealedArguments sealed_call(std::string_view command, const std::string& content_type, std::string_view text) {
  std::vector<unsigned char> iv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
  auto data = seal(test_key, iv, text, sealed_call_data(command, content_type, 3, 7));
  return {base64_of(iv), base64_of(data), content_type, 3, 7};
}

TEST(UnsealTest, ReadsWhatWasSealedForTheCall) {
  // A repeated key keeps its last value, so b ends as 2. The byte case passes a length of 3
  // because its text begins with a NUL that would otherwise end it. In {"a":tru} the closing brace
  // is character 9, the place where the missing e was expected, hence column 9.
  const UnsealCase cases[] = {
      {"json_keys_sorted", "application/json", R"({"b":1,"a":[true,null],"b":2})", "send",
       ipc::Payload(json::parse_value(R"({"a":[true,null],"b":2})").value())},
      {"bytes_as_they_are", "application/octet-stream", std::string("\0\xff{", 3), "send",
       ipc::BytesPayload{{0, 0xff, '{'}}},
      {"json_that_fails_says_where", "application/json", "{\"a\":tru}", "send",
       std::unexpected("invalid IPC message: expected ident at line 1 column 9")},
      {"unknown_content_type", "text/plain", "x", "send",
       std::unexpected("invalid IPC message: unknown content type text/plain")},
      {"sealed_for_another_command", "application/json", "{}", "list_peer",
       std::unexpected(std::string(unsealed_call_text))},
  };
  for (const auto& c : cases) {
    // The call is received as send in every case. The one sealed for list_peer holds valid JSON,
    // so its refusal comes from authentication and not from its content.
    auto got = unseal(*pattern(), "send", sealed_call(c.sealed_for, c.content_type, c.text));
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// The largest arguments are read; one byte more is refused with the limit's text.
TEST(UnsealTest, ArgumentsUpToTheLimit) {
  std::string text(call_arguments_limit, 'a');
  auto sealed = sealed_call("send", "application/octet-stream", text);
  // The largest arguments grow by the 16-byte tag and then by base64, four characters for every
  // three bytes. That longer text must still fit sealed_text_limit, or arguments within their own
  // limit would be turned away.
  EXPECT_LE(sealed.data.size(), sealed_text_limit);
  auto at_limit = unseal(*pattern(), "send", sealed);
  ASSERT_TRUE(at_limit) << at_limit.error();
  EXPECT_EQ(std::get<ipc::BytesPayload>(*at_limit).bytes.size(), call_arguments_limit);
  text.push_back('a');
  auto over = unseal(*pattern(), "send", sealed_call("send", "application/octet-stream", text));
  EXPECT_EQ(over, Unsealed(std::unexpected(std::string(call_arguments_limit_text))));
}

TEST(IsolationTest, FramePageCarriesOriginKeyAndPolicy) {
  // The count sits behind a shared_ptr so that copies of the nonce function go on from the same
  // number. The first nonce is then 1, which lets the script tag and the whole policy be compared
  // as text.
  auto n = std::make_shared<std::uint64_t>(0);
  FrameResponse page = pattern()->serve("/", "zarn://localhost", 42, [n] { return ++*n; });
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.mime, "text/html");
  EXPECT_NE(page.body.find(R"(const MAIN_ORIGIN = "zarn://localhost";)"), std::string::npos);
  EXPECT_NE(page.body.find(R"(const RUN_KEY = "AQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyA=";)"), std::string::npos);
  EXPECT_NE(page.body.find(R"(const FRAME = 42;)"), std::string::npos);
  EXPECT_NE(page.body.find(R"(<script nonce="1">)"), std::string::npos);
  for (std::string_view marker :
       {frame_origin_placeholder, frame_key_placeholder, frame_number_placeholder, script_nonce_placeholder})
    EXPECT_EQ(page.body.find(marker), std::string::npos) << marker;
  // The hook is inlined as it stands in /index.js, so its digest is both the global and the page's.
  std::string hook = *desktop_frame().assets->get("/index.js");
  EXPECT_NE(page.body.find("<script>" + hook + "</script>"), std::string::npos);
  std::string hook_digest = csp_digest_of(hook);
  std::string scheme(desktop_frame().scheme);
  // The policy is compared whole, so order counts: 'self' first, then the nonce, then the digests,
  // and the style digest in a directive of its own.
  EXPECT_EQ(page.policy, "default-src 'none'; frame-src " + scheme + ":; script-src 'self' 'nonce-1' " + hook_digest +
                             " " + hook_digest + "; style-src 'self' " + csp_digest_of(frame_hide_rule));
}

TEST(IsolationTest, OnlyTheFramePageIsServed) {
  // An empty path and one trailing slash both lead to the frame page. Unlike the main page's
  // lookup there is no fallback for unknown paths, so /x is a 404. The hook at /index.js is
  // refused although the asset table has it, and a query is not cut off before the comparison.
  struct Case {
    std::string_view path;
    int status;
  } cases[] = {{"", 200}, {"/", 200}, {"/index.html", 200}, {"/index.html/", 200}, {"/index.js", 404},
               {"/x", 404}, {"/sub/index.html", 404}, {"/index.html?x", 404}};
  for (const Case& c : cases) {
    FrameResponse r = pattern()->serve(c.path, "zarn://localhost", 1);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.status != 200) {
      EXPECT_EQ(r.body, "");
      EXPECT_EQ(r.mime, "text/plain");
      EXPECT_EQ(r.policy, "");
    }
  }
}

TEST(IsolationTest, EveryStartDrawsANewKey) {
  // Cuts out the RUN_KEY statement up to its semicolon. If the page lacked it, substr would throw
  // for a start past the end, so two pages without a key cannot pass for a comparison of keys.
  auto key_of = [](const IsolationPattern& p) {
    std::string body = p.serve("/", "zarn://localhost", 1).body;
    auto at = body.find("const RUN_KEY = ");
    return body.substr(at, body.find(';', at) - at);
  };
  auto a = IsolationPattern::create(desktop_frame());
  auto b = IsolationPattern::create(desktop_frame());
  ASSERT_TRUE(a && b);
  EXPECT_NE(key_of(**a), key_of(**b));
  // The scheme comes from the frame and stays the same between patterns, while the key is drawn
  // for each one.
  EXPECT_EQ((*a)->scheme(), (*b)->scheme());
  auto none = IsolationPattern::create(IsolationFrame{});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no isolation frame");
}

// The program's hook, run in a JavaScript context of its own. The context
// lives as long as the program: tearing a JavaScriptCore VM down inside an
// instrumented program trips the sanitizers on the library's own code.
class HookTest : public ::testing::Test {
 protected:
  // The static initialiser runs for the first test only, so the hook is loaded once and globals
  // set by one test stay visible to the next. The window alias has to be evaluated first, because
  // a bare JavaScriptCore context has no window and the hook's function is looked up there.
  void SetUp() override {
    static JSCContext* context = [] {
      JSCContext* c = jsc_context_new();
      std::string hook = *desktop_frame().assets->get("/index.js");
      for (const std::string& code : {std::string("var window = globalThis;"), hook})
        if (JSCValue* v = jsc_context_evaluate(c, code.c_str(), static_cast<gssize>(code.size()))) g_object_unref(v);
      return c;
    }();
    m_context = context;
    // Loading does not look at exceptions, so a hook that failed to evaluate shows up here, before
    // a test relies on it.
    ASSERT_EQ(eval("typeof window.__ZARN_ISOLATION_HOOK__"), "function");
  }

  // Gives the result as text, or "exception: " and the message if the code threw. A thrown
  // exception stays pending in the shared context, so it is cleared here or the next call would
  // report it again. The message is copied first because its text belongs to the exception.
  std::string eval(const std::string& code) {
    JSCValue* v = jsc_context_evaluate(m_context, code.c_str(), static_cast<gssize>(code.size()));
    if (JSCException* e = jsc_context_get_exception(m_context)) {
      std::string message = jsc_exception_get_message(e);
      jsc_context_clear_exception(m_context);
      if (v) g_object_unref(v);
      return "exception: " + message;
    }
    g_autofree char* text = jsc_value_to_string(v);
    g_object_unref(v);
    return text ? text : "";
  }

  // "pass", or the text the hook throws with.
  std::string decide(const std::string& message) {
    // The message is pasted in as JavaScript source, so undefined can be tested, which JSON cannot
    // express. Comparing with === asks for the same object back; an equal copy counts as
    // 'changed'. The surrounding function keeps m local, since a second global const m in the
    // shared context would be an error.
    return eval("(() => { const m = " + message +
                "; try { return window.__ZARN_ISOLATION_HOOK__(m) === m ? 'pass' : 'changed'; } "
                "catch (e) { return e.message; } })()");
  }

  JSCContext* m_context = nullptr;
};

// The hook's list is written from the command catalogue at build time; what
// matters here is that it holds exactly the 86 commands.
TEST_F(HookTest, AllowListHoldsTheEightySixCommands) {
  std::vector<std::string> names = {
      "list_peers", "peer_status", "ensure_peer", "stop_peer", "restart_peer", "restart_session", "detach_session",
      "list_sessions", "archive_peer", "archives", "purge_archive", "reveal_agent_api_key", "replace_agent_api_key",
      "save_runtime_template", "disable_runtime_template", "test_runtime", "runtime_permissions",
      "decide_runtime_permission", "accounts", "whoami", "add_account", "sign_in", "cancel_sign_in",
      "sign_out_account", "delete_local_account_data", "delete_account", "open_in_tavlo", "inbox", "send", "reply",
      "ack", "chats", "chat_history", "participants", "peers", "start_chat", "add_participant", "remove_participant",
      "rooms", "room_messages", "room_participants", "room_send", "create_room", "room_peers", "add_room_participant",
      "remove_room_participant", "room_org", "set_room_org", "room_plan", "set_plan", "set_diagram", "clear_plan",
      "refresh_plan", "plan_focus", "plan_status", "plan_unfocus", "list_work_items", "work_item_history",
      "dashboard_stats", "usage_report", "usage_sessions", "activity_list", "usage_active_block", "set_work_items",
      "get_room_board", "room_task_create", "room_task_take", "room_task_set_status", "room_task_remove",
      "set_active_chat", "start_logs", "stop_logs", "connection_status", "daemon_health", "app_version",
      "cli_version", "install_cli", "uninstall_cli", "daemon_autostart_status", "set_daemon_autostart",
      "reload_daemon_autostart", "install_claude_plugin", "cli_resolution", "update_status", "update_check",
      "set_window_background"};
  // Both lists are sorted so that only their contents matter. Byte order here and JavaScript's
  // default sort agree for these plain ASCII names.
  std::ranges::sort(names);
  std::string want = "[";
  for (const auto& n : names) want += std::string(want.size() > 1 ? "," : "") + "\"" + n + "\"";
  want += "]";
  EXPECT_EQ(names.size(), 86u);
  // Comparing the whole list also catches a command too many, which the loop below could not. The
  // bare name resolves because eval runs in the context where the hook was loaded.
  EXPECT_EQ(eval("JSON.stringify([...ALLOWED_COMMANDS].sort())"), want);
  for (const auto& n : names) EXPECT_EQ(decide("{cmd: '" + n + "', payload: {}}"), "pass") << n;
}

TEST_F(HookTest, Decisions) {
  // Names must match exactly: a missing letter, a capital or a trailing space is refused. Names
  // that begin with plugin: pass without being listed, and so does an object whose cmd is absent
  // or not a string. null is refused as a non-object even though JavaScript's typeof calls it an
  // object.
  struct Case {
    std::string_view message;
    std::string_view want;
  } cases[] = {
      {"{cmd: 'list_peers', callback: 1, error: 2, payload: {x: 1}}", "pass"},
      {"{cmd: 'list_peer'}", "isolation: command not allow-listed: list_peer"},
      {"{cmd: 'Send'}", "isolation: command not allow-listed: Send"},
      {"{cmd: 'send '}", "isolation: command not allow-listed: send "},
      {"{cmd: ''}", "isolation: command not allow-listed: "},
      {"{cmd: 'plugin:event|listen'}", "pass"},
      {"{cmd: 'plugin:anything at all'}", "pass"},
      {"{cmd: 5}", "pass"},
      {"{}", "pass"},
      {"null", "isolation: rejected non-object IPC message"},
      {"5", "isolation: rejected non-object IPC message"},
      {"'list_peers'", "isolation: rejected non-object IPC message"},
      {"undefined", "isolation: rejected non-object IPC message"},
  };
  for (const auto& c : cases) EXPECT_EQ(decide(std::string(c.message)), c.want) << c.message;
}

}  // namespace
}  // namespace zarn::shell
