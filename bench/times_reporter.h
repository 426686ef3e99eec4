// The console table of a benchmark program plus the times its ratios are
// printed from: each run's real time in nanoseconds per iteration, and per
// item when the run counts items, kept by benchmark name.
//
//   bench_support::TimesReporter reporter;
//   benchmark::RunSpecifiedBenchmarks(&reporter);
//   std::printf("a / b: %.2f\n", reporter.ratio("BM_A", "BM_B"));
#pragma once

#include <benchmark/benchmark.h>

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

}  // namespace bench_support
