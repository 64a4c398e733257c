// Localizable.strings files: `"key" = "value";` pairs with comments and
// escapes, in UTF-8 or in UTF-16 with a byte-order mark.
#pragma once

#include "pde/Export.h"
#include "pde/String.h"

#include <map>
#include <string>
#include <string_view>

namespace pde {

struct StringsTable {
  std::map<String, String> entries;
  bool ok = true;
  int errorLine = 0;    ///< 1-based line where parsing stopped
  std::string message;  ///< what was wrong there
};

/// Parses the bytes of a strings file. On an error the entries read before
/// it are kept and `ok` is false.
[[nodiscard]] PDE_EXPORT StringsTable ParseStringsFile(std::string_view bytes);

} // namespace pde
