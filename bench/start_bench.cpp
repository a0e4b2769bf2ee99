// From the start-up's daemon step to the first Online status the page is sent:
// with no daemon running (the desktop starts one), against the same with the
// daemon already running. The cold start should cost little more than the
// daemon's own start-up.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include <zarn/contract/cancel.hpp>
#include <zarn/desktop/conn.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/watch.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "fake_app.hpp"
#include "ratios.hpp"

namespace {

namespace fs = std::filesystem;
namespace daemon = zarn::desktop::daemon;
using namespace std::chrono_literals;
using zarn::desktop::testing::FakeApp;

// Runs the daemon step, then the connection supervisor as the desktop does,
// until the page is sent Online; false when it is not within 30 s.
bool start_until_online(const fs::path& config, const fs::path& socket) {
  (void)daemon::ensure_running(config, socket, zarn::testing::standin_zarnd());
  FakeApp app;
  zarn::desktop::Runtime runtime{2, 1};
  zarn::desktop::WatchSender<zarn::ipc::ConnStatus> cell{zarn::ipc::ConnStatus::connecting()};
  zarn::contract::CancellationToken root;
  zarn::desktop::conn::spawn_supervisor(app, runtime, socket, cell, root);
  auto deadline = std::chrono::steady_clock::now() + 30s;
  bool online = false;
  while (!online && std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : app.emitted("conn-event"))
      if (e.second.find("\"Online\"") != std::string::npos) online = true;
    if (!online) std::this_thread::sleep_for(1ms);
  }
  root.cancel();
  runtime.stop();
  return online;
}

void stop_daemon(const fs::path& socket) {
  if (daemon::probe_ping(socket)) daemon::request_shutdown(socket);
  (void)daemon::wait_for_socket(socket, daemon::SocketState::Gone, 10s);
}

void BM_ColdStartToOnline(benchmark::State& state) {
  zarn::testing::TempDir config;
  auto socket = config.path / "zarn.sock";
  for (auto _ : state) {
    if (!start_until_online(config.path, socket)) state.SkipWithError("never Online");
    state.PauseTiming();
    stop_daemon(socket);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdStartToOnline)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_WarmStartToOnline(benchmark::State& state) {
  zarn::testing::TempDir config;
  auto socket = config.path / "zarn.sock";
  (void)daemon::ensure_running(config.path, socket, zarn::testing::standin_zarnd());
  for (auto _ : state) {
    if (!start_until_online(config.path, socket)) state.SkipWithError("never Online");
  }
  stop_daemon(socket);
}
BENCHMARK(BM_WarmStartToOnline)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Supervision reads the service state of this configuration; none here.
  static zarn::testing::TempDir home;
  ::setenv("HOME", home.path.c_str(), 1);
  ::unsetenv("ZARN_CONFIG_DIR");
  return zarn::bench::run_with_ratios(
      argc, argv,
      {{"BM_ColdStartToOnline/iterations:10/real_time", "BM_WarmStartToOnline/iterations:10/real_time",
        "cold start to Online, against a warm start", zarn::bench::Pair::Show::time}});
}
