// The whole program, from its start to the window's footer showing the daemon
// Online: with no daemon running (the desktop starts one), against the same
// with the daemon already running. Each start is a process of its own (this
// program again, with --once), timed from its spawn to its word that the
// footer shows Online.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "gui/page_window.hpp"
#include "ratios.hpp"
#include "with_display.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace daemon = zarn::desktop::daemon;
using namespace std::chrono_literals;

constexpr std::string_view footer_daemon = "[data-testid=footer-daemon]";
constexpr std::string_view online_word = "online";

// One start of the desktop on `config`: says "online" on stdout once the
// footer shows the daemon's version, then quits.
int once(const char* config) {
  std::string program = "zarn-desktop", flag = "--config-dir", dir = config;
  char* argv[] = {program.data(), flag.data(), dir.data(), nullptr};
  int result = 1;
  zarn::desktop::RunHooks hooks;
  hooks.started = [&](zarn::shell::Shell& shell, zarn::desktop::commands::Dispatcher&) {
    shell.post([&] {
      auto* view = shell.window("main")->native_web_view();
      zarn::desktop::testing::Screen page(view);
      std::string want = "daemon v" + std::string(zarn::desktop::desktop_version);
      if (zarn::desktop::testing::page_loaded(view) && page.text_becomes(footer_daemon, want, 30s)) {
        std::printf("%.*s\n", static_cast<int>(online_word.size()), online_word.data());
        std::fflush(stdout);
        result = 0;
      } else {
        std::fprintf(stderr, "the footer never showed %s: %s\n", want.c_str(), page.text(footer_daemon).c_str());
      }
      shell.quit();
    });
  };
  int code = zarn::desktop::run(3, argv, hooks);
  return code == 0 ? result : code;
}

struct World {
  zarn::testing::TempDir config;
  fs::path socket() const { return config.path / "zarn.sock"; }
};

void stop_daemon(const fs::path& socket) {
  if (daemon::probe_ping(socket)) daemon::request_shutdown(socket);
  (void)daemon::wait_for_socket(socket, daemon::SocketState::Gone, 10s);
}

// Runs one start; its time from spawn to "online", or nothing on failure.
std::optional<std::chrono::duration<double>> start_once(const World& world) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--once", dir = world.config.path.string();
  char* argv[] = {self.data(), flag.data(), dir.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  auto began = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string said;
  std::optional<std::chrono::duration<double>> took;
  auto deadline = began + 60s;
  while (!took && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
    if (said.find(online_word) != std::string::npos) took = std::chrono::steady_clock::now() - began;
  }
  ::close(out[0]);
  if (!took) ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return took;
}

void run_starts(benchmark::State& state, World& world, bool cold) {
  // The first start of a home sets things up once; it is not timed.
  if (!start_once(world)) return state.SkipWithError("the desktop never showed Online");
  for (auto _ : state) {
    if (cold) stop_daemon(world.socket());
    auto took = start_once(world);
    if (!took) return state.SkipWithError("the desktop never showed Online");
    state.SetIterationTime(took->count());
  }
  stop_daemon(world.socket());
}

void BM_PageColdStartToOnline(benchmark::State& state) {
  World world;
  run_starts(state, world, true);
}
BENCHMARK(BM_PageColdStartToOnline)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

void BM_PageWarmStartToOnline(benchmark::State& state) {
  World world;
  (void)daemon::ensure_running(world.config.path, world.socket(), zarn::testing::standin_zarnd());
  run_starts(state, world, false);
}
BENCHMARK(BM_PageWarmStartToOnline)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--once") return once(argv[2]);
  zarn::bench::under_display(ZARN_WITH_DISPLAY, argc, argv);
  // The desktop starts the stand-in daemon, found on PATH.
  std::string path = ZARN_STANDIN_ZARND_DIR;
  if (const char* old = std::getenv("PATH")) path += std::string(":") + old;
  ::setenv("PATH", path.c_str(), 1);
  for (const char* name : {"ZARN_CONFIG_DIR", "APPIMAGE", "APPDIR", "ZARN_STANDIN_EMPTY", "ZARN_STANDIN_VERSION"})
    ::unsetenv(name);
  zarn::testing::TempDir home;
  ::setenv("HOME", home.path.c_str(), 1);

  benchmark::Initialize(&argc, argv);
  zarn::bench::RatioReporter reporter({
      {"BM_PageColdStartToOnline/iterations:8/manual_time", "BM_PageWarmStartToOnline/iterations:8/manual_time",
       "the window's start to Online, cold against a warm start", zarn::bench::Pair::Show::time},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
