// The four field formatters.
#include "Formatters.h"

#include "JobAccountingPDE2.h"

#include <cstring>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using pde::OptString;
using pde::String;

namespace {

constexpr std::int32_t kDefaultMaximum = 32;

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

// Length and character test shared by the formatters that keep a maximum.
// `symbol` is the class admitted besides letters and digits when allowed.
bool CheckText(const String &text, std::int32_t max, bool symbols, bool (*symbol)(char16_t)) {
  if (text.empty()) return true; // a field can always be emptied
  if (max < 0 || text.size() > static_cast<size_t>(max)) {
    pde::NSBeep();
    return false;
  }
  for (char16_t c : text) {
    if (IsLetterOrDigit(c) || (symbols && symbol(c))) continue;
    pde::NSBeep();
    return false;
  }
  return true;
}

bool Accept(const String &partial, String *newString) {
  if (newString) *newString = partial;
  return true;
}

} // namespace

bool IsLetterOrDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsPasswordSymbol(char16_t c) {
  return c >= 32 && c <= 126 && !IsLetterOrDigit(c) && c != u'"' && c != u'<' && c != u'>' && c != u'\\';
}

bool IsPINAndIDSymbol(char16_t c) {
  switch (c) {
  case u' ': case u'!': case u'#': case u'$': case u'%': case u'&': case u'\'': case u'(': case u')':
  case u'-': case u'.': case u'\\': case u'^': case u'_': case u'`': case u'{': case u'}': case u'~':
    return true;
  default:
    return false;
  }
}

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
  maxPasswordLength = LengthLimitFromPPD(ppd, kMaxLengthKey, kDefaultMaximum, kLongestPassword);
  characterSet = CharacterSetFromPPD(ppd, "APWRange");
  symbols_ = AdmitsSymbols(characterSet);
}

bool JAPWFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  return CheckText(partial, maxPasswordLength, symbols_, IsPasswordSymbol) && Accept(partial, newString);
}

PINCodePWFormatter::PINCodePWFormatter() { PINCodePWFormatter::readLimits(externppd); }

void PINCodePWFormatter::readLimits(ppd_file_t *ppd) {
  maxIDLength = LengthLimitFromPPD(ppd, "AccountmaxIDLength", kDefaultMaximum, kLongestAccountID);
  characterSet = CharacterSetFromPPD(ppd, "PINCodeRange");
  symbols_ = AdmitsSymbols(characterSet);
}

bool PINCodePWFormatter::isPartialStringValid(const String &partial, String *newString, OptString *) {
  return CheckText(partial, maxIDLength, symbols_, IsPINAndIDSymbol) && Accept(partial, newString);
}

JAIDFormatter2::JAIDFormatter2() { JAIDFormatter2::readLimits(externppd); }

void JAIDFormatter2::readLimits(ppd_file_t *ppd) {
  maxIDLength = LengthLimitFromPPD(ppd, "AccountMaxIDLength", kDefaultMaximum, kLongestAccountID);
}

bool JAIDFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (!pde::IsLatin1(partial)) return false; // refused silently
  return CheckText(partial, maxIDLength, true, IsPINAndIDSymbol) && Accept(partial, newString);
}

bool JobNameFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (!pde::IsLatin1(partial)) return false; // refused silently
  if (partial.size() > kMaxLength) {
    pde::NSBeep();
    return false;
  }
  for (char16_t c : partial) {
    if (c == u'/' || c == u'\\') {
      pde::NSBeep();
      return false;
    }
  }
  return Accept(partial, newString);
}
