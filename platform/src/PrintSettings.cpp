// Print settings and the print session.
#include "pde/PrintSettings.h"

namespace pde {

// Out of line, so the classes' type information is the library's own.
PrintSettings::~PrintSettings() = default;
PrintSession::~PrintSession() = default;

int PMPrintSettingsGetValue(const PrintSettings *settings, const String &key, OptString *value) {
  if (!settings || !value) return kPMInvalidParameter;
  auto it = settings->values().find(key);
  if (it == settings->values().end()) return kPMKeyNotFound;
  *value = it->second;
  return kPMNoError;
}

int PMPrintSettingsSetValue(PrintSettings *settings, const String &key, const String &value, bool) {
  if (!settings) return kPMInvalidParameter;
  settings->values()[key] = value;
  return kPMNoError;
}

int GetPPDRefFromSession(const PrintSession *session, ppd_file_t **ppd) {
  if (!session || !ppd || !session->ppd()) return kPMInvalidParameter;
  *ppd = session->ppd();
  return kPMNoError;
}

} // namespace pde
