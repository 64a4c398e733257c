// What a host sends with a job from the panel: the marked account choices,
// the account ID and the secret that goes with the account type in force.
#pragma once

#include "Submit.h"

#include <pde/PrintSettings.h>

#include <cups/ppd.h>

namespace pdehost {

/// Adds the panel's values to the request: the marked AccountType and
/// Permission choices and the AccountID setting as job options, the account
/// ID, and the PIN code (under the "Pincode" account type) or the password.
void AddAccountValues(ppd_file_t *ppd, const pde::PrintSettings *settings, SubmitRequest &request);

} // namespace pdehost
