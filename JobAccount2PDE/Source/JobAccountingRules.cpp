// The credential rules and the length limits they read from a PPD.
#include "JobAccountingRules.h"

#include "PPDText.h"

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

namespace {

bool IDRule(std::u16string_view text) {
  size_t backslash = text.find(u'\\');
  if (backslash == std::u16string_view::npos) return !text.empty() && text.size() <= kIDPartLimit;
  size_t after = text.size() - backslash - 1;
  return backslash <= kIDPartLimit && after >= 1 && after <= kIDPartLimit;
}

} // namespace

bool AccountIDRule(const OptString &text) { return text && IDRule(*text); }

bool AccountIDRule(const OptSecret &text) { return text && IDRule(text->view()); }

bool PasswordPairRule(const OptSecret &password, const OptSecret &confirmation, bool hasSessionPPD,
                      ppd_file_t *sessionPPD) {
  static const pde::SecretString kEmpty;
  const pde::SecretString &pw = password ? *password : kEmpty;
  bool ok = true;
  if (hasSessionPPD && !pw.empty()) {
    // Without a session PPD there are no limits, but the pair still counts.
    std::int32_t max = LengthLimitFromPPD(sessionPPD, kMaxLengthKey, kDefaultLengthLimit, kLongestPassword);
    std::int32_t min = LengthLimitFromPPD(sessionPPD, kMinLengthKey, kDefaultMinLength, INT32_MAX);
    if (pw.size() > static_cast<size_t>(max)) ok = false;
    else if (pw.size() < static_cast<size_t>(min)) ok = false;
  }
  if (!pde::CanonicallyEqual(pw, confirmation ? *confirmation : kEmpty)) ok = false;
  return ok;
}
