// SPDX-License-Identifier: Apache-2.0
// A queue's hold default (job-hold-until-default): "indefinite" holds every
// new job until someone releases it, which is how the jobs of programs
// whose print dialogs cannot show the panel reach pdeagent; "no-hold"
// prints them at once. Changing it needs the scheduler's administrator.
#pragma once

#include "core/Result.h"
#include "core/Server.h"

#include <string>
#include <vector>

namespace pdecore {

struct QueueHold {
  std::string holdDefault; ///< job-hold-until-default ("no-hold" when the queue names none)
  /// printer-mandatory-job-attributes (a PPD's *cupsMandatory): measured
  /// with cupsd 2.4.2, a job without one of them is refused before it is
  /// made ("The "job-account-id" attribute is required for print jobs."),
  /// so a hold default never sees it.
  std::vector<std::string> mandatory;

  bool holds() const { return holdDefault == "indefinite"; }
};

/// The queue's hold default and mandatory attributes; an unknown queue
/// fails with "unknown destination QUEUE".
Result<QueueHold> QueryQueueHold(const Connection &connection, const std::string &queue);
/// What a Get-Printer-Attributes answer says of the hold default.
QueueHold QueueHoldFrom(ipp_t *answer);

/// Sets the hold default to "indefinite" (`hold`) or "no-hold"
/// (CUPS-Add-Modify-Printer). Without the administrator's rights the
/// failure says so and what to do.
Status SetQueueHold(const Connection &connection, const std::string &queue, bool hold);

} // namespace pdecore
