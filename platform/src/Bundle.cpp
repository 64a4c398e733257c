// SPDX-License-Identifier: Apache-2.0
// Bundles: info, localized strings and interface files.
#include "pde/Bundle.h"

#include "platform-private.h"

#include "pde/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace pde {

namespace {

std::vector<std::string> &Preferred() {
  static std::vector<std::string> languages = Bundle::LanguagesFromEnvironment();
  return languages;
}

// Calls `visit` with each language to search, the user's most preferred
// first and the development language last, until it answers true.
template <class F> bool AnySearchLanguage(const Bundle &bundle, F &&visit) {
  for (const std::string &language : Preferred())
    if (visit(language)) return true;
  // The development language is visited even when the preferred list already held it, so a visitor
  // may see the same language twice.
  return visit(bundle.developmentRegion());
}

// Resources/<language>.lproj/<name><suffix>, or Resources/<name><suffix>
// for no language, built in one allocation.
std::string ResourceFile(const Bundle &bundle, std::string_view language, std::string_view name,
                         std::string_view suffix) {
  std::string path;
  // The 28 covers the fixed parts: 20 characters of "/Contents/Resources/" and 7 of ".lproj/".
  path.reserve(bundle.bundlePath().size() + 28 + language.size() + name.size() + suffix.size());
  path.append(bundle.bundlePath()).append("/Contents/Resources/");
  if (!language.empty()) path.append(language).append(".lproj/");
  return path.append(name).append(suffix);
}

} // namespace

Bundle::~Bundle() = default;

Expected<std::unique_ptr<Bundle>> Bundle::Load(const std::string &path) {
  std::string infoPath = path + "/Contents/Info.json";
  auto text = detail::ReadFile(infoPath);
  if (!text) return LoadError{infoPath, 0, "cannot read the bundle's info file"};
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line turns into a load error.
  nlohmann::json info = nlohmann::json::parse(*text, nullptr, false);
  if (info.is_discarded() || !info.is_object()) return LoadError{infoPath, 0, "not a JSON object"};
  std::unique_ptr<Bundle> bundle(new Bundle());
  bundle->path_ = path;
  // Values that are not strings are dropped, so infoValue answers an empty string for them, as for
  // a missing key.
  for (auto &[key, value] : info.items())
    if (value.is_string()) bundle->info_[key] = value.get<std::string>();
  return bundle;
}

std::unique_ptr<Bundle> Bundle::Open(const std::string &path) {
  auto bundle = Load(path);
  if (!bundle) {
    NSLog("%s", FormatLoadError(bundle.error()).c_str());
    return nullptr;
  }
  return *std::move(bundle);
}

std::string Bundle::infoValue(const std::string &key) const {
  auto it = info_.find(key);
  return it == info_.end() ? std::string() : it->second;
}

std::string Bundle::executablePath() const {
  std::string exe = infoValue("Executable");
  return exe.empty() ? exe : path_ + "/Contents/" + exe;
}

std::string Bundle::developmentRegion() const {
  std::string region = infoValue("DevelopmentRegion");
  return region.empty() ? "en" : region;
}

void Bundle::SetPreferredLanguages(std::vector<std::string> languages) { Preferred() = std::move(languages); }

std::vector<std::string> Bundle::LanguagesFromLocale(const std::string &locale) {
  std::vector<std::string> out;
  // Cuts the encoding and modifier: "de_CH.UTF-8" becomes "de_CH", and the result is then
  // {"de_CH", "de"}, the regional form first. A name with neither is kept whole.
  std::string name = locale.substr(0, locale.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return out;
  out.push_back(name);
  auto cut = name.find_first_of("_-");
  if (cut != std::string::npos) out.push_back(name.substr(0, cut));
  return out;
}

// GNU gettext's reading, measured with glibc 2.36 (a program that sets its
// locale from the environment, catalogs for de, de_AT and fr):
//   LANGUAGE=de:en LANG=C            untranslated: C ignores LANGUAGE
//   LANGUAGE=de LC_MESSAGES=C LANG=fr_FR.UTF-8   untranslated
//   LANGUAGE=de:en LANG=fr_FR.UTF-8  de
//   LANGUAGE=de LANG=C.UTF-8         de: only C itself ignores LANGUAGE
//   LANGUAGE=it LANG=fr_FR.UTF-8     untranslated: the locale's own
//                                    language is not tried after the list
//   LANGUAGE=de_CH.UTF-8 LANG=fr_FR.UTF-8   de (de_CH, then de)
//   LANGUAGE=::de: LANG=fr_FR.UTF-8  de: empty entries are passed over
//   LANGUAGE=C:de, LANGUAGE=:: (with LANG=fr_FR.UTF-8)   untranslated
// Here "untranslated" is the development language. gettext also ignores
// LANGUAGE when the locale named is not installed (setting it fails, so it
// stays C); the bundle carries its own strings and needs no installed
// locale, so only the name counts.
std::vector<std::string> Bundle::LanguagesFromEnvironment() {
  std::string locale;
  for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *value = std::getenv(var);
    if (value && *value) {
      locale = value;
      break;
    }
  }
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  const char *list = std::getenv("LANGUAGE");
  if (!list || !*list) return LanguagesFromLocale(locale);
  std::vector<std::string> out;
  std::string_view rest = list;
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string entry(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (entry == "C" || entry == "POSIX") break; // the list ends there, untranslated
    for (std::string &language : LanguagesFromLocale(entry))
      if (std::find(out.begin(), out.end(), language) == out.end()) out.push_back(std::move(language));
  }
  return out;
}

// A missing file is cached as a null entry, so it is looked for only once per language and table.
// The returned pointer belongs to tables_. A table that stopped at an error is cached with the
// entries before it, and the error is logged only on that first read.
const StringsTable *Bundle::table(const std::string &language, const std::string &tableName) {
  std::string cacheKey = language + "/" + tableName;
  auto it = tables_.find(cacheKey);
  if (it != tables_.end()) return it->second.get();
  std::string path = ResourceFile(*this, language, tableName, ".strings");
  std::unique_ptr<StringsTable> parsed;
  if (auto bytes = detail::ReadFile(path)) {
    parsed = std::make_unique<StringsTable>(ParseStringsFile(*bytes, path));
    if (parsed->error) NSLog("%s; the strings after it are not used", FormatLoadError(*parsed->error).c_str());
  }
  const StringsTable *result = parsed.get();
  tables_[cacheKey] = std::move(parsed);
  return result;
}

// Falls back from the tables to a non-empty `value`, then to the key itself, so a missing
// translation still gives text to show. A table name that is not plain skips the search.
String Bundle::localizedStringForKey(const String &key, const OptString &value, const OptString &tableName) {
  std::string name = tableName && !tableName->empty() ? ToUTF8(*tableName) : "Localizable";
  const String *found = nullptr;
  if (detail::IsPlainName(name)) {
    AnySearchLanguage(*this, [&](const std::string &language) {
      // Languages come from the environment, a caller or the info file and become a directory name
      // here, so one that is not plain is passed over.
      if (!detail::IsPlainName(language)) return false;
      const StringsTable *t = table(language, name);
      if (!t) return false;
      auto hit = t->entries.find(key);
      if (hit != t->entries.end()) found = &hit->second;
      return found != nullptr;
    });
  }
  if (found) return *found;
  return value && !value->empty() ? *value : key;
}

// When no language has the file, the unlocalized path is returned without checking that it exists;
// the caller finds that out on opening it.
std::string Bundle::localizedResourcePath(const std::string &relative) const {
  std::string found;
  if (AnySearchLanguage(*this, [&](const std::string &language) {
        std::string localized = ResourceFile(*this, language, relative, "");
        if (access(localized.c_str(), F_OK) != 0) return false;
        found = std::move(localized);
        return true;
      }))
    return found;
  return ResourceFile(*this, "", relative, "");
}

std::shared_ptr<Nib> Bundle::loadNibNamed(const std::string &name, NibOwner *owner) {
  if (name.empty() || !detail::IsPlainName(name)) {
    NSLog("%s: not an interface file name", name.c_str());
    return nullptr;
  }
  // The panel only learns whether the file loaded: the reason goes to the log.
  auto load = [owner](const std::string &path, const FileIdentity &id) -> std::shared_ptr<Nib> {
    auto nib = Nib::Load(path, id, owner);
    if (!nib) {
      NSLog("%s", FormatLoadError(nib.error()).c_str());
      return nullptr;
    }
    return *std::move(nib);
  };
  // The stat that finds the file gives the identity the parse cache checks.
  std::shared_ptr<Nib> nib;
  if (AnySearchLanguage(*this, [&](const std::string &language) {
        std::string localized = ResourceFile(*this, language, name, ".json");
        auto id = FileIdentity::Of(localized);
        if (!id || !id->regular) return false;
        // A localized file that exists but fails to load still ends the search: the result is
        // null, not the next language's file.
        nib = load(localized, *id);
        return true;
      }))
    return nib;
  std::string path = ResourceFile(*this, "", name, ".json");
  auto id = FileIdentity::Of(path);
  if (!id || !id->regular) {
    NSLog("%s: interface file not found", path.c_str());
    return nullptr;
  }
  return load(path, *id);
}

} // namespace pde
