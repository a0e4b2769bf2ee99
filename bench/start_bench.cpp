// From the start-up's daemon step to the first Online status the page is sent:
// with no daemon running (the desktop starts one, cold), against the same with
// the daemon already running (warm), and the daemon's own start (its spawn
// until it first answers a ping, watched closely). Target: what a cold start
// costs over a warm one is at most 1.2 times the daemon's own start.
//
// In rounds (rounds.hpp): each round takes the median of a few starts of each,
// and the figures are the medians over the rounds, with their range.
//   --rounds=N (7)  --starts=N (3 of each a round)
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <zarn/contract/cancel.hpp>
#include <zarn/desktop/conn.hpp>
#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/runtime.hpp>
#include <zarn/desktop/watch.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "fake_app.hpp"
#include "rounds.hpp"

namespace {

namespace fs = std::filesystem;
namespace daemon = zarn::desktop::daemon;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zarn::desktop::testing::FakeApp;

double ns_since(Clock::time_point began) { return std::chrono::duration<double, std::nano>(Clock::now() - began).count(); }

// Runs the daemon step, then the connection supervisor as the desktop does,
// until the page is sent Online: its time, or nothing when that is not within 30 s.
std::optional<double> start_until_online(const fs::path& config, const fs::path& socket) {
  auto began = Clock::now();
  (void)daemon::ensure_running(config, socket, zarn::testing::standin_zarnd());
  FakeApp app;
  std::promise<void> online;
  std::atomic<bool> said = false;
  app.on_emit = [&](std::string_view event, const std::string& payload) {
    if (event == "conn-event" && payload.find("\"Online\"") != std::string::npos && !said.exchange(true))
      online.set_value();
  };
  auto seen = online.get_future();
  zarn::desktop::Runtime runtime{2, 1};
  zarn::desktop::WatchSender<zarn::ipc::ConnStatus> cell{zarn::ipc::ConnStatus::connecting()};
  zarn::contract::CancellationToken root;
  zarn::desktop::conn::spawn_supervisor(app, runtime, socket, cell, root);
  bool ok = seen.wait_for(30s) == std::future_status::ready;
  double took = ns_since(began);
  root.cancel();
  runtime.stop();
  if (!ok) return std::nullopt;
  return took;
}

void stop_daemon(const fs::path& socket) {
  if (daemon::probe_ping(socket)) daemon::request_shutdown(socket);
  (void)daemon::wait_for_socket(socket, daemon::SocketState::Gone, 10s);
}

// The stand-in daemon from its spawn until it answers a ping, probed every
// 100 microseconds.
std::optional<double> daemon_own_start(const fs::path& config, const fs::path& socket) {
  std::string program = zarn::testing::standin_zarnd().string();
  std::string env_dir = "ZARN_CONFIG_DIR=" + config.string();
  char* env[] = {env_dir.data(), nullptr};
  char* argv[] = {program.data(), nullptr};
  auto began = Clock::now();
  pid_t pid = 0;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env) != 0) return std::nullopt;
  std::optional<double> took;
  while (!took && Clock::now() - began < 10s) {
    if (daemon::probe_ping(socket))
      took = ns_since(began);
    else
      std::this_thread::sleep_for(100us);
  }
  stop_daemon(socket);
  ::waitpid(pid, nullptr, 0);
  return took;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zarn::bench;
  int rounds = std::stoi(take_option(argc, argv, "rounds").value_or("7"));
  int starts = std::stoi(take_option(argc, argv, "starts").value_or("3"));
  if (argc > 1 || rounds < 1 || starts < 1) {
    std::fprintf(stderr, "usage: %s [--rounds=N] [--starts=N]\n", argv[0]);
    return 2;
  }
  // Supervision reads the service state of this configuration; none here.
  static zarn::testing::TempDir home;
  ::setenv("HOME", home.path.c_str(), 1);
  ::unsetenv("ZARN_CONFIG_DIR");

  zarn::testing::TempDir cold, warm, own;
  Rounds r(rounds, 0);
  r.add(timed_figure("ColdStartToOnline", starts, [&]() -> std::optional<double> {
    auto socket = cold.path / "zarn.sock";
    auto took = start_until_online(cold.path, socket);
    stop_daemon(socket);
    return took;
  }));
  auto warm_socket = warm.path / "zarn.sock";
  (void)daemon::ensure_running(warm.path, warm_socket, zarn::testing::standin_zarnd());
  r.add(timed_figure("WarmStartToOnline", starts, [&] { return start_until_online(warm.path, warm_socket); }));
  r.add(timed_figure("DaemonOwnStart", starts, [&] { return daemon_own_start(own.path, own.path / "zarn.sock"); }));
  r.run();
  stop_daemon(warm_socket);

  Verdicts verdicts;
  verdicts.add(r.verdict_of(
      "cold start to Online: its time over a warm start's, against the daemon's own start", at_most(1.2),
      {"ColdStartToOnline", "WarmStartToOnline", "DaemonOwnStart"}, [](const Figures& f) {
        return (f.at("ColdStartToOnline") - f.at("WarmStartToOnline")) / f.at("DaemonOwnStart");
      }));
  verdicts.add(r.verdict({"ColdStartToOnline", "WarmStartToOnline", "cold start to Online, against a warm start",
                          Pair::Show::time}));
  return verdicts.exit_status();
}
