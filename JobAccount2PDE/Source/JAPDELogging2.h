// SPDX-License-Identifier: Apache-2.0
// Tracing functions offered to code that wants them; nothing calls them.
// Any thread may call them; the format expands as pde::FormatV describes.
#pragma once

#include <pde/Export.h>
#include <pde/Object.h>

extern "C" {
/// "BEGIN self(description) message"
PDE_EXPORT void _PDEProlog(const pde::Object *self, const char *format, ...);
/// "END self(description) message"
PDE_EXPORT void _PDEEpilog(const pde::Object *self, const char *format, ...);
/// "LOG self(description): message"
PDE_EXPORT void _PDELog(const pde::Object *self, const char *format, ...);
}
