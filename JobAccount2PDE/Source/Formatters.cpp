// The four field formatters.
#include "Formatters.h"

#include "JobAccountingPDE2.h"

#include <cstring>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using pde::OptString;
using pde::String;

namespace {

constexpr std::int32_t kDefaultMaximum = 32;

// A limit attribute of `externppd` as an integer: the default when absent,
// 0 when its value is not UTF-8.
std::int32_t MaximumFromPPD(const char *name) {
  const char *value = GetCFStrFromPPD(externppd, name);
  if (!value) return kDefaultMaximum;
  if (!pde::IsValidUTF8(value)) return 0; // checked without allocating: this runs per keystroke
  return LimitFromText(value);
}

// The marker word from a range attribute: "Alphanumeric" when its text
// holds that word (or is not UTF-8), else "characters".
const char16_t *CharacterSetFromPPD(const char *name) {
  const char *value = GetCFStrFromPPD(externppd, name);
  if (!value) return u"characters";
  if (!pde::IsValidUTF8(value)) return u"Alphanumeric";
  return std::strstr(value, "Alphanumeric") ? u"Alphanumeric" : u"characters";
}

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

JAPWFormatter2::JAPWFormatter2()
    : maxPasswordLength(MaximumFromPPD(kMaxLengthKey)), characterSet(CharacterSetFromPPD("APWRange")),
      symbols_(std::u16string_view(characterSet) == u"characters") {}

bool JAPWFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  return CheckText(partial, maxPasswordLength, symbols_, IsPasswordSymbol) && Accept(partial, newString);
}

PINCodePWFormatter::PINCodePWFormatter()
    : maxIDLength(MaximumFromPPD("AccountmaxIDLength")), characterSet(CharacterSetFromPPD("PINCodeRange")),
      symbols_(std::u16string_view(characterSet) == u"characters") {}

bool PINCodePWFormatter::isPartialStringValid(const String &partial, String *newString, OptString *) {
  return CheckText(partial, maxIDLength, symbols_, IsPINAndIDSymbol) && Accept(partial, newString);
}

bool JAIDFormatter2::isPartialStringValid(const String &partial, String *newString, OptString *) {
  if (!pde::IsLatin1(partial)) return false; // refused silently
  return CheckText(partial, MaximumFromPPD("AccountMaxIDLength"), true, IsPINAndIDSymbol) &&
         Accept(partial, newString);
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
