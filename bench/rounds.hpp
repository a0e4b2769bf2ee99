#pragma once

// Figures measured in rounds, for pairs whose two figures must see the same
// machine: each round runs every source once, one after the other (every
// other round in the reverse order), a pair's ratio is taken per round, and
// what is reported is the median of those ratios and their range. A figure
// is the time per iteration, measured as the source says: the CPU time of the
// thread that iterates (other programs on the machine barely change it), or
// the wall-clock time where waiting is part of the figure.
//
// A source may be a program of its own (peer_program), run once a round.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report.hpp"

extern char** environ;

namespace zarn::bench {

// Figure name -> nanoseconds per iteration, from one source in one round.
using Figures = std::map<std::string, double>;
// Measures for about `slice` seconds.
using Measure = std::function<std::expected<Figures, std::string>(double slice)>;

struct Source {
  std::string name;
  Measure measure;
};

inline double thread_cpu_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

inline double wall_ns() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Iterates `once` (which says whether the iteration went right) for a tenth
// of the slice to warm up, then until `slice` seconds have passed on `clock`;
// nanoseconds per iteration on that clock.
inline std::expected<double, std::string> iterate(const std::function<bool()>& once, double slice,
                                                  double (*clock)()) {
  const double warm_until = clock() + slice * 1e8;
  do {
    if (!once()) return std::unexpected("an iteration failed");
  } while (clock() < warm_until);
  const double start = clock();
  const double until = start + slice * 1e9;
  std::size_t iterations = 0;
  double now = start;
  do {
    if (!once()) return std::unexpected("an iteration failed");
    ++iterations;
    now = clock();
  } while (now < until);
  return (now - start) / static_cast<double>(iterations);
}

// One figure of this program, measured in this thread's CPU time.
inline Source cpu_figure(std::string name, std::function<bool()> once) {
  return {name, [name, once = std::move(once)](double slice) -> std::expected<Figures, std::string> {
            auto ns = iterate(once, slice, thread_cpu_ns);
            if (!ns) return std::unexpected(ns.error());
            return Figures{{name, *ns}};
          }};
}

// One figure of this program, measured in wall-clock time.
inline Source wall_figure(std::string name, std::function<bool()> once) {
  return {name, [name, once = std::move(once)](double slice) -> std::expected<Figures, std::string> {
            auto ns = iterate(once, slice, wall_ns);
            if (!ns) return std::unexpected(ns.error());
            return Figures{{name, *ns}};
          }};
}

// One figure of events measured one at a time (a start of a program, a batch
// of calls): `once` says how many nanoseconds the event took, or nothing when
// it failed. The median of `count` of them each round.
inline Source timed_figure(std::string name, int count, std::function<std::optional<double>()> once) {
  return {name, [name, count, once = std::move(once)](double) -> std::expected<Figures, std::string> {
            std::vector<double> ns;
            for (int i = 0; i < count; ++i) {
              auto took = once();
              if (!took) return std::unexpected("it failed");
              ns.push_back(*took);
            }
            return Figures{{name, spread(ns)->median}};
          }};
}

// The figures in a peer program's output: one line each,
// "<name> … cpu_ns_per_iter=<nanoseconds> …" (other fields ignored).
inline std::expected<Figures, std::string> read_cpu_figures(std::string_view text) {
  Figures figures;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, word;
    if (!(words >> name)) continue;
    constexpr std::string_view key = "cpu_ns_per_iter=";
    while (words >> word) {
      if (!word.starts_with(key)) continue;
      double ns = 0;
      auto value = std::string_view(word).substr(key.size());
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ns);
      if (ec != std::errc{} || end != value.data() + value.size() || !(ns > 0))
        return std::unexpected("a figure's CPU time does not read: " + line);
      figures[name] = ns;
    }
  }
  if (figures.empty()) return std::unexpected("no figure with cpu_ns_per_iter= in the peer's output");
  return figures;
}

// Runs `argv` with the slice in seconds as its last argument, and reads its
// figures from its standard output.
inline Source peer_program(std::string name, std::vector<std::string> argv) {
  return {name, [name, argv](double slice) -> std::expected<Figures, std::string> {
            std::vector<std::string> args = argv;
            args.push_back(std::to_string(slice));
            std::vector<char*> raw;
            for (auto& a : args) raw.push_back(a.data());
            raw.push_back(nullptr);
            int out[2];
            if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe: ") + std::strerror(errno));
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
            pid_t pid = 0;
            int rc = ::posix_spawn(&pid, raw[0], &actions, nullptr, raw.data(), environ);
            posix_spawn_file_actions_destroy(&actions);
            ::close(out[1]);
            if (rc != 0) {
              ::close(out[0]);
              return std::unexpected("cannot run " + args[0] + ": " + std::strerror(rc));
            }
            std::string text;
            char buffer[4096];
            for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
              if (n < 0 && errno == EINTR) continue;
              if (n < 0) break;
              text.append(buffer, static_cast<std::size_t>(n));
            }
            ::close(out[0]);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
              return std::unexpected(name + " ended with status " + std::to_string(WEXITSTATUS(status)) +
                                     " (its reason is above)");
            return read_cpu_figures(text);
          }};
}

// A folder of its own under /tmp, removed with everything in it at the end;
// `path` is empty when it could not be made.
struct TempFolder {
  std::string path;
  TempFolder() {
    char name[] = "/tmp/zarn-bench-XXXXXX";
    if (::mkdtemp(name)) path = name;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

// Parses "--name=value" options of a benchmark program, leaving the others.
inline std::optional<std::string> take_option(int& argc, char** argv, std::string_view name) {
  std::string prefix = "--" + std::string(name) + "=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with(prefix)) continue;
    std::string value(arg.substr(prefix.size()));
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return value;
  }
  return std::nullopt;
}

class Rounds {
 public:
  Rounds(int rounds, double slice) : m_rounds(rounds), m_slice(slice) {}

  void add(Source s) { m_sources.push_back(std::move(s)); }
  // Measures only the sources whose names `filter` asks for (see asked_for);
  // the pairs of figures it asks for neither of are left out.
  void only(std::string filter) { m_filter = std::move(filter); }
  [[nodiscard]] bool left_out(const Pair& p) const {
    return !asked_for(m_filter, p.ours) && !asked_for(m_filter, p.peer);
  }
  // A figure's bytes per iteration, for its MB/s.
  void bytes(const std::string& figure, double per_iteration) { m_bytes[figure] = per_iteration; }
  // A source that cannot run at all: its figures are missing, for this reason.
  void absent(const std::string& figure, std::string why) { m_failed[figure] = std::move(why); }

  // Runs every round, then prints each figure's median and range.
  void run() {
    m_figures.assign(static_cast<std::size_t>(m_rounds), {});
    for (int r = 0; r < m_rounds; ++r) {
      std::vector<Source*> order;
      for (auto& s : m_sources) order.push_back(&s);
      if (r % 2) std::ranges::reverse(order);
      for (Source* s : order) {
        if (!asked_for(m_filter, s->name)) continue;
        auto got = s->measure(m_slice);
        if (!got) {
          m_failed[s->name] = got.error();
          continue;
        }
        for (auto& [name, ns] : *got) m_figures[static_cast<std::size_t>(r)][name] = ns;
      }
    }
    std::map<std::string, std::vector<double>> all;
    for (const auto& round : m_figures)
      for (const auto& [name, ns] : round) all[name].push_back(ns);
    std::printf("%-36s %14s %24s %10s\n", "figure", "per iteration", "range over rounds", "MB/s");
    for (const auto& [name, times] : all) {
      auto s = *spread(times);
      std::string range = time_text(s.low) + " - " + time_text(s.high);
      auto bytes = m_bytes.find(name);
      std::string rate = bytes == m_bytes.end() ? "" : number_text(bytes->second / s.median * 1e3);
      std::printf("%-36s %14s %24s %10s\n", name.c_str(), time_text(s.median).c_str(), range.c_str(), rate.c_str());
    }
    if (m_slice > 0)
      std::printf("(medians of %d rounds of about %.2f s a figure; the ratios below are taken round by round)\n",
                  m_rounds, m_slice);
    else
      std::printf("(medians of %d rounds; the ratios below are taken round by round)\n", m_rounds);
    std::fflush(stdout);
  }

  // The pair's ratio in each round where both figures were measured: its
  // median and range.
  [[nodiscard]] Verdict verdict(const Pair& p) const {
    return verdict_of(p.what, p.target, {p.ours, p.peer}, [&p](const Figures& round) {
      return pair_ratio(p, round.at(p.ours), round.at(p.peer));
    });
  }

  // A value made of some figures, in each round where all of them were
  // measured: its median and range, in `unit`.
  [[nodiscard]] Verdict verdict_of(std::string what, std::optional<Target> target, const std::vector<std::string>& uses,
                                   const std::function<double(const Figures&)>& value, std::string unit = "x") const {
    std::vector<double> values;
    for (const auto& round : m_figures)
      if (std::ranges::all_of(uses, [&](const std::string& name) { return round.contains(name); }))
        values.push_back(value(round));
    auto s = spread(values);
    if (!s) {
      std::string why;
      for (const auto& name : uses)
        if (auto failed = failure_of(name)) why += (why.empty() ? "" : "; ") + name + ": " + *failed;
      if (why.empty())
        for (const auto& name : uses) why += (why.empty() ? "" : ", ") + name;
      return error_verdict(std::move(what), std::move(target), "not measured: " + why);
    }
    Verdict v;
    v.what = std::move(what);
    v.target = std::move(target);
    v.unit = std::move(unit);
    v.figure = s->median;
    v.detail = "median of " + std::to_string(s->count) + " rounds, " + number_text(s->low) + "-" + number_text(s->high);
    return v;
  }

  [[nodiscard]] std::optional<Spread> figure(const std::string& name) const {
    std::vector<double> v;
    for (const auto& round : m_figures)
      if (auto it = round.find(name); it != round.end()) v.push_back(it->second);
    return spread(std::move(v));
  }

 private:
  [[nodiscard]] std::optional<std::string> failure_of(const std::string& figure) const {
    if (auto it = m_failed.find(figure); it != m_failed.end()) return it->second;
    // A failed source names itself; its figures start with its name.
    for (const auto& [source, why] : m_failed)
      if (figure.starts_with(source)) return why;
    return std::nullopt;
  }

  static std::string time_text(double ns) {
    if (ns >= 1e6) return number_text(ns / 1e6) + " ms";
    if (ns >= 1e3) return number_text(ns / 1e3) + " us";
    return number_text(ns) + " ns";
  }

  int m_rounds;
  double m_slice;
  std::string m_filter;
  std::vector<Source> m_sources;
  std::map<std::string, double> m_bytes;
  std::map<std::string, std::string> m_failed;
  std::vector<Figures> m_figures;  // per round
};

}  // namespace zarn::bench
