// What ends a host's run or refuses one of its steps.
#pragma once

#include <pde/Expected.h>

#include <string>

namespace pdehost {

/// A failure with the exit status it ends the run with (2 for bad input,
/// 1 for a plug-in that cannot be loaded) and a message for the user.
struct Failure {
  int status = 2;
  std::string message;
  bool located = false; ///< the message starts with FILE:LINE
};

/// A failure about a file: its message as every host shows one
/// ("FILE:LINE: message", "FILE: message" without a line), located when it
/// names a line.
inline Failure Located(int status, const pde::LoadError &error) {
  return Failure{status, pde::FormatLoadError(error), error.line > 0};
}

} // namespace pdehost
