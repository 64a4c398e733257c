// SPDX-License-Identifier: Apache-2.0
// The print-dialog plug-in interface: the host's callback object, the
// panels a plug-in makes, the plug-in's factory, and loading a plug-in.
#pragma once

#include "pde/Bundle.h"
#include "pde/Expected.h"
#include "pde/Export.h"
#include "pde/PrintSettings.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pde {

inline constexpr char kWillChangePPDOptionKeyValueSelector[] = "willChangePPDOptionKeyValue:ppdChoice:";

/// The host's side of a dialog, given to the plug-in's panels.
class PDE_EXPORT PDEPluginCallback : public Object {
public:
  ~PDEPluginCallback() override;
  const char *className() const override { return "PDEPluginCallback"; }
  virtual PrintSettings *printSettings() = 0;
  virtual PrintSession *printSession() = 0;
  /// The dialog printer's PPD, opened and owned by the host.
  virtual ppd_file_t *ppdFile() = 0;
  /// Asks the host to mark a choice; YES when it accepted and marked it.
  /// Only offered when `respondsToSelector(kWillChangePPDOptionKeyValueSelector)`.
  virtual bool willChangePPDOptionKeyValue(const String &option, const OptString &choice) = 0;
};

/// An error a host call could report; the panel never fills it in.
struct PDEError {
  String message;
};

/// A value the host may show in a debugging dump of a panel.
struct PDEDebugField {
  std::string name;
  std::string value;   ///< UTF-8; "(null)" for absent
  bool secret = false; ///< a password or PIN code
  /// A secret's text (UTF-8), for a panel that keeps it out of `value`
  /// (then empty, or "(null)" for absent): a host that shows it only when
  /// asked to reveal secrets reads it here, and no plain copy is made.
  SecretBytes secretValue{};
};

class PDE_EXPORT PDEPanel : public Object {
public:
  ~PDEPanel() override;
  virtual View *panelView() = 0;
  virtual OptString panelName() = 0;
  virtual String panelKind() = 0;
  virtual std::vector<String> supportedPPDOptionKeys() = 0;
  virtual void willShow() = 0;
  virtual bool shouldHide() = 0;
  virtual bool shouldShowHelp() = 0;
  virtual bool restoreValuesAndReturnError(std::optional<PDEError> *error) = 0;
  virtual bool saveValuesAndReturnError(std::optional<PDEError> *error) = 0;
  virtual std::map<String, String> summaryInfo() = 0;
  virtual bool shouldPrint() = 0;
  virtual void PPDOptionKeyValueDidChange(const String &option, const String &choice) = 0;
  /// The panel's state, for the host's dumps.
  virtual std::vector<PDEDebugField> debugState() const { return {}; }
};

using PDEPanelList = std::vector<std::shared_ptr<PDEPanel>>;

/// A plug-in's principal class.
class PDE_EXPORT PDEPlugIn : public Object {
public:
  ~PDEPlugIn() override;
  virtual bool initWithBundle(Bundle *bundle) = 0;
  /// The panels for a panel type; no list (not an empty one) when a panel
  /// could not be made.
  virtual std::optional<PDEPanelList> PDEPanelsForType(const String &type,
                                                       const std::shared_ptr<PDEPluginCallback> &hostInfo) = 0;
};

/// The C entry point a plug-in exports under the name its Info.json gives
/// ("PDEEntryPoint"); it answers a new factory owned by the caller.
using PDEPlugInEntryPoint = PDEPlugIn *(*)();

/// A plug-in bundle loaded into the process.
class PDE_EXPORT LoadedPlugIn {
public:
  /// Opens the bundle, loads its executable and makes its factory, or
  /// answers why it could not (the file is the bundle or its executable).
  static Expected<std::unique_ptr<LoadedPlugIn>> Load(const std::string &bundlePath);
  ~LoadedPlugIn();
  Bundle &bundle() { return *bundle_; }
  PDEPlugIn &factory() { return *factory_; }

private:
  LoadedPlugIn() = default;
  std::unique_ptr<Bundle> bundle_;
  void *handle_ = nullptr;
  std::unique_ptr<PDEPlugIn> factory_;
};

} // namespace pde
