// SPDX-License-Identifier: Apache-2.0
// pdedialog: GTK 3's print dialog with the Job Accounting panel as a tab,
// printing a file to a CUPS queue.
#include "core/Text.h"
#include "pdedialog/Dialog.h"
#include "pdedialog/Options.h"

#include <sys/prctl.h>

#include <cstdio>

int main(int argc, char **argv) {
  pdedialog::ParsedOptions parsed = pdedialog::ParseOptions(argc, argv);
  if (const int *status = std::get_if<int>(&parsed)) return *status;
  // The dialog holds passwords: no core dump of it, and no other process of
  // the same user may attach to read them.
  prctl(PR_SET_DUMPABLE, 0);
  // The dialog outlives main: end() takes the panel and its secrets, and
  // GTK's own widgets, whose teardown costs time in proportion to the
  // PPD's options and changes nothing, go with the process. Held from a
  // static, it is not a leak.
  static pdedialog::Dialog *dialog = nullptr;
  dialog = new pdedialog::Dialog(std::move(std::get<pdedialog::Options>(parsed)));
  pdecore::Result<int> status = dialog->run();
  dialog->end();
  if (status) return *status;
  std::fflush(stdout);
  std::string message = pdecore::TerminalText(status.error().text());
  std::fprintf(stderr, status.error().located() ? "%s\n" : "pdedialog: %s\n", message.c_str());
  return status.error().status;
}
