// Ratio reporting for the benchmarks.
#include "Ratios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace bench {

namespace {
// Runs the benchmarks through a console reporter that also keeps each CPU time by name, then
// prints the ratios of the requested pairs. ReportRuns fills the map while RunSpecifiedBenchmarks
// is running, so the ratios can be worked out only afterwards.
class Collector : public benchmark::ConsoleReporter {
public:
  Collector() : ConsoleReporter(OO_Tabular) {} // plain text: the ratio lines follow it
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto &r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedCPUTime();
  }
  std::map<std::string, double> times;
};
} // namespace

int RunWithRatios(int argc, char **argv, const std::vector<Ratio> &ratios) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  for (auto &r : ratios) {
    auto m = collector.times.find(r.measured), b = collector.times.find(r.baseline);
    // A pair is skipped when either name has no recorded time, as after a filtered run, or when
    // the baseline cannot be divided by.
    if (m == collector.times.end() || b == collector.times.end() || b->second <= 0) continue;
    double ratio = m->second / b->second;
    std::printf("ratio %s / %s = %.3f (target < %.2f)%s\n", r.measured.c_str(), r.baseline.c_str(), ratio, r.target,
                ratio < r.target ? "" : "  MISSED");
  }
  benchmark::Shutdown();
  return 0;
}

} // namespace bench
