// SPDX-License-Identifier: Apache-2.0
// The panel's controls: construction of labels, layout and pop-ups, and the
// one refresh.
#include "JobAccountingPDE2.h"

#include "PPDText.h"

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using pde::Color;
using pde::OptString;
using pde::Point;
using pde::String;

namespace {

// Where a queue's job attributes place the account group and the PIN
// code's view, whose first label is at y 108 in each: the first of them
// with its label on the account type's row (y 206), the second on the row
// of the "Settings" title below it (y 178).
constexpr Point kFirstRow{0, 98};
constexpr Point kSecondRow{0, 70};

} // namespace

void JobAccountingPDE2::applyLayout(ja::Layout layout) {
  const Color black = Color::blackColor(), gray = Color::grayColor();
  if (layout == ja::Layout::JobAttributes) {
    // Only what the queue takes, top down where the pop-ups stand in the
    // other layouts: the account ID (the account group without its
    // password pair), then the PIN code. A driverless queue has no account
    // types or permissions to pick.
    ja::AttributeAccounting taken = AttributesOfPPD(ppd, accountType());
    JobAccountTypeTitle.setHidden(true);
    JobAccountTypePopUp.setHidden(true);
    SettingsTitle.setHidden(true);
    PermissionTitle.setHidden(true);
    PermissionPopUp.setHidden(true);
    for (auto *field : {&EnterPWTitle, &EnterPWRange, &ConfirmPWTitle, &ConfirmPWRange}) field->setHidden(true);
    EnterPWBox.setHidden(true);
    ConfirmPWBox.setHidden(true);
    AccountView.setHidden(!taken.accountID);
    UserIDTitle.setTextColor(black);
    UserIDBox.setEnabled(true);
    PINCodeView.setHidden(taken.pattern.empty());
    PINcodeBoxTitle.setTextColor(black);
    PINcodePWRange.setTextColor(black);
    PINCodePWBox.setEnabled(true);
    AccountView.setFrameOrigin(kFirstRow);
    PINCodeView.setFrameOrigin(taken.accountID ? kSecondRow : kFirstRow);
    AccountView.display();
    PINCodeView.display();
    return;
  }
  if (layout == ja::Layout::Pincode) {
    AccountView.setHidden(true);
    PINCodeView.setHidden(false);
    PermissionTitle.setTextColor(black);
    PermissionPopUp.setEnabled(true);
    SettingsTitle.setTextColor(black);
    PINcodeBoxTitle.setTextColor(black);
    PINcodePWRange.setTextColor(black);
    PINCodePWBox.setEnabled(true);
    PINCodeView.setFrameOrigin(Point{0, 0});
    PINCodeView.display();
    return;
  }
  bool on = layout == ja::Layout::Account;
  const Color &color = on ? black : gray;
  AccountView.setHidden(false);
  PINCodeView.setHidden(true);
  PermissionTitle.setTextColor(color);
  PermissionPopUp.setEnabled(on);
  SettingsTitle.setTextColor(color);
  UserIDTitle.setTextColor(color);
  UserIDBox.setEnabled(on);
  EnterPWTitle.setTextColor(color);
  EnterPWRange.setTextColor(color);
  ConfirmPWTitle.setTextColor(color);
  ConfirmPWRange.setTextColor(color);
  EnterPWBox.setEnabled(on);
  ConfirmPWBox.setEnabled(on);
  AccountView.setFrameOrigin(Point{0, 0});
  AccountView.display();
}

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
  if (accountType().layout == ja::Layout::JobAttributes) setJobAttributeTexts();
  applyLayout(accountType().layout);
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
  ppd_encoding = PPDTextEncoding(ppd);
  ja::Layout layout = accountType().layout;
  applyLayout(layout);
  if (layout == ja::Layout::Pincode) {
    PINcodeBoxTitle.setStringValue(optionLabel(PincodeOptions, kPincodeOptionsKey));
    PINcodePWRange.setStringValue(localizedAttributeText(ppd, pde::U(kPINCodeRangeKey)));
  } else if (layout == ja::Layout::JobAttributes) {
    setJobAttributeTexts();
  }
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

String JobAccountingPDE2::jobPINHint(bool withMandatory) {
  const ja::AccountType &type = accountType();
  std::string_view pattern = AttributesOfPPD(ppd, type).pattern;
  String count = pde::U(std::to_string(pattern.size()));
  std::optional<PatternClass> common = CommonPatternClass(pattern);
  const char16_t *key = u"PINPatternCharacters";
  if (common == PatternClass::ASCIIDigit || common == PatternClass::UTF8Digit) key = u"PINPatternDigits";
  else if (common == PatternClass::ASCIILetter || common == PatternClass::UTF8Letter) key = u"PINPatternLetters";
  String hint = pde::FormatString(Localized(key), {count});
  if (withMandatory && MandatoryInPPD(ppd, ja::kIPPPassword)) hint = pde::FormatString(Localized(u"PINRequired"), {hint});
  return hint;
}

void JobAccountingPDE2::setJobAttributeTexts() {
  String idTitle = pde::FormatString(u"%@:", {Localized(u"IPPAccountID")});
  String pinTitle = pde::FormatString(u"%@:", {Localized(u"IPPPINCode")});
  String range = pde::FormatString(u"(%@)", {jobPINHint(true)});
  UserIDTitle.setStringValue(idTitle);
  PINcodeBoxTitle.setStringValue(pinTitle);
  PINcodePWRange.setStringValue(range);
  p_UserIDTitle.setStringValue(idTitle);
  p_PINcodeBoxTitle.setStringValue(pinTitle);
  p_PINcodePWRange.setStringValue(range);
}

#pragma GCC diagnostic pop
