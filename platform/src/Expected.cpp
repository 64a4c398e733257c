// SPDX-License-Identifier: Apache-2.0
// How a load error is shown.
#include "pde/Expected.h"

namespace pde {

std::string FormatLoadError(const LoadError &error) {
  if (error.file.empty()) return error.message;
  std::string text = error.file;
  if (error.line > 0) text += ":" + std::to_string(error.line);
  return text + ": " + error.message;
}

} // namespace pde
