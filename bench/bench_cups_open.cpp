// SPDX-License-Identifier: Apache-2.0
// The bare libcups program: opens a PPD and marks its defaults COUNT times
// (default 1), then exits. The baseline of the through-the-host figures.
#include <cups/ppd.h>

#include <cstdlib>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 1;
  for (long i = 0; i < count; ++i) {
    ppd_file_t *ppd = ppdOpenFile(argv[1]);
    if (!ppd) return 1;
    ppdMarkDefaults(ppd);
    ppdClose(ppd);
  }
  return 0;
}

#pragma GCC diagnostic pop
