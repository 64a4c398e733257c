// SPDX-License-Identifier: Apache-2.0
// The exported log functions.
#include "JAPDELogging2.h"

#include <pde/Log.h>

#include <cstdarg>
#include <string>

namespace {

// The description enters as plain text; only the caller's format expands.
void Write(const char *tag, const char *separator, const pde::Object *self, const char *format, va_list args) {
  // A null format gives an empty message, so the line still shows the tag and the object.
  std::string message = pde::FormatV(format ? format : "", args);
  pde::LogLine(std::string(tag) + " self(" + pde::ToUTF8(pde::DescriptionOf(self)) + ")" + separator + " " + message);
}

} // namespace

extern "C" {

void _PDEProlog(const pde::Object *self, const char *format, ...) {
  va_list args;
  // Write consumes the argument list, so each of these functions starts its own for a single call
  // and ends it afterwards.
  va_start(args, format);
  Write("BEGIN", "", self, format, args);
  va_end(args);
}

void _PDEEpilog(const pde::Object *self, const char *format, ...) {
  va_list args;
  va_start(args, format);
  Write("END", "", self, format, args);
  va_end(args);
}

// Passes a colon as separator, which the other two leave empty.
void _PDELog(const pde::Object *self, const char *format, ...) {
  va_list args;
  va_start(args, format);
  Write("LOG", ":", self, format, args);
  va_end(args);
}

} // extern "C"
