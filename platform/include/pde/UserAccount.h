// SPDX-License-Identifier: Apache-2.0
// The user account service.
#pragma once

#include "pde/Export.h"
#include "pde/String.h"

namespace pde {

/// The current user's full name (the password database's full-name field)
/// or, with `shortName`, the login name; absent when there is none.
PDE_EXPORT OptString CSCopyUserName(bool shortName);
/// Makes `CSCopyUserName(false)` answer this instead (absent: no name).
PDE_EXPORT void SetUserFullNameOverride(const OptString &name);
PDE_EXPORT void ClearUserFullNameOverride();

} // namespace pde
