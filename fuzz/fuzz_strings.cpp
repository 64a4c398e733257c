// SPDX-License-Identifier: Apache-2.0
// Localizable.strings parsing.
#include <pde/StringsFile.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  pde::StringsTable table = pde::ParseStringsFile(std::string_view(reinterpret_cast<const char *>(data), size));
  if (table.error && table.error->line < 1) __builtin_trap(); // an error always names its line
  return 0;
}
