// SPDX-License-Identifier: Apache-2.0
// The panel's controls: construction of labels and pop-ups, and the one
// refresh; each layout's own controls are in the -layouts file.
#include "JobAccountingPDE2.h"

#include "PPDText.h"

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using pde::OptString;
using pde::Point;
using pde::String;

void JobAccountingPDE2::initializeUI() {
  ppd_encoding = PPDTextEncoding(ppd);
  ClickJACTab = true;
  if (JobAccountTypeOptions) {
    JobAccountTypeTitle.setStringValue(optionLabel(JobAccountTypeOptions, kJobAccountTypeKey));
    SettingsTitle.setStringValue(Localized(u"Settings"));
  } else {
    JobAccountTypePopUp.setEnabled(false);
  }
  if (PermissionTypeOptions)
    PermissionTitle.setStringValue(pde::FormatString(u"%@:", {Localized(u"Permission")}));
  else
    PermissionPopUp.setEnabled(false);
  UserIDTitle.setStringValue(optionLabel(ppdFindOption(ppd, kUserIDKey), kUserIDKey));
  EnterPWTitle.setStringValue(optionLabel(ppdFindOption(ppd, kEnterPWKey), kEnterPWKey));
  ConfirmPWTitle.setStringValue(optionLabel(ppdFindOption(ppd, kConfirmPWKey), kConfirmPWKey));
  EnterPWRange.setStringValue(localizedAttributeText(ppd, pde::U(kPasswordRangeKey)));
  ConfirmPWRange.setStringValue(localizedAttributeText(ppd, pde::U(kConfirmRangeKey)));
  tavrelLogoView.setHidden(false);
  tavrelLogoView.setFrameOrigin(Point{0, 0});
  tavrelLogoView.display();
  const LayoutRole &role = layoutRole();
  if (role.textsFirst) (this->*role.texts)();
  (this->*role.show)();
  if (!hasInited) {
    if (JobAccountTypeOptions) InitPopUpFromArray(JobAccountTypePopUp.get(), JobAccountTypeChoices.get());
    else JobAccountTypePopUp.setEnabled(false);
    if (PermissionTypeOptions) InitPopUpFromArray(PermissionPopUp.get(), PermissionTypeChoices.get());
    else PermissionPopUp.setEnabled(false);
    hasInited = true;
  }
}

namespace {

// Selects the recorded choice in its pop-up; a choice not in the list
// disables the pop-up and records the toolkit's not-found value.
void SelectRecorded(JAPDEChoice2 *selection, const JAPDEChoiceList *list, std::int64_t &index,
                    pde::Outlet<pde::PopUpButton> &popUp) {
  if (!selection) return;
  index = pde::NSNotFound;
  if (list)
    for (size_t i = 0; i < list->size(); ++i)
      if ((*list)[i].get() == selection) index = static_cast<std::int64_t>(i);
  if (index == pde::NSNotFound) popUp.setEnabled(false);
  else popUp.selectItemAtIndex(index);
}

} // namespace

void JobAccountingPDE2::updateUI() {
  // The fields are filled from the panel's values below; what the user typed
  // into them is taken over first, so no refresh (a later showing included)
  // loses it. Values just restored or confirmed are newer and win.
  if (entriesCurrent_) takeEnteredValues();
  refreshControls();
}

void JobAccountingPDE2::refreshControls() {
  ppd_encoding = PPDTextEncoding(ppd);
  const LayoutRole &role = layoutRole();
  (this->*role.show)();
  if (role.texts) (this->*role.texts)();
  const char *extended = GetCFStrFromPPD(ppd, kExtendedAccountKey);
  ExtendedAcctStr = extended ? std::string(extended) : std::string("False");
  if (hasInited) {
    SelectRecorded(JobAccountTypeSelection, JobAccountTypeChoices.get(), JobAccountTypeIndex, JobAccountTypePopUp);
    SelectRecorded(permissionTypeSelection, PermissionTypeChoices.get(), PermissionTypeIndex, PermissionPopUp);
    UserIDBox.setStringValue(UserID);
    ShowSecret(EnterPWBox, EnterPW);
    ShowSecret(ConfirmPWBox, ConfirmPW);
    ShowSecret(PINCodePWBox, PINCodePW);
    entriesCurrent_ = true;
  }
  if (*ExtendedAcctStr == "False") {
    pdeView.setFrameOrigin(Point{0, 20});
    tavrelLogoView.setFrameOrigin(Point{180, 20});
  }
}

#pragma GCC diagnostic pop
