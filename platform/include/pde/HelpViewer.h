// SPDX-License-Identifier: Apache-2.0
// The help viewer: help books registered from bundles, and pages opened.
#pragma once

#include "pde/Export.h"
#include "pde/String.h"

#include <string>

namespace pde {

inline constexpr int kAHNoError = 0;
inline constexpr int kAHBookNotFound = -1;

/// Registers the help book named in the bundle's Info.json
/// ("HelpBookName", "HelpBookFolder").
[[nodiscard]] PDE_EXPORT int AHRegisterHelpBook(const std::string &bundlePath);
/// Opens a page of a registered book (its index page without a path); the
/// page's path is recorded in the journal.
[[nodiscard]] PDE_EXPORT int AHGotoPage(const String &bookName, const OptString &path, const OptString &anchor);
/// Forgets every registered book.
PDE_EXPORT void AHResetHelpBooks();

} // namespace pde
