// Credential checks: the password pair, the account ID and the PIN code.
#include "JobAccountingPDE2.h"

#include <algorithm>
#include <climits>
#include <cstring>

using pde::OptString;
using pde::String;

namespace {

// The minimum password length when the session's PPD gives none (the
// maximum is kDefaultLengthLimit, as in the formatters).
constexpr std::int32_t kDefaultMinLength = 0;

// Leading white space, an optional sign, then decimal digits up to the
// first other character; 0 without digits; clamped to 32 bits.
template <class Char> std::int32_t ParseLimit(const Char *p, const Char *end) {
  auto space = [](Char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (p != end && space(*p)) ++p;
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long value = 0;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

std::int32_t LimitFromText(const char *text) {
  if (!text) return 0;
  return ParseLimit(text, text + std::strlen(text));
}

std::int32_t LengthLimitFromPPD(ppd_file_t *ppd, const char *name, std::int32_t fallback, std::int32_t longest) {
  const char *value = GetCFStrFromPPD(ppd, name);
  if (!value) return fallback;
  OptString text = DecodePPDAttrValue(ppd, value);
  if (!text) return 0;
  return std::clamp(ParseLimit(text->data(), text->data() + text->size()), 0, longest);
}

bool AccountIDRule(const OptString &text) {
  if (!text) return false;
  size_t backslash = text->find(u'\\');
  if (backslash == String::npos) return !text->empty() && text->size() <= kIDPartLimit;
  size_t after = text->size() - backslash - 1;
  return backslash <= kIDPartLimit && after >= 1 && after <= kIDPartLimit;
}

bool JobAccountingPDE2::passwordRule(const OptString &password, const OptString &confirmation) {
  CanPrint = true;
  int status = 0;
  ppd_file_t *session = sessionPPD(&status);
  String pw = password.value_or(String());
  if (status == 0 && !pw.empty()) {
    // Without a session PPD there are no limits, but the pair still counts.
    std::int32_t max = LengthLimitFromPPD(session, kMaxLengthKey, kDefaultLengthLimit, kLongestPassword);
    std::int32_t min = LengthLimitFromPPD(session, kMinLengthKey, kDefaultMinLength, INT32_MAX);
    if (pw.size() > static_cast<size_t>(max)) CanPrint = false;
    else if (pw.size() < static_cast<size_t>(min)) CanPrint = false;
  }
  if (!pde::CanonicallyEqual(pw, confirmation.value_or(String()))) CanPrint = false;
  return CanPrint;
}

String JobAccountingPDE2::DefaultAccountID() {
  // ASCII only: the account-ID field admits nothing else, so a default it
  // could not hold would be written unchecked.
  OptString name = pde::CSCopyUserName(false);
  return name && pde::CStringUsingEncoding(*name, pde::kASCIIStringEncoding) ? *name : String(u"Unknown");
}

OptString JobAccountingPDE2::storedUserID() {
  OptString value;
  if (pde::PMPrintSettingsGetValue(printSettings(), kNSUserIDKey, &value) != pde::kPMNoError) value = DefaultAccountID();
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
