// SPDX-License-Identifier: Apache-2.0
// Print settings and the print session.
#include "pde/PrintSettings.h"

#include "platform-private.h"

namespace pde {

// Out of line, so the classes' type information is the library's own.
PrintSettings::~PrintSettings() = default;
PrintSession::~PrintSession() = default;

namespace {

// The plain value of a key, wiped as it goes.
void ErasePlain(std::map<String, String> &values, const String &key) {
  auto it = values.find(key);
  if (it == values.end()) return;
  // Wiped before the erase, which frees the storage and leaves no way to reach the characters.
  detail::WipePlain(it->second);
  values.erase(it);
}

} // namespace

// Moves a value already set in plain over to the secrets. A key marked before returns at once; one
// without a value is only marked, so a later set stores it as a secret.
void PrintSettings::markSecretKey(const String &key) {
  if (!secretKeys_.insert(key).second) return;
  auto it = values_.find(key);
  if (it == values_.end()) return;
  // Copied first, since ErasePlain destroys the string that `it` points to.
  secrets_[key].assign(it->second);
  ErasePlain(values_, key);
}

// On kPMKeyNotFound `value` keeps what it held.
int PMPrintSettingsGetValue(const PrintSettings *settings, const String &key, OptString *value) {
  if (!settings || !value) return kPMInvalidParameter;
  if (auto it = settings->secrets().find(key); it != settings->secrets().end()) {
    value->emplace(it->second.view()); // made in place: no temporary copy besides the caller's
    return kPMNoError;
  }
  auto it = settings->values().find(key);
  if (it == settings->values().end()) return kPMKeyNotFound;
  *value = it->second;
  return kPMNoError;
}

int PMPrintSettingsSetValue(PrintSettings *settings, const String &key, const String &value, bool) {
  if (!settings) return kPMInvalidParameter;
  // Without this branch a marked key's value would land in values_ in plain.
  if (settings->isSecretKey(key)) return PMPrintSettingsSetSecretValue(settings, key, value);
  settings->values_[key] = value;
  return kPMNoError;
}

// Also serves keys never marked secret, by falling back to their plain value.
int PMPrintSettingsGetSecretValue(const PrintSettings *settings, const String &key, SecretString *value) {
  if (!settings || !value) return kPMInvalidParameter;
  if (auto it = settings->secrets().find(key); it != settings->secrets().end()) {
    value->assign(it->second);
    return kPMNoError;
  }
  auto it = settings->values().find(key);
  if (it == settings->values().end()) return kPMKeyNotFound;
  value->assign(it->second);
  return kPMNoError;
}

// Marks the key too, so later calls of PMPrintSettingsSetValue for it end up here as well.
int PMPrintSettingsSetSecretValue(PrintSettings *settings, const String &key, SecretView value) {
  if (!settings) return kPMInvalidParameter;
  settings->secretKeys_.insert(key);
  ErasePlain(settings->values_, key);
  settings->secrets_[key].assign(value);
  return kPMNoError;
}

int GetPPDRefFromSession(const PrintSession *session, ppd_file_t **ppd) {
  // A session without a PPD fails like a null argument, leaving `*ppd` untouched.
  if (!session || !ppd || !session->ppd()) return kPMInvalidParameter;
  *ppd = session->ppd();
  return kPMNoError;
}

} // namespace pde
