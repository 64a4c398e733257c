// pdehost: a print-dialog host for the terminal. It opens a printer's PPD
// with libcups, loads a plug-in bundle, and drives its panel from a script
// or a prompt, printing what the user would see.
#include "pdehost/Host.h"
#include "pdehost/Options.h"

int main(int argc, char **argv) {
  pdehost::ParsedOptions parsed = pdehost::ParseOptions(argc, argv);
  if (const int *status = std::get_if<int>(&parsed)) return *status;
  try {
    pdehost::Host host(std::move(std::get<pdehost::Options>(parsed)));
    return host.run();
  } catch (const pdehost::Failure &f) {
    std::fflush(stdout);
    std::fprintf(stderr, "pdehost: %s\n", f.message.c_str());
    return f.status;
  }
}
