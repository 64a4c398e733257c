// The user account service.
#pragma once

#include "pde/String.h"

namespace pde {

/// The current user's full name (the password database's full-name field)
/// or, with `shortName`, the login name; absent when there is none.
OptString CSCopyUserName(bool shortName);
/// Makes `CSCopyUserName(false)` answer this instead (absent: no name).
void SetUserFullNameOverride(const OptString &name);
void ClearUserFullNameOverride();

} // namespace pde
