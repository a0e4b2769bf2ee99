#pragma once

// Prints each figure next to its peer from the same run: the console report as
// usual, then one line per pair with both times and their ratio. A pair whose
// peer did not run (filtered out, or skipped) prints nothing.
//
// A peer may also be a program of its own, run just before this one: with
// --peer_figures=FILE its figures are read from FILE, one a line, as
// "<name> ns_per_iter=<nanoseconds per iteration> …" (other fields ignored).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <expected>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::bench {

struct Pair {
  std::string ours;  // benchmark name of the project's figure
  std::string peer;  // the one it is measured against
  std::string what;  // one line saying what the ratio means
  // speed: the peer's time over ours (above 1: we are faster);
  // time: our time over the peer's (below 1: we take less).
  enum class Show { speed, time } show = Show::speed;
};

// Figure name → nanoseconds per iteration, or what is wrong with the file.
[[nodiscard]] inline std::expected<std::map<std::string, double>, std::string> read_peer_figures(
    const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::unexpected("cannot read " + path);
  std::map<std::string, double> figures;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::istringstream words(line);
    std::string name;
    std::string word;
    if (!(words >> name)) continue;
    bool found = false;
    double ns = 0;
    constexpr std::string_view key = "ns_per_iter=";
    while (words >> word) {
      if (!word.starts_with(key)) continue;
      auto text = std::string_view(word).substr(key.size());
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ns);
      found = ec == std::errc{} && end == text.data() + text.size() && std::isfinite(ns) && ns > 0;
      break;
    }
    if (!found)
      return std::unexpected(path + ":" + std::to_string(number) + ": no positive ns_per_iter= for " + name);
    figures[name] = ns;
  }
  return figures;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Pair> pairs, std::map<std::string, double> peer_figures = {})
      : m_pairs(std::move(pairs)), m_peer_figures(std::move(peer_figures)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      m_time[run.benchmark_name()] = {run.GetAdjustedRealTime(), benchmark::GetTimeUnitMultiplier(run.time_unit)};
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& p : m_pairs) {
      auto ours = m_time.find(p.ours);
      if (ours == m_time.end()) continue;
      double peer_time = 0;
      if (auto peer = m_time.find(p.peer); peer != m_time.end()) {
        peer_time = peer->second.value;
      } else if (auto figure = m_peer_figures.find(p.peer); figure != m_peer_figures.end()) {
        // In the unit of our figure, as printed above.
        peer_time = figure->second * ours->second.per_second / 1e9;
      } else {
        continue;
      }
      bool speed = p.show == Pair::Show::speed;
      double ratio = speed ? peer_time / ours->second.value : ours->second.value / peer_time;
      std::printf("ratio %-48s %7.3f %s  (%s %.4g, %s %.4g, time per iteration in the unit above)\n", p.what.c_str(),
                  ratio, speed ? "x the peer's speed" : "x the peer's time", p.ours.c_str(), ours->second.value,
                  p.peer.c_str(), peer_time);
    }
    std::fflush(stdout);
  }

 private:
  struct Time {
    double value;       // per iteration, in the run's unit
    double per_second;  // units in a second
  };
  std::vector<Pair> m_pairs;
  std::map<std::string, double> m_peer_figures;
  std::map<std::string, Time> m_time;
};

// BENCHMARK_MAIN with the pairs' ratios printed at the end.
inline int run_with_ratios(int argc, char** argv, std::vector<Pair> pairs) {
  std::map<std::string, double> peer_figures;
  constexpr std::string_view flag = "--peer_figures=";
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with(flag)) continue;
    auto figures = read_peer_figures(std::string(arg.substr(flag.size())));
    if (!figures) {
      std::fprintf(stderr, "%s: %s\n", argv[0], figures.error().c_str());
      return 1;
    }
    peer_figures.merge(*figures);
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    --i;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs), std::move(peer_figures));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zarn::bench
