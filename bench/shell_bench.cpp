// The page's command channel and events under load, in the real web view,
// under the shell's own display.
//
//   Invoke: window.zarn.invoke() of a trivial asynchronous command through the
//     isolation frame, the core and back, one call after the other; with
//     arguments of 100 KB, 1 MB and 10 MB (`room_send`, whose `content` the
//     handler reads) as Invoke/<bytes>.
//   Floor: the floor of that design, in a bare page of its own scheme: its
//     frame (of another scheme of its own, as the isolation frame is) takes
//     each call by postMessage, seals the arguments with WebCrypto
//     AES-256-GCM under a key of the run (a fresh vector each call, the
//     command and a count bound to the seal) and posts them, written as the
//     isolation frame writes them, to a native handler, which opens them and
//     answers by running a script in the page.
//     Same calls and sizes as Invoke. Targets: Invoke at most 1.3 times the
//     floor for small calls; for large arguments the cost of a byte (the time
//     over a small call's, per byte) at most 3 times the floor's.
//   BareReply, BareEvaluate: a bare page of this build whose message handler
//     answers at once, or by running a script in the page: for reference.
//   FrameHop, Sealing, Encoding, MainLoopHop, WorkerHop: where an invoke's
//     time goes (a call the frame's hook refuses; the frame's sealing of a
//     small call and of 1 MB, timed in the page, and the encoding of the
//     sealed bytes for the way to the core alone; the hand-offs the core
//     makes); InvokeSplit: the core's marks on the way.
//   EventsInOrder: bursts of 100 to 100 000 events emitted from a worker
//     thread at a pace, timed from the first emit until the page's listener
//     has counted the last one in order. For each burst size the highest pace
//     (from unpaced down a ladder) whose bursts all arrive in order, without
//     a resync, and the events per second the page got at that pace. Target:
//     at least 100 000 a second at every burst size.
//
// Calls are measured in rounds (rounds.hpp): each round times each figure in
// turn, in the page, for a slice of time; each ratio is the median of the
// rounds' ratios, with its range.
//   --rounds=N (7)  --slice=SECONDS (0.3)  --event_rounds=N (3; 0: no events)
//   --only=REGEX (only the call figures it matches)

#include "rounds.hpp"
#include "shell_fixture.hpp"
#include "with_display.hpp"

#include <zarn/ipc/args.hpp>
#include <zarn/ipc/dispatch.hpp>
#include <zarn/ipc/events.hpp>
#include <zarn/ipc/worker_pool.hpp>

#include <benchmark/benchmark.h>
#include <glib.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace zarn;
using shell::testing::pump_until;
using shell::testing::run_js;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Unref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;

// The sizes of the large calls' `content`, in bytes.
constexpr std::array<int, 3> large_sizes = {100'000, 1'000'000, 10'000'000};

// Marks taken on the core side while InvokeSplit runs.
struct Marks {
  std::mutex mutex;
  bool on = false;
  std::vector<Clock::time_point> message, dispatch, handler;
  void add(std::vector<Clock::time_point>& to) {
    auto now = Clock::now();
    std::lock_guard lock(mutex);
    if (on) to.push_back(now);
  }
};

// ---------------------------------------------------------------- the floor

// The floor page's run key, drawn at start like the app's.
std::array<unsigned char, 32> floor_key;

std::string base64(const unsigned char* bytes, std::size_t size) {
  g_autofree char* text = g_base64_encode(bytes, size);
  return text;
}

constexpr std::string_view floor_page = R"html(<!doctype html><title>floor</title>
<script>
const FRAME = 'floorframe://localhost';
const pending = new Map();
let next = 1;
let frame = null;
let ready;
window.floorReady = new Promise((r) => { ready = r; });
window.addEventListener('message', (e) => { if (e.origin === FRAME && e.data === 'ready') ready(); });
window.answer = (id, json) => { const r = pending.get(id); pending.delete(id); r(JSON.parse(json)); };
window.floorCall = (cmd, args) => new Promise((resolve) => {
  const id = next++;
  pending.set(id, resolve);
  frame.contentWindow.postMessage({ id, cmd, args }, FRAME);
});
document.addEventListener('DOMContentLoaded', () => {
  frame = document.createElement('iframe');
  frame.src = FRAME + '/';
  document.body.appendChild(frame);
});
</script>)html";

// The frame: the same work per call as the isolation frame's, without the hook.
constexpr std::string_view floor_frame = R"html(<!doctype html><script>
(function () {
  const MAIN = 'floor://localhost';
  const handler = window.webkit.messageHandlers.floor;
  const encoder = new TextEncoder();
  const keyBytes = Uint8Array.from(atob(__KEY__), (c) => c.charCodeAt(0));
  let key = null;
  const keyImported = crypto.subtle.importKey('raw', keyBytes, { name: 'AES-GCM' }, false, ['encrypt'])
    .then((k) => { key = k; return k; });
  let count = 0;
  // As the isolation frame writes sealed bytes.
  const toBase64 = typeof Uint8Array.prototype.toBase64 === 'function' ? (bytes) => bytes.toBase64() : (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  window.addEventListener('message', async (event) => {
    if (event.origin !== MAIN || event.source !== window.parent) return;
    const m = event.data;
    const data = encoder.encode(JSON.stringify(m.args));
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const n = ++count;
    const additionalData = encoder.encode(m.cmd + '\0' + n);
    const sealed = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData }, key || (await keyImported), data));
    handler.postMessage([m.cmd, m.id, toBase64(iv), toBase64(sealed), n]);
  });
  keyImported.then(() => window.parent.postMessage('ready', MAIN));
})();
</script>)html";

void serve_floor(WebKitURISchemeRequest* request, gpointer) {
  std::string scheme = webkit_uri_scheme_request_get_scheme(request);
  std::string body(scheme == "floor" ? floor_page : floor_frame);
  if (auto at = body.find("__KEY__"); at != std::string::npos)
    body.replace(at, 7, "'" + base64(floor_key.data(), floor_key.size()) + "'");
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  Ref<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  webkit_uri_scheme_request_finish(request, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)), "text/html");
  g_bytes_unref(bytes);
}

// Opens a sealed call as the core does: base64, then AES-256-GCM with the
// command and count bound; the opened size, or -1 when it does not open.
long open_floor_call(const std::string& cmd, const std::string& iv64, const std::string& data64, long count) {
  gsize iv_size = 0, data_size = 0;
  g_autofree guchar* iv = g_base64_decode(iv64.c_str(), &iv_size);
  g_autofree guchar* data = g_base64_decode(data64.c_str(), &data_size);
  if (iv_size != 12 || data_size < 16) return -1;
  std::string additional = cmd + '\0' + std::to_string(count);
  std::string out(data_size - 16, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, tail = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, floor_key.data(), iv) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(additional.data()),
                              static_cast<int>(additional.size())) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, data,
                              static_cast<int>(out.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(data + out.size())) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? static_cast<long>(out.size()) : -1;
}

// ---------------------------------------------------------------- the rig

struct Bench {
  std::unique_ptr<shell::Shell> shell;
  ipc::WorkerPool pool{4};
  ipc::Dispatcher dispatcher{[this](ipc::Dispatcher::Task t) { pool.post(std::move(t)); }};
  WebKitWebView* view = nullptr;
  // The bare page and the floor page, each in a window of its own.
  GtkWidget* bare_window = nullptr;
  WebKitWebView* bare = nullptr;
  GtkWidget* floor_window = nullptr;
  WebKitWebView* floor = nullptr;
  Marks marks;
};

Bench* rig = nullptr;

gboolean bare_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  Ref<JSCValue> answer(jsc_value_new_string(jsc_value_get_context(value), "\"0.3.11\""));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

void bare_evaluate(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  static constexpr std::string_view script = "window.answer(\"\\\"0.3.11\\\"\");";
  webkit_web_view_evaluate_javascript(rig->bare, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

std::optional<std::string> string_at(JSCValue* array, unsigned i) {
  Ref<JSCValue> v(jsc_value_object_get_property_at_index(array, i));
  if (!v || !jsc_value_is_string(v.get())) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(v.get());
  return std::string(text);
}

long number_at(JSCValue* array, unsigned i) {
  Ref<JSCValue> v(jsc_value_object_get_property_at_index(array, i));
  return v && jsc_value_is_number(v.get()) ? static_cast<long>(jsc_value_to_double(v.get())) : -1;
}

// The floor's native side: opens the call and answers it through a script.
void floor_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* message = webkit_javascript_result_get_js_value(result);
  if (!message || !jsc_value_is_array(message)) return;
  auto cmd = string_at(message, 0), iv = string_at(message, 2), data = string_at(message, 3);
  long id = number_at(message, 1), count = number_at(message, 4);
  if (!cmd || !iv || !data || id < 1) return;
  long opened = open_floor_call(*cmd, *iv, *data, count);
  std::string script = "window.answer(" + std::to_string(id) + ", " +
                       ipc::json_string(opened < 0 ? "\"refused\"" : std::to_string(opened)) + ");";
  webkit_web_view_evaluate_javascript(rig->floor, script.data(), static_cast<gssize>(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

// An emission hook: it runs before the shell's own handler, which reads the
// message at once.
gboolean on_page_message(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 2 || !G_VALUE_HOLDS_BOXED(&params[1])) return TRUE;
  auto* result = static_cast<WebKitJavascriptResult*>(g_value_get_boxed(&params[1]));
  JSCValue* value = result ? webkit_javascript_result_get_js_value(result) : nullptr;
  // The frame sends a sealed call as an array; the bridge's report is an object.
  if (value && jsc_value_is_array(value)) rig->marks.add(rig->marks.message);
  return TRUE;
}

GtkWidget* window_of(WebKitWebView* view) {
  // Like the app's window: created, not shown.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  return window;
}

bool start_bare() {
  Ref<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  g_signal_connect(ucm.get(), "script-message-with-reply-received::bareReply", G_CALLBACK(bare_reply), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), "bareReply", nullptr);
  g_signal_connect(ucm.get(), "script-message-received::bareEvaluate", G_CALLBACK(bare_evaluate), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm.get(), "bareEvaluate");
  rig->bare = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm.get(), nullptr));
  rig->bare_window = window_of(rig->bare);
  webkit_web_view_load_html(rig->bare,
                            "<!doctype html><title>bare</title><script>"
                            "let pending = null; window.answer = (json) => { const r = pending; pending = null; "
                            "r(JSON.parse(json)); };"
                            "window.callEvaluate = () => new Promise((r) => { pending = r; "
                            "window.webkit.messageHandlers.bareEvaluate.postMessage({cmd: 'app_version'}); });"
                            "window.callReply = async () => JSON.parse("
                            "await window.webkit.messageHandlers.bareReply.postMessage({cmd: 'app_version'}));"
                            "</script>",
                            nullptr);
  if (!pump_until([] { return !webkit_web_view_is_loading(rig->bare); })) return false;
  return run_js(rig->bare, "return [await window.callReply(), await window.callEvaluate()];") ==
         R"(["0.3.11","0.3.11"])";
}

bool start_floor() {
  if (RAND_bytes(floor_key.data(), static_cast<int>(floor_key.size())) != 1) return false;
  // A context of its own, made as the shell makes the app's: the default
  // context is the bare page's.
  const char* tmp = std::getenv("ZARN_TEST_TMP");
  std::string data = std::string(tmp ? tmp : "/tmp") + "/floor-data";
  Ref<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", (data + "/cache").c_str(), nullptr));
  WebKitWebContext* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(), nullptr));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"floor", "floorframe"}) {
    webkit_web_context_register_uri_scheme(context, scheme, serve_floor, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  }
  Ref<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  g_signal_connect(ucm.get(), "script-message-received::floor", G_CALLBACK(floor_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm.get(), "floor");
  rig->floor = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm.get(), nullptr));
  rig->floor_window = window_of(rig->floor);
  webkit_web_view_load_uri(rig->floor, "floor://localhost/");
  if (!pump_until([] { return !webkit_web_view_is_loading(rig->floor); })) return false;
  return run_js(rig->floor, "await window.floorReady; return await window.floorCall('app_version', {});") == "2";
}

bool start(const char* tmp) {
  rig = new Bench();
  rig->dispatcher.add_async("app_version", [](ipc::Call c) {
    rig->marks.add(rig->marks.handler);
    c.reply.resolve("\"0.3.11\"");
  });
  // A large call: its content read as the app's handlers read arguments.
  rig->dispatcher.add_async("room_send", [](ipc::Call c) {
    auto content = ipc::from_command<std::string>({c.command, "content", c.payload});
    if (!content) return c.reply.reject(content.error().to_json());
    c.reply.resolve(std::to_string(content->size()));
  });
  auto created = shell::Shell::create(shell::testing::test_options(std::filesystem::path(tmp) / "bench"));
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return false;
  }
  rig->shell = std::move(*created);
  rig->shell->set_invoke_handler([](ipc::Call& c) {
    rig->marks.add(rig->marks.dispatch);
    return rig->dispatcher.dispatch(c);
  });
  rig->view = rig->shell->window("main")->native_web_view();
  g_signal_add_emission_hook(g_signal_lookup("script-message-received", WEBKIT_TYPE_USER_CONTENT_MANAGER),
                             g_quark_from_static_string("zarn"), on_page_message, nullptr, nullptr);
  if (!pump_until([] {
        const char* uri = webkit_web_view_get_uri(rig->view);
        return uri && std::string_view(uri).starts_with("zarn:") && !webkit_web_view_is_loading(rig->view);
      }))
    return false;
  if (run_js(rig->view, "while (!window.moduleRan) await new Promise(r => setTimeout(r, 5)); "
                          "return await window.earlyCall;") != R"(["ok","0.3.11"])")
    return false;
  if (!start_bare() || !start_floor()) return false;
  // The large calls' arguments, made once in each page.
  std::string texts = "window.benchText = {};";
  for (int size : large_sizes)
    texts += "window.benchText[" + std::to_string(size) + "] = 'abcdefghijklmnopqrstuvwxyz0123456789 '.repeat(" +
             std::to_string(size / 37 + 1) + ").slice(0, " + std::to_string(size) + ");";
  texts += "return true;";
  return run_js(rig->view, texts) == "true" && run_js(rig->floor, texts) == "true";
}

// ---------------------------------------------------------------- call figures

// Awaits `call` (an expression) one after the other, at least twice, until
// `slice` seconds have passed in the page: nanoseconds per call, timed in the
// page.
// The CPU time this program and the processes it started (the web views'
// web and network processes) have used, in nanoseconds: every thread's.
double tree_cpu_ns() {
  std::vector<std::string> pids{std::to_string(::getpid())};
  double ns = 0;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pids[i] + "/task", ec)) {
      std::ifstream stat(task.path() / "schedstat");
      double run = 0;
      if (stat >> run) ns += run;
      std::ifstream children(task.path() / "children");
      for (std::string child; children >> child;) pids.push_back(child);
    }
  }
  return ns;
}

// Awaits `call` (an expression) one after the other, at least twice, until
// `slice` seconds have passed in the page: nanoseconds per call, timed in the
// page; and, as <name>.cpu, the CPU time all processes used per call (the
// web views' included), which a busy machine barely changes.
zarn::bench::Source page_calls(std::string name, WebKitWebView** view, std::string call, std::string check = "") {
  return {name, [name, view, call, check](double slice) -> std::expected<zarn::bench::Figures, std::string> {
            std::string ms = std::to_string(static_cast<long>(slice * 1000));
            double cpu_before = tree_cpu_ns();
            std::string answer = run_js(*view, "let n = 0, e = 0; const s = performance.now(); let r; do { r = await " +
                                                   call + "; ++n; e = performance.now() - s; } while (n < 2 || e < " +
                                                   ms + "); " + (check.empty() ? "" : "if (!(" + check + ")) return 'wrong answer: ' + JSON.stringify(r); ") +
                                                   "return [n, e];");
            double cpu = tree_cpu_ns() - cpu_before;
            if (!answer.starts_with("[")) return std::unexpected("the page answered " + answer.substr(0, 200));
            double n = std::strtod(answer.c_str() + 1, nullptr);
            double elapsed = std::strtod(answer.c_str() + answer.find(',') + 1, nullptr);
            if (!(n > 0) || !(elapsed > 0)) return std::unexpected("the page answered " + answer);
            return zarn::bench::Figures{{name, elapsed * 1e6 / n}, {name + ".cpu", cpu / n}};
          }};
}

std::string large_args(int size) {
  return "{profile: 'work', chatId: 'c-1', content: window.benchText[" + std::to_string(size) + "], mentions: []}";
}

// A task handed to the main loop from a worker thread, until it runs.
std::optional<double> main_loop_hop() {
  std::atomic<bool> ran = false;
  Clock::time_point sent, arrived;
  rig->pool.post([&] {
    sent = Clock::now();
    rig->shell->post([&] {
      arrived = Clock::now();
      ran = true;
    });
  });
  if (!pump_until([&] { return ran.load(); })) return std::nullopt;
  return std::chrono::duration<double, std::nano>(arrived - sent).count();
}

// From the main thread to a worker and back through the main loop, as a
// large call's arguments go to be unsealed.
std::optional<double> worker_hop(ipc::WorkerPool& one) {
  std::atomic<bool> ran = false;
  auto sent = Clock::now();
  one.post([&] { rig->shell->post([&] { ran = true; }); });
  if (!pump_until([&] { return ran.load(); })) return std::nullopt;
  return std::chrono::duration<double, std::nano>(Clock::now() - sent).count();
}

// The invoke round trip cut at the core's marks, as means over `calls` calls
// (the page's clock ticks in whole milliseconds, so only its means are fine
// enough; the parts then add up to the whole):
//   in core        the core's message handler until the invoke handler
//   to handler     the invoke handler until the command runs on a worker
//   outside        what is left: the page and the frame (hook, sealing), the
//                  message's way to the core, the answer's way back (main
//                  loop, script in the page) and the promise
void invoke_split(int calls) {
  {
    std::lock_guard lock(rig->marks.mutex);
    rig->marks.message.clear();
    rig->marks.dispatch.clear();
    rig->marks.handler.clear();
    rig->marks.on = true;
  }
  std::string spans = run_js(rig->view, "const spans = []; for (let i = 0; i < " + std::to_string(calls) +
                                            "; ++i) { const s = performance.now(); "
                                            "await window.zarn.invoke('app_version'); "
                                            "spans.push(performance.now() - s); } return spans;");
  std::lock_guard lock(rig->marks.mutex);
  rig->marks.on = false;
  auto& m = rig->marks;
  if (m.message.size() != static_cast<std::size_t>(calls) || m.dispatch.size() != m.message.size() ||
      m.handler.size() != m.message.size()) {
    std::printf("invoke split: the marks do not match the calls\n");
    return;
  }
  double in_core = 0, to_handler = 0, total = 0;
  std::string_view text(spans);
  for (int i = 0; i < calls; ++i) {
    in_core += std::chrono::duration<double, std::micro>(m.dispatch[i] - m.message[i]).count();
    to_handler += std::chrono::duration<double, std::micro>(m.handler[i] - m.dispatch[i]).count();
    text.remove_prefix(std::min(text.size(), text.find_first_of("-0123456789.")));
    char* end = nullptr;
    total += std::strtod(text.data(), &end) * 1000;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  }
  std::printf("invoke split, means of %d calls: %.0f us in all; %.0f us in the core to the invoke handler, %.0f us "
              "from there to the command on a worker, %.0f us outside (page, frame, sealing, the message's way in, "
              "the answer's way back)\n",
              calls, total / calls, in_core / calls, to_handler / calls, (total - in_core - to_handler) / calls);
}

// ---------------------------------------------------------------- events

// How one burst went.
struct Burst {
  std::string verdict;  // "in order", "resync", "out of order", "no answer"
  double seconds = 0;   // from the first emit until the page counted the last
};

bool listen_for_bursts() {
  return run_js(rig->view,
                "if (window.stopBench) { await window.stopBench(); await window.stopResync(); } "
                "window.got = 0; window.ordered = true; window.target = -1; window.whenDone = null; "
                "const finish = (v) => { const r = window.whenDone; window.whenDone = null; if (r) r(v); }; "
                "window.stopBench = await window.zarn.listen('log-line', e => { "
                "  if (e.payload.startsWith('fence')) { if (window.onFence) window.onFence(e.payload); return; } "
                "  if (e.payload !== String(window.got)) window.ordered = false; "
                "  if (++window.got === window.target) finish(window.ordered ? 'in order' : 'out of order'); }); "
                "window.stopResync = await window.zarn.listen('resync-event', () => finish('resync')); "
                "return true;") == "true";
}

// Runs `script` (an async function's body) in the page and `then` on the main
// thread; the page's answer once it comes.
std::optional<std::string> answered(const std::string& script, const std::function<void()>& then,
                                    std::chrono::seconds deadline = 60s) {
  struct Wait {
    bool done = false;
    std::string value;
  } wait;
  webkit_web_view_call_async_javascript_function(
      rig->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (v) {
          g_autofree char* text = jsc_value_to_string(v);
          w->value = text ? text : "";
          g_object_unref(v);
        } else {
          w->value = error->message;
          g_error_free(error);
        }
        w->done = true;
      },
      &wait);
  then();
  if (!pump_until([&] { return wait.done; }, deadline)) return std::nullopt;
  return wait.value;
}

// Everything emitted so far has reached the page: an event after it has.
bool fence() {
  static int fences = 0;
  std::string name = "fence-" + std::to_string(++fences);
  auto seen = answered("return await new Promise(r => { window.onFence = (p) => { if (p === '" + name +
                           "') r('seen'); }; });",
                       [&] { (void)rig->shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{name}.to_json()); });
  return seen == "seen";
}

// Emits `count` events from a worker at `rate` a second (0: as fast as it
// can), in steps of 256 events.
Burst burst(int count, double rate) {
  constexpr int pace_step = 256;
  Clock::time_point begin;
  std::atomic<bool> emitted = false;
  // The page waits before the first event is emitted.
  auto verdict = answered("window.got = 0; window.ordered = true; window.target = " + std::to_string(count) +
                              "; return await new Promise(r => { window.whenDone = r; });",
                          [&] {
                            begin = Clock::now();
                            rig->pool.post([count, begin, rate, &emitted] {
                              for (int i = 0; i < count; ++i) {
                                if (rate > 0 && i % pace_step == 0)
                                  std::this_thread::sleep_until(
                                      begin + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(i / rate)));
                                (void)rig->shell->emit(ipc::events::LogLine::name,
                                                       ipc::events::LogLine{std::to_string(i)}.to_json());
                              }
                              emitted = true;
                            });
                          });
  Burst b;
  b.seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  b.verdict = verdict.value_or("no answer");
  // What is still on its way after a resync must not reach the next burst.
  pump_until([&] { return emitted.load(); });
  if (b.verdict != "in order" && !fence()) b.verdict = "no answer";
  return b;
}

// For each burst size, the highest pace (unpaced, then down a ladder) at
// which two bursts in a row reach the page whole and in order, and the events
// a second the page got at that pace.
void events_in_order(zarn::bench::Verdicts& verdicts, int event_rounds) {
  using namespace zarn::bench;
  if (!listen_for_bursts()) {
    verdicts.add(error_verdict("events to the page", at_least(100000, " events/s"), "the page did not listen"));
    return;
  }
  // Events a second; 0 emits as fast as the worker can.
  const std::vector<double> paces = {0, 3'200'000, 1'600'000, 800'000, 400'000, 200'000, 100'000, 50'000, 25'000};
  auto pace_text = [](double pace) { return pace == 0 ? std::string("unpaced") : number_text(pace) + "/s"; };
  for (int count : {100, 1000, 10000, 100000}) {
    std::vector<double> delivered;
    std::vector<std::string> highest;
    for (int round = 0; round < event_rounds; ++round) {
      std::printf("events, bursts of %d:", count);
      bool found = false;
      for (double pace : paces) {
        // A pace counts when two bursts in a row came whole and in order.
        double best = 0;
        bool held = true;
        for (int attempt = 0; attempt < 2 && held; ++attempt) {
          Burst b = burst(count, pace);
          held = b.verdict == "in order";
          if (held) best = std::max(best, count / b.seconds);
          std::printf(" %s %s", pace_text(pace).c_str(),
                      held ? (number_text(count / b.seconds) + "/s").c_str() : b.verdict.c_str());
          if (b.verdict == "no answer" && !listen_for_bursts()) break;
        }
        if (held) {
          delivered.push_back(best);
          highest.push_back(pace_text(pace));
          found = true;
          break;
        }
      }
      std::printf("%s\n", found ? "" : " (no pace held)");
      std::fflush(stdout);
    }
    std::string what = "events to the page in order, bursts of " + std::to_string(count);
    if (auto s = spread(delivered); s && delivered.size() == static_cast<std::size_t>(event_rounds)) {
      Verdict v;
      v.what = what;
      v.target = at_least(100000, " events/s");
      v.unit = " events/s";
      v.figure = s->median;
      std::string paces_held;
      for (const auto& p : highest) paces_held += (paces_held.empty() ? "" : ", ") + p;
      v.detail = "median of " + std::to_string(s->count) + " rounds, " + number_text(s->low) + "-" +
                 number_text(s->high) + "; highest pace in order: " + paces_held;
      verdicts.add(std::move(v));
    } else {
      verdicts.add(error_verdict(what, at_least(100000, " events/s"), "some round found no pace delivered in order"));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  zarn::bench::under_display(ZARN_WITH_DISPLAY, argc, argv);
  using namespace zarn::bench;
  int rounds = std::stoi(take_option(argc, argv, "rounds").value_or("7"));
  double slice = std::stod(take_option(argc, argv, "slice").value_or("0.3"));
  int event_rounds = std::stoi(take_option(argc, argv, "event_rounds").value_or("3"));
  auto only = take_option(argc, argv, "only");
  if (argc > 1 || rounds < 1 || !(slice > 0) || event_rounds < 0) {
    std::fprintf(stderr, "usage: %s [--rounds=N] [--slice=SECONDS] [--event_rounds=N] [--only=REGEX]\n", argv[0]);
    return 2;
  }
  const char* tmp = std::getenv("ZARN_TEST_TMP");
  if (!start(tmp)) {
    std::fprintf(stderr, "the shell did not come up\n");
    return 1;
  }

  Rounds r(rounds, slice);
  if (only) r.only(*only);
  r.add(page_calls("Invoke", &rig->view, "window.zarn.invoke('app_version')", "r === '0.3.11'"));
  r.add(page_calls("Floor", &rig->floor, "window.floorCall('app_version', {})", "r === 2"));
  r.add(page_calls("BareReply", &rig->bare, "window.callReply()"));
  r.add(page_calls("BareEvaluate", &rig->bare, "window.callEvaluate()"));
  for (int size : large_sizes) {
    auto n = std::to_string(size);
    r.add(page_calls("Invoke/" + n, &rig->view, "window.zarn.invoke('room_send', " + large_args(size) + ")",
                     "r === " + n));
    r.add(page_calls("Floor/" + n, &rig->floor, "window.floorCall('room_send', " + large_args(size) + ")",
                     "r > " + n));
  }
  // A call the hook refuses: to the frame and back, without sealing or the core.
  r.add(page_calls("FrameHop", &rig->view, "window.zarn.invoke('bench_not_allow_listed').catch(() => null)"));
  // The frame's sealing of a call, timed in the page (a secure context like
  // the frame): the arguments as JSON bytes, a fresh vector, AES-GCM, and the
  // sealed bytes written as text for the way to the core (Encoding: that last
  // step alone, of 1 MB).
  run_js(rig->view,
         "window.benchKey = await crypto.subtle.importKey('raw', crypto.getRandomValues(new Uint8Array(32)), "
         "{name: 'AES-GCM'}, false, ['encrypt']); "
         "window.benchEncode = typeof Uint8Array.prototype.toBase64 === 'function' ? (bytes) => bytes.toBase64() : "
         "(bytes) => { let text = ''; for (let i = 0; i < bytes.length; i += 0x8000) "
         "  text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)); return btoa(text); }; "
         "window.benchSeal = async (args) => { const data = new TextEncoder().encode(JSON.stringify(args)); "
         "const iv = crypto.getRandomValues(new Uint8Array(12)); "
         "const additionalData = new TextEncoder().encode('room_send\\0application/json\\01\\01'); "
         "const sealed = new Uint8Array(await crypto.subtle.encrypt({name: 'AES-GCM', iv, additionalData}, "
         "window.benchKey, data)); "
         "return [window.benchEncode(iv), window.benchEncode(sealed)]; }; "
         "window.benchSealed = new Uint8Array(1000016); crypto.getRandomValues(window.benchSealed.subarray(0, 65536)); "
         "return true;");
  r.add(page_calls("Sealing", &rig->view, "window.benchSeal({})"));
  r.add(page_calls("Sealing/1000000", &rig->view, "window.benchSeal(" + large_args(1'000'000) + ")"));
  r.add(page_calls("Encoding/1000000", &rig->view, "window.benchEncode(window.benchSealed)"));
  r.add(timed_figure("MainLoopHop", 200, main_loop_hop));
  ipc::WorkerPool one(1);
  r.add(timed_figure("WorkerHop", 200, [&one] { return worker_hop(one); }));
  r.run();
  if (asked_for(only.value_or(""), "InvokeSplit")) invoke_split(200);

  Verdicts verdicts;
  auto pair = [&](const Pair& p) {
    if (!r.left_out(p)) verdicts.add(r.verdict(p));
  };
  pair({"Invoke", "Floor", "invoke, small call: against the isolation floor (same design, bare page)", Pair::Show::time,
        at_most(1.3)});
  for (int size : large_sizes) {
    auto n = std::to_string(size);
    auto per_byte = [size](const Figures& f, const std::string& who) {
      return (f.at(who + "/" + std::to_string(size)) - f.at(who)) / size;
    };
    if (asked_for(only.value_or(""), "Invoke/" + n) || asked_for(only.value_or(""), "Floor/" + n))
      verdicts.add(r.verdict_of("invoke, " + n + " B of arguments: cost per byte against the isolation floor's",
                                at_most(3.0), {"Invoke", "Floor", "Invoke/" + n, "Floor/" + n},
                                [&](const Figures& f) { return per_byte(f, "Invoke") / per_byte(f, "Floor"); }));
    for (const char* who : {"Invoke", "Floor"}) {
      auto large = r.figure(std::string(who) + "/" + n), small = r.figure(who);
      if (large && small)
        std::printf("%s, %s B: %.1f ms a call, %.1f ns a byte over a small call\n", who, n.c_str(),
                    large->median / 1e6, (large->median - small->median) / size);
    }
  }
  pair({"Invoke", "BareReply", "invoke, small call: against a bare page's native reply", Pair::Show::time});
  pair({"Invoke", "BareEvaluate", "invoke, small call: against a bare page answered by script", Pair::Show::time});
  pair({"Floor", "BareReply", "the isolation floor, small call: against a bare page's native reply", Pair::Show::time});

  // Events: for each burst size, the highest pace delivered in order.
  if (event_rounds > 0) events_in_order(verdicts, event_rounds);

  one.join();
  rig->pool.join();
  rig->shell.reset();
  gtk_widget_destroy(rig->bare_window);
  gtk_widget_destroy(rig->floor_window);
  return verdicts.exit_status();
}
