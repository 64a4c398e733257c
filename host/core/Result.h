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
  /// What a caller branches on: whether to wait and try again, to tell the
  /// user to mend their input, or to end.
  enum class Kind {
    Input,       ///< the user's input or a file: a usage error, an unreadable file, entries that cannot go
    Unreachable, ///< the print server could not be reached, or went away without an answer: worth a retry
    Refused,     ///< the print server answered and refused (no such queue or job, not allowed)
    PlugIn,      ///< the plug-in cannot be loaded
    Interrupted, ///< a SIGINT or SIGTERM came while the job was sent (see `signal`)
  };

  /// The message, and the file and line where the failure has them.
  pde::LoadError error;
  int status = kExitUsage;
  Kind kind = Kind::Input;
  /// For Interrupted: the signal, which ends the program once the face has
  /// told the user.
  int signal = 0;

  /// "FILE:LINE: message", "FILE: message", or the message alone.
  std::string text() const { return pde::FormatLoadError(error); }
  /// The text starts with FILE:LINE, so a program shows it without its own
  /// name in front ("pdehost: FILE: message" otherwise).
  bool located() const { return !error.file.empty() && error.line > 0; }
  const std::string &message() const { return error.message; }
};

namespace detail {
inline Failure::Kind KindOf(int status) {
  return status == kExitPlugIn ? Failure::Kind::PlugIn : status == kExitRefused ? Failure::Kind::Refused
                                                                                : Failure::Kind::Input;
}
} // namespace detail

/// A failure with only a message; its kind follows the status.
inline Failure Fail(std::string message, int status = kExitUsage) {
  return Failure{pde::LoadError{{}, 0, std::move(message)}, status, detail::KindOf(status)};
}
/// A failure of a given kind.
inline Failure Fail(Failure::Kind kind, std::string message, int status) {
  return Failure{pde::LoadError{{}, 0, std::move(message)}, status, kind};
}
/// A failure about a file (and a line of it, where `line` > 0).
inline Failure FailIn(std::string file, int line, std::string message, int status = kExitUsage) {
  return Failure{pde::LoadError{std::move(file), line, std::move(message)}, status, detail::KindOf(status)};
}
/// A loader's error as a failure.
inline Failure FailIn(pde::LoadError error, int status = kExitUsage) {
  return Failure{std::move(error), status, detail::KindOf(status)};
}

/// A step's value or its failure; the compiler insists that it is read.
template <class T> using Result = pde::Expected<T, Failure>;

/// What a step that has no value of its own answers when it succeeds.
struct Done {};
using Status = Result<Done>;
inline Status OK() { return Done{}; }

} // namespace pdecore
