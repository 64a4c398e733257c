// Runs the registered benchmarks and prints, after Google Benchmark's own
// table, each measured time as a ratio to its baseline.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace bench {

struct Ratio {
  std::string measured, baseline; ///< benchmark names
  double target;                  ///< the ratio aimed at (printed beside)
};

/// Answers 0; prints "ratio NAME / BASELINE = R (target < T)" lines.
int RunWithRatios(int argc, char **argv, const std::vector<Ratio> &ratios);

} // namespace bench
