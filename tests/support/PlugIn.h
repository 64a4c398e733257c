// SPDX-License-Identifier: Apache-2.0
// The plug-in as the tests, benchmarks and fuzz targets reach it: the
// built bundle, the sample PPDs, and a panel taken through its showing.
#pragma once

#include <pde/HostInterface.h>
#include <pde/pde.h>

#include <string>

namespace test {

/// The path of a sample PPD (samples/ppd/NAME).
std::string SamplePPD(const std::string &name);

/// The built bundle, opened once; the process ends when it cannot be.
pde::Bundle &PlugInBundle();

/// What a dialog does before the user sees a panel: loads its view,
/// restores its values and tells it that it will show. Answers the view.
pde::View *ShowPanel(pde::PDEPanel &panel);

} // namespace test
