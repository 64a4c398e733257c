// SPDX-License-Identifier: Apache-2.0
// The shared benchmark machinery.
#include "Harness.h"

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <sched.h>

namespace bench {

// Times two batches against each other, reduces the samples to median, low and high, and gathers
// such figures as rows of a table. RatioOf sizes both batches with Calibrate and passes its
// samples to Summarize; atMost and report only append rows, and print formats them and returns the
// pass or fail result.
std::size_t LiveHeapBytes() { return mallinfo2().uordblks; }

int PinToOneCore() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  // The last core allowed: the first ones are where the machine's own work lands.
  int core = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) core = c;
  // Still -1 when no core number below CPU_SETSIZE is in the allowed set.
  if (core < 0) return -1;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(core, &one);
  return sched_setaffinity(0, sizeof one, &one) == 0 ? core : -1;
}

Spread Summarize(std::vector<double> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  // An even count averages the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
  double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

namespace {
// Iterations that make one batch last about 2 ms.
long Calibrate(const Batch &batch) {
  long n = 1;
  for (;;) {
    double ns = batch(n) * static_cast<double>(n);
    if (ns >= 2e6 || n >= (1L << 30)) return n;
    // Below 10 us a batch is too short to extrapolate from, so n grows 16-fold; after that the aim
    // is 2.2 ms, a little over the threshold. 100 runs in 100000 ns lead to 100 * 22 + 1 = 2201
    // runs.
    n = ns < 1e4 ? n * 16 : static_cast<long>(static_cast<double>(n) * 2.2e6 / ns) + 1;
  }
}
} // namespace

Spread RatioOf(const Batch &a, const Batch &b, int rounds, Spread *aNs, Spread *bNs) {
  long na = Calibrate(a), nb = Calibrate(b);
  a(na), b(nb); // warm
  std::vector<double> ratios, as, bs;
  for (int r = 0; r < rounds; ++r) {
    double ta, tb;
    // Odd rounds run b first, so neither batch has a fixed place in the round.
    if (r % 2) {
      tb = b(nb);
      ta = a(na);
    } else {
      ta = a(na);
      tb = b(nb);
    }
    // The ratio is formed within a round, so a slowdown that lasts the whole round affects both
    // times and largely cancels out.
    ratios.push_back(ta / tb);
    as.push_back(ta);
    bs.push_back(tb);
  }
  if (aNs) *aNs = Summarize(as);
  if (bNs) *bNs = Summarize(bs);
  return Summarize(ratios);
}

void Table::atMost(const std::string &what, const Spread &measured, double limit, const std::string &unit) {
  char goal[32];
  std::snprintf(goal, sizeof goal, "<= %g", limit);
  // Only the median is judged, and a median equal to the limit meets the goal; a limit of 0
  // therefore demands a median of 0.
  rows_.push_back({what, goal, unit, measured, measured.median <= limit ? 1 : 0});
}

void Table::report(const std::string &what, const Spread &measured, const std::string &unit) {
  rows_.push_back({what, "-", unit, measured, -1});
}

void Table::report(const std::string &what, double value, const std::string &unit) {
  report(what, Spread{value, value, value}, unit);
}

int Table::print() const {
  size_t width = 4;
  for (auto &r : rows_) width = std::max(width, r.what.size());
  std::printf("\n%s\n%-*s  %-8s  %12s  %-25s  %s\n", title_.c_str(), static_cast<int>(width), "what", "goal",
              "median", "spread (min-max)", "verdict");
  bool missed = false;
  for (auto &r : rows_) {
    char spread[64];
    std::snprintf(spread, sizeof spread, "%.4g-%.4g", r.measured.low, r.measured.high);
    const char *verdict = r.verdict < 0 ? "" : r.verdict ? "met" : "MISSED";
    // Rows without a goal carry -1 and leave the exit status alone.
    missed |= r.verdict == 0;
    std::printf("%-*s  %-8s  %12.4g  %-25s  %s\n", static_cast<int>(width), r.what.c_str(), r.goal.c_str(),
                r.measured.median, (spread + (r.unit.empty() ? "" : " " + r.unit)).c_str(), verdict);
  }
  std::fflush(stdout);
  return missed ? 1 : 0;
}

} // namespace bench
