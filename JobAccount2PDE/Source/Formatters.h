// The field formatters: each judges the text a field would hold after an
// edit, refusing lengths and characters that break its rule.
#pragma once

#include <pde/Formatter.h>

#include <cstdint>

/// Shared behaviour of the four formatters: the object value is the text.
class JAFormatterBase : public pde::Formatter {
public:
  bool getObjectValue(pde::ObjectValue *object, const pde::String &string, pde::OptString *error) override;
  pde::OptString stringForObjectValue(const pde::ObjectValue &object) override;
};

/// The account password and its confirmation.
class JAPWFormatter2 : public JAFormatterBase {
public:
  JAPWFormatter2(); // init: limits from the PPD in `externppd`, read once
  const char *className() const override { return "JAPWFormatter2"; }
  bool isPartialStringValid(const pde::String &partial, pde::String *newString, pde::OptString *error) override;
  std::int32_t maxPasswordLength = 32;
  /// "characters" (symbols admitted) or "Alphanumeric".
  const char16_t *characterSet = u"characters";

private:
  bool symbols_; // characterSet is "characters", decided once
};

/// The PIN code.
class PINCodePWFormatter : public JAFormatterBase {
public:
  PINCodePWFormatter();
  const char *className() const override { return "PINCodePWFormatter"; }
  bool isPartialStringValid(const pde::String &partial, pde::String *newString, pde::OptString *error) override;
  std::int32_t maxIDLength = 32;
  const char16_t *characterSet = u"characters";

private:
  bool symbols_;
};

/// The account ID; its maximum follows the PPD at every edit.
class JAIDFormatter2 : public JAFormatterBase {
public:
  const char *className() const override { return "JAIDFormatter2"; }
  bool isPartialStringValid(const pde::String &partial, pde::String *newString, pde::OptString *error) override;
};

/// The job name: up to 64 Latin-1 characters without slash or backslash.
class JobNameFormatter2 : public JAFormatterBase {
public:
  const char *className() const override { return "JobNameFormatter2"; }
  bool isPartialStringValid(const pde::String &partial, pde::String *newString, pde::OptString *error) override;
  static constexpr size_t kMaxLength = 64;
};

/// Character classes of the rules.
bool IsLetterOrDigit(char16_t c);
bool IsPasswordSymbol(char16_t c);
bool IsPINAndIDSymbol(char16_t c);
