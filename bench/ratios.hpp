#pragma once

// Prints each figure next to its peer from the same run: the console report as
// usual, then one line per pair with both times and their ratio. A pair whose
// peer did not run (filtered out, or skipped) prints nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(std::vector<Pair> pairs) : m_pairs(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
      m_time[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const auto& p : m_pairs) {
      auto ours = m_time.find(p.ours);
      auto peer = m_time.find(p.peer);
      if (ours == m_time.end() || peer == m_time.end()) continue;
      bool speed = p.show == Pair::Show::speed;
      double ratio = speed ? peer->second / ours->second : ours->second / peer->second;
      std::printf("ratio %-48s %7.3f %s  (%s %.4g, %s %.4g, time per iteration in the unit above)\n", p.what.c_str(),
                  ratio, speed ? "x the peer's speed" : "x the peer's time", p.ours.c_str(), ours->second,
                  p.peer.c_str(), peer->second);
    }
    std::fflush(stdout);
  }

 private:
  std::vector<Pair> m_pairs;
  std::map<std::string, double> m_time;
};

// BENCHMARK_MAIN with the pairs' ratios printed at the end.
inline int run_with_ratios(int argc, char** argv, std::vector<Pair> pairs) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace zarn::bench
