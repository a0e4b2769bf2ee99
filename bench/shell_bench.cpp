// The page's command channel and events under load, in the real web view.
//
//   InvokeRoundTrip: sequential invoke() calls of a trivial command, through
//     the isolation frame, the core and back; reported as the median over
//     batches of the per-call time (target: under 1 ms).
//   EventsInOrder: events emitted from a worker thread until the page's
//     listener has them all, checked in order (target: 20 000 per second).

#include "shell_fixture.hpp"

#include <zarn/ipc/dispatch.hpp>
#include <zarn/ipc/events.hpp>
#include <zarn/ipc/worker_pool.hpp>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

using namespace zarn;
using shell::testing::pump_until;
using shell::testing::run_js;

struct Bench {
  std::unique_ptr<shell::Shell> shell;
  ipc::WorkerPool pool{4};
  ipc::Dispatcher dispatcher{[this](ipc::Dispatcher::Task t) { pool.post(std::move(t)); }};
  WebKitWebView* view = nullptr;
};

Bench* bench = nullptr;

bool start(const char* tmp) {
  bench = new Bench();
  bench->dispatcher.add_async("app_version", [](ipc::Call c) { c.reply.resolve("\"0.3.11\""); });
  auto created = shell::Shell::create(shell::testing::test_options(std::filesystem::path(tmp) / "bench"));
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().c_str());
    return false;
  }
  bench->shell = std::move(*created);
  bench->shell->set_invoke_handler([](ipc::Call& c) { return bench->dispatcher.dispatch(c); });
  bench->view = bench->shell->window("main")->native_web_view();
  if (!pump_until([] {
        const char* uri = webkit_web_view_get_uri(bench->view);
        return uri && std::string_view(uri).starts_with("zarn:") && !webkit_web_view_is_loading(bench->view);
      }))
    return false;
  return run_js(bench->view, "while (!window.moduleRan) await new Promise(r => setTimeout(r, 5)); "
                             "return await window.earlyCall;") == R"(["ok","0.3.11"])";
}

void InvokeRoundTrip(benchmark::State& state) {
  constexpr int batch = 50;
  std::vector<double> per_call_us;
  for (auto _ : state) {
    std::string ms = run_js(bench->view, "const s = performance.now(); for (let i = 0; i < " + std::to_string(batch) +
                                             "; ++i) await window.zarn.invoke('app_version'); "
                                             "return performance.now() - s;");
    double total = std::strtod(ms.c_str(), nullptr) / 1000.0;
    state.SetIterationTime(total);
    per_call_us.push_back(total * 1e6 / batch);
  }
  std::ranges::sort(per_call_us);
  state.counters["median_us"] = per_call_us[per_call_us.size() / 2];
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(InvokeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void EventsInOrder(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  run_js(bench->view, "if (window.stopBench) await window.stopBench(); window.got = 0; window.ordered = true; "
                      "window.stopBench = await window.zarn.listen('log-line', e => { "
                      "  if (e.payload !== String(window.got)) window.ordered = false; ++window.got; }); return true;");
  bool ordered = true;
  for (auto _ : state) {
    run_js(bench->view, "window.got = 0; window.ordered = true; return true;");
    auto begin = std::chrono::steady_clock::now();
    bench->pool.post([count] {
      for (int i = 0; i < count; ++i)
        (void)bench->shell->emit(ipc::events::LogLine::name, ipc::events::LogLine{std::to_string(i)}.to_json());
    });
    std::string done = run_js(bench->view, "while (window.got < " + std::to_string(count) +
                                               ") await new Promise(r => setTimeout(r, 1)); return window.ordered;");
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ordered = ordered && done == "true";
    state.SetIterationTime(seconds);
  }
  state.counters["in_order"] = ordered ? 1 : 0;
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  if (!ordered) state.SkipWithError("events arrived out of order");
}
BENCHMARK(EventsInOrder)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("ZARN_TEST_TMP");
  if (!tmp) {
    // Run under a private display and session bus of our own.
    std::vector<char*> args{const_cast<char*>(ZARN_WITH_DISPLAY)};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(ZARN_WITH_DISPLAY, args.data());
    std::fprintf(stderr, "cannot run %s: %s\n", ZARN_WITH_DISPLAY, std::strerror(errno));
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (!start(tmp)) {
    std::fprintf(stderr, "the shell did not come up\n");
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench->pool.join();
  bench->shell.reset();
  return 0;
}
