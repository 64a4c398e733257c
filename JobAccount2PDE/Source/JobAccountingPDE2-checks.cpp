// SPDX-License-Identifier: Apache-2.0
// Credential checks: the password pair, the account ID and the PIN code.
#include "JobAccountingPDE2.h"

#include "PPDText.h"

using pde::OptString;
using pde::String;

// Gathers the entered credentials and judges them, leaving the verdicts in CanPrint and
// CanPrintforUserID, which later checks overwrite. ClickJACTab chooses the source: when set, the
// panel's fields are read; otherwise the members are, completed from the print settings where they
// are absent. The Popup_ checks read the confirmation window's fields instead. Absent and empty
// differ throughout: an absent value may be looked up elsewhere, while an empty one is an entry in
// its own right.
OptSecret JobAccountingPDE2::FieldSecret(const pde::Outlet<pde::SecureTextField> &field) {
  const pde::SecretString *text = field.secretValue();
  return text ? OptSecret(*text) : std::nullopt;
}

void JobAccountingPDE2::ShowSecret(pde::Outlet<pde::SecureTextField> &field, const OptSecret &text) {
  field.setSecretValue(text ? text->view() : pde::SecretView());
}

OptSecret JobAccountingPDE2::StoredSecret(const pde::PrintSettings *settings, const String &key) {
  pde::SecretString value;
  // Any error reads as absent, which lets callers choose their own fallback.
  if (pde::PMPrintSettingsGetSecretValue(settings, key, &value) != pde::kPMNoError) return std::nullopt;
  return value;
}

// An absent value is written as the empty text; the key is not removed.
void JobAccountingPDE2::StoreSecret(pde::PrintSettings *settings, const String &key, const OptSecret &value) {
  (void)pde::PMPrintSettingsSetSecretValue(settings, key, value ? value->view() : pde::SecretView());
}

bool JobAccountingPDE2::passwordRule(const OptSecret &password, const OptSecret &confirmation) {
  int status = 0;
  ppd_file_t *session = sessionPPD(&status);
  CanPrint = PasswordPairRule(password, confirmation, status == 0, session);
  return CanPrint;
}

String JobAccountingPDE2::DefaultAccountID() {
  // ASCII only: the account-ID field admits nothing else, so a default it
  // could not hold would be written unchecked.
  OptString name = pde::CSCopyUserName(false);
  return name && pde::CStringUsingEncoding(*name, pde::kASCIIStringEncoding) ? *name : String(u"Unknown");
}

String JobAccountingPDE2::accountIDDefault() {
  return layoutRole().accountIDStartsEmpty ? String() : DefaultAccountID();
}

OptString JobAccountingPDE2::storedUserID() {
  OptString value;
  // Only a failed read brings in the default; an empty ID that was stored comes back empty.
  if (pde::PMPrintSettingsGetValue(printSettings(), kNSUserIDKey, &value) != pde::kPMNoError) value = accountIDDefault();
  return value;
}

bool JobAccountingPDE2::passwordIsValid() {
  if (ClickJACTab) {
    // A field that does not exist counts as the empty text.
    EnterPW = FieldSecret(EnterPWBox).value_or(pde::SecretString());
    ConfirmPW = FieldSecret(ConfirmPWBox).value_or(pde::SecretString());
  }
  return passwordPairCheck();
}

bool JobAccountingPDE2::passwordPairCheck() {
  if (!ClickJACTab) {
    // Not shown yet: the values the commit and the gate will write.
    pde::PrintSettings *settings = printSettings();
    if (!EnterPW) EnterPW = StoredSecret(settings, kNSEnterPWKey);
    if (!ConfirmPW) ConfirmPW = StoredSecret(settings, kNSConfirmPWKey);
  }
  return passwordRule(EnterPW, ConfirmPW);
}

bool JobAccountingPDE2::Popup_passwordIsValid() {
  p_EnterPW = FieldSecret(p_EnterPWBox).value_or(pde::SecretString());
  p_ConfirmPW = FieldSecret(p_ConfirmPWBox).value_or(pde::SecretString());
  return passwordRule(p_EnterPW, p_ConfirmPW);
}

bool JobAccountingPDE2::UserIDValidationCheck() {
  return accountIDCheck(ClickJACTab ? UserIDBox.stringValue() : UserID);
}

bool JobAccountingPDE2::accountIDCheck(OptString t) {
  ppd_encoding = PPDTextEncoding(ppd);
  if (!t) {
    UserID = storedUserID();
    t = UserID;
  }
  CanPrintforUserID = AccountIDRule(t);
  return CanPrintforUserID;
}

bool JobAccountingPDE2::Popup_UserIDValidationCheck() { return windowAccountIDCheck(p_UserIDBox.stringValue()); }

bool JobAccountingPDE2::windowAccountIDCheck(const OptString &id) {
  CanPrintforUserID = AccountIDRule(id);
  return CanPrintforUserID;
}

bool JobAccountingPDE2::IDOnlyValidationCheck() {
  return pinCodeCheck(ClickJACTab ? FieldSecret(PINCodePWBox) : PINCodePW);
}

bool JobAccountingPDE2::pinCodeCheck(OptSecret t) {
  ppd_encoding = PPDTextEncoding(ppd);
  if (!t) {
    PINCodePW = StoredSecret(printSettings(), kNSPINCodeKey);
    t = PINCodePW;
  }
  CanPrintforUserID = AccountIDRule(t);
  return CanPrintforUserID;
}

OptString JobAccountingPDE2::JobAttributesRefusal(const OptString &accountID, const OptSecret &pinCode) {
  ja::AttributeAccounting taken = AttributesOfPPD(ppd, accountType());
  // An entry the queue does not take is treated as empty and then passes, whatever the caller
  // handed in.
  String id = taken.accountID ? accountID.value_or(String()) : String();
  pde::SecretView pin = !taken.pattern.empty() && pinCode ? pinCode->view() : pde::SecretView();
  // An empty ID fails only where the queue both takes it and lists job-account-id as mandatory; a
  // filled one must pass AccountIDRule. The PIN code below is treated the same way with its
  // pattern.
  CanPrintforUserID = id.empty() ? !(taken.accountID && MandatoryInPPD(ppd, ja::kIPPAccountID)) : AccountIDRule(id);
  CanPrint = pin.empty() ? !(!taken.pattern.empty() && MandatoryInPPD(ppd, ja::kIPPPassword))
                         : PatternRule(pin, taken.pattern);
  // One message at a time: when both entries fail, the account ID's is returned and the PIN code's
  // appears on the next attempt.
  if (!CanPrintforUserID) return Localized(id.empty() ? u"IPPAccountIDNeeded" : u"IPPAccountIDRefused");
  if (!CanPrint) {
    if (pin.empty()) return Localized(u"IPPPINCodeNeeded");
    return pde::FormatString(Localized(u"IPPPINCodeRefused"), {jobPINHint(false)});
  }
  return std::nullopt;
}
