/*
 * Checks how pairs of benchmark figures become verdicts, first from hand-made times, then from a
 * short real run of the benchmark library, then from figures gathered over rounds. A pair names
 * two figures. Its ratio is held to the pair's target, and a figure that is absent or failed gives
 * an error rather than a pass. Nearly all times are invented, so the ratios are known in advance
 * and the results do not depend on the machine. The verdict-file test changes the process
 * environment and puts it back, and the real runs share benchmarks registered once for the
 * process.
 */
#include "ratios.hpp"
#include "report.hpp"
#include "rounds.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn::bench {
namespace {

// ---------------------------------------------------------------- pair_verdicts

struct PairCase {
  // Also becomes the suffix of the generated test's name, so it must be unique in the table and
  // made of letters, digits or underscores.
  std::string_view name;
  // Times by figure name. A figure with no entry here counts as not measured.
  std::map<std::string, double> times;
  std::string_view filter = "";
  // Reasons by figure name. The verdict's detail quotes the reason in place of "was not measured".
  std::map<std::string, std::string> failures;
  // The verdict's outcome, or none when the pair is left out.
  std::optional<Verdict::Outcome> want;
  std::string_view detail_has = "";
};

// Show::time divides ours by the peer's, so lower is better and 1.3 is the highest ratio that
// still meets the target.
const Pair timed{"Ours", "Peer", "ours against the peer", Pair::Show::time, at_most(1.3)};

class PairVerdicts : public testing::TestWithParam<PairCase> {};

TEST_P(PairVerdicts, OneVerdictPerPairAndAnErrorForAMissingFigure) {
  const auto& c = GetParam();
  auto verdicts = pair_verdicts({timed}, c.times, c.filter, c.failures);
  if (!c.want) {
    EXPECT_TRUE(verdicts.empty());
    return;
  }
  // Fatal on purpose: the lines below index the first element, which must not be read from an
  // empty vector.
  ASSERT_EQ(verdicts.size(), 1u);
  EXPECT_EQ(verdicts[0].outcome(), *c.want);
  EXPECT_NE(verdicts[0].detail.find(c.detail_has), std::string::npos) << verdicts[0].detail;
}

// The target is 1.3, so 120 over 100 (1.2) meets it and 140 over 100 (1.4) misses it. A pair is
// left out only if the filter selects neither name. "Ours" selects one of the two and still gives
// an error when the peer has no time. "Other" selects neither, and the leading minus in
// "-Ours|Peer" excludes both.
INSTANTIATE_TEST_SUITE_P(
    Table, PairVerdicts,
    testing::Values(
        PairCase{"BothMeasuredWithinTheTarget", {{"Ours", 120}, {"Peer", 100}}, "", {}, Verdict::Outcome::met},
        PairCase{"BothMeasuredPastTheTarget", {{"Ours", 140}, {"Peer", 100}}, "", {}, Verdict::Outcome::missed},
        PairCase{"PeerMissing", {{"Ours", 120}}, "", {}, Verdict::Outcome::error, "Peer was not measured"},
        PairCase{"OursMissing", {{"Peer", 120}}, "", {}, Verdict::Outcome::error, "Ours was not measured"},
        PairCase{"PeerMissingUnderAFilter", {{"Ours", 120}}, "Ours", {}, Verdict::Outcome::error},
        PairCase{"NeitherMeasured", {}, "", {}, Verdict::Outcome::error, "Ours was not measured"},
        PairCase{"NeitherMeasuredThoughAskedFor", {}, "^(Ours|Peer)", {}, Verdict::Outcome::error},
        PairCase{"NeitherAskedForUnderAFilter", {}, "Other", {}, std::nullopt},
        PairCase{"NeitherAskedForUnderANegativeFilter", {}, "-Ours|Peer", {}, std::nullopt},
        PairCase{"PeerFailedUnderAFilter", {{"Ours", 1}}, "Ours", {{"Peer", "no answer"}}, Verdict::Outcome::error,
                 "Peer failed: no answer"},
        // Names with what the library adds are not the figures' names.
        PairCase{"DecoratedNamesDoNotMatch",
                 {{"Ours/min_time:2.000/manual_time", 1}, {"Peer/min_time:2.000/manual_time", 1}},
                 "",
                 {},
                 Verdict::Outcome::error}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// The same two times go in as ours, then peer: 100 / 50 is 2.0 as speed and 50 / 100 is 0.5 as
// time. Swapping the arguments would invert both.
TEST(PairRatio, SpeedIsThePeersTimeOverOursAndTimeIsOursOverThePeers) {
  Pair speed{"a", "b", "", Pair::Show::speed};
  Pair time{"a", "b", "", Pair::Show::time};
  EXPECT_DOUBLE_EQ(pair_ratio(speed, 50, 100), 2.0);
  EXPECT_DOUBLE_EQ(pair_ratio(time, 50, 100), 0.5);
}

// A missed target and a missing figure are counted separately, yet either one alone makes the exit
// status 1.
TEST(Verdicts, AMissedTargetOrAMissingFigureFailsTheProgram) {
  Verdicts met;
  met.add(pair_verdicts({timed}, {{"Ours", 100}, {"Peer", 100}})[0]);
  EXPECT_EQ(met.exit_status(), 0);

  Verdicts missed;
  missed.add(pair_verdicts({timed}, {{"Ours", 200}, {"Peer", 100}})[0]);
  EXPECT_EQ(missed.exit_status(), 1);
  EXPECT_EQ(missed.missed(), 1);

  Verdicts unmatched;
  unmatched.add(pair_verdicts({timed}, {{"Ours", 100}})[0]);
  EXPECT_EQ(unmatched.exit_status(), 1);
  EXPECT_EQ(unmatched.errors(), 1);
}

TEST(Verdicts, EachIsWrittenToTheVerdictFileAsTabSeparatedFields) {
  // A writable array, since mkstemp replaces the X's in place with the name it chose.
  char path[] = "/tmp/zarn-verdicts-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const char* old = std::getenv("ZARN_BENCH_VERDICTS");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("ZARN_BENCH_VERDICTS", path, 1);
  {
    // Lives in its own block, after the variable is set, so that it is destroyed before the
    // variable is restored and the file is read.
    Verdicts v;
    // 260 / 200 is exactly the limit of 1.3, which shows that "at most" includes the limit.
    v.add(pair_verdicts({timed}, {{"Ours", 260}, {"Peer", 200}})[0]);
    v.add(pair_verdicts({timed}, {{"Ours", 1}})[0]);
  }
  if (saved)
    ::setenv("ZARN_BENCH_VERDICTS", saved->c_str(), 1);
  else
    ::unsetenv("ZARN_BENCH_VERDICTS");
  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  ::unlink(path);
  EXPECT_EQ(first, "ours against the peer\t<= 1.30x\t1.30x\tmet\tOurs 260, Peer 200");
  EXPECT_EQ(second, "ours against the peer\t<= 1.30x\tnot measured\tERROR\tno pair: Peer was not measured");
}

// ---------------------------------------------------------------- a real run

void manual(benchmark::State& state) {
  // Does no work and reports its argument as microseconds, converted to the seconds
  // SetIterationTime takes. Arguments 120 and 100 thus give a ratio of 1.2 on any machine.
  for (auto _ : state) state.SetIterationTime(state.range(0) * 1e-6);
}

// Benchmarks named as the library decorates them (min_time, iterations,
// manual_time), registered once for the whole program.
void register_benchmarks() {
  // A static initializer runs once however many tests call this. Registering again would run each
  // benchmark twice under the same name.
  static bool done = [] {
    benchmark::RegisterBenchmark("PairsTest_Ours", manual)->Arg(120)->UseManualTime()->MinTime(0.001);
    benchmark::RegisterBenchmark("PairsTest_Peer", manual)->Arg(100)->UseManualTime()->Iterations(3);
    return true;
  }();
  (void)done;
}

// The reporter gets the same filter as the library, so it can tell a figure that was asked for but
// never came from one that was filtered out.
int run(std::vector<Pair> pairs) {
  register_benchmarks();
  RatioReporter reporter(std::move(pairs), "^PairsTest_");
  benchmark::RunSpecifiedBenchmarks(&reporter, "^PairsTest_");
  return reporter.verdicts().exit_status();
}

TEST(RatioReporter, PairsFindTheirFiguresByTheirOwnNames) {
  EXPECT_EQ(run({{"PairsTest_Ours/120", "PairsTest_Peer/100", "paired", Pair::Show::time, at_most(1.3)}}), 0);
}

TEST(RatioReporter, AnUnmatchedPairFailsTheRun) {
  // The absent name still matches the run's filter, so the pair counts as asked for and is an
  // error, not left out.
  EXPECT_EQ(run({{"PairsTest_Ours/120", "PairsTest_Absent", "unmatched", Pair::Show::time}}), 1);
  // What the library adds to a name does not match either.
  EXPECT_EQ(run({{"PairsTest_Ours/120/min_time:0.001/manual_time", "PairsTest_Peer/100/iterations:3/manual_time",
                  "decorated", Pair::Show::time}}),
            1);
}

TEST(RatioReporter, AMissedTargetFailsTheRun) {
  // The ratio of 1.2 that passes under a limit of 1.3 fails under 1.1.
  EXPECT_EQ(run({{"PairsTest_Ours/120", "PairsTest_Peer/100", "too slow", Pair::Show::time, at_most(1.1)}}), 1);
}

// ---------------------------------------------------------------- rounds

TEST(Rounds, TheRatioIsTakenRoundByRoundAndReportedAsMedianAndRange) {
  // Both times double from round to round, as on a machine that gets busier:
  // each round's ratio is still 2.
  int calls = 0;
  // Integer division gives two successive calls the same factor: 1, 1, 2, 2, 4, 4. With two
  // sources called once a round, both share their round's factor. A third caller would break this.
  auto busier = [&] { return std::pow(2.0, calls++ / 2); };
  Rounds r(3, 0.001);
  r.add({"ours", [&](double) -> std::expected<Figures, std::string> { return Figures{{"ours", 50 * busier()}}; }});
  r.add({"peer", [&](double) -> std::expected<Figures, std::string> {
           return Figures{{"peer.figure", 100 * busier()}};
         }});
  r.run();
  // The rounds give 50 and 100, 100 and 200, then 200 and 400, so each ratio is 2 and the range
  // has no width. The peer's own median is the middle value, 200.
  auto v = r.verdict({"ours", "peer.figure", "ours against the peer", Pair::Show::speed, at_least(1.5)});
  ASSERT_TRUE(v.figure);
  EXPECT_DOUBLE_EQ(*v.figure, 2.0);
  EXPECT_EQ(v.outcome(), Verdict::Outcome::met);
  EXPECT_EQ(v.detail, "median of 3 rounds, 2.00-2.00");
  ASSERT_TRUE(r.figure("peer.figure"));
  EXPECT_DOUBLE_EQ(r.figure("peer.figure")->median, 200);
}

TEST(Rounds, ASourceThatCannotRunMakesItsPairsErrorsThatSayWhy) {
  Rounds r(2, 0.001);
  r.add(cpu_figure("ours", [] { return true; }));
  // Names the source, while the pair below asks for "serde_json.read_page". The reason must reach
  // figures named with that prefix and a dot.
  r.absent("serde_json", "no Rust toolchain");
  r.add({"failing", [](double) -> std::expected<Figures, std::string> { return std::unexpected("it crashed"); }});
  r.run();
  auto absent = r.verdict({"ours", "serde_json.read_page", "against serde_json"});
  EXPECT_EQ(absent.outcome(), Verdict::Outcome::error);
  EXPECT_NE(absent.detail.find("no Rust toolchain"), std::string::npos) << absent.detail;
  auto failing = r.verdict({"ours", "failing", "against a failing source"});
  EXPECT_EQ(failing.outcome(), Verdict::Outcome::error);
  EXPECT_NE(failing.detail.find("it crashed"), std::string::npos) << failing.detail;
}

// The body's false return marks the iteration as failed. The peer succeeds, so one bad side is
// enough for an error.
TEST(Rounds, AFailingIterationFailsItsFigure) {
  Rounds r(1, 0.001);
  r.add(cpu_figure("ours", [] { return false; }));
  r.add(cpu_figure("peer", [] { return true; }));
  r.run();
  EXPECT_EQ(r.verdict({"ours", "peer", "x"}).outcome(), Verdict::Outcome::error);
}

TEST(PeerFigures, CpuTimesAreReadFromEachLine) {
  // The CPU time is taken, 110.5, not the 120.5 beside it whose key is the tail of the CPU one's.
  // A line without the CPU field, or with a value that is no number, fails the read.
  auto f = read_cpu_figures(
      "serde_json.read_page ns_per_iter=120.5 cpu_ns_per_iter=110.5 iterations=9 mb_per_s=1.0\n"
      "serde_json.write_page ns_per_iter=20 cpu_ns_per_iter=19 iterations=9\n");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(*f, (Figures{{"serde_json.read_page", 110.5}, {"serde_json.write_page", 19}}));
  EXPECT_FALSE(read_cpu_figures("serde_json.read_page ns_per_iter=120.5\n"));
  EXPECT_FALSE(read_cpu_figures("serde_json.read_page cpu_ns_per_iter=fast\n"));
}

TEST(Spread, MedianOfAnEvenCountIsTheMeanOfTheMiddleTwo) {
  // Given out of order to show that sorting is done inside: the middle two are 2 and 3, hence 2.5.
  // No values give no spread.
  auto s = spread({4, 1, 3, 2});
  ASSERT_TRUE(s);
  EXPECT_DOUBLE_EQ(s->median, 2.5);
  EXPECT_DOUBLE_EQ(s->low, 1);
  EXPECT_DOUBLE_EQ(s->high, 4);
  EXPECT_FALSE(spread({}));
}

}  // namespace
}  // namespace zarn::bench
