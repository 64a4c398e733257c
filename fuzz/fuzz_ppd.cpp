// SPDX-License-Identifier: Apache-2.0
// PPD text through libcups into a panel: construction, view, restore,
// refresh, commit, print gate and summary.
#include "FuzzSupport.h"

#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Setup();
  pde::Journal::shared().clear(); // keeps each run's allocations balanced
  std::string path = fuzz::WriteTemp(data, size, ".ppd");
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  unlink(path.c_str());
  if (!ppd) return 0;
  ppdMarkDefaults(ppd);
  {
    auto host = std::make_shared<fuzz::Host>(ppd);
    if (auto panel = JobAccountingPDE2::initWithCallback(host)) {
      std::optional<pde::PDEError> error;
      panel->restoreValuesAndReturnError(&error);
      panel->saveValuesAndReturnError(&error);
      panel->panelView();
      panel->willShow();
      if (panel->JobAccountTypePopUp) panel->JobAccountTypePopUp.get()->userSelect(1);
      if (panel->PermissionPopUp) panel->PermissionPopUp.get()->userSelect(0);
      if (panel->UserIDBox) panel->UserIDBox.get()->userType(u"id\\x");
      if (panel->EnterPWBox) panel->EnterPWBox.get()->userType(u"abcd");
      if (panel->ConfirmPWBox) panel->ConfirmPWBox.get()->userType(u"abcd");
      panel->saveValuesAndReturnError(&error);
      panel->shouldPrint(); // no user events: a window ends as Cancel
      (void)panel->summaryInfo();
    }
  }
  ppdClose(ppd);
  return 0;
}

#pragma GCC diagnostic pop
