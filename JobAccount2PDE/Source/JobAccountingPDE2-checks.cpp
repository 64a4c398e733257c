// Credential checks: the password pair, the account ID and the PIN code.
#include "JobAccountingPDE2.h"

#include "PPDText.h"

using pde::OptString;
using pde::String;

bool JobAccountingPDE2::passwordRule(const OptString &password, const OptString &confirmation) {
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
  return accountType().layout == ja::Layout::JobAttributes ? String() : DefaultAccountID();
}

OptString JobAccountingPDE2::storedUserID() {
  OptString value;
  if (pde::PMPrintSettingsGetValue(printSettings(), kNSUserIDKey, &value) != pde::kPMNoError) value = accountIDDefault();
  return value;
}

bool JobAccountingPDE2::passwordIsValid() {
  if (ClickJACTab) {
    // A field that does not exist counts as the empty text.
    EnterPW = EnterPWBox.stringValue().value_or(String());
    ConfirmPW = ConfirmPWBox.stringValue().value_or(String());
  } else {
    // Not shown yet: the values the commit and the gate will write.
    pde::PrintSettings *settings = printSettings();
    if (!EnterPW) (void)pde::PMPrintSettingsGetValue(settings, kNSEnterPWKey, &EnterPW);
    if (!ConfirmPW) (void)pde::PMPrintSettingsGetValue(settings, kNSConfirmPWKey, &ConfirmPW);
  }
  return passwordRule(EnterPW, ConfirmPW);
}

bool JobAccountingPDE2::Popup_passwordIsValid() {
  p_EnterPW = p_EnterPWBox.stringValue().value_or(String());
  p_ConfirmPW = p_ConfirmPWBox.stringValue().value_or(String());
  return passwordRule(p_EnterPW, p_ConfirmPW);
}

bool JobAccountingPDE2::UserIDValidationCheck() {
  OptString t = ClickJACTab ? UserIDBox.stringValue() : UserID;
  CanPrintforUserID = true;
  ppd_encoding = PPDTextEncoding(ppd);
  if (!t) {
    UserID = storedUserID();
    t = UserID;
  }
  CanPrintforUserID = AccountIDRule(t);
  return CanPrintforUserID;
}

bool JobAccountingPDE2::Popup_UserIDValidationCheck() {
  CanPrintforUserID = true;
  CanPrintforUserID = AccountIDRule(p_UserIDBox.stringValue());
  return CanPrintforUserID;
}

bool JobAccountingPDE2::IDOnlyValidationCheck() {
  OptString t = ClickJACTab ? PINCodePWBox.stringValue() : PINCodePW;
  CanPrintforUserID = true;
  ppd_encoding = PPDTextEncoding(ppd);
  if (!t) {
    PINCodePW.reset();
    pde::PrintSettings *settings = printSettings();
    if (pde::PMPrintSettingsGetValue(settings, kNSPINCodeKey, &PINCodePW) != pde::kPMNoError) PINCodePW.reset();
    t = PINCodePW;
  }
  CanPrintforUserID = AccountIDRule(t);
  return CanPrintforUserID;
}

OptString JobAccountingPDE2::JobAttributesRefusal(const OptString &accountID, const OptString &pinCode) {
  ja::AttributeAccounting taken = AttributesOfPPD(ppd, accountType());
  String id = taken.accountID ? accountID.value_or(String()) : String();
  String pin = !taken.pattern.empty() ? pinCode.value_or(String()) : String();
  CanPrintforUserID = id.empty() ? !(taken.accountID && MandatoryInPPD(ppd, ja::kIPPAccountID)) : AccountIDRule(id);
  CanPrint = pin.empty() ? !(!taken.pattern.empty() && MandatoryInPPD(ppd, ja::kIPPPassword))
                         : PatternRule(pin, taken.pattern);
  if (!CanPrintforUserID) return Localized(id.empty() ? u"IPPAccountIDNeeded" : u"IPPAccountIDRefused");
  if (!CanPrint) {
    if (pin.empty()) return Localized(u"IPPPINCodeNeeded");
    return pde::FormatString(Localized(u"IPPPINCodeRefused"), {jobPINHint(false)});
  }
  return std::nullopt;
}
