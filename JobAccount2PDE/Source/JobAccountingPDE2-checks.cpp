// Credential checks: the password pair, the account ID and the PIN code.
#include "JobAccountingPDE2.h"

#include <climits>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using pde::OptString;
using pde::String;

namespace {

// Limits used when the session's PPD does not give them (the password
// formatter's default maximum, and no minimum).
constexpr std::int32_t kDefaultMaxLength = 32;
constexpr std::int32_t kDefaultMinLength = 0;
constexpr size_t kIDPartLimit = 64;

// A limit attribute's value as an integer; the default when the PPD has no
// such attribute, 0 when its text is not ASCII. A negative limit counts as
// 0: a negative maximum refuses every non-empty password and a negative
// minimum asks for nothing.
std::int32_t PasswordLimit(ppd_file_t *ppd, const char *name, std::int32_t fallback) {
  const char *value = GetCFStrFromPPD(ppd, name);
  if (!value) return fallback;
  if (!pde::StringWithCString(value, pde::kASCIIStringEncoding)) return 0;
  return std::max<std::int32_t>(0, LimitFromText(value));
}

} // namespace

std::int32_t LimitFromText(const char *text) {
  if (!text) return 0;
  const char *p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<std::int32_t>(std::clamp<long long>(value, INT_MIN, INT_MAX));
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
    std::int32_t max = PasswordLimit(session, kMaxLengthKey, kDefaultMaxLength);
    std::int32_t min = PasswordLimit(session, kMinLengthKey, kDefaultMinLength);
    if (pw.size() > static_cast<size_t>(max)) CanPrint = false;
    else if (pw.size() < static_cast<size_t>(min)) CanPrint = false;
  }
  if (!pde::CanonicallyEqual(pw, confirmation.value_or(String()))) CanPrint = false;
  return CanPrint;
}

String JobAccountingPDE2::DefaultAccountID(bool asciiOnly) {
  OptString name = pde::CSCopyUserName(false);
  auto plain = name ? pde::CStringUsingEncoding(*name, asciiOnly ? pde::kASCIIStringEncoding : pde::kUTF8StringEncoding)
                    : std::nullopt;
  return plain ? *name : String(u"Unknown");
}

OptString JobAccountingPDE2::storedUserID() {
  OptString value;
  if (pde::PMPrintSettingsGetValue(printSettings(), kNSUserIDKey, &value) != pde::kPMNoError) value = DefaultAccountID(false);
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
    if (!EnterPW) pde::PMPrintSettingsGetValue(settings, kNSEnterPWKey, &EnterPW);
    if (!ConfirmPW) pde::PMPrintSettingsGetValue(settings, kNSConfirmPWKey, &ConfirmPW);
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
