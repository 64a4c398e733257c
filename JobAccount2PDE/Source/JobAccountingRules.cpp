// SPDX-License-Identifier: Apache-2.0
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
  // A sign with no digit after it reads as 0, since the digit loop below then never runs.
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  long long value = 0;
  for (; p != end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Holding the running value at 2147483648 keeps a long row of digits from overflowing. It is
    // one above INT_MAX so that "-2147483648" still reaches INT_MIN, while "99999999999" ends as
    // 2147483647 at the final clamp.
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

// The fallback is returned as given, without being held to the longest value. With a longest of
// 255, an attribute of "300" gives 255, "-5" gives 0 and "12 chars" gives 12.
std::int32_t LengthLimitFromPPD(ppd_file_t *ppd, const char *name, std::int32_t fallback, std::int32_t longest) {
  const char *value = GetCFStrFromPPD(ppd, name);
  if (!value) return fallback;
  OptString text = DecodePPDAttrValue(ppd, value);
  if (!text) return 0;
  return std::clamp(ParseLimit(text->data(), text->data() + text->size()), 0, longest);
}

namespace {

// Lengths are counted in UTF-16 units. Only the first backslash splits the text; later ones count
// as characters of the second part. The first part may be empty, the second may not.
bool IDRule(std::u16string_view text) {
  size_t backslash = text.find(u'\\');
  if (backslash == std::u16string_view::npos) return !text.empty() && text.size() <= kIDPartLimit;
  // For ab\cde the size is 6 and the backslash is at 2, which leaves 3 units after it.
  size_t after = text.size() - backslash - 1;
  return backslash <= kIDPartLimit && after >= 1 && after <= kIDPartLimit;
}

} // namespace

bool AccountIDRule(const OptString &text) { return text && IDRule(*text); }

bool AccountIDRule(const OptSecret &text) { return text && IDRule(text->view()); }

bool PasswordPairRule(const OptSecret &password, const OptSecret &confirmation, bool hasSessionPPD,
                      ppd_file_t *sessionPPD) {
  // A lasting empty secret lets both conditionals yield a reference, so neither text is copied
  // just to be compared.
  static const pde::SecretString kEmpty;
  const pde::SecretString &pw = password ? *password : kEmpty;
  bool ok = true;
  // An empty password skips both limits, even where the PPD sets a minimum, but must still match
  // its confirmation.
  if (hasSessionPPD && !pw.empty()) {
    // Without a session PPD there are no limits, but the pair still counts.
    std::int32_t max = LengthLimitFromPPD(sessionPPD, kMaxLengthKey, kDefaultLengthLimit, kLongestPassword);
    // The minimum is not cut to kLongestPassword: one above the maximum refuses every non-empty
    // password. Both limits are at least 0, which the casts to size_t below rely on.
    std::int32_t min = LengthLimitFromPPD(sessionPPD, kMinLengthKey, kDefaultMinLength, INT32_MAX);
    if (pw.size() > static_cast<size_t>(max)) ok = false;
    else if (pw.size() < static_cast<size_t>(min)) ok = false;
  }
  if (!pde::CanonicallyEqual(pw, confirmation ? *confirmation : kEmpty)) ok = false;
  return ok;
}

const ja::AccountType *AccountTypeOfPPD(ppd_file_t *ppd, std::optional<std::string_view> keyword) {
  if (!ppd) return nullptr;
  // The name is copied into a string because a string_view need not end in a null character. The
  // returned view points into the PPD's own text, so it holds only while the PPD is open.
  auto attribute = [ppd](std::string_view name) -> std::optional<std::string_view> {
    const char *value = GetCFStrFromPPD(ppd, std::string(name).c_str());
    return value ? std::optional<std::string_view>(value) : std::nullopt;
  };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated
  bool vendor = ppdFindOption(ppd, kUserIDKey) != nullptr;
#pragma GCC diagnostic pop
  return ja::AccountTypeForPPD(vendor, keyword, attribute);
}

// With a null PPD every lookup answers absent, so no separate check is needed.
ja::AttributeAccounting AttributesOfPPD(ppd_file_t *ppd, const ja::AccountType &type) {
  return ja::AttributesOf(type, [ppd](std::string_view name) -> std::optional<std::string_view> {
    const char *value = GetCFStrFromPPD(ppd, std::string(name).c_str());
    return value ? std::optional<std::string_view>(value) : std::nullopt;
  });
}

bool MandatoryInPPD(ppd_file_t *ppd, std::string_view ippName) {
  const char *value = GetCFStrFromPPD(ppd, ja::kMandatoryAttribute);
  if (!value) return false;
  std::string_view names(value);
  size_t start = 0;
  while (start < names.size()) {
    // Whole names are compared, with case. In "job-account-id, job-password" the first name ends
    // at 14, the space at 15 gives an empty name, and the next name starts at 16.
    size_t end = names.find_first_of(" ,\t\r\n\"", start);
    if (end == std::string_view::npos) end = names.size();
    if (names.substr(start, end - start) == ippName) return true;
    start = end + 1;
  }
  return false;
}

PatternClass PatternClassOf(char c) {
  switch (c) {
  case '1': return PatternClass::ASCIIDigit;
  case 'A': return PatternClass::ASCIILetter;
  case 'C': return PatternClass::ASCIIComplex;
  case '.': return PatternClass::ASCIIAny;
  case 'N': return PatternClass::UTF8Digit;
  case 'U': return PatternClass::UTF8Letter;
  default: return PatternClass::UTF8Any;
  }
}

bool InPatternClass(char32_t c, PatternClass klass) {
  // Control characters and surrogates are refused before the switch, so ASCIIAny needs only its
  // upper bound to mean 0x20 to 0x7E.
  bool control = c < 0x20 || (c >= 0x7F && c < 0xA0);
  if (control || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return false;
  bool asciiDigit = c >= '0' && c <= '9';
  bool asciiLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  switch (klass) {
  case PatternClass::ASCIIDigit: return asciiDigit;
  case PatternClass::ASCIILetter: return asciiLetter;
  case PatternClass::ASCIIComplex: return c > ' ' && c < 0x7F;
  case PatternClass::ASCIIAny: return c < 0x7F;
  case PatternClass::UTF8Digit: return pde::IsUnicodeDecimalDigit(c);
  case PatternClass::UTF8Letter: return pde::IsUnicodeLetter(c);
  case PatternClass::UTF8Any: return true;
  }
  return false;
}

bool PatternRule(std::u16string_view text, std::string_view pattern) {
  size_t position = 0, octets = 0;
  // The position counts code points while i counts UTF-16 units, so a surrogate pair uses up one
  // pattern character.
  for (size_t i = 0; i < text.size(); ++position) {
    char32_t c = text[i++];
    // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone surrogate stays as it is and is
    // refused by InPatternClass.
    if (c >= 0xD800 && c < 0xDC00 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    octets += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // The position test must come before the pattern is indexed below. The octet test can refuse a
    // shorter text: under "****", two é take 4 octets and pass, a third makes 6 and fails.
    if (position >= pattern.size() || octets > pattern.size()) return false;
    if (!InPatternClass(c, PatternClassOf(pattern[position]))) return false;
  }
  return true;
}

std::optional<PatternClass> CommonPatternClass(std::string_view pattern) {
  if (pattern.empty()) return std::nullopt;
  PatternClass first = PatternClassOf(pattern[0]);
  // Classes are compared, not characters, so "*x" has the common class UTF8Any, while "11A" has
  // none.
  for (char c : pattern)
    if (PatternClassOf(c) != first) return std::nullopt;
  return first;
}
