// Constructing and destroying a panel on the full sample PPD, against
// opening that PPD with libcups.
#include "JobAccountingPDE2.h"
#include "Ratios.h"

#include <benchmark/benchmark.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

const char kPPD[] = PDE_SOURCE_DIR "/samples/ppd/JobAccounting.ppd";

class Host : public pde::PDEPluginCallback {
public:
  explicit Host(ppd_file_t *ppd) : ppd_(ppd), session_(ppd) {}
  bool respondsToSelector(std::string_view s) const override { return s == pde::kWillChangePPDOptionKeyValueSelector; }
  pde::PrintSettings *printSettings() override { return &settings_; }
  pde::PrintSession *printSession() override { return &session_; }
  ppd_file_t *ppdFile() override { return ppd_; }
  bool willChangePPDOptionKeyValue(const pde::String &, const pde::OptString &) override { return true; }

private:
  ppd_file_t *ppd_;
  pde::PrintSession session_;
  pde::PrintSettings settings_;
};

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
  auto host = std::make_shared<Host>(ppd);
  for (auto _ : state) {
    auto panel = JobAccountingPDE2::initWithCallback(host);
    benchmark::DoNotOptimize(panel.get());
  }
  ppdClose(ppd);
}
BENCHMARK(BM_PanelConstructDestroy);

} // namespace

int main(int argc, char **argv) {
  return bench::RunWithRatios(argc, argv, {{"BM_PanelConstructDestroy", "BM_ppdOpenFile", 0.05}});
}
