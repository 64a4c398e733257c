// SPDX-License-Identifier: Apache-2.0
// The four field formatters.
#include "Formatters.h"

#include "JobAccountingRules.h"
#include "PPDText.h"

#include <array>
#include <cstring>
#include <string_view>

using pde::OptString;
using pde::String;

namespace {

// The marker word from a range attribute, looked for in its decoded text:
// "Alphanumeric" when the text holds that word or does not decode,
// "characters" when it does not hold it or the PPD has no such attribute.
const char16_t *CharacterSetFromPPD(ppd_file_t *ppd, const char *name) {
  const char *value = GetCFStrFromPPD(ppd, name);
  if (!value) return u"characters";
  OptString text = DecodePPDAttrValue(ppd, value);
  if (!text || text->find(u"Alphanumeric") != String::npos) return u"Alphanumeric";
  return u"characters";
}

bool AdmitsSymbols(const char16_t *characterSet) { return std::u16string_view(characterSet) == u"characters"; }

// One table of the rules over Latin-1, with one entry more that stands for
// every code unit above it, so a keystroke costs one load per code unit:
// each bit names a rule that admits the character.
enum : std::uint8_t {
  kLetterOrDigit = 1,     // what every limited field admits
  kPasswordCharacter = 2, // letters, digits and the password symbols
  kPINAndIDCharacter = 4, // letters, digits and the PIN and ID symbols
  kJobNameCharacter = 8,  // Latin-1 but the slash and the backslash
};

constexpr std::array<std::uint8_t, 257> MakeRules() {
  std::array<std::uint8_t, 257> rules{};
  for (int c = 0; c < 256; ++c)
    if (c != '/' && c != '\\') rules[c] = kJobNameCharacter;
  for (int c = 32; c <= 126; ++c) {
    bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letterOrDigit)
      rules[c] |= kLetterOrDigit | kPasswordCharacter | kPINAndIDCharacter;
    else if (c != '"' && c != '<' && c != '>' && c != '\\')
      rules[c] |= kPasswordCharacter;
  }
  for (char c : std::string_view(" !#$%&'()-.\\^_`{}~")) rules[static_cast<unsigned char>(c)] |= kPINAndIDCharacter;
  return rules;
}
constexpr std::array<std::uint8_t, 257> kRules = MakeRules();

inline std::uint8_t RulesOf(char16_t c) { return kRules[c < 256 ? c : 256]; }

// Whether every code unit of the text is admitted by `rule`; one pass.
inline bool AllAdmitted(const char16_t *p, size_t n, std::uint8_t rule) {
  for (size_t i = 0; i != n; ++i)
    if (!(RulesOf(p[i]) & rule)) return false;
  return true;
}

// A refusal only calls out (the beep; the Latin-1 test of the rules that
// refuse silently), and so does the copy of a longer accepted text: the
// accepting road of a keystroke needs no stack frame.
inline bool Refuse() {
  pde::NSBeep();
  return false;
}

// A text outside ISO Latin-1 is refused silently, any other with a beep.
[[gnu::noinline]] void RefuseLatin1Aware(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 0xFF) return;
  pde::NSBeep();
}

// Length and character test of the formatters that keep a maximum.
// `latin1Only`: a text that is not ISO Latin-1 is refused silently, whatever
// its length.
inline bool CheckText(std::u16string_view text, std::int32_t max, std::uint8_t rule, bool latin1Only) {
  size_t n = text.size();
  if (n == 0) return true; // a field can always be emptied
  if (max >= 0 && n <= static_cast<size_t>(max) && AllAdmitted(text.data(), n, rule)) return true;
  if (!latin1Only) return Refuse();
  RefuseLatin1Aware(text);
  return false;
}

std::uint8_t Admitted(bool symbols, std::uint8_t symbolRule) { return symbols ? symbolRule : +kLetterOrDigit; }

[[gnu::noinline]] bool AssignAccepted(const String &partial, String *newString) {
  *newString = partial;
  return true;
}

// On acceptance the text also goes to the out-parameter. The first
// character typed into a field is stored in place; any longer text goes
// through the string's own copy, out of line.
inline bool Accept(const String &partial, String *newString) {
  if (!newString || newString == &partial) return true;
  if (partial.size() != 1 || newString->empty()) return AssignAccepted(partial, newString);
  newString->resize(1); // shortens only: no allocation
  (*newString)[0] = partial[0];
  return true;
}

} // namespace

bool IsLetterOrDigit(char16_t c) { return RulesOf(c) & kLetterOrDigit; }
bool IsPasswordSymbol(char16_t c) { return (RulesOf(c) & (kLetterOrDigit | kPasswordCharacter)) == kPasswordCharacter; }
bool IsPINAndIDSymbol(char16_t c) { return (RulesOf(c) & (kLetterOrDigit | kPINAndIDCharacter)) == kPINAndIDCharacter; }

bool JAFormatterBase::getObjectValue(pde::ObjectValue *object, const String &string, OptString *) {
  if (object) *object = string;
  return true;
}

OptString JAFormatterBase::stringForObjectValue(const pde::ObjectValue &object) {
  if (auto *s = std::get_if<String>(&object)) return *s;
  return std::nullopt;
}

JAPWFormatter2::JAPWFormatter2() { JAPWFormatter2::readLimits(externppd); }

void JAPWFormatter2::readLimits(ppd_file_t *ppd) {
  maxPasswordLength = LengthLimitFromPPD(ppd, kMaxLengthKey, kDefaultLengthLimit, kLongestPassword);
  characterSet = CharacterSetFromPPD(ppd, kPasswordRangeKey);
  symbols_ = AdmitsSymbols(characterSet);
}

bool JAPWFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (!CheckText(partial, maxPasswordLength, Admitted(symbols_, kPasswordCharacter), false)) return false;
  return Accept(partial, newString);
}

bool JAPWFormatter2::isPartialSecretValid(pde::SecretView partial, pde::SecretString *, OptString *) {
  return CheckText(partial, maxPasswordLength, Admitted(symbols_, kPasswordCharacter), false);
}

PINCodePWFormatter::PINCodePWFormatter() { PINCodePWFormatter::readLimits(externppd); }

void PINCodePWFormatter::readLimits(ppd_file_t *ppd) {
  maxIDLength = LengthLimitFromPPD(ppd, "AccountmaxIDLength", kDefaultLengthLimit, kLongestAccountID);
  characterSet = CharacterSetFromPPD(ppd, kPINCodeRangeKey);
  symbols_ = AdmitsSymbols(characterSet);
  pattern.reset();
  if (const ja::AccountType *type = AccountTypeOfPPD(ppd, std::nullopt); type && !type->attributes.empty())
    pattern = std::string(AttributesOfPPD(ppd, *type).pattern);
}

bool PINCodePWFormatter::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (pattern) {
    if (!PatternRule(partial, *pattern)) return Refuse();
  } else if (!CheckText(partial, maxIDLength, Admitted(symbols_, kPINAndIDCharacter), false)) {
    return false;
  }
  return Accept(partial, newString);
}

// The field hands the proposed text in `newString` already: an accepted
// secret is kept as it stands, and nothing of it is copied.
bool PINCodePWFormatter::isPartialSecretValid(pde::SecretView partial, pde::SecretString *, OptString *) {
  if (pattern) return PatternRule(partial, *pattern) || Refuse();
  return CheckText(partial, maxIDLength, Admitted(symbols_, kPINAndIDCharacter), false);
}

JAIDFormatter2::JAIDFormatter2() { JAIDFormatter2::readLimits(externppd); }

void JAIDFormatter2::readLimits(ppd_file_t *ppd) {
  maxIDLength = LengthLimitFromPPD(ppd, "AccountMaxIDLength", kDefaultLengthLimit, kLongestAccountID);
}

bool JAIDFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (!CheckText(partial, maxIDLength, kPINAndIDCharacter, true)) return false;
  return Accept(partial, newString);
}

bool JobNameFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (partial.size() <= kMaxLength && AllAdmitted(partial.data(), partial.size(), kJobNameCharacter))
    return Accept(partial, newString);
  RefuseLatin1Aware(partial);
  return false;
}
