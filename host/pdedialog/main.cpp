// pdedialog: GTK 3's print dialog with the Job Accounting panel as a tab,
// printing a file to a CUPS queue.
#include "core/Failure.h"
#include "pdedialog/Dialog.h"
#include "pdedialog/Options.h"

#include <cstdio>

int main(int argc, char **argv) {
  pdedialog::ParsedOptions parsed = pdedialog::ParseOptions(argc, argv);
  if (const int *status = std::get_if<int>(&parsed)) return *status;
  try {
    pdedialog::Dialog dialog(std::move(std::get<pdedialog::Options>(parsed)));
    return dialog.run();
  } catch (const pdehost::Failure &f) {
    std::fflush(stdout);
    std::fprintf(stderr, "pdedialog: %s\n", f.message.c_str());
    return f.status;
  }
}
