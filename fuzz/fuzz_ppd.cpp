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
      if (auto type = test::PopUp(panel, "JobAccountTypePopUp")) type.get()->userSelect(1);
      if (auto permission = test::PopUp(panel, "PermissionPopUp")) permission.get()->userSelect(0);
      if (auto id = test::Field(panel, "UserIDBox")) id.get()->userType(u"id\\x");
      if (auto password = test::SecureField(panel, "EnterPWBox")) password.get()->userType(u"abcd");
      if (auto confirmation = test::SecureField(panel, "ConfirmPWBox")) confirmation.get()->userType(u"abcd");
      panel->saveValuesAndReturnError(&error);
      panel->shouldPrint(); // no user events: a window ends as Cancel
      (void)panel->summaryInfo();
    }
  }
  ppdClose(ppd);
  return 0;
}

#pragma GCC diagnostic pop
