// SPDX-License-Identifier: Apache-2.0
// Bundles: a directory with Contents/Info.json, an executable and
// Resources/ (interface files, <lang>.lproj/Localizable.strings, help).
#pragma once

#include "pde/Expected.h"
#include "pde/Export.h"
#include "pde/Nib.h"
#include "pde/StringsFile.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pde {

class PDE_EXPORT Bundle : public Object {
public:
  ~Bundle() override;
  const char *className() const override { return "Bundle"; }
  /// Opens a bundle directory: the bundle, or why its Contents/Info.json
  /// cannot be read or is not a JSON object.
  static Expected<std::unique_ptr<Bundle>> Load(const std::string &path);
  /// The same for callers that only go on without a bundle: nothing on a
  /// failure, whose reason is logged.
  static std::unique_ptr<Bundle> Open(const std::string &path);

  const std::string &bundlePath() const { return path_; }
  std::string resourcePath() const { return path_ + "/Contents/Resources"; }
  /// The executable named by Info.json, or empty.
  std::string executablePath() const;
  /// A string value of Info.json, or empty.
  std::string infoValue(const std::string &key) const;
  std::string developmentRegion() const;

  /// The key's text in the user's language, else the development
  /// language, else `value` when given and not empty, else the key.
  String localizedStringForKey(const String &key, const OptString &value, const OptString &table);

  /// Resources/<lang>.lproj/<relative> for the first search language that
  /// has it (the user's, then the development language), else
  /// Resources/<relative>, which need not exist.
  std::string localizedResourcePath(const std::string &relative) const;

  /// Loads Resources/<name>.json (a language's own copy first) for the
  /// owner; nothing when the file is missing or malformed (logged).
  std::shared_ptr<Nib> loadNibNamed(const std::string &name, NibOwner *owner);

  /// The user's languages, most preferred first ("de_DE", "de", ...).
  static void SetPreferredLanguages(std::vector<std::string> languages);
  /// Languages from a locale name such as "de_DE.UTF-8" ("de_DE", "de").
  static std::vector<std::string> LanguagesFromLocale(const std::string &locale);
  /// The user's languages from the environment, as GNU gettext takes them:
  /// none for the C locale (the first of LC_ALL, LC_MESSAGES and LANG that
  /// is set, "C" or "POSIX", or none set), else those of LANGUAGE, a colon
  /// list, where it names any, else those of that locale.
  static std::vector<std::string> LanguagesFromEnvironment();

private:
  const StringsTable *table(const std::string &language, const std::string &tableName);

  std::string path_;
  std::map<std::string, std::string> info_;
  std::map<std::string, std::unique_ptr<StringsTable>> tables_; // by "lang/table"
};

} // namespace pde
