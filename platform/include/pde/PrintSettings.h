// The job's print settings and the print session.
#pragma once

#include "pde/Export.h"
#include "pde/Object.h"

#include <map>

// The PPD handle of libcups, as <cups/ppd.h> declares it; only the code that
// reads a PPD includes that header.
struct ppd_file_s;
typedef struct ppd_file_s ppd_file_t;

namespace pde {

/// String keys to string values.
class PDE_EXPORT PrintSettings : public Object {
public:
  ~PrintSettings() override;
  const char *className() const override { return "PrintSettings"; }
  const std::map<String, String> &values() const { return values_; }
  std::map<String, String> &values() { return values_; }

private:
  std::map<String, String> values_;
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
/// holds none and `value` is untouched.
[[nodiscard]] PDE_EXPORT int PMPrintSettingsGetValue(const PrintSettings *settings, const String &key, OptString *value);
/// Stores the value under the key (the locked flag is accepted and unused).
/// It fails only without a settings object, so a caller that has one may
/// leave the status unread.
PDE_EXPORT int PMPrintSettingsSetValue(PrintSettings *settings, const String &key, const String &value, bool locked);
/// Status 0: the session's PPD was written to `ppd`.
[[nodiscard]] PDE_EXPORT int GetPPDRefFromSession(const PrintSession *session, ppd_file_t **ppd);

} // namespace pde
