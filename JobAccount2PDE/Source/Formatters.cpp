// The four field formatters.
#include "Formatters.h"

#include "JobAccountingPDE2.h"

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

// One table of the rules' character classes over ASCII, so a keystroke costs
// one load per code unit; nothing above 126 belongs to any class.
enum : std::uint8_t { kLetterOrDigit = 1, kPasswordSymbol = 2, kPINAndIDSymbol = 4 };

constexpr std::array<std::uint8_t, 128> MakeClasses() {
  std::array<std::uint8_t, 128> classes{};
  for (int c = 32; c <= 126; ++c) {
    bool letterOrDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letterOrDigit)
      classes[c] = kLetterOrDigit;
    else if (c != '"' && c != '<' && c != '>' && c != '\\')
      classes[c] = kPasswordSymbol;
  }
  for (char c : std::string_view(" !#$%&'()-.\\^_`{}~")) classes[static_cast<unsigned char>(c)] |= kPINAndIDSymbol;
  return classes;
}
constexpr std::array<std::uint8_t, 128> kClasses = MakeClasses();

inline std::uint8_t ClassOf(char16_t c) { return c < 128 ? kClasses[c] : 0; }

// Length and character test shared by the formatters that keep a maximum:
// every code unit must belong to one of the classes in `admitted`.
// `latin1Only`: a text that is not ISO Latin-1 is refused silently, wherever
// its first character outside the classes stands.
inline bool CheckText(const String &text, std::int32_t max, std::uint8_t admitted, bool latin1Only) {
  if (text.empty()) return true; // a field can always be emptied
  const char16_t *p = text.data(), *end = p + text.size();
  for (; p != end; ++p)
    if (!(ClassOf(*p) & admitted)) break;
  if (latin1Only && p != end && !pde::IsLatin1(text)) return false;
  if (max < 0 || text.size() > static_cast<size_t>(max) || p != end) {
    pde::NSBeep();
    return false;
  }
  return true;
}

std::uint8_t Admitted(bool symbols, std::uint8_t symbolClass) {
  return static_cast<std::uint8_t>(symbols ? kLetterOrDigit | symbolClass : +kLetterOrDigit);
}

bool Accept(const String &partial, String *newString) {
  if (newString) *newString = partial;
  return true;
}

} // namespace

bool IsLetterOrDigit(char16_t c) { return ClassOf(c) & kLetterOrDigit; }
bool IsPasswordSymbol(char16_t c) { return ClassOf(c) & kPasswordSymbol; }
bool IsPINAndIDSymbol(char16_t c) { return ClassOf(c) & kPINAndIDSymbol; }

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
  return CheckText(partial, maxPasswordLength, Admitted(symbols_, kPasswordSymbol), false) && Accept(partial, newString);
}

PINCodePWFormatter::PINCodePWFormatter() { PINCodePWFormatter::readLimits(externppd); }

void PINCodePWFormatter::readLimits(ppd_file_t *ppd) {
  maxIDLength = LengthLimitFromPPD(ppd, "AccountmaxIDLength", kDefaultLengthLimit, kLongestAccountID);
  characterSet = CharacterSetFromPPD(ppd, kPINCodeRangeKey);
  symbols_ = AdmitsSymbols(characterSet);
}

bool PINCodePWFormatter::isPartialStringValid(const String &partial, String *newString, OptString *) {
  return CheckText(partial, maxIDLength, Admitted(symbols_, kPINAndIDSymbol), false) && Accept(partial, newString);
}

JAIDFormatter2::JAIDFormatter2() { JAIDFormatter2::readLimits(externppd); }

void JAIDFormatter2::readLimits(ppd_file_t *ppd) {
  maxIDLength = LengthLimitFromPPD(ppd, "AccountMaxIDLength", kDefaultLengthLimit, kLongestAccountID);
}

bool JAIDFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  return CheckText(partial, maxIDLength, Admitted(true, kPINAndIDSymbol), true) && Accept(partial, newString);
}

bool JobNameFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  // One pass finds the first code unit that matters: one outside Latin-1
  // (refused silently), or a slash or backslash, after which the rest must
  // still be Latin-1 for the refusal to beep.
  const char16_t *p = partial.data(), *end = p + partial.size();
  for (; p != end; ++p)
    if (*p > 0xFF || *p == u'/' || *p == u'\\') break;
  if (p != end && (*p > 0xFF || !pde::IsLatin1(partial))) return false; // refused silently
  if (partial.size() > kMaxLength || p != end) {
    pde::NSBeep();
    return false;
  }
  return Accept(partial, newString);
}
