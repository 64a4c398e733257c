// SPDX-License-Identifier: Apache-2.0
// The panel's values on their way into the job the program's print dialog
// makes: committed by Print, put into that job's own copy of the print
// settings ("cups-NAME" keys, which GTK's CUPS backend sends as the job's
// attributes) just before GTK sends it, and never into the settings the
// program keeps and saves.
#pragma once

#include "core/AccountValues.h"
#include "core/Queue.h"
#include "gtk/Trace.h"

#include <pde/Secret.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jagtk {

/// How long committed values wait for their job: the program renders its
/// pages between Print and the job's sending. A job that comes later goes
/// without them (a queue that holds jobs then holds it for pdeagent).
inline constexpr int kValuesWaitSeconds = 10;

/// What Print committed for a job to a printer.
struct JobValues {
  std::string printer;
  /// Job attributes by name, without the "cups-" prefix.
  std::vector<std::pair<std::string, std::string>> options;
  std::optional<pde::SecretBytes> secret; ///< sent as job-password
};

/// The job attributes our own print road sends for `account` on a queue
/// that takes `caps` (the same core rule), as names and values, the secret
/// apart; job-hold-until=no-hold is added when the job is sent, unless the
/// user chose a hold in GTK's Job tab.
JobValues ValuesFor(const std::string &printer, const pdecore::AccountValues &account,
                    const pdecore::QueueCapabilities &caps, bool ppdTakesAccountID);

/// Why GTK would change a value on its way to the printer, or nothing: it
/// sends "true" and "false" (any case) as booleans and splits a value at
/// each comma, so neither can travel as the one name it is.
std::optional<std::string> ChangedByGtk(const JobValues &values);

/// Keeps `values` for the next job to their printer that is sent within
/// kValuesWaitSeconds, replacing (and wiping) any older ones.
void Commit(JobValues values);
/// Wipes what waits: a new dialog has opened.
void Forget();
/// Watches GTK's jobs from now on (once; on the main thread).
void WatchJobs(const pdegtk::Trace &trace);

} // namespace jagtk
