#pragma once

// What every benchmark says beside its figures: each figure that has a target,
// the target, and whether it was met. A figure that could not be measured is
// an error, never a silent gap.
//
// Each verdict is printed as a line of its own ("target  …") and, when the
// environment names a file in ZARN_BENCH_VERDICTS, appended there as a line of
// tab-separated fields (what, target, figure, outcome, detail), from which
// `make bench` prints its closing table (scripts/run-benches.sh).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn::bench {

// A bound on a figure.
struct Target {
  enum class Sense { at_most, at_least } sense = Sense::at_most;
  double bound = 1;
  std::string unit = "x";

  [[nodiscard]] bool met_by(double figure) const {
    return sense == Sense::at_most ? figure <= bound : figure >= bound;
  }
};

inline Target at_most(double bound, std::string unit = "x") { return {Target::Sense::at_most, bound, std::move(unit)}; }
inline Target at_least(double bound, std::string unit = "x") {
  return {Target::Sense::at_least, bound, std::move(unit)};
}

// A number as the verdicts print it: three significant digits, and no
// exponent for the sizes benchmarks meet.
inline std::string number_text(double value) {
  char text[32];
  double size = std::fabs(value);
  int decimals = size >= 100 ? 0 : size >= 10 ? 1 : 2;
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

inline std::string target_text(const Target& t) {
  return (t.sense == Target::Sense::at_most ? "<= " : ">= ") + number_text(t.bound) + t.unit;
}

struct Verdict {
  enum class Outcome { met, missed, reference, error };

  std::string what;               // the figure, in words
  std::optional<Target> target;   // none: printed for reference only
  std::optional<double> figure;   // none: not measured (`detail` says why)
  std::string unit = "x";         // of the figure
  std::string detail;             // how it was measured ("median of 7 rounds, 1.02-1.11")

  [[nodiscard]] Outcome outcome() const {
    if (!figure) return Outcome::error;
    if (!target) return Outcome::reference;
    return target->met_by(*figure) ? Outcome::met : Outcome::missed;
  }
};

inline std::string_view outcome_text(Verdict::Outcome o) {
  switch (o) {
    case Verdict::Outcome::met: return "met";
    case Verdict::Outcome::missed: return "MISSED";
    case Verdict::Outcome::reference: return "reference";
    case Verdict::Outcome::error: return "ERROR";
  }
  return "ERROR";
}

inline Verdict error_verdict(std::string what, std::optional<Target> target, std::string why) {
  Verdict v;
  v.what = std::move(what);
  v.target = std::move(target);
  v.detail = std::move(why);
  return v;
}

// The verdicts of one program, and its exit status: 1 when a figure is
// missing or a target missed.
class Verdicts {
 public:
  void add(Verdict v) {
    print(v);
    auto outcome = v.outcome();
    if (outcome == Verdict::Outcome::error) ++m_errors;
    if (outcome == Verdict::Outcome::missed) ++m_missed;
    m_all.push_back(std::move(v));
  }

  [[nodiscard]] const std::vector<Verdict>& all() const { return m_all; }
  [[nodiscard]] int errors() const { return m_errors; }
  [[nodiscard]] int missed() const { return m_missed; }
  [[nodiscard]] int exit_status() const { return m_errors || m_missed ? 1 : 0; }

 private:
  static void print(const Verdict& v) {
    std::string figure = v.figure ? number_text(*v.figure) + v.unit : "not measured";
    std::string target = v.target ? target_text(*v.target) : "none (reference)";
    auto outcome = outcome_text(v.outcome());
    std::printf("target  %s: %s%s%s; target %s: %.*s\n", v.what.c_str(), figure.c_str(), v.detail.empty() ? "" : " (",
                v.detail.empty() ? "" : (v.detail + ")").c_str(), target.c_str(), static_cast<int>(outcome.size()),
                outcome.data());
    std::fflush(stdout);
    const char* file = std::getenv("ZARN_BENCH_VERDICTS");
    if (!file || !*file) return;
    std::ofstream out(file, std::ios::app);
    auto field = [](std::string text) {
      std::ranges::replace(text, '\t', ' ');
      std::ranges::replace(text, '\n', ' ');
      return text;
    };
    out << field(v.what) << '\t' << (v.target ? target_text(*v.target) : "-") << '\t' << field(figure) << '\t'
        << outcome << '\t' << field(v.detail) << '\n';
  }

  std::vector<Verdict> m_all;
  int m_errors = 0;
  int m_missed = 0;
};

// ---------------------------------------------------------------- pairs

// Two figures of one run (or of one round), the first ours, the second what
// it is measured against.
struct Pair {
  std::string ours;  // the figure's name: the benchmark's own name and arguments ("EventsInOrder/1000")
  std::string peer;  // the figure it is measured against
  std::string what;  // what the ratio means, in words
  // speed: the peer's time over ours (above 1: we are faster);
  // time: our time over the peer's (below 1: we take less).
  enum class Show { speed, time } show = Show::speed;
  std::optional<Target> target = std::nullopt;
};

inline double pair_ratio(const Pair& p, double ours, double peer) {
  return p.show == Pair::Show::speed ? peer / ours : ours / peer;
}

// Whether a figure was asked for by `filter`, a benchmark filter as given on
// the command line (a regular expression searched for in the name; with a
// leading "-", the names it does not match). Empty, "." and "all": every one.
inline bool asked_for(std::string_view filter, const std::string& name) {
  if (filter.empty() || filter == "." || filter == "all") return true;
  bool negative = filter.starts_with('-');
  if (negative) filter.remove_prefix(1);
  return std::regex_search(name, std::regex(std::string(filter))) != negative;
}

// Each pair's verdict from the figures measured (name -> time per iteration,
// any one unit). A pair with a figure missing is an error, saying why when
// `failures` (name -> what went wrong) knows; a pair that `filter` (see
// asked_for) asked for neither figure of is left out.
inline std::vector<Verdict> pair_verdicts(const std::vector<Pair>& pairs, const std::map<std::string, double>& times,
                                          std::string_view filter = {},
                                          const std::map<std::string, std::string>& failures = {}) {
  std::vector<Verdict> out;
  auto absent = [&](const std::string& name) {
    auto failed = failures.find(name);
    return failed == failures.end() ? name + " was not measured" : name + " failed: " + failed->second;
  };
  for (const auto& p : pairs) {
    auto ours = times.find(p.ours);
    auto peer = times.find(p.peer);
    bool have_ours = ours != times.end(), have_peer = peer != times.end();
    if (!asked_for(filter, p.ours) && !asked_for(filter, p.peer)) continue;
    if (!have_ours || !have_peer) {
      std::string missing = !have_ours && !have_peer ? absent(p.ours) + "; " + absent(p.peer)
                            : !have_ours             ? absent(p.ours)
                                                     : absent(p.peer);
      out.push_back(error_verdict(p.what, p.target, "no pair: " + missing));
      continue;
    }
    Verdict v;
    v.what = p.what;
    v.target = p.target;
    v.figure = pair_ratio(p, ours->second, peer->second);
    v.detail = p.ours + " " + number_text(ours->second) + ", " + p.peer + " " + number_text(peer->second);
    out.push_back(std::move(v));
  }
  return out;
}

// ---------------------------------------------------------------- medians

// The median, lowest and highest of a set of figures.
struct Spread {
  double median = 0, low = 0, high = 0;
  std::size_t count = 0;
};

inline std::optional<Spread> spread(std::vector<double> v) {
  if (v.empty()) return std::nullopt;
  std::ranges::sort(v);
  std::size_t n = v.size();
  double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return Spread{median, v.front(), v.back(), n};
}

}  // namespace zarn::bench
