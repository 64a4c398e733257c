// SPDX-License-Identifier: Apache-2.0
// Interface-file loading, connected to a real panel as owner.
#include "FuzzSupport.h"

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Setup();
  pde::Journal::shared().clear(); // keeps each run's allocations balanced
  ppd_file_t *ppd = fuzz::SamplePPD();
  auto panel = JobAccountingPDE2::initWithCallback(std::make_shared<fuzz::Host>(ppd));
  std::string path = fuzz::WriteTemp(data, size, ".json");
  if (auto nib = pde::Nib::Load(path, panel.get())) {
    for (pde::View *v : (*nib)->namedObjects()) {
      if (auto *b = dynamic_cast<pde::Button *>(v)) b->performClick();
      if (auto *p = dynamic_cast<pde::PopUpButton *>(v)) p->userSelect(0);
      if (auto *t = dynamic_cast<pde::TextField *>(v)) t->userType(u"a1");
    }
    panel->willShow(); // the outlets now point into this file's objects
    panel->updateUI();
  }
  unlink(path.c_str());
  return 0;
}
