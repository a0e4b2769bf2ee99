// The whole program's start, against the smallest WebKitGTK window
// (minimal_window: one web view showing a line, in a window of the desktop's
// size), each start a process of its own, under this program's own display:
//
//   *Mapped: from the spawn until the display maps the program's window (an
//     X client of this program watches the root window). The desktop cold (no
//     daemon running: it starts one) and warm (one already running). Target:
//     each at most 1.15 times the minimal window's.
//   *Online: from the spawn until the window's footer shows the daemon Online
//     (this program again with --once runs the desktop and says when); cold
//     against warm. Target: cold at most 1.2 times warm.
//   Pss: the proportional set size of all the program's processes (the
//     window's process, the web view's web and network processes; not the
//     daemon) once they have been idle for a second. Target: the desktop's at
//     most 1.2 times the minimal window's.
//
// Starts are taken in rounds (rounds.hpp): a round starts each program a few
// times, waiting between starts until every process of the last one has gone
// and then a pause; the figures are the medians over the rounds and each ratio
// the median of the rounds' ratios, with its range.
//   --rounds=N (5)  --starts=N (3 of each a round)  --pause=SECONDS (0.5)
//   --pss_rounds=N (3)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <zarn/desktop/daemon.hpp>
#include <zarn/desktop/run.hpp>
#include <zarn/desktop/setup.hpp>
#include <zarn/shell/config.hpp>
#include <zarn/shell/shell.hpp>
#include <zarn/testing/standin.hpp>
#include <zarn/testing/temp_dir.hpp>

#include "gui/page_window.hpp"
#include "rounds.hpp"
#include "with_display.hpp"

// Last: Xlib defines names (Status, None, Bool) as macros.
#include <X11/Xlib.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace daemon = zarn::desktop::daemon;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view footer_daemon = "[data-testid=footer-daemon]";
constexpr std::string_view online_word = "online";

double ns_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::nano>(b - a).count();
}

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

void stop_daemon(const fs::path& socket) {
  if (daemon::probe_ping(socket)) daemon::request_shutdown(socket);
  (void)daemon::wait_for_socket(socket, daemon::SocketState::Gone, 10s);
}

// ---------------------------------------------------------------- processes

// The process and all its descendants, from /proc.
std::vector<pid_t> process_tree(pid_t root) {
  std::vector<pid_t> all{root};
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(all[i]) + "/task", ec)) {
      std::ifstream children(task.path() / "children");
      for (pid_t child; children >> child;) all.push_back(child);
    }
  }
  return all;
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Clock ticks of CPU the process has used; 0 once it is gone.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::atol(field.c_str());
    if (n == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

// The proportional set size of the process, in KiB; 0 once it is gone.
double pss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pss:")) return std::atof(line.c_str() + 4);
  return 0;
}

bool alive(pid_t pid) { return fs::exists("/proc/" + std::to_string(pid)); }

// A program started for one measurement, ended with its whole tree.
class Started {
 public:
  Started(std::vector<std::string> argv, const fs::path& log) {
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    began = Clock::now();
    if (::posix_spawn(&m_pid, raw[0], &actions, nullptr, raw.data(), environ) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() { end(); }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  [[nodiscard]] bool running() const { return m_pid > 0; }
  [[nodiscard]] pid_t pid() const { return m_pid; }

  // Ends the program and waits, up to 10 s, until every process of its tree
  // but `keep` (a daemon it started, which outlives it) has gone.
  void end(std::string_view keep = "zarnd") {
    if (m_pid <= 0) return;
    std::vector<pid_t> tree;
    for (pid_t p : process_tree(m_pid))
      if (p != m_pid && process_name(p) != keep) tree.push_back(p);
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = 0;
    auto deadline = Clock::now() + 10s;
    for (pid_t p : tree) {
      while (alive(p) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
      if (alive(p)) ::kill(p, SIGKILL);
    }
  }

  Clock::time_point began;

 private:
  pid_t m_pid = 0;
};

// Watches the display's root window for windows being mapped.
class MapWatch {
 public:
  MapWatch() : m_display(XOpenDisplay(nullptr)) {
    if (!m_display) return;
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    XSync(m_display, False);
  }
  ~MapWatch() {
    if (m_display) XCloseDisplay(m_display);
  }
  [[nodiscard]] bool ready() const { return m_display != nullptr; }

  // Forgets what was mapped so far.
  void clear() {
    XSync(m_display, False);
    while (XPending(m_display)) {
      XEvent e;
      XNextEvent(m_display, &e);
    }
  }

  // When the next top-level window (not a menu or tooltip) was mapped.
  std::optional<Clock::time_point> next_map(Clock::time_point deadline) {
    for (;;) {
      while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        if (e.type == MapNotify && !e.xmap.override_redirect) return Clock::now();
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::nullopt;
      pollfd p{ConnectionNumber(m_display), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long>(left, 100)));
    }
  }

 private:
  Display* m_display;
};

// ---------------------------------------------------------------- the world

struct World {
  zarn::testing::TempDir home, cold, warm, logs;
  MapWatch maps;
  double pause = 0.5;
  std::string desktop = ZARN_DESKTOP_PROGRAM;
  std::string minimal = ZARN_MINIMAL_WINDOW;
  std::string width = std::to_string(zarn::shell::desktop_app_config().windows.at(0).width);
  std::string height = std::to_string(zarn::shell::desktop_app_config().windows.at(0).height);

  fs::path cold_socket() const { return cold.path / "zarn.sock"; }
  fs::path warm_socket() const { return warm.path / "zarn.sock"; }

  std::vector<std::string> desktop_argv(const fs::path& config) const {
    return {desktop, "--config-dir", config.string()};
  }
  std::vector<std::string> minimal_argv() const { return {minimal, width, height}; }

  void rest() const { std::this_thread::sleep_for(std::chrono::duration<double>(pause)); }

  // From the spawn of `argv` to its window mapped.
  std::optional<double> time_to_map(std::vector<std::string> argv) {
    maps.clear();
    Started program(std::move(argv), logs.path / "starts.log");
    if (!program.running()) return std::nullopt;
    auto mapped = maps.next_map(program.began + 60s);
    program.end();
    if (!mapped) return std::nullopt;
    return ns_between(program.began, *mapped);
  }

  // The PSS of `argv`'s processes but the daemon, in KiB, once they have used
  // at most 2 % of a CPU for a second (at least 2 s after the window mapped,
  // at most 30 s); by process name in `parts`.
  std::optional<double> idle_pss(std::vector<std::string> argv, std::map<std::string, double>& parts) {
    maps.clear();
    Started program(std::move(argv), logs.path / "starts.log");
    if (!program.running()) return std::nullopt;
    auto mapped = maps.next_map(program.began + 60s);
    if (!mapped) return std::nullopt;
    const long hz = ::sysconf(_SC_CLK_TCK);
    auto ticks = [&] {
      long sum = 0;
      for (pid_t p : process_tree(program.pid()))
        if (process_name(p) != "zarnd") sum += cpu_ticks(p);
      return sum;
    };
    std::vector<long> samples;
    auto deadline = Clock::now() + 30s;
    auto earliest = *mapped + 2s;
    for (;;) {
      samples.push_back(ticks());
      bool quiet = samples.size() > 5 && samples.back() - samples[samples.size() - 6] <= hz / 50;
      if ((quiet && Clock::now() >= earliest) || Clock::now() >= deadline) break;
      std::this_thread::sleep_for(200ms);
    }
    double total = 0;
    for (pid_t p : process_tree(program.pid())) {
      auto name = process_name(p);
      if (name == "zarnd") continue;
      double kib = pss_kib(p);
      parts[name] += kib;
      total += kib;
    }
    return total;
  }
};

// Runs one start (this program again, with --once); its time from spawn to
// "online", or nothing on failure.
std::optional<double> start_once_online(const fs::path& config) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--once", dir = config.string();
  char* argv[] = {self.data(), flag.data(), dir.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  auto began = Clock::now();
  pid_t pid = 0;
  int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string said;
  std::optional<double> took;
  auto deadline = began + 60s;
  while (!took && Clock::now() < deadline) {
    pollfd p{out[0], POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
    if (said.find(online_word) != std::string::npos) took = ns_between(began, Clock::now());
  }
  ::close(out[0]);
  if (!took) ::kill(pid, SIGKILL);
  auto tree = process_tree(pid);
  int status = 0;
  ::waitpid(pid, &status, 0);
  for (pid_t p : tree)
    if (p != pid && process_name(p) != "zarnd")
      for (auto until = Clock::now() + 10s; alive(p) && Clock::now() < until;) std::this_thread::sleep_for(5ms);
  return took;
}

std::string mib(double kib) { return zarn::bench::number_text(kib / 1024) + " MiB"; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--once") return once(argv[2]);
  zarn::bench::under_display(ZARN_WITH_DISPLAY, argc, argv);
  using namespace zarn::bench;
  int rounds = std::stoi(take_option(argc, argv, "rounds").value_or("5"));
  int starts = std::stoi(take_option(argc, argv, "starts").value_or("3"));
  int pss_rounds = std::stoi(take_option(argc, argv, "pss_rounds").value_or("3"));
  double pause = std::stod(take_option(argc, argv, "pause").value_or("0.5"));
  if (argc > 1 || rounds < 1 || starts < 1 || pss_rounds < 1 || pause < 0) {
    std::fprintf(stderr, "usage: %s [--rounds=N] [--starts=N] [--pause=SECONDS] [--pss_rounds=N]\n", argv[0]);
    return 2;
  }
  // The desktop starts the stand-in daemon, found on PATH.
  std::string path = ZARN_STANDIN_ZARND_DIR;
  if (const char* old = std::getenv("PATH")) path += std::string(":") + old;
  ::setenv("PATH", path.c_str(), 1);
  for (const char* name : {"ZARN_CONFIG_DIR", "APPIMAGE", "APPDIR", "ZARN_STANDIN_EMPTY", "ZARN_STANDIN_VERSION"})
    ::unsetenv(name);

  World world;
  world.pause = pause;
  ::setenv("HOME", world.home.path.c_str(), 1);
  if (!world.maps.ready()) {
    std::fprintf(stderr, "page_start_bench: cannot watch the display\n");
    return 1;
  }
  // The first start of a home sets things up once; it is not timed.
  (void)start_once_online(world.warm.path);
  (void)daemon::ensure_running(world.warm.path, world.warm_socket(), zarn::testing::standin_zarnd());

  Rounds r(rounds, 0);
  auto rested = [&world](std::function<std::optional<double>()> start) {
    return [&world, start = std::move(start)] {
      auto took = start();
      world.rest();
      return took;
    };
  };
  r.add(timed_figure("MinimalMapped", starts, rested([&] { return world.time_to_map(world.minimal_argv()); })));
  r.add(timed_figure("DesktopColdMapped", starts, rested([&]() -> std::optional<double> {
                       stop_daemon(world.cold_socket());
                       auto took = world.time_to_map(world.desktop_argv(world.cold.path));
                       stop_daemon(world.cold_socket());
                       return took;
                     })));
  r.add(timed_figure("DesktopWarmMapped", starts,
                     rested([&] { return world.time_to_map(world.desktop_argv(world.warm.path)); })));
  r.add(timed_figure("PageColdOnline", starts, rested([&]() -> std::optional<double> {
                       stop_daemon(world.cold_socket());
                       auto took = start_once_online(world.cold.path);
                       stop_daemon(world.cold_socket());
                       return took;
                     })));
  r.add(timed_figure("PageWarmOnline", starts, rested([&] { return start_once_online(world.warm.path); })));
  r.run();

  // Memory: the minimal window and the desktop (warm) in turn.
  std::vector<double> pss_ratios;
  std::map<std::string, std::vector<double>> minimal_parts, desktop_parts;
  std::vector<double> minimal_total, desktop_total;
  for (int i = 0; i < pss_rounds; ++i) {
    std::map<std::string, double> m, d;
    auto minimal = world.idle_pss(world.minimal_argv(), m);
    world.rest();
    auto desktop = world.idle_pss(world.desktop_argv(world.warm.path), d);
    world.rest();
    if (!minimal || !desktop || *minimal <= 0) continue;
    pss_ratios.push_back(*desktop / *minimal);
    minimal_total.push_back(*minimal);
    desktop_total.push_back(*desktop);
    for (auto& [name, kib] : m) minimal_parts[name].push_back(kib);
    for (auto& [name, kib] : d) desktop_parts[name].push_back(kib);
  }
  stop_daemon(world.warm_socket());
  auto print_parts = [](const char* who, const std::vector<double>& total,
                        const std::map<std::string, std::vector<double>>& parts) {
    if (total.empty()) return;
    std::printf("idle PSS, %s: %s", who, mib(spread(total)->median).c_str());
    for (const auto& [name, kib] : parts) std::printf("; %s %s", name.c_str(), mib(spread(kib)->median).c_str());
    std::printf(" (medians of %zu)\n", total.size());
  };
  print_parts("minimal window", minimal_total, minimal_parts);
  print_parts("desktop", desktop_total, desktop_parts);

  Verdicts verdicts;
  verdicts.add(r.verdict({"DesktopColdMapped", "MinimalMapped",
                          "start to window mapped, no daemon running: the desktop against a minimal WebKitGTK window",
                          Pair::Show::time, at_most(1.15)}));
  verdicts.add(r.verdict({"DesktopWarmMapped", "MinimalMapped",
                          "start to window mapped, daemon running: the desktop against a minimal WebKitGTK window",
                          Pair::Show::time, at_most(1.15)}));
  verdicts.add(r.verdict({"PageColdOnline", "PageWarmOnline", "start to the footer showing Online, cold against warm",
                          Pair::Show::time, at_most(1.2)}));
  if (auto s = spread(pss_ratios)) {
    Verdict v;
    v.what = "idle PSS of all processes: the desktop against a minimal WebKitGTK window";
    v.target = at_most(1.2);
    v.figure = s->median;
    v.detail = "median of " + std::to_string(s->count) + " rounds, " + number_text(s->low) + "-" + number_text(s->high);
    verdicts.add(std::move(v));
  } else {
    verdicts.add(error_verdict("idle PSS of all processes: the desktop against a minimal WebKitGTK window",
                               at_most(1.2), "no round measured both"));
  }
  return verdicts.exit_status();
}
