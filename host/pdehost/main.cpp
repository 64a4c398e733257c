// SPDX-License-Identifier: Apache-2.0
// pdehost: a print-dialog host for the terminal. It opens a printer's PPD
// with libcups, loads a plug-in bundle, and drives its panel from a script
// or a prompt, printing what the user would see.
#include "core/Text.h"
#include "pdehost/Host.h"
#include "pdehost/Options.h"

#include <sys/prctl.h>

int main(int argc, char **argv) {
  pdehost::ParsedOptions parsed = pdehost::ParseOptions(argc, argv);
  if (const int *status = std::get_if<int>(&parsed)) return *status;
  auto &options = std::get<pdehost::Options>(parsed);
  // The host holds passwords: no core dump of it, and no other process of
  // the same user may attach to read them, unless they are to be shown anyway.
  if (!options.reveal) prctl(PR_SET_DUMPABLE, 0);
  pdehost::Host host(std::move(options));
  pdecore::Result<int> status = host.run();
  if (status) return *status;
  host.flushOutput();
  std::string message = pdecore::TerminalText(status.error().text());
  std::fprintf(stderr, status.error().located() ? "%s\n" : "pdehost: %s\n", message.c_str());
  return status.error().status;
}
