// The system log: one record per line on standard error, stamped with time
// and process, and copied to any sinks (tests, the host) that listen.
#pragma once

#include "pde/Object.h"

#include <cstdarg>
#include <functional>
#include <string>

namespace pde {

/// Expands a printf-style format in which "%@" takes an `const Object *`.
std::string FormatV(const char *format, va_list args);
std::string Format(const char *format, ...);

/// Writes one line (UTF-8) to the log.
void LogLine(const std::string &line);

void NSLog(const char *format, ...);
void NSLogv(const char *format, va_list args);

using LogSink = std::function<void(const std::string &line)>;
/// Adds a sink that receives every line (without stamp); answers its id.
int AddLogSink(LogSink sink);
void RemoveLogSink(int id);
/// Whether records also go to standard error (on by default).
void SetLogToStderr(bool on);

} // namespace pde
