// SPDX-License-Identifier: Apache-2.0
// What pdeagent does at a terminal, without a display: the user's held
// jobs listed, and a queue's hold default set or cleared.
#pragma once

#include "core/Result.h"
#include "pdeagent/Options.h"

namespace pdeagent {

/// --list: each job of the user's that a queue holds, whether pdeagent
/// shows it (its queue offers the panel) or leaves it.
pdecore::Result<int> ListHeldJobs(const Options &options);

/// --enable QUEUE, --disable QUEUE.
pdecore::Result<int> ChangeQueueHold(const Options &options, bool hold);

} // namespace pdeagent
