// SPDX-License-Identifier: Apache-2.0
// The opening sequence a dialog makes (the factory's panel, its view,
// restore, will show, then the panel's release) against libcups's own
// open (ppdOpenFile + ppdMarkDefaults + ppdClose) of the same PPD,
// interleaved; the heap allocations of each, and the heap an open panel
// holds. On the sample PPD and on a printer-sized PPD written here.
#include "Harness.h"
#include "JobAccountingPDE2.h"
#include "MarkingHost.h"
#include "PlugIn.h"
#include "TempFile.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace {

const std::string kSample = test::SamplePPD("JobAccounting.ppd");

// The sample's accounting options and 40 more of 12 choices each, every
// option and choice with a German translation and an order dependency,
// about the size of a real printer's PPD.
std::string PrinterSizedPPD() {
  std::ifstream in(kSample);
  std::ostringstream out;
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("*% End", 0) != 0) out << line << "\n";
  for (int o = 0; o < 40; ++o) {
    std::string name = "Opt" + std::to_string(o);
    out << "*OpenUI *" << name << "/Option " << o << ": PickOne\n";
    out << "*OrderDependency: " << 20 + o << " AnySetup *" << name << "\n";
    out << "*Default" << name << ": C0\n";
    for (int c = 0; c < 12; ++c) out << "*" << name << " C" << c << "/Choice " << c << ": \"\"\n";
    out << "*CloseUI: *" << name << "\n";
    out << "*de.Translation " << name << "/Wahl " << o << ": \"\"\n";
    for (int c = 0; c < 12; ++c) out << "*de." << name << " C" << c << "/Wert " << c << ": \"\"\n";
  }
  return out.str();
}

struct Subject {
  std::string name, path;
  ppd_file_t *ppd;
};

} // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::string(argv[1]) == "--write-ppd") { // for bench_host.sh
    std::ofstream(argv[2]) << PrinterSizedPPD();
    return 0;
  }
  int core = bench::PinToOneCore();
  std::printf("pinned to core %d%s\n", core, core < 0 ? " (not allowed here)" : "");
  pde::SetLogToStderr(false);
  auto bundle = pde::Bundle::Open(PDE_BUNDLE_DIR);
  if (!bundle) return 2;
  JobAccountingPDEPlugIn2 factory;
  factory.initWithBundle(bundle.get());

  std::string text = PrinterSizedPPD();
  test::TempFile big(text, ".ppd");
  if (!big) return 2;
  std::printf("printer-sized PPD: %zu bytes\n", text.size());

  bench::Table table("opening sequence (construct, view, restore, will show, release) / libcups open");
  std::vector<Subject> subjects = {{"sample PPD (3 KB)", kSample, nullptr}, {"printer-sized PPD (28 KB)", big.path(), nullptr}};
  const double goals[] = {0.5, 0.1};
  for (size_t s = 0; s < subjects.size(); ++s) {
    Subject &subject = subjects[s];
    subject.ppd = ppdOpenFile(subject.path.c_str());
    if (!subject.ppd) return 2;
    ppdMarkDefaults(subject.ppd);
    auto host = std::make_shared<test::MarkingHost>(subject.ppd);
    auto open = [&] {
      auto panels = factory.PDEPanelsForType(kJobAccountingPanelType, host);
      bench::Keep(test::ShowPanel(*panels->front()));
      pde::Journal::shared().clear();
    };
    auto cups = [&] {
      ppd_file_t *ppd = ppdOpenFile(subject.path.c_str());
      ppdMarkDefaults(ppd);
      bench::Keep(ppd);
      ppdClose(ppd);
    };
    bench::Spread ours, theirs;
    bench::Spread ratio = bench::RatioOf(bench::Loop(open), bench::Loop(cups), 21, &ours, &theirs);
    table.atMost("opening / libcups open, " + subject.name, ratio, goals[s]);
    table.report("  opening sequence", ours, "ns");
    table.report("  libcups open", theirs, "ns");
    open(); // warm: later openings are what a dialog pays
    bench::Allocations a = bench::CountAllocations(open), c = bench::CountAllocations(cups);
    table.report("  allocations per opening (malloc)", static_cast<double>(a.mallocs));
    table.report("  allocations per opening (operator new)", static_cast<double>(a.news));
    table.report("  allocations per libcups open (malloc)", static_cast<double>(c.mallocs));
    {
      // Where the opening's allocations are made, step by step.
      std::shared_ptr<pde::PDEPanel> panel;
      std::optional<pde::PDEError> error;
      auto step = [&](const char *name, auto &&f) {
        table.report(std::string("    of which ") + name + " (malloc)", static_cast<double>(bench::CountAllocations(f).mallocs));
      };
      step("construct", [&] { panel = factory.PDEPanelsForType(kJobAccountingPanelType, host)->front(); });
      step("view", [&] { panel->panelView(); });
      step("restore", [&] { panel->restoreValuesAndReturnError(&error); });
      step("will show", [&] { panel->willShow(); });
      step("release", [&] { panel.reset(); });
    }

    // The heap an open panel holds, over 100 panels kept open at once.
    std::vector<std::shared_ptr<pde::PDEPanel>> panels;
    std::size_t before = bench::LiveHeapBytes();
    for (int i = 0; i < 100; ++i) {
      auto list = factory.PDEPanelsForType(kJobAccountingPanelType, host);
      test::ShowPanel(*list->front());
      panels.push_back(list->front());
    }
    std::size_t after = bench::LiveHeapBytes();
    table.report("  live heap per open panel", static_cast<double>(after - before) / 100.0, "bytes");
    panels.clear();
    pde::Journal::shared().clear();
  }
  int rc = table.print();
  for (auto &s : subjects) ppdClose(s.ppd);
  return rc;
}

#pragma GCC diagnostic pop
