// Constructing and destroying a panel on the full sample PPD, against
// opening that PPD with libcups.
#include "JobAccountingPDE2.h"
#include "MarkingHost.h"
#include "Ratios.h"

#include <benchmark/benchmark.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Compares building and releasing a panel with opening, marking and closing the same PPD through
// libcups. The panel benchmark opens its PPD and makes its host once, outside the timed loop, so
// they add nothing to the time per panel.
const char kPPD[] = PDE_SOURCE_DIR "/samples/ppd/JobAccounting.ppd";

void BM_ppdOpenFile(benchmark::State &state) {
  for (auto _ : state) {
    ppd_file_t *ppd = ppdOpenFile(kPPD);
    ppdMarkDefaults(ppd);
    benchmark::DoNotOptimize(ppd);
    ppdClose(ppd);
  }
}
BENCHMARK(BM_ppdOpenFile);

void BM_PanelConstructDestroy(benchmark::State &state) {
  ppd_file_t *ppd = ppdOpenFile(kPPD);
  ppdMarkDefaults(ppd);
  auto host = std::make_shared<test::MarkingHost>(ppd);
  for (auto _ : state) {
    auto panel = JobAccountingPDE2::initWithCallback(host);
    benchmark::DoNotOptimize(panel.get());
  }
  ppdClose(ppd);
}
BENCHMARK(BM_PanelConstructDestroy);

} // namespace

int main(int argc, char **argv) {
  // The target asks for a panel to cost less than a twentieth of an open.
  return bench::RunWithRatios(argc, argv, {{"BM_PanelConstructDestroy", "BM_ppdOpenFile", 0.05}});
}
