// SPDX-License-Identifier: Apache-2.0
// Localizable.strings files: `"key" = "value";` pairs with comments and
// escapes, in UTF-8 or in UTF-16 with a byte-order mark.
#pragma once

#include "pde/Expected.h"
#include "pde/Export.h"
#include "pde/String.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pde {

struct StringsTable {
  std::map<String, String> entries;
  /// Where parsing stopped and why (the line is always given); the entries
  /// read before it are kept, so a file with a mistake still translates
  /// what comes before the mistake.
  std::optional<LoadError> error;
};

/// Parses the bytes of a strings file; `file` names it in the error.
[[nodiscard]] PDE_EXPORT StringsTable ParseStringsFile(std::string_view bytes, const std::string &file = {});

} // namespace pde
