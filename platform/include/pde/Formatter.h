// SPDX-License-Identifier: Apache-2.0
// Field formatters: the check a text field runs on every edit, and the
// registry through which interface files make formatters by class name.
#pragma once

#include "pde/Export.h"
#include "pde/Object.h"
#include "pde/Secret.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace pde {

/// A formatter's object value: nothing, or a string.
using ObjectValue = std::variant<std::monostate, String>;

class PDE_EXPORT Formatter : public Object {
public:
  const char *className() const override { return "Formatter"; }
  virtual bool getObjectValue(ObjectValue *object, const String &string, OptString *error) = 0;
  virtual OptString stringForObjectValue(const ObjectValue &object) = 0;
  /// Judges the text a field would hold after an edit; on acceptance the
  /// formatter may give the text to keep in `newString`.
  virtual bool isPartialStringValid(const String &partial, String *newString, OptString *error);
  /// The same for a secure field's text, read in place; `newString` holds
  /// the proposed text on entry. A formatter of secure fields overrides it
  /// to judge the text without a plain copy. By default the text is handed
  /// to isPartialStringValid in plain strings made for the call (sized so
  /// that the usual acceptance moves nothing) and wiped after it; what that
  /// formatter copies elsewhere is not.
  virtual bool isPartialSecretValid(SecretView partial, SecretString *newString, OptString *error);
};

/// The system beep; recorded in the journal against the field being edited.
PDE_EXPORT void NSBeep();

using FormatterFactory = std::function<std::unique_ptr<Formatter>()>;

/// Makes a registered formatter class, or nothing for an unknown name.
PDE_EXPORT std::unique_ptr<Formatter> MakeFormatter(const std::string &className);
PDE_EXPORT bool IsFormatterClassRegistered(const std::string &className);

/// Registers a formatter class for the life of this object (a plug-in keeps
/// one per class, so unloading it removes its classes again).
class PDE_EXPORT FormatterClassRegistration {
public:
  FormatterClassRegistration(std::string className, FormatterFactory factory);
  ~FormatterClassRegistration();
  FormatterClassRegistration(const FormatterClassRegistration &) = delete;
  FormatterClassRegistration &operator=(const FormatterClassRegistration &) = delete;

private:
  std::string className_;
};

} // namespace pde
