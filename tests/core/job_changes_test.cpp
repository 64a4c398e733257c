// SPDX-License-Identifier: Apache-2.0
// What the window shows as changed on a held job: every attribute another
// user (or program) changed, never what the scheduler keeps up to date.
#include "core/JobChanges.h"

#include <gtest/gtest.h>

namespace {

using pdecore::JobChange;
using pdecore::JobSnapshot;

TEST(JobChanges, EveryChangeButTheSchedulersOwn) {
  const JobSnapshot before = {{"job-id", "2"},
                              {"copies", "1"},
                              {"job-printer-uri", "ipp://localhost/printers/Q"},
                              {"AccountID", "ann"},
                              {"job-state", "pending-held"},
                              {"time-at-creation", "100"},
                              {"job-printer-up-time", "200"}};
  struct Case {
    const char *name;
    JobSnapshot after;
    std::vector<JobChange> changes;
  } cases[] = {
      {"nothing but the scheduler's clock and state",
       {{"job-id", "2"},
        {"copies", "1"},
        {"job-printer-uri", "ipp://localhost/printers/Q"},
        {"AccountID", "ann"},
        {"job-state", "processing"},
        {"time-at-creation", "100"},
        {"time-at-processing", "300"},
        {"job-printer-up-time", "300"}},
       {}},
      {"copies changed, an option added, one taken away, and the queue",
       {{"job-id", "2"},
        {"copies", "99"},
        {"job-printer-uri", "ipp://localhost/printers/R"},
        {"job-billing", "mal"},
        {"job-state", "pending-held"}},
       {{"copies", "1", "99"},
        {"job-printer-uri", "ipp://localhost/printers/Q", "ipp://localhost/printers/R"},
        {"job-billing", "", "mal"},
        {"AccountID", "ann", ""}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pdecore::ChangedSince(before, c.after), c.changes);
  }
}

TEST(JobChanges, AreDescribedAsFromTo) {
  EXPECT_EQ(pdecore::DescribeChange({"copies", "1", "99"}), "copies 1 → 99");
  EXPECT_EQ(pdecore::DescribeChange({"job-billing", "", "mal\x1b[2J"}), "job-billing (none) → mal\\x1B[2J");
}

} // namespace
