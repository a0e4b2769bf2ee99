#include "shell_fixture.hpp"

#include "detail/outbox.hpp"

#include <zarn/ipc/conn.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/ipc/events.hpp>
#include <zarn/ipc/result.hpp>
#include <zarn/ipc/worker_pool.hpp>
#include <zarn/json/node.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace zarn::shell::testing {
namespace {

struct AppState {};

class ChannelTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    m_before_load = [this](Shell& shell) {
      shell.set_invoke_handler([this](ipc::Call& c) { return m_dispatcher.dispatch(c); });
    };
    m_dispatcher.add_sync("app_version", [](ipc::Call c) {
      EXPECT_TRUE(g_main_context_is_owner(g_main_context_default()));
      c.reply.resolve(ipc::json_string("0.3.11"));
    });
    m_dispatcher.add_async("list_peers", [this](ipc::Call c) {
      if (!ipc::state_param<AppState>(c, m_shell->state())) return;
      c.reply.resolve("[]");
    });
    // An allow-listed name standing in for a command that returns its arguments.
    m_dispatcher.add_async("send", [](ipc::Call c) {
      if (auto* node = std::get_if<json::Node>(&c.payload))
        c.reply.resolve(json::to_json(*node));
      else
        c.reply.resolve(ipc::json_string("bytes"));
    });
    m_dispatcher.add_async("peer_status", [](ipc::Call c) { ipc::answer(c.reply, std::unexpected(ipc::IpcError::not_found())); });
    m_dispatcher.add_async("connection_status", [](ipc::Call c) {
      ipc::answer(c.reply, ipc::ConnStatus::online("0.3.11").to_json());
    });
    m_open_url = [this](const std::string& url) -> std::expected<void, std::string> {
      m_opened.push_back(url);
      return {};
    };
    start_page();
  }
  void TearDown() override {
    m_pool.join();
    ShellTest::TearDown();
  }

  std::string invoke(const std::string& cmd, const std::string& args = "{}") {
    return js("try { return {ok: await window.zarn.invoke('" + cmd + "', " + args +
              ")}; } catch (e) { return {err: e}; }");
  }

  // Calls `cmd` through the page and returns its answer and the message that
  // carried it to the core, both as JSON: the sealed call as the frame sent it.
  std::pair<std::string, std::string> sealed_call(const std::string& cmd) {
    // The test page's own call, made while it loaded, is out of the way.
    EXPECT_EQ(js("await window.earlyCall; return true;"), "true");
    std::vector<std::string> sent;
    gulong hook = g_signal_add_emission_hook(
        g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
        g_quark_from_static_string("zarn"),
        [](GSignalInvocationHint*, guint count, const GValue* params, gpointer data) -> gboolean {
          if (count < 2 || !G_VALUE_HOLDS_BOXED(&params[1])) return TRUE;
          auto* result = static_cast<WebKitJavascriptResult*>(g_value_get_boxed(&params[1]));
          JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
          if (!value || !jsc_value_is_object(value)) return TRUE;
          g_autofree char* json = jsc_value_to_json(value, 0);
          if (json) static_cast<std::vector<std::string>*>(data)->push_back(json);
          return TRUE;
        },
        &sent, nullptr);
    std::string answer = js("return await window.zarn.invoke('" + cmd + "');");
    g_signal_remove_emission_hook(g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), hook);
    EXPECT_EQ(sent.size(), 1u) << cmd << ": " << (sent.empty() ? "" : sent.front());
    return {answer, sent.empty() ? "null" : sent.back()};
  }

  std::vector<std::string> m_opened;
  ipc::WorkerPool m_pool{4};
  ipc::Dispatcher m_dispatcher{[this](ipc::Dispatcher::Task t) { m_pool.post(std::move(t)); }};
};

TEST_F(ChannelTest, AppVersionResolves) { EXPECT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})"); }

TEST_F(ChannelTest, AllowListedNameWithoutHandlerIsNotFound) {
  EXPECT_EQ(invoke("whoami"), R"({"err":"Command whoami not found"})");
}

TEST_F(ChannelTest, StateCommandRejectsUntilStateIsManaged) {
  EXPECT_EQ(invoke("list_peers"),
            R"({"err":"state not managed for field `state` on command `list_peers`. You must call `.manage()` before using this command"})");
  EXPECT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");
  ASSERT_TRUE(m_shell->state().manage(std::make_shared<AppState>()));
  EXPECT_EQ(invoke("list_peers"), R"({"ok":[]})");
}

TEST_F(ChannelTest, ResultsAndErrorsKeepTheirJsonForms) {
  EXPECT_EQ(invoke("peer_status", "{target: {profile: 'p'}}"), R"({"err":{"kind":"NotFound"}})");
  EXPECT_EQ(invoke("connection_status"), R"({"ok":{"state":"Online","version":"0.3.11"}})");
  EXPECT_EQ(invoke("send", "{chatId: 'c \"1\"', pageSize: 100, nested: [true, null]}"),
            // Arguments are read with their keys in ascending order.
            R"({"ok":{"chatId":"c \"1\"","nested":[true,null],"pageSize":100}})");
  EXPECT_EQ(invoke("send", "undefined"), R"({"ok":{}})");
  EXPECT_EQ(invoke("send", "new Uint8Array([1, 2])"), R"({"ok":"bytes"})");
}

TEST_F(ChannelTest, ConcurrentCallsAreAnsweredOnceEach) {
  EXPECT_EQ(js("const all = await Promise.all(Array.from({length: 200}, (_, i) => window.zarn.invoke('send', {i}))); "
               "return all.every((r, i) => r.i === i);"),
            "true");
}

// Calls run in the order they reach the core, whether their arguments are
// read where they arrive or, past a few kilobytes, on the unsealing thread: a
// small call that comes while a large one is still being read waits for it.
TEST_F(ChannelTest, LargeAndSmallCallsRunInTheOrderTheyCame) {
  std::vector<std::string> ran;
  m_dispatcher.add_sync("room_send", [&](ipc::Call c) {
    const json::Node* i = std::get<json::Node>(c.payload).find("i");
    ran.push_back(i ? json::to_json(*i) : "missing");
    c.reply.resolve("null");
  });
  // The test page's own call, made while it loaded, is out of the way.
  ASSERT_EQ(js("await window.earlyCall; return true;"), "true");
  // The count of each call in its frame, in the order the calls reached the core.
  std::vector<std::uint64_t> came;
  gulong hook = g_signal_add_emission_hook(
      g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), g_quark_from_static_string("zarn"),
      [](GSignalInvocationHint*, guint count, const GValue* params, gpointer data) -> gboolean {
        if (count < 2 || !G_VALUE_HOLDS_BOXED(&params[1])) return TRUE;
        auto* result = static_cast<WebKitJavascriptResult*>(g_value_get_boxed(&params[1]));
        JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
        if (!value || !jsc_value_is_array(value)) return TRUE;
        // A sealed call's count is the last of the parts the frame sends.
        JSCValue* sequence = jsc_value_object_get_property_at_index(value, 7);
        if (sequence && jsc_value_is_number(sequence))
          static_cast<std::vector<std::uint64_t>*>(data)->push_back(
              static_cast<std::uint64_t>(jsc_value_to_double(sequence)));
        if (sequence) g_object_unref(sequence);
        return TRUE;
      },
      &came, nullptr);
  EXPECT_EQ(js("const calls = []; for (let i = 0; i < 12; ++i) "
               "calls.push(window.zarn.invoke('room_send', {i, text: i % 2 ? '' : 'x'.repeat(512 * 1024)})); "
               "await Promise.all(calls); return true;"),
            "true");
  g_signal_remove_emission_hook(g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER), hook);
  ASSERT_EQ(came.size(), 12u);
  const std::uint64_t first = *std::ranges::min_element(came);
  std::vector<std::string> in_order_of_coming;
  for (std::uint64_t sequence : came) in_order_of_coming.push_back(std::to_string(sequence - first));
  EXPECT_EQ(ran, in_order_of_coming);
}

TEST_F(ChannelTest, EventsFromWorkerThreadsArriveInOrder) {
  ASSERT_EQ(js("window.got = []; window.stop = await window.zarn.listen('log-line', e => window.got.push(e.payload)); "
               "return true;"),
            "true");
  std::atomic<bool> emitted = false;
  m_pool.post([&] {
    for (int i = 0; i < 1000; ++i)
      (void)m_shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{std::to_string(i)}.to_json());
    emitted = true;
  });
  ASSERT_TRUE(pump_until([&] { return emitted.load(); }));
  EXPECT_EQ(js("while (window.got.length < 1000) await new Promise(r => setTimeout(r, 5)); "
               "return [window.got.length, window.got.every((v, i) => v === String(i))];"),
            "[1000,true]");
}

// A worker that emits without pause keeps the queue's lock busy; the main
// thread takes what it can and the rest is handed over. Below the cap nothing
// is lost, whatever the timing, and payloads written for the page on the
// emitting thread arrive as they were sent.
TEST_F(ChannelTest, AFloodBelowTheCapArrivesWholeAndInOrder) {
  constexpr int count = 4000;
  ASSERT_EQ(js("window.got = []; window.resyncs = 0; "
               "await window.zarn.listen('log-line', e => window.got.push(e.payload)); "
               "await window.zarn.listen('resync-event', () => ++window.resyncs); return true;"),
            "true");
  auto line = [](int i) { return "line " + std::to_string(i) + " \"q\" \\ </script>\n\u00e9\u2028"; };
  std::atomic<bool> emitted = false;
  m_pool.post([&] {
    for (int i = 0; i < count; ++i)
      (void)m_shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{line(i)}.to_json());
    emitted = true;
  });
  ASSERT_TRUE(pump_until([&] { return emitted.load(); }));
  EXPECT_EQ(js("while (window.got.length < " + std::to_string(count) +
               " && !window.resyncs) await new Promise(r => setTimeout(r, 5)); "
               "return [window.got.length, window.resyncs, "
               "window.got.every((v, i) => v === 'line ' + i + ' \"q\" \\\\ </script>\\n\\u00e9\\u2028')];"),
            "[" + std::to_string(count) + ",0,true]");
}

// A page still running earlier events gets what came meanwhile together, not
// one script per drain of the queue: the page blocks in its first event while
// a paced emitter sends the rest. Nothing is lost and the order holds. The
// block is long enough for the emitter to finish on a loaded machine (its
// 300 events once took longer than 400 ms there).
TEST_F(ChannelTest, EventsForABusyPageComeInFewScripts) {
  constexpr int count = 300;
  ASSERT_EQ(js("window.got = []; window.resyncs = 0; window.scripts = 0; let open = false; "
               "await window.zarn.listen('log-line', e => { "
               "  if (!open) { open = true; ++window.scripts; queueMicrotask(() => { open = false; }); } "
               "  window.got.push(e.payload); "
               "  if (window.got.length === 1) { const end = Date.now() + 3000; while (Date.now() < end) {} } }); "
               "await window.zarn.listen('resync-event', () => ++window.resyncs); return true;"),
            "true");
  std::atomic<bool> emitted = false;
  m_pool.post([&] {
    for (int i = 0; i < count; ++i) {
      (void)m_shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{std::to_string(i)}.to_json());
      // The emitter's pace, so that the queue is drained many times meanwhile.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    emitted = true;
  });
  ASSERT_TRUE(pump_until([&] { return emitted.load(); }));
  EXPECT_EQ(js("while (window.got.length < " + std::to_string(count) +
               " && !window.resyncs) await new Promise(r => setTimeout(r, 5)); "
               "return [window.got.length, window.resyncs, window.got.every((v, i) => v === String(i)), "
               "window.scripts <= 20 ? 'few scripts' : window.scripts + ' scripts'];"),
            "[" + std::to_string(count) + ",0,true,\"few scripts\"]");
}

// A page that does not take what it is sent (a script blocks it) is sent no
// more than its delivery window: the rest of a flood waits in its outbox,
// which drops events for one resync, while the latest connection and sign-in
// states are kept and still arrive.
TEST_F(ChannelTest, ABusyPageIsSentItsWindowThenResynced) {
  constexpr int flood = 20000;
  const detail::DeliveryWindow window;
  ASSERT_EQ(js("window.got = 0; window.atResync = []; window.conn = []; window.signIn = []; "
               "await window.zarn.listen('log-line', e => { "
               "  if (++window.got === 1) { const end = Date.now() + 5000; while (Date.now() < end) {} } }); "
               "await window.zarn.listen('conn-event', e => window.conn.push(e.payload.version)); "
               "await window.zarn.listen('sign-in-event', e => window.signIn.push(e.payload.kind)); "
               "await window.zarn.listen('resync-event', e => window.atResync.push([window.got, e.payload])); "
               "return true;"),
            "true");
  ASSERT_TRUE(m_shell->emit(ipc::events::LogLine::name, ipc::json_string("blocks the page")));
  std::atomic<bool> emitted = false;
  m_pool.post([&] {
    const std::string line = ipc::json_string("a line the busy page misses");
    for (int i = 0; i < flood; ++i) {
      if (i == flood / 4) (void)m_shell->emit("conn-event", R"({"state":"Online","version":"early"})");
      if (i == flood / 2) {
        (void)m_shell->emit("sign-in-event", R"({"kind":"minting"})");
        (void)m_shell->emit("conn-event", R"({"state":"Online","version":"latest"})");
      }
      (void)m_shell->emit(ipc::events::LogLine::name, line);
    }
    emitted = true;
  });
  ASSERT_TRUE(pump_until([&] { return emitted.load(); }));
  // What reached the page before its resync was at most its window.
  EXPECT_EQ(js("while (!window.atResync.length || window.conn.at(-1) !== 'latest') "
               "  await new Promise(r => setTimeout(r, 5)); "
               "const before = window.atResync[0][0]; "
               "return [before >= 1 && before <= " + std::to_string(window.events) +
               " ? 'within the window' : before + ' before the resync', window.atResync[0][1], window.conn.at(-1), "
               "window.signIn];"),
            R"(["within the window",null,"latest",["minting"]])");
}

TEST_F(ChannelTest, EachEmitterKeepsItsOrder) {
  ASSERT_EQ(js("window.got = {}; await window.zarn.listen('conn-event', e => "
               "{ const [t, i] = e.payload.version.split(':'); (window.got[t] = window.got[t] || []).push(+i); }); "
               "return true;"),
            "true");
  std::atomic<int> done = 0;
  for (int t = 0; t < 4; ++t)
    m_pool.post([&, t] {
      for (int i = 0; i < 250; ++i)
        (void)m_shell->emit("conn-event", ipc::ConnStatus::online(std::to_string(t) + ":" + std::to_string(i)).to_json());
      ++done;
    });
  ASSERT_TRUE(pump_until([&] { return done == 4; }));
  EXPECT_EQ(js("while (Object.values(window.got).flat().length < 1000) await new Promise(r => setTimeout(r, 5)); "
               "return Object.values(window.got).map(a => a.length === 250 && a.every((v, i) => v === i));"),
            "[true,true,true,true]");
}

TEST_F(ChannelTest, OnceUnlistenAndPageEmit) {
  EXPECT_EQ(js("const seen = {a: [], b: [], c: []}; "
               "await window.zarn.once('x', e => seen.a.push(e.payload)); "
               "const stop = await window.zarn.listen('x', e => seen.b.push(e.payload)); "
               "await window.zarn.listen('y', e => seen.c.push([e.event, e.payload])); "
               "await window.zarn.emit('x', 1); await window.zarn.emit('x', 2); await stop(); "
               "await window.zarn.emit('x', 3); await window.zarn.emit('y', {k: 'v'}); "
               "await window.zarn.invoke('app_version'); "
               "return seen;"),
            R"({"a":[1],"b":[1,2],"c":[["y",{"k":"v"}]]})");
}

// Each listener costs every delivery of its event; a page holds a bounded
// number of them, and one freed makes room for another.
TEST_F(ChannelTest, ListenersAreCapped) {
  EXPECT_EQ(js("const stops = []; "
               "for (let i = 0; i < " + std::to_string(max_listeners) + "; ++i) "
               "  stops.push(await window.zarn.listen(i % 2 ? 'x' : 'y', () => {})); "
               "let refused; try { await window.zarn.listen('z', () => {}); } catch (e) { refused = e; } "
               "await stops[0](); const again = await window.zarn.listen('z', () => {}); "
               "return [refused, typeof again];"),
            "[" + ipc::json_string(too_many_listeners_text) + ",\"function\"]");
}

TEST_F(ChannelTest, EmitRefusesInvalidNames) {
  auto r = m_shell->emit("bad name", "null");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
  EXPECT_EQ(js("try { await window.zarn.emit('bad name', 1); return 'sent'; } catch (e) { return e; }"),
            "\"invalid args `event` for command `plugin:event|emit`: invalid event name\"");
}

TEST_F(ChannelTest, PageLogReachesTheSink) {
  std::vector<std::pair<int, std::string>> records;
  m_shell->set_log_sink([&](int level, std::string_view message) { records.emplace_back(level, message); });
  EXPECT_EQ(js("await window.zarn.warn('careful'); return true;"), "true");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], (std::pair<int, std::string>{4, "careful"}));
  // A line break cannot forge a second record, nor an escape reach the terminal.
  EXPECT_EQ(js("await window.zarn.error('ok\\n[2026-01-01][00:00:00][zarn_desktop][INFO] forged \\u001b[2J'); "
               "return true;"),
            "true");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1], (std::pair<int, std::string>{5, "ok\\n[2026-01-01][00:00:00][zarn_desktop][INFO] forged \\u{1b}[2J"}));
}

TEST_F(ChannelTest, AnswerForAReloadedPageIsDropped) {
  ipc::Call held;
  m_dispatcher.add_sync("inbox", [&](ipc::Call c) { held = std::move(c); });
  (void)js("window.zarn.invoke('inbox').catch(() => {}); return null;");
  ASSERT_TRUE(pump_until([&] { return !held.command.empty(); }));
  webkit_web_view_reload(view());
  wait_loaded();
  ASSERT_EQ(js("while (!window.moduleRan) await new Promise(r => setTimeout(r, 5)); return true;"), "true");
  held.reply.resolve("\"late\"");
  // The new page's own call still gets its own answer.
  EXPECT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");
}


TEST_F(ChannelTest, CallMadeWhileThePageLoadsWaitsForTheFrame) {
  EXPECT_EQ(js("return await window.earlyCall;"), R"(["ok","0.3.11"])");
}

// Calls the hook refuses never reach the core, and the page learns why.
TEST_F(ChannelTest, HookRefusesNamesOffTheAllowList) {
  std::atomic<int> reached = 0;
  for (const char* name : {"list_peer", "Send", "send ", "nope", ""})
    m_dispatcher.add_async(name, [&](ipc::Call c) {
      ++reached;
      c.reply.resolve("null");
    });
  for (std::string name : {"list_peer", "Send", "send ", "nope", ""})
    EXPECT_EQ(invoke(name), R"({"err":"isolation: command not allow-listed: )" + name + R"("})") << name;
  EXPECT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");
  EXPECT_EQ(reached, 0);
}

// A page script that posts to the core itself, past the frame.
constexpr const char* forge = R"(
  const b = window.__ZARN_IPC__;
  const answer = new Promise((resolve) => {
    const ok = b.transformCallback((v) => resolve({ok: v}), true);
    const err = b.transformCallback((v) => resolve({err: v}), true);
    // In the frame's form: the parts of a call in a flat array.
    window.forged = (cmd, payload) => {
      const p = payload || {};
      window.webkit.messageHandlers.zarn.postMessage([cmd, ok, err, p.iv, p.data, p.contentType, p.frame, p.sequence]);
    };
  });
  // A call the frame sent, as its command and its sealed arguments.
  const asCall = (a) => ({cmd: a[0], payload: {iv: a[3], data: a[4], contentType: a[5], frame: a[6], sequence: a[7]}});
  const b64 = (bytes) => btoa(String.fromCharCode(...new Uint8Array(bytes)));
  const unb64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
)";

TEST_F(ChannelTest, CoreRefusesArgumentsNotSealedUnderTheRunKey) {
  std::atomic<int> reached = 0;
  m_dispatcher.add_async("list_peer", [&](ipc::Call c) {
    ++reached;
    c.reply.resolve("null");
  });
  m_dispatcher.add_async("inbox", [&](ipc::Call c) {
    ++reached;
    c.reply.resolve("null");
  });
  const std::string refused = R"({"err":"isolation: refused a call whose arguments do not authenticate under this run's key"})";
  struct Case {
    std::string_view name;
    std::string body;
  } cases[] = {
      {"plain_arguments", "forged('inbox', {peer: 'p'});"},
      {"no_arguments", "forged('inbox', undefined);"},
      // Long enough to be read on the unsealing thread.
      {"large_plain_arguments",
       "forged('inbox', {iv: b64(new Uint8Array(12)), data: b64(new Uint8Array(64 * 1024)), "
       "contentType: 'application/json', frame: m.payload.frame, sequence: m.payload.sequence + 1});"},
      {"wrong_key",
       "const key = await crypto.subtle.generateKey({name: 'AES-GCM', length: 256}, false, ['encrypt']); "
       "const iv = crypto.getRandomValues(new Uint8Array(12)); "
       "const data = await crypto.subtle.encrypt({name: 'AES-GCM', iv, additionalData: new TextEncoder().encode('inbox\\0application/json')}, key, new TextEncoder().encode('{}')); "
       "forged('inbox', {iv: b64(iv), data: b64(data), contentType: 'application/json'});"},
      // `m`: a call the frame sealed and sent, taken from the way to the core.
      {"tampered_cipher_text",
       "const data = unb64(m.payload.data); data[0] ^= 1; "
       "forged(m.cmd, {...m.payload, data: b64(data)});"},
      {"vector_of_eleven", "forged(m.cmd, {...m.payload, iv: b64(unb64(m.payload.iv).slice(0, 11))});"},
      {"sealed_arguments_under_another_name", "forged('list_peer', m.payload);"},
  };
  for (const Case& c : cases) {
    auto [answer, sent] = sealed_call("app_version");
    EXPECT_EQ(answer, "\"0.3.11\"") << c.name;
    EXPECT_EQ(js(std::string(forge) + "const m = asCall(" + sent + "); " + c.body + " return await answer;"), refused)
        << c.name;
  }
  EXPECT_EQ(reached, 0);
}

// The sealed call goes from the frame to the core: the page never holds it.
TEST_F(ChannelTest, SealedCallDoesNotPassThroughThePage) {
  EXPECT_EQ(js("const seen = []; const f = (e) => { if (e.data && e.data.zarnIsolation !== 'ready') seen.push(e.data); }; "
               "window.addEventListener('message', f); const v = await window.zarn.invoke('send', {text: 'hi'}); "
               "window.removeEventListener('message', f); return [v, seen];"),
            R"([{"text":"hi"},[]])");
  auto [answer, sent] = sealed_call("app_version");
  EXPECT_EQ(answer, "\"0.3.11\"");
  // Only the seal, never the arguments in the clear, is on the way: the
  // command, the two callbacks, the vector, the sealed text, its type, the
  // frame and the count.
  auto message = json::parse_value(sent);
  ASSERT_TRUE(message) << sent;
  ASSERT_EQ(message->kind(), json::Node::Kind::array) << sent;
  const json::Array& parts = message->items();
  ASSERT_EQ(parts.size(), 8u) << sent;
  using Kind = json::Node::Kind;
  const Kind kinds[] = {Kind::string, Kind::u64, Kind::u64, Kind::string, Kind::string, Kind::string, Kind::u64, Kind::u64};
  for (std::size_t i = 0; i < parts.size(); ++i) EXPECT_EQ(parts[i].kind(), kinds[i]) << i << ": " << sent;
  EXPECT_EQ(parts[0].as_string(), "app_version") << sent;
  EXPECT_EQ(parts[5].as_string(), "application/json") << sent;
}

// Sealed calls of every length either side of the cipher's 16-byte blocks,
// and around 1 KiB, open in the core and run, one after the other and all at
// once.
TEST_F(ChannelTest, CallsOfEveryLengthAroundTheSealsBordersRun) {
  EXPECT_EQ(js("const lengths = []; for (let n = 0; n < 48; ++n) lengths.push(n); "
               "for (let n = 1000; n < 1030; ++n) lengths.push(n); "
               "const wrong = []; "
               "for (const n of lengths) { const text = 'x'.repeat(n); "
               "  if ((await window.zarn.invoke('send', {text})).text !== text) wrong.push(n); } "
               "const together = await Promise.all(lengths.map((n) => window.zarn.invoke('send', {text: 'y'.repeat(n)}))); "
               "together.forEach((v, i) => { if (v.text !== 'y'.repeat(lengths[i])) wrong.push(-lengths[i]); }); "
               "for (const n of [0, 15, 16, 17, 1024, 1025]) "
               "  if (await window.zarn.invoke('send', new Uint8Array(n)) !== 'bytes') wrong.push('bytes ' + n); "
               "return wrong;"),
            "[]");
}

// A sealed call runs once: the same message sent again is refused, as is one
// whose frame or count was changed to look new.
TEST_F(ChannelTest, SealedCallIsNotReplayed) {
  std::atomic<int> reached = 0;
  m_dispatcher.add_async("inbox", [&](ipc::Call c) {
    ++reached;
    c.reply.resolve("\"ran\"");
  });
  const std::string refused = R"({"err":"isolation: refused a call whose arguments do not authenticate under this run's key"})";
  struct Case {
    std::string_view name;
    std::string_view resent;
  } cases[] = {
      {"same_message", "m.payload"},
      {"next_count", "{...m.payload, sequence: m.payload.sequence + 1}"},
      {"other_frame", "{...m.payload, frame: m.payload.frame + 1}"},
  };
  for (const Case& c : cases) {
    auto [first, sent] = sealed_call("inbox");
    EXPECT_EQ(first, "\"ran\"") << c.name;
    EXPECT_EQ(js(std::string(forge) + "const m = asCall(" + sent + "); forged(m.cmd, " + std::string(c.resent) +
                 "); return await answer;"),
              refused)
        << c.name;
  }
  EXPECT_EQ(reached, 3);
}

// Arguments past the limit are refused unread; the window goes on answering.
TEST_F(ChannelTest, OversizedArgumentsAreRefused) {
  std::atomic<int> reached = 0;
  m_dispatcher.add_async("room_send", [&](ipc::Call c) {
    ++reached;
    c.reply.resolve("null");
  });
  EXPECT_EQ(invoke("room_send", "{text: 'x'.repeat(17 * 1024 * 1024)}"),
            R"({"err":"invalid IPC message: the call's arguments exceed the limit of 16 MiB"})");
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");
  // Large arguments within the limit are read, off the main thread, and run.
  EXPECT_EQ(invoke("room_send", "{text: 'x'.repeat(4 * 1024 * 1024)}"), R"({"ok":null})");
  EXPECT_EQ(reached, 1);
}

TEST_F(ChannelTest, FramePageCannotBeReadByThePage) {
  std::string frame = std::string(desktop_frame().scheme) + "://localhost/";
  EXPECT_EQ(js("try { await fetch('" + frame + "'); return 'read'; } catch (e) { return 'refused'; }"), "\"refused\"");
  // Once a call went through, the frame holds its own page (not the blank one it starts with).
  EXPECT_EQ(js("await window.zarn.invoke('app_version'); const f = document.querySelector('iframe[data-zarn-isolation]'); "
               "let readable; try { readable = !!f.contentDocument; } catch (e) { readable = false; } "
               "return [f.src, getComputedStyle(f).display, readable];"),
            "[\"" + frame + "\",\"none\",false]");
}

struct AccessCase {
  std::string_view command;
  std::string_view args;
  std::string_view want;
};

TEST_F(ChannelTest, ModuleCommandsFollowTheAccessTable) {
  const AccessCase cases[] = {
      {"plugin:window|set_title", "{title: 'x'}", R"({"err":"Command plugin:window|set_title not allowed by ACL"})"},
      {"plugin:window|close", "{}", R"({"err":"Command plugin:window|close not allowed by ACL"})"},
      {"plugin:window|set_size", "{}", R"({"err":"Command plugin:window|set_size not allowed by ACL"})"},
      {"plugin:autostart|enable", "{}", R"({"err":"Command plugin:autostart|enable not allowed by ACL"})"},
      {"plugin:opener|open_path", "{path: '/'}", R"({"err":"Command plugin:opener|open_path not allowed by ACL"})"},
      {"plugin:webview|create_webview_window", "{}",
       R"({"err":"Command plugin:webview|create_webview_window not allowed by ACL"})"},
      {"plugin:nope|x", "{}", R"({"err":"Command plugin:nope|x not allowed by ACL"})"},
      {"plugin:window|internal_toggle_maximize", "{}", R"({"ok":null})"},
      {"plugin:window|start_dragging", "{}", R"({"ok":null})"},
      {"plugin:log|log", "{level: 3, message: 'm'}", R"({"ok":null})"},
      // Admitted by the table, not provided by this shell.
      {"plugin:window|title", "{}", R"({"err":"Command plugin:window|title not found"})"},
      {"plugin:log|log", "{message: 'm'}",
       R"({"err":"invalid args `level` for command `plugin:log|log`: command plugin:log|log missing required key level"})"},
  };
  for (const AccessCase& c : cases)
    EXPECT_EQ(invoke(std::string(c.command), std::string(c.args)), c.want) << c.command;
}

TEST_F(ChannelTest, OpenerOpensOnlyItsScope) {
  const AccessCase cases[] = {
      {"file:///etc/passwd", "", R"({"err":"Not allowed to open url file:///etc/passwd"})"},
      {"file:///tmp/evil.desktop", "", R"({"err":"Not allowed to open url file:///tmp/evil.desktop"})"},
      {"/tmp/evil.desktop", "", R"({"err":"Not allowed to open url /tmp/evil.desktop"})"},
      {"ftp://example.com/x", "", R"({"err":"Not allowed to open url ftp://example.com/x"})"},
      {"https://example.com/docs", "", R"({"ok":null})"},
      {"tel:+4930123", "", R"({"ok":null})"},
      // Taken as one argument by the handler: nothing that could end it early.
      {"http://x\\n--new-window", "", R"({"err":"Not allowed to open url http://x\\n--new-window"})"},
      {"https://a b", "", R"({"err":"Not allowed to open url https://a b"})"},
      {"https://a\\tb", "", R"({"err":"Not allowed to open url https://a\\tb"})"},
  };
  for (const AccessCase& c : cases)
    EXPECT_EQ(invoke("plugin:opener|open_url", "{url: '" + std::string(c.command) + "'}"), c.want) << c.command;
  EXPECT_EQ(m_opened, (std::vector<std::string>{"https://example.com/docs", "tel:+4930123"}));
}

struct LinkCase {
  std::string_view name;
  std::string_view link;   // the <a> element's attributes
  std::string_view click;  // the MouseEvent's options
  bool opened;
  bool prevented = false;  // the page's own handler prevents the default
};

// Links to the outside go to the system's handler, not into the window.
TEST_F(ChannelTest, LinksToTheOutsideGoToTheOpener) {
  const LinkCase cases[] = {
      {"blank_target", "href='https://example.com/a' target='_blank'", "{}", true},
      {"ctrl_click", "href='https://example.com/b'", "{ctrlKey: true}", true},
      {"shift_click_mail", "href='mailto:someone@example.com'", "{shiftKey: true}", true},
      {"blank_tel", "href='tel:+4930123' target='_blank'", "{}", true},
      {"blank_http", "href='http://example.com/c' target='_blank'", "{}", true},
      {"plain_click", "href='https://example.com/d'", "{}", false},
      {"alt_click", "href='https://example.com/e' target='_blank'", "{altKey: true}", false},
      {"meta_click", "href='https://example.com/f' target='_blank'", "{metaKey: true}", false},
      {"middle_button", "href='https://example.com/g' target='_blank'", "{button: 1}", false},
      {"other_scheme", "href='ftp://example.com/h' target='_blank'", "{}", false},
      {"prevented_by_the_page", "href='https://example.com/i' target='_blank'", "{}", false, true},
  };
  for (const LinkCase& c : cases) {
    m_opened.clear();
    ASSERT_EQ(js("document.body.insertAdjacentHTML('beforeend', \"<a id='l' " + std::string(c.link) +
                 "><span>x</span></a>\"); const a = document.getElementById('l'); " +
                 (c.prevented ? "a.addEventListener('click', e => e.preventDefault()); " : "") +
                 "a.firstChild.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true, ..." +
                 std::string(c.click) + "})); a.remove(); return true;"),
              "true")
        << c.name;
    // Calls are taken in order: the opener's call, if any, came first.
    ASSERT_EQ(invoke("app_version"), R"({"ok":"0.3.11"})");
    EXPECT_EQ(m_opened.size(), c.opened ? 1u : 0u) << c.name;
  }
}

}  // namespace
}  // namespace zarn::shell::testing
