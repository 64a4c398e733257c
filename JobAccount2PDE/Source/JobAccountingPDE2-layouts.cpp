// SPDX-License-Identifier: Apache-2.0
// What each layout does, one row a layout, and the controls each shows.
#include "JobAccountingPDE2.h"


using pde::Color;
using pde::Point;
using pde::String;

namespace {

using P = JobAccountingPDE2;

// Where a queue's job attributes place the account group and the PIN
// code's view, whose first label is at y 108 in each: the first of them
// with its label on the account type's row (y 206), the second on the row
// of the "Settings" title below it (y 178).
constexpr Point kFirstRow{0, 98};
constexpr Point kSecondRow{0, 70};

} // namespace

const JobAccountingPDE2::LayoutRole &JobAccountingPDE2::RoleOf(ja::Layout layout) {
  // layout, show, texts, textsFirst, store, gate, confirm, describe, accountIDStartsEmpty
  static const LayoutRole kRoles[] = {
      {ja::Layout::Account, &P::showAccount, nullptr, false, &P::storeAccount, &P::gateAccount, &P::okAccount,
       &P::describeAccountID, false},
      {ja::Layout::Pincode, &P::showPincode, &P::pincodeTexts, false, &P::storePincode, nullptr, &P::okAccount,
       &P::describeAccountID, false},
      {ja::Layout::NoAccount, &P::showNoAccount, nullptr, false, nullptr, nullptr, &P::okAccount,
       &P::describeAccountID, false},
      {ja::Layout::JobAttributes, &P::showJobAttributes, &P::setJobAttributeTexts, true, &P::storeJobAttributes,
       &P::gateJobAttributes, &P::okJobAttributes, &P::describeJobAccountID, true},
  };
  for (const LayoutRole &role : kRoles)
    if (role.layout == layout) return role;
  return kRoles[0];
}

void JobAccountingPDE2::showAccount() { showAccountGroup(true); }

void JobAccountingPDE2::showNoAccount() { showAccountGroup(false); }

void JobAccountingPDE2::showGroupOf(bool account, bool on) {
  const Color color = on ? Color::blackColor() : Color::grayColor();
  AccountView.setHidden(!account);
  PINCodeView.setHidden(account);
  PermissionTitle.setTextColor(color);
  PermissionPopUp.setEnabled(on);
  SettingsTitle.setTextColor(color);
}

void JobAccountingPDE2::showAccountGroup(bool on) {
  const Color color = on ? Color::blackColor() : Color::grayColor();
  showGroupOf(true, on);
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

void JobAccountingPDE2::showPincode() {
  const Color black = Color::blackColor();
  showGroupOf(false, true);
  PINcodeBoxTitle.setTextColor(black);
  PINcodePWRange.setTextColor(black);
  PINCodePWBox.setEnabled(true);
  PINCodeView.setFrameOrigin(Point{0, 0});
  PINCodeView.display();
}

void JobAccountingPDE2::pincodeTexts() {
  PINcodeBoxTitle.setStringValue(optionLabel(PincodeOptions, kPincodeOptionsKey));
  PINcodePWRange.setStringValue(localizedAttributeText(ppd, pde::U(kPINCodeRangeKey)));
}

void JobAccountingPDE2::showJobAttributes() {
  // Top down: the account ID (the account group without its password
  // pair), then the PIN code. A driverless queue has no account types or
  // permissions to pick.
  const Color black = Color::blackColor();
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
