// SPDX-License-Identifier: Apache-2.0
// Splitting host script lines into words.
#include "pdehost/Script.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string line(reinterpret_cast<const char *>(data), size);
  auto words = pdehost::SplitWords(line);
  if (!words && words.error().message.empty()) __builtin_trap(); // a refusal always says why
  return 0;
}
