// Each formatter's check per keystroke, against a loop that only
// classifies the same UTF-16 code units; and the heap allocations per
// check for ASCII text.
#include "Formatters.h"
#include "JobAccountingPDE2.h"
#include "Ratios.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // the counting operator new below is malloc-based

namespace {
// Times four formatters on texts of 1, 32 and 64 letters beside a plain classifying loop, and
// reports how often a check calls operator new. Main opens a small PPD and publishes it in
// externppd before any benchmark runs, and each formatter benchmark reads the shared counter
// before and after its loop.
std::atomic<long> gAllocations{0};
}

void *operator new(std::size_t n) {
  ++gAllocations;
  // Zero bytes are requested as one, because malloc(0) may return null, which would wrongly raise
  // bad_alloc here.
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

pde::String Text(int n) { return pde::String(static_cast<size_t>(n), u'a'); }

void BM_ClassifyLoop(benchmark::State &state) {
  pde::String text = Text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    bool ok = true;
    // There is no early exit, so the baseline visits all n characters whatever they are.
    for (char16_t c : text) ok &= IsLetterOrDigit(c) || IsPINAndIDSymbol(c);
    benchmark::DoNotOptimize(ok);
  }
}

template <class F> void BM_Formatter(benchmark::State &state) {
  F formatter;
  pde::String text = Text(static_cast<int>(state.range(0)));
  pde::String out;
  // Reserved before the counter is read, so this allocation stays out of allocs/check; 128 leaves
  // room for the longest text, 64.
  out.reserve(128);
  long before = gAllocations;
  for (auto _ : state) benchmark::DoNotOptimize(formatter.isPartialStringValid(text, &out, nullptr));
  state.counters["allocs/check"] =
      benchmark::Counter(static_cast<double>(gAllocations - before) / static_cast<double>(state.iterations()));
}

BENCHMARK(BM_ClassifyLoop)->Arg(1)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Formatter, JAPWFormatter2)->Arg(1)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Formatter, PINCodePWFormatter)->Arg(1)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Formatter, JAIDFormatter2)->Arg(1)->Arg(32)->Arg(64);
BENCHMARK_TEMPLATE(BM_Formatter, JobNameFormatter2)->Arg(1)->Arg(32)->Arg(64);

} // namespace

int main(int argc, char **argv) {
  // Limits high enough that every text is checked character by character.
  char path[] = "/tmp/pdebench-XXXXXX.ppd";
  // The 4 is the length of ".ppd", which mkstemps keeps while it replaces the six X characters.
  int fd = mkstemps(path, 4);
  const char text[] = "*PPD-Adobe: \"4.3\"\n*AccountMaxLength: \"128\"\n*AccountmaxIDLength: \"128\"\n"
                      "*AccountMaxIDLength: \"128\"\n*OpenUI *AccountID: PickOne\n*AccountID A: \"\"\n*CloseUI: *AccountID\n";
  if (fd < 0 || write(fd, text, sizeof text - 1) != static_cast<ssize_t>(sizeof text - 1)) return 1;
  close(fd);
  ppd_file_t *ppd = ppdOpenFile(path);
  // The name is removed right after the open, whether or not it succeeded.
  unlink(path);
  if (!ppd) return 1;
  externppd = ppd;
  std::vector<bench::Ratio> ratios;
  // These strings must equal the registered names exactly, such as
  // BM_Formatter<JAIDFormatter2>/32, or RunWithRatios finds no time and prints no ratio.
  for (const char *f : {"JAPWFormatter2", "PINCodePWFormatter", "JAIDFormatter2", "JobNameFormatter2"})
    for (int n : {1, 32, 64})
      ratios.push_back({std::string("BM_Formatter<") + f + ">/" + std::to_string(n),
                        "BM_ClassifyLoop/" + std::to_string(n), 3.0});
  int rc = bench::RunWithRatios(argc, argv, ratios);
  // Cleared before the close, so the global does not point at a freed PPD.
  externppd = nullptr;
  ppdClose(ppd);
  return rc;
}
