// SPDX-License-Identifier: Apache-2.0
// What every benchmark program shares: pinning to one core, allocation
// counts (through malloc and operator new, CountingMalloc.cpp), interleaved
// timing with median and spread, and the table of goals that decides the
// program's exit status.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

/// Allocations made since the process started.
struct Allocations {
  long mallocs = 0; ///< every malloc, calloc, realloc and aligned allocation (operator new's too)
  long news = 0;    ///< operator new alone
};
Allocations AllocationCount();
/// Allocations made while `f` runs.
template <class F> Allocations CountAllocations(F &&f) {
  Allocations before = AllocationCount();
  f();
  Allocations after = AllocationCount();
  return {after.mallocs - before.mallocs, after.news - before.news};
}
/// Bytes the heap hands out now (glibc's count).
std::size_t LiveHeapBytes();

/// Pins the process to one core it may run on; answers the core, or -1
/// when the machine does not allow it.
int PinToOneCore();

/// Keeps a value the optimizer would otherwise drop.
template <class T> inline void Keep(const T &value) { asm volatile("" : : "r,m"(value) : "memory"); }

/// A timed batch: runs its body n times and answers nanoseconds per run.
using Batch = std::function<double(long n)>;
/// A batch around `body`, which the loop can inline.
template <class F> Batch Loop(F body) {
  return [body](long n) mutable {
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < n; ++i) body();
    std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    return took.count() / static_cast<double>(n);
  };
}

struct Spread {
  double median = 0, low = 0, high = 0;
};
Spread Summarize(std::vector<double> values);

/// `a` against `b`, interleaved (a b, b a, ...) over `rounds` rounds of
/// batches long enough to time: the ratio a/b per round, summarized; the
/// time of each in `aNs`, `bNs` when given.
Spread RatioOf(const Batch &a, const Batch &b, int rounds = 15, Spread *aNs = nullptr, Spread *bNs = nullptr);

/// One table for the whole program: each row a goal with its measured
/// median and spread, met or missed; rows without a goal only report.
class Table {
public:
  explicit Table(std::string title) : title_(std::move(title)) {}
  /// A goal "measured <= limit".
  void atMost(const std::string &what, const Spread &measured, double limit, const std::string &unit = "");
  /// A figure with no goal.
  void report(const std::string &what, const Spread &measured, const std::string &unit = "");
  void report(const std::string &what, double value, const std::string &unit = "");
  /// Prints the table; answers 1 when a goal was missed, else 0.
  int print() const;

private:
  struct Row {
    std::string what, goal, unit;
    Spread measured;
    int verdict; // -1 none, 0 missed, 1 met
  };
  std::string title_;
  std::vector<Row> rows_;
};

} // namespace bench
