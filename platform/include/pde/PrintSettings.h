// SPDX-License-Identifier: Apache-2.0
// The job's print settings and the print session.
#pragma once

#include "pde/Export.h"
#include "pde/Object.h"
#include "pde/Secret.h"

#include <map>
#include <set>

// The PPD handle of libcups, as <cups/ppd.h> declares it; only the code that
// reads a PPD includes that header.
struct ppd_file_s;
typedef struct ppd_file_s ppd_file_t;

namespace pde {

/// String keys to string values. The values of secret keys (passwords,
/// PIN codes) are kept apart, as secrets, and wiped when they are replaced
/// or removed and when the settings go.
class PDE_EXPORT PrintSettings : public Object {
public:
  ~PrintSettings() override;
  const char *className() const override { return "PrintSettings"; }
  /// The plain values; the secret keys' values are not among them.
  const std::map<String, String> &values() const { return values_; }
  std::map<String, String> &values() { return values_; }
  /// The secret keys' values, read in place (a secret key may have none).
  const std::map<String, SecretString> &secrets() const { return secrets_; }

  /// Makes the key secret: whichever call sets its value from now on, the
  /// value is kept as a secret. A plain value it holds moves over, and its
  /// plain copy is wiped.
  void markSecretKey(const String &key);
  bool isSecretKey(const String &key) const { return secretKeys_.count(key) != 0; }
  /// Wipes and removes the secret keys' values; the keys stay secret.
  void removeSecrets() { secrets_.clear(); }

private:
  friend int PMPrintSettingsSetValue(PrintSettings *, const String &, const String &, bool);
  friend int PMPrintSettingsSetSecretValue(PrintSettings *, const String &, SecretView);

  std::map<String, String> values_;
  std::map<String, SecretString> secrets_;
  std::set<String> secretKeys_;
};

/// A print session; it reports the PPD of the job's printer, which a host
/// may give as a different PPD object than the dialog's.
class PDE_EXPORT PrintSession : public Object {
public:
  ~PrintSession() override;
  const char *className() const override { return "PrintSession"; }
  explicit PrintSession(ppd_file_t *ppd = nullptr) : ppd_(ppd) {}
  ppd_file_t *ppd() const { return ppd_; }
  void setPPD(ppd_file_t *ppd) { ppd_ = ppd; }

private:
  ppd_file_t *ppd_;
};

inline constexpr int kPMNoError = 0;
inline constexpr int kPMKeyNotFound = -30;
inline constexpr int kPMInvalidParameter = -50;

/// Status 0: the key holds a value, copied into `value`; otherwise the key
/// holds none and `value` is untouched. The value of a secret key comes as
/// a plain copy, which is the caller's to wipe: read it with
/// PMPrintSettingsGetSecretValue instead.
[[nodiscard]] PDE_EXPORT int PMPrintSettingsGetValue(const PrintSettings *settings, const String &key, OptString *value);
/// Stores the value under the key (the locked flag is accepted and unused);
/// a secret key keeps it as a secret (the caller's plain copy stays the
/// caller's). It fails only without a settings object, so a caller that
/// has one may leave the status unread.
PDE_EXPORT int PMPrintSettingsSetValue(PrintSettings *settings, const String &key, const String &value, bool locked);
/// Status 0: the key holds a value (a secret, or a plain value of a key not
/// marked secret), copied into the secret `value`; otherwise `value` is
/// untouched.
[[nodiscard]] PDE_EXPORT int PMPrintSettingsGetSecretValue(const PrintSettings *settings, const String &key,
                                                           SecretString *value);
/// Stores a secret under the key, which becomes a secret key (a plain value
/// it held is wiped). Fails only without a settings object.
PDE_EXPORT int PMPrintSettingsSetSecretValue(PrintSettings *settings, const String &key, SecretView value);
/// Status 0: the session's PPD was written to `ppd`.
[[nodiscard]] PDE_EXPORT int GetPPDRefFromSession(const PrintSession *session, ppd_file_t **ppd);

} // namespace pde
