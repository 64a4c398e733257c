// SPDX-License-Identifier: Apache-2.0
// The field formatters: each judges the text a field would hold after an
// edit, refusing lengths and characters that break its rule.
#pragma once

#include <pde/Formatter.h>

#include <cups/ppd.h>

#include <cstdint>
#include <optional>
#include <string>

/// Shared behaviour of the four formatters: the object value is the text.
class JAFormatterBase : public pde::Formatter {
public:
  bool getObjectValue(pde::ObjectValue *object, const pde::String &string, pde::OptString *error) override;
  pde::OptString stringForObjectValue(const pde::ObjectValue &object) override;
  /// Takes the limits from the PPD of the panel whose field this formatter
  /// serves; the panel calls it when it connects the field. The limits are
  /// copied, so the formatter never reads the PPD again.
  virtual void readLimits(ppd_file_t *) {}
};

/// The account password and its confirmation.
class JAPWFormatter2 : public JAFormatterBase {
public:
  JAPWFormatter2(); // init: limits from the PPD in `externppd`
  const char *className() const override { return "JAPWFormatter2"; }
  bool isPartialStringValid(const pde::String &partial, pde::String *newString, pde::OptString *error) override;
  /// The same rule over a secure field's text, read in place.
  bool isPartialSecretValid(pde::SecretView partial, pde::SecretString *newString, pde::OptString *error) override;
  void readLimits(ppd_file_t *ppd) override;
  std::int32_t maxPasswordLength = 32;
  /// "characters" (symbols admitted) or "Alphanumeric".
  const char16_t *characterSet = u"characters";

private:
  bool symbols_ = true; // characterSet is "characters"
};

/// The PIN code: by the vendor's limits, or, for a driverless queue's PPD,
/// by the pattern of its job password.
class PINCodePWFormatter : public JAFormatterBase {
public:
  PINCodePWFormatter();
  const char *className() const override { return "PINCodePWFormatter"; }
  bool isPartialStringValid(const pde::String &partial, pde::String *newString, pde::OptString *error) override;
  bool isPartialSecretValid(pde::SecretView partial, pde::SecretString *newString, pde::OptString *error) override;
  void readLimits(ppd_file_t *ppd) override;
  std::int32_t maxIDLength = 32;
  const char16_t *characterSet = u"characters";
  /// The pattern the PIN code follows (PatternRule); absent: the vendor's
  /// limits above apply.
  std::optional<std::string> pattern;

private:
  bool symbols_ = true;
};

/// The account ID: letters, digits and the PIN and ID symbols, within
/// ISO Latin-1.
class JAIDFormatter2 : public JAFormatterBase {
public:
  JAIDFormatter2();
  const char *className() const override { return "JAIDFormatter2"; }
  bool isPartialStringValid(const pde::String &partial, pde::String *newString, pde::OptString *error) override;
  void readLimits(ppd_file_t *ppd) override;
  /// From "AccountMaxIDLength", read when the field is connected rather
  /// than at every edit.
  std::int32_t maxIDLength = 32;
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
