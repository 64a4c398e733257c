// SPDX-License-Identifier: Apache-2.0
// The system log: one record per line on standard error, stamped with time
// and process, and copied to the journal and to any sinks (tests, the host)
// that listen. Any thread may log; a record is never split or interleaved.
#pragma once

#include "pde/Export.h"
#include "pde/Object.h"

#include <cstdarg>
#include <functional>
#include <string>

namespace pde {

/// Expands a printf-style format as printf does. Beside C's conversions,
/// "%@" takes a `const Object *` and writes its description, "%C" and "%S"
/// are "%lc" and "%ls", and "%q" is "%ll". Wide characters and descriptions
/// are written as UTF-8; their width and precision count bytes, and a
/// precision never splits a character. A format that cannot be expanded
/// safely (positional arguments, "%n", an unknown or incomplete conversion,
/// a width or precision above kMaxFieldWidth) comes back as its text alone.
inline constexpr int kMaxFieldWidth = 65536;
PDE_EXPORT std::string FormatV(const char *format, va_list args);
PDE_EXPORT std::string Format(const char *format, ...);

/// Writes one line (UTF-8) to the log.
PDE_EXPORT void LogLine(const std::string &line);

PDE_EXPORT void NSLog(const char *format, ...);
PDE_EXPORT void NSLogv(const char *format, va_list args);

using LogSink = std::function<void(const std::string &line)>;
/// Adds a sink that receives every line (without stamp); answers its id.
/// Sinks are called one line at a time, whatever thread logs, and a sink is
/// not called once RemoveLogSink of it has returned (a sink that removes
/// one may still see the line at hand).
PDE_EXPORT int AddLogSink(LogSink sink);
PDE_EXPORT void RemoveLogSink(int id);
/// Whether records also go to standard error (on by default).
PDE_EXPORT void SetLogToStderr(bool on);

} // namespace pde
