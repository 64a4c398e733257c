// SPDX-License-Identifier: Apache-2.0
// Memory over many panel lives: resident memory after 1,000 and after
// 10,000 cycles of factory request, view, restore, show, edits, save,
// print (with and without the confirmation window) and release.
#include "Harness.h"
#include "JobAccountingPDE2.h"
#include "MarkingHost.h"
#include "PanelControls.h"
#include "PlugIn.h"

#include <cstdio>
#include <fstream>
#include <string>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace {

// Takes a panel through its whole life 10,000 times in one process and compares resident memory
// after 1,000 and after 10,000 lives, so that memory kept per life shows as a ratio above 1. Each
// Cycle asks the one shared factory for a new panel, and StatusKB reads the process's memory
// figures from /proc.
long StatusKB(const char *key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  long v = 0;
  while (in >> k) {
    // The key includes its colon: a line "VmRSS: 5120 kB" gives 5120 for "VmRSS:". Other lines are
    // skipped to their end, and 0 is the answer when no line matches.
    if (k == key && in >> v) return v;
    in.ignore(256, '\n');
  }
  return 0;
}

void Cycle(JobAccountingPDEPlugIn2 &factory, ppd_file_t *ppd, int i) {
  auto panels = factory.PDEPanelsForType(kJobAccountingPanelType, std::make_shared<test::MarkingHost>(ppd));
  auto *panel = static_cast<JobAccountingPDE2 *>(panels->front().get());
  test::ShowPanel(*panel);
  std::optional<pde::PDEError> error;
  pde::TextField *id = test::Field(panel, "UserIDBox").get();
  id->userClear();
  id->userType(u"user" + pde::U(std::to_string(i % 1000)));
  test::SecureField(panel, "EnterPWBox").get()->userType(u"abcde");
  test::SecureField(panel, "ConfirmPWBox").get()->userType(u"abcde");
  panel->saveValuesAndReturnError(&error);
  // The window's OK button, once its file is loaded.
  pde::Application::shared().setEventSource([&] { return test::ButtonNamed(panel, "OKButton").get()->performClick(); });
  panel->shouldPrint();
  pde::Application::shared().setEventSource(nullptr);
  pde::Journal::shared().clear();
}

} // namespace

int main() {
  bench::PinToOneCore();
  pde::SetLogToStderr(false);
  auto bundle = pde::Bundle::Open(PDE_BUNDLE_DIR);
  if (!bundle) return 1;
  JobAccountingPDEPlugIn2 factory;
  factory.initWithBundle(bundle.get());
  ppd_file_t *with = ppdOpenFile(test::SamplePPD("JobAccounting.ppd").c_str());
  ppd_file_t *without = ppdOpenFile(test::SamplePPD("JobAccounting-NoPopup.ppd").c_str());
  ppdMarkDefaults(with);
  ppdMarkDefaults(without);
  long rss1000 = 0;
  for (int i = 1; i <= 10000; ++i) {
    // Odd cycles use the first PPD and even ones the second, so each has had 500 lives at the
    // first reading.
    Cycle(factory, i % 2 ? with : without, i);
    // Read after 1000 lives, not at the start, so one-time setup costs are already in the
    // baseline.
    if (i == 1000) rss1000 = StatusKB("VmRSS:");
  }
  long rss10000 = StatusKB("VmRSS:");
  std::printf("RSS after 1000 cycles: %ld kB; after 10000: %ld kB; peak %ld kB\n", rss1000, rss10000,
              StatusKB("VmHWM:"));
  double ratio = static_cast<double>(rss10000) / static_cast<double>(rss1000 ? rss1000 : 1);
  bench::Table table("memory over panel lives");
  table.atMost("RSS after 10000 panel lives / after 1000", bench::Spread{ratio, ratio, ratio}, 1.05);
  table.report("  RSS after 1000", static_cast<double>(rss1000), "kB");
  table.report("  RSS after 10000", static_cast<double>(rss10000), "kB");
  int rc = table.print();
  ppdClose(with);
  ppdClose(without);
  return rc;
}

#pragma GCC diagnostic pop
