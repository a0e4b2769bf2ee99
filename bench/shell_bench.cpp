// The page's command channel and events under load, in the real web view.
//
//   InvokeRoundTrip: sequential invoke() calls of a trivial asynchronous
//     command, through the isolation frame, the core and back; the median
//     over batches of the per-call time.
//   BareRoundTrip: the floor the web view sets, measured the same way: a
//     minimal page of this build whose script message handler replies at once
//     (`reply`), or answers by running a script in the page (`evaluate`, the
//     way the core answers).
//   InvokeSplit: where an invoke's time goes. The core side marks the
//     message's arrival (a hook on the page's messages), the call reaching
//     the invoke handler, and the command running on a worker; the page
//     times the whole call. FrameHop is a call the frame's hook refuses (two
//     postMessage hops and the hook, no sealing); Sealing is the frame's
//     sealing work timed in the page; MainLoopHop and WorkerHop are the
//     hand-offs the core makes, timed on their own.
//   EventsInOrder: a burst of events emitted from a worker thread (at a set
//     pace, see emit_rate), timed from the first emit until the page's
//     listener has counted the last one, in order; events per second for
//     bursts of 100 to 100 000.

#include "ratios.hpp"
#include "with_display.hpp"
#include "shell_fixture.hpp"

#include <zarn/ipc/dispatch.hpp>
#include <zarn/ipc/events.hpp>
#include <zarn/ipc/worker_pool.hpp>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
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

// Medians of the round trips, for the closing lines.
std::map<std::string, double> medians;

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

struct Bench {
  std::unique_ptr<shell::Shell> shell;
  ipc::WorkerPool pool{4};
  ipc::Dispatcher dispatcher{[this](ipc::Dispatcher::Task t) { pool.post(std::move(t)); }};
  WebKitWebView* view = nullptr;
  // The bare page, in a window of its own.
  GtkWidget* bare_window = nullptr;
  WebKitWebView* bare = nullptr;
  Marks marks;
};

Bench* rig = nullptr;

double mean(const std::vector<double>& v) {
  return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

double median(std::vector<double> v) {
  std::ranges::sort(v);
  return v.empty() ? 0 : v[v.size() / 2];
}

gboolean bare_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  Ref<JSCValue> answer(jsc_value_new_string(jsc_value_get_context(value), "\"0.3.11\""));
  webkit_script_message_reply_return_value(reply, answer.get());
  return TRUE;
}

void bare_evaluate(WebKitUserContentManager*, JSCValue*, gpointer) {
  static constexpr std::string_view script = "window.answer(\"\\\"0.3.11\\\"\");";
  webkit_web_view_evaluate_javascript(rig->bare, script.data(), static_cast<gssize>(script.size()), nullptr,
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

bool start_bare() {
  Ref<WebKitUserContentManager> ucm(webkit_user_content_manager_new());
  g_signal_connect(ucm.get(), "script-message-with-reply-received::bareReply", G_CALLBACK(bare_reply), nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm.get(), "bareReply", nullptr);
  g_signal_connect(ucm.get(), "script-message-received::bareEvaluate", G_CALLBACK(bare_evaluate), nullptr);
  webkit_user_content_manager_register_script_message_handler(ucm.get(), "bareEvaluate");
  rig->bare = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm.get(), nullptr));
  // Like the app's window: created, not shown.
  rig->bare_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(rig->bare_window), GTK_WIDGET(rig->bare));
  gtk_widget_show(GTK_WIDGET(rig->bare));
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

bool start(const char* tmp) {
  rig = new Bench();
  rig->dispatcher.add_async("app_version", [](ipc::Call c) {
    rig->marks.add(rig->marks.handler);
    c.reply.resolve("\"0.3.11\"");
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
  return start_bare();
}

constexpr int batch = 50;

// Runs `call` (an expression awaited in the page) `batch` times per iteration
// and reports the median per-call time.
void round_trips(benchmark::State& state, const char* name, WebKitWebView* view, const std::string& call) {
  std::vector<double> per_call_us;
  for (auto _ : state) {
    std::string ms = run_js(view, "const s = performance.now(); for (let i = 0; i < " + std::to_string(batch) +
                                      "; ++i) await " + call + "; return performance.now() - s;");
    double total = std::strtod(ms.c_str(), nullptr) / 1000.0;
    if (!(total > 0)) {
      state.SkipWithError(("the page answered " + ms).c_str());
      return;
    }
    state.SetIterationTime(total);
    per_call_us.push_back(total * 1e6 / batch);
  }
  state.counters["median_us"] = medians[name] = median(per_call_us);
  state.SetItemsProcessed(state.iterations() * batch);
}

void InvokeRoundTrip(benchmark::State& state) { round_trips(state, "InvokeRoundTrip", rig->view, "window.zarn.invoke('app_version')"); }
BENCHMARK(InvokeRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BareRoundTrip_reply(benchmark::State& state) { round_trips(state, "BareRoundTrip_reply", rig->bare, "window.callReply()"); }
BENCHMARK(BareRoundTrip_reply)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BareRoundTrip_evaluate(benchmark::State& state) { round_trips(state, "BareRoundTrip_evaluate", rig->bare, "window.callEvaluate()"); }
BENCHMARK(BareRoundTrip_evaluate)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A call the hook refuses: to the frame and back, without sealing or the core.
void FrameHop(benchmark::State& state) {
  round_trips(state, "FrameHop", rig->view, "window.zarn.invoke('bench_not_allow_listed').catch(() => null)");
}
BENCHMARK(FrameHop)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The frame's sealing of one small call, timed in the page (a secure context
// like the frame): encoding, a fresh vector, AES-GCM, base64.
void Sealing(benchmark::State& state) {
  run_js(rig->view,
         "window.benchKey = await crypto.subtle.importKey('raw', crypto.getRandomValues(new Uint8Array(32)), "
         "{name: 'AES-GCM'}, false, ['encrypt']); "
         "window.benchSeal = async () => { const data = new TextEncoder().encode(JSON.stringify({})); "
         "const iv = crypto.getRandomValues(new Uint8Array(12)); "
         "const additionalData = new TextEncoder().encode('app_version\\0application/json\\01\\01'); "
         "const sealed = new Uint8Array(await crypto.subtle.encrypt({name: 'AES-GCM', iv, additionalData}, "
         "await window.benchKey, data)); "
         "return btoa(String.fromCharCode.apply(null, sealed)) + btoa(String.fromCharCode.apply(null, iv)); }; "
         "return true;");
  round_trips(state, "Sealing", rig->view, "window.benchSeal()");
}
BENCHMARK(Sealing)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// A task handed to the main loop from a worker thread, until it runs.
void MainLoopHop(benchmark::State& state) {
  std::vector<double> us;
  for (auto _ : state) {
    std::atomic<bool> ran = false;
    Clock::time_point sent, arrived;
    rig->pool.post([&] {
      sent = Clock::now();
      rig->shell->post([&] {
        arrived = Clock::now();
        ran = true;
      });
    });
    pump_until([&] { return ran.load(); });
    double s = std::chrono::duration<double>(arrived - sent).count();
    state.SetIterationTime(s);
    us.push_back(s * 1e6);
  }
  state.counters["median_us"] = median(us);
}
BENCHMARK(MainLoopHop)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// From the main thread to a worker and back through the main loop, as a
// call's arguments go to be unsealed.
void WorkerHop(benchmark::State& state) {
  ipc::WorkerPool one(1);
  std::vector<double> us;
  for (auto _ : state) {
    std::atomic<bool> ran = false;
    auto sent = Clock::now();
    one.post([&] { rig->shell->post([&] { ran = true; }); });
    pump_until([&] { return ran.load(); });
    double s = std::chrono::duration<double>(Clock::now() - sent).count();
    state.SetIterationTime(s);
    us.push_back(s * 1e6);
  }
  state.counters["median_us"] = median(us);
  one.join();
}
BENCHMARK(WorkerHop)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// The invoke round trip cut at the core's marks, as means over all calls
// (the page's clock ticks in whole milliseconds, so only its means are fine
// enough; the parts then add up to the whole):
//   in_core_us     the core's message handler until the invoke handler
//   to_handler_us  the invoke handler until the command runs on a worker
//   outside_us     what is left: the page and the frame (hook, sealing), the
//                  message's way to the core, the answer's way back (main
//                  loop, script in the page) and the promise
void InvokeSplit(benchmark::State& state) {
  std::vector<double> in_core, to_handler, outside, total;
  for (auto _ : state) {
    {
      std::lock_guard lock(rig->marks.mutex);
      rig->marks.message.clear();
      rig->marks.dispatch.clear();
      rig->marks.handler.clear();
      rig->marks.on = true;
    }
    std::string spans = run_js(rig->view, "const spans = []; for (let i = 0; i < " + std::to_string(batch) +
                                              "; ++i) { const s = performance.now(); "
                                              "await window.zarn.invoke('app_version'); "
                                              "spans.push(performance.now() - s); } return spans;");
    std::vector<double> core_in, core_handler;
    {
      std::lock_guard lock(rig->marks.mutex);
      rig->marks.on = false;
      auto& m = rig->marks;
      if (m.message.size() != batch || m.dispatch.size() != batch || m.handler.size() != batch) {
        state.SkipWithError("the marks do not match the calls");
        return;
      }
      for (int i = 0; i < batch; ++i) {
        core_in.push_back(std::chrono::duration<double, std::micro>(m.dispatch[i] - m.message[i]).count());
        core_handler.push_back(std::chrono::duration<double, std::micro>(m.handler[i] - m.dispatch[i]).count());
      }
    }
    // The page's spans, one per call, in ms.
    std::string_view text(spans);
    double sum = 0;
    for (int i = 0; i < batch; ++i) {
      text.remove_prefix(std::min(text.size(), text.find_first_of("-0123456789.")));
      char* end = nullptr;
      double t = std::strtod(text.data(), &end) * 1000;
      text.remove_prefix(static_cast<std::size_t>(end - text.data()));
      in_core.push_back(core_in[i]);
      to_handler.push_back(core_handler[i]);
      outside.push_back(t - core_in[i] - core_handler[i]);
      total.push_back(t);
      sum += t;
    }
    state.SetIterationTime(sum / 1e6);
  }
  state.counters["in_core_us"] = mean(in_core);
  state.counters["to_handler_us"] = mean(to_handler);
  state.counters["outside_us"] = mean(outside);
  state.counters["total_us"] = mean(total);
}
BENCHMARK(InvokeSplit)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// The emitter's pace: 2.5 times the target, in steps of 256 events. Unpaced,
// a worker emits some 4 million events a second, and the queue's cap of 4096
// events fills within a millisecond: whether a burst then becomes a resync
// depends on the main loop turning within that millisecond, which a loaded
// machine does not promise. At this pace the cap lasts 16 ms.
constexpr int emit_rate = 250'000;
constexpr int pace_step = 256;

// The page counts the burst's events and answers once it has the last one,
// with whether they came in order, or at once when a resync came instead.
void EventsInOrder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  if (run_js(rig->view,
             "if (window.stopBench) { await window.stopBench(); await window.stopResync(); } "
             "window.got = 0; window.ordered = true; window.target = -1; window.whenDone = null; "
             "const finish = (v) => { const r = window.whenDone; window.whenDone = null; if (r) r(v); }; "
             "window.stopBench = await window.zarn.listen('log-line', e => { "
             "  if (e.payload !== String(window.got)) window.ordered = false; "
             "  if (++window.got === window.target) finish(window.ordered ? 'in order' : 'out of order'); }); "
             "window.stopResync = await window.zarn.listen('resync-event', () => finish('resync')); "
             "return true;") != "true") {
    state.SkipWithError("the page did not listen");
    return;
  }
  std::string verdict = "in order";
  for (auto _ : state) {
    struct Wait {
      bool done = false;
      std::string value;
    } wait;
    // Sent before the burst: the page waits before the first event comes.
    std::string script = "window.got = 0; window.ordered = true; window.target = " + std::to_string(count) +
                         "; return await new Promise(r => { window.whenDone = r; });";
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
    const auto begin = Clock::now();
    rig->pool.post([count, begin] {
      for (int i = 0; i < count; ++i) {
        if (i % pace_step == 0) std::this_thread::sleep_until(begin + i * (std::chrono::nanoseconds(1s) / emit_rate));
        (void)rig->shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{std::to_string(i)}.to_json());
      }
    });
    if (!pump_until([&] { return wait.done; })) {
      verdict = "no answer";
      // The page's promise stays pending; the next run starts listening afresh.
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    if (wait.value != "in order") {
      verdict = wait.value;
      break;
    }
  }
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  if (verdict != "in order") state.SkipWithError(("a burst of " + std::to_string(count) + ": " + verdict).c_str());
}
BENCHMARK(EventsInOrder)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  zarn::bench::under_display(ZARN_WITH_DISPLAY, argc, argv);
  const char* tmp = std::getenv("ZARN_TEST_TMP");
  benchmark::Initialize(&argc, argv);
  if (!start(tmp)) {
    std::fprintf(stderr, "the shell did not come up\n");
    return 1;
  }
  zarn::bench::RatioReporter reporter({
      {"InvokeRoundTrip", "BareRoundTrip_reply", "invoke / a bare page's reply", zarn::bench::Pair::Show::time},
      {"InvokeRoundTrip", "BareRoundTrip_evaluate", "invoke / a bare page answered by script",
       zarn::bench::Pair::Show::time},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto invoke = medians.find("InvokeRoundTrip");
  for (const char* bare : {"BareRoundTrip_reply", "BareRoundTrip_evaluate"}) {
    auto floor = medians.find(bare);
    if (invoke != medians.end() && floor != medians.end())
      std::printf("invoke median %.0f us, %s median %.0f us: %.2f x\n", invoke->second, bare, floor->second,
                  invoke->second / floor->second);
  }
  rig->pool.join();
  rig->shell.reset();
  gtk_widget_destroy(rig->bare_window);
  return 0;
}
