// SPDX-License-Identifier: Apache-2.0
// pdeagent's command line.
#pragma once

#include "core/Result.h"

#include <optional>
#include <string>
#include <variant>

namespace pdeagent {

/// What a run does besides following the user's held jobs.
enum class Action {
  Follow,  ///< show a window for each held job, one at a time, until the session ends
  Once,    ///< handle the next held job, then end
  Job,     ///< open the window of one held job, then end
  List,    ///< list the user's held jobs
  Enable,  ///< set a queue's hold default, so that its jobs wait for the agent
  Disable, ///< clear it
};

struct Options {
  std::string server; ///< a socket path or HOST[:PORT]; empty: libcups's rule (the local socket first)
  std::string display; ///< --display; empty: GTK's default
  std::string plugin;
  std::optional<std::string> lang;
  std::optional<std::string> userName;
  bool trace = false;
  Action action = Action::Follow;
  int job = 0;       ///< --job
  std::string queue; ///< --enable, --disable
  int passwordFd = -1; ///< --password-fd: the print server's password (else asked in a dialog)
};

/// A failure of the print server's, as opposed to the user's: it could not
/// be reached, or refused what was asked.
using pdecore::kExitRefused;

/// pdeagent with `args` ("--job 5") on this run's print server, as a
/// command for the user to type: a --server given goes along, quoted for
/// the shell, so the command reaches the same scheduler.
std::string CommandFor(const Options &opt, const std::string &args);

/// The options, or the exit status when the run ends here (help, version,
/// a usage error).
using ParsedOptions = std::variant<Options, int>;
ParsedOptions ParseOptions(int argc, char **argv);

} // namespace pdeagent
