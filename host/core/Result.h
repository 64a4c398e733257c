// SPDX-License-Identifier: Apache-2.0
// What every host step answers: its value, or a failure with the message
// for the user, the file and line it concerns where there is one, and the
// exit status a program ends with when the failure ends its run.
#pragma once

#include <pde/Expected.h>

#include <string>
#include <utility>

namespace pdecore {

/// Exit statuses of every host program.
inline constexpr int kExitOK = 0;
/// The plug-in cannot be loaded.
inline constexpr int kExitPlugIn = 1;
/// A usage error, an unreadable or unusable file, a bad script line.
inline constexpr int kExitUsage = 2;
/// What was asked for did not reach the printer: the print server could
/// not be reached or refused it, or a job was not made or did not print.
inline constexpr int kExitRefused = 3;

struct Failure {
  /// The message, and the file and line where the failure has them.
  pde::LoadError error;
  int status = kExitUsage;

  /// "FILE:LINE: message", "FILE: message", or the message alone.
  std::string text() const { return pde::FormatLoadError(error); }
  /// The text starts with FILE:LINE, so a program shows it without its own
  /// name in front ("pdehost: FILE: message" otherwise).
  bool located() const { return !error.file.empty() && error.line > 0; }
  const std::string &message() const { return error.message; }
};

/// A failure with only a message.
inline Failure Fail(std::string message, int status = kExitUsage) {
  return Failure{pde::LoadError{{}, 0, std::move(message)}, status};
}
/// A failure about a file (and a line of it, where `line` > 0).
inline Failure FailIn(std::string file, int line, std::string message, int status = kExitUsage) {
  return Failure{pde::LoadError{std::move(file), line, std::move(message)}, status};
}
/// A loader's error as a failure.
inline Failure FailIn(pde::LoadError error, int status = kExitUsage) { return Failure{std::move(error), status}; }

/// A step's value or its failure; the compiler insists that it is read.
template <class T> using Result = pde::Expected<T, Failure>;

/// What a step that has no value of its own answers when it succeeds.
struct Done {};
using Status = Result<Done>;
inline Status OK() { return Done{}; }

} // namespace pdecore
