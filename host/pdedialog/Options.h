// SPDX-License-Identifier: Apache-2.0
// pdedialog's command line.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace pdedialog {

struct Options {
  std::string file;    ///< the document to print ("-": standard input)
  std::string server;  ///< HOST[:PORT]; empty: libcups's rule (CUPS_SERVER, client.conf, local)
  std::string plugin;  ///< the bundle; empty: the one built beside the program
  std::optional<std::string> lang;
  std::optional<std::string> userName;
  std::string printer; ///< the queue to preselect
  std::string display; ///< --display; empty: GTK's default
  bool trace = false;  ///< one JSON object a line on standard output
  bool raw = false;    ///< the document goes as it stands, unfiltered
  int passwordFd = -1; ///< --password-fd: the print server's password (else asked in a dialog)
};

/// The options, or the exit status when the run ends here (help, version,
/// a usage error).
using ParsedOptions = std::variant<Options, int>;
ParsedOptions ParseOptions(int argc, char **argv);

} // namespace pdedialog
