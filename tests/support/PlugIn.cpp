// SPDX-License-Identifier: Apache-2.0
// The bundle, the samples and the showing of a panel.
#include "PlugIn.h"

#include <cstdlib>
#include <memory>

namespace test {

std::string SamplePPD(const std::string &name) { return std::string(PDE_SOURCE_DIR) + "/samples/ppd/" + name; }

pde::Bundle &PlugInBundle() {
  static std::unique_ptr<pde::Bundle> bundle = pde::Bundle::Open(PDE_BUNDLE_DIR);
  if (!bundle) std::abort();
  return *bundle;
}

pde::View *ShowPanel(pde::PDEPanel &panel) {
  pde::View *view = panel.panelView();
  std::optional<pde::PDEError> error;
  panel.restoreValuesAndReturnError(&error);
  panel.willShow();
  return view;
}

} // namespace test
