// SPDX-License-Identifier: Apache-2.0
// pdehost's command-line options.
#pragma once

#include "core/JobFollower.h"
#include "core/Session.h"
#include "pdehost/Core.h"

#include <string>
#include <variant>

namespace pdehost {

struct Options {
  SessionOptions session;
  bool reveal = false;
  bool json = false;
  std::string server; ///< --server HOST:PORT
  std::string printer; ///< --printer: the server's queue whose PPD the dialog opens
  bool wait = false;  ///< --wait: submit follows its jobs
  int waitSeconds = kDefaultWaitSeconds; ///< --wait=SECONDS: for at most this long
  std::string script; ///< empty or "-": standard input
  int passwordFd = -1; ///< --password-fd: where the print server's password is read (else the terminal)
};

/// What the command line asks for: a run with options, or an exit status
/// once --help, --version or a usage error has been printed.
using ParsedOptions = std::variant<Options, int>;

ParsedOptions ParseOptions(int argc, char **argv);

} // namespace pdehost
