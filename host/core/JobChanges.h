// SPDX-License-Identifier: Apache-2.0
// What changed on a held job while its window was open. The scheduler lets
// whoever its policy allows change a held job (its copies, its options,
// its queue), and Set-Job-Attributes takes the job's id whatever queue the
// request names (measured with cupsd 2.4.2), so the window shows every
// change before Print sets the user's accounting on the job.
#pragma once

#include "core/Result.h"
#include "core/Server.h"

#include <string>
#include <utility>
#include <vector>

namespace pdecore {

/// Every attribute of a job's group, as the scheduler shows it (each
/// value as ippAttributeString writes it), in its order.
using JobSnapshot = std::vector<std::pair<std::string, std::string>>;

/// The job's attributes as `user` sees them (Get-Job-Attributes, all).
Result<JobSnapshot> ReadJobSnapshot(const Connection &connection, const std::string &user, int jobID);

struct JobChange {
  std::string name;
  std::string before, after; ///< empty where the job had no such attribute
  bool operator==(const JobChange &) const = default;
};

/// The attributes whose values differ, in the order of `after` (then those
/// `after` lacks), leaving out what the scheduler changes itself as the
/// job goes (its times, state and progress).
std::vector<JobChange> ChangedSince(const JobSnapshot &before, const JobSnapshot &after);

/// "copies 1 → 99", "job-billing (none) → mal", for the window and the trace.
std::string DescribeChange(const JobChange &change);

} // namespace pdecore
