#pragma once

// Google Benchmark's console report, then one verdict per pair of figures
// from the same run (report.hpp): their ratio beside its target.
//
// Figures are named as the benchmark was registered, with its arguments
// ("EventsInOrder/1000") but without what the library adds to the name
// (min_time, iterations, repetitions, real_time or manual_time). A figure is
// its real time per iteration when the benchmark measures real or manual
// time, its CPU time otherwise; with repetitions, the median of them. A pair
// whose figures did not both run, or a benchmark that failed, is an error,
// and the program's exit status says so.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report.hpp"

namespace zarn::bench {

// The name pairs use for a run: its function name, arguments and threads.
inline std::string figure_name(const benchmark::BenchmarkReporter::Run& run) {
  benchmark::BenchmarkName name = run.run_name;
  name.min_time.clear();
  name.min_warmup_time.clear();
  name.iterations.clear();
  name.repetitions.clear();
  name.time_type.clear();
  return name.str();
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // `filter`: the benchmark filter given (--benchmark_filter), so that a pair
  // of two figures that were not asked for is no error.
  RatioReporter(std::vector<Pair> pairs, std::string filter) : m_pairs(std::move(pairs)), m_filter(std::move(filter)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      auto name = figure_name(run);
      if (run.error_occurred || run.iterations == 0) {
        m_failed[name] = run.error_occurred ? run.error_message : "no iterations";
        continue;
      }
      bool real = !run.run_name.time_type.empty();
      m_times[name].push_back(real ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime());
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> figures;
    for (const auto& [name, times] : m_times) figures[name] = spread(times)->median;
    for (const auto& [name, why] : m_failed)
      if (!figures.contains(name)) m_verdicts.add(error_verdict(name, std::nullopt, why));
    for (auto& v : pair_verdicts(m_pairs, figures, m_filter, m_failed)) m_verdicts.add(std::move(v));
  }

  [[nodiscard]] Verdicts& verdicts() { return m_verdicts; }

 private:
  std::vector<Pair> m_pairs;
  std::string m_filter;
  std::map<std::string, std::vector<double>> m_times;  // per repetition, in the run's unit
  std::map<std::string, std::string> m_failed;
  Verdicts m_verdicts;
};

// The benchmark filter the command line gives, if any.
inline std::string filter_given(int argc, char** argv) {
  constexpr std::string_view flag = "--benchmark_filter=";
  std::string filter;
  for (int i = 1; i < argc; ++i)
    if (std::string_view arg = argv[i]; arg.starts_with(flag)) filter = arg.substr(flag.size());
  return filter;
}

// BENCHMARK_MAIN with the pairs' verdicts at the end; its exit status is 1
// when a pair is missing a figure, a benchmark failed or a target was missed.
inline int run_with_ratios(int argc, char** argv, std::vector<Pair> pairs) {
  std::string filter = filter_given(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter(std::move(pairs), std::move(filter));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.verdicts().exit_status();
}

}  // namespace zarn::bench
