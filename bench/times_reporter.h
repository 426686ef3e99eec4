// The console table of a benchmark program plus the times its ratios are
// printed from: each run's real time in nanoseconds per iteration, and per
// item when the run counts items, kept by benchmark name.
//
//   bench_support::TimesReporter reporter;
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   bench_support::printRatio("a vs b", reporter.ratio("BM_A", "BM_B"), 3);
//
// Every benchmark program prints its comparisons in one format, so that
// scripts/bench.sh can collect them from all programs:
//
//   ratio <name>: <value> (aim <aim>)
//   growth ratio <name>: <value> (aim <aim>)
//   bytes per statement: <n>
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench_support {

class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations <= 0) continue;
      const double ns =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
      const std::string name = run.benchmark_name();
      perIteration_[name] = ns;
      const auto items = run.counters.find("items_per_second");
      perItem_[name] = (items != run.counters.end() && items->second.value > 0)
                           ? 1e9 / items->second.value
                           : ns;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Nanoseconds per iteration (per item) of a benchmark; 0 when it did not run.
  double ns(const std::string& name) const { return find(perIteration_, name); }
  double nsPerItem(const std::string& name) const { return find(perItem_, name); }

  // a / b per iteration (per item); 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const {
    return divide(ns(a), ns(b));
  }
  double itemRatio(const std::string& a, const std::string& b) const {
    return divide(nsPerItem(a), nsPerItem(b));
  }

 private:
  static double find(const std::map<std::string, double>& m, const std::string& name) {
    const auto it = m.find(name);
    return it == m.end() ? 0.0 : it->second;
  }
  static double divide(double a, double b) { return (a > 0.0 && b > 0.0) ? a / b : 0.0; }

  std::map<std::string, double> perIteration_;
  std::map<std::string, double> perItem_;
};

// One comparison: "ratio <name>: <value> (aim <aim>)". A value of 0 means one
// side did not run (filtered out), and nothing is printed.
inline void printRatio(const char* name, double value, double aim) {
  if (value > 0.0) std::printf("ratio %s: %.2f (aim %g)\n", name, value, aim);
}
// How a cost grows with the size of the input: "growth ratio <name>: ...".
inline void printGrowthRatio(const char* name, double value, double aim) {
  if (value > 0.0) std::printf("growth ratio %s: %.2f (aim %g)\n", name, value, aim);
}
// Memory of stored statements, per statement.
inline void printBytesPerStatement(double bytes) {
  std::printf("bytes per statement: %.1f\n", bytes);
}

}  // namespace bench_support
