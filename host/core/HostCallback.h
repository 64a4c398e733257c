// SPDX-License-Identifier: Apache-2.0
// The host's callback object: the print settings, the print session, the
// dialog's PPD, and marking choices with the PPD's constraints checked.
#pragma once

#include <pde/HostInterface.h>
#include <pde/PrintSettings.h>

#include <string>
#include <vector>

namespace pdecore {

class HostCallback : public pde::PDEPluginCallback {
public:
  /// `hasSettings` false: the host gives no print settings; `constraints`
  /// false: the host offers no choice marking.
  HostCallback(ppd_file_t *dialogPPD, ppd_file_t *sessionPPD, bool hasSettings, bool constraints);
  const char *className() const override { return "HostCallback"; }
  bool respondsToSelector(std::string_view selector) const override;
  pde::PrintSettings *printSettings() override { return hasSettings_ ? &settings_ : nullptr; }
  pde::PrintSession *printSession() override { return &session_; }
  ppd_file_t *ppdFile() override { return ppd_; }

  /// Marks the choice unless it does not exist or makes a new conflict.
  bool willChangePPDOptionKeyValue(const pde::String &option, const pde::OptString &choice) override;

  /// The store itself, also when the panel is given none.
  pde::PrintSettings &settings() { return settings_; }
  /// Wipes and removes the secrets in the print settings.
  void wipeSecrets();

  /// Why the last choice was refused because of a conflict ("AccountType
  /// None conflicts with Permission Print"); empty when none was. The host
  /// clears it before a user's pick.
  std::string &lastConflict() { return lastConflict_; }

private:
  ppd_file_t *ppd_;
  pde::PrintSession session_;
  pde::PrintSettings settings_;
  bool hasSettings_;
  bool constraints_;
  std::string lastConflict_;
};

/// The marked choices that take part in a conflict of the PPD's constraints,
/// as "OPTION=CHOICE"; empty when none conflicts.
std::vector<std::string> ConflictingChoices(ppd_file_t *ppd);

} // namespace pdecore
