// SPDX-License-Identifier: Apache-2.0
// What the plug-in's fuzz targets share beyond the test support library: a
// once-per-process set-up, the sample PPD kept open, and bytes as UTF-16.
#pragma once

#include "JobAccountingPDE2.h"
#include "MarkingHost.h"
#include "PanelControls.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

using Host = test::MarkingHost;

/// Quiets the log, opens the bundle into `pluginBundle`; once per process.
void Setup();
/// Writes the bytes to a private temporary file; answers its path (the
/// process ends when it cannot be written).
std::string WriteTemp(const uint8_t *data, size_t size, const char *suffix);
/// The full sample PPD, opened once with its defaults marked.
ppd_file_t *SamplePPD();
/// The bytes as UTF-16 code units (pairs of bytes, little-endian).
pde::String AsUTF16(const uint8_t *data, size_t size);

} // namespace fuzz
