// SPDX-License-Identifier: Apache-2.0
// Which held job gets the agent's window: each case a run of the
// scheduler's lists and the window's ends, and the job each turn shows.
#include "core/WindowTurns.h"

#include <cups/ipp.h>
#include <gtest/gtest.h>

namespace {

using pdecore::JobInfo;
using pdecore::WindowTurns;
using Scope = WindowTurns::Scope;

JobInfo Held(int id, std::string owner = "ann") {
  JobInfo job;
  job.id = id, job.queue = "Q", job.owner = std::move(owner), job.state = IPP_JSTATE_HELD;
  job.holdUntil = "indefinite";
  return job;
}
JobInfo HeldUntil(int id, std::string when) {
  JobInfo job = Held(id);
  job.holdUntil = std::move(when);
  return job;
}
JobInfo From(int id, std::string host) {
  JobInfo job = Held(id);
  job.originHost = std::move(host);
  return job;
}
JobInfo Printing(int id) {
  JobInfo job = Held(id);
  job.state = IPP_JSTATE_PROCESSING, job.holdUntil.clear();
  return job;
}

enum class Op { List, Next, Opened, Dismiss, Refuse, Release, Again, End, Followed };
struct Step {
  Op op;
  int id = 0;                 ///< the job acted on; for Next, the job it shows (0: none)
  std::vector<JobInfo> jobs;  ///< for List
  std::string queue = {};     ///< for Again, the job's new queue; for Next, the queue it shows
};
Step List(std::vector<JobInfo> jobs) { return {Op::List, 0, std::move(jobs)}; }
Step Next(int id, std::string queue = {}) { return {Op::Next, id, {}, std::move(queue)}; }
Step Do(Op op, int id, std::string queue = {}) { return {op, id, {}, std::move(queue)}; }

TEST(WindowTurns, WhichJobGetsTheWindow) {
  struct Case {
    const char *name;
    Scope scope;
    int onlyJob;
    std::vector<Step> steps;
    std::vector<std::string> desktop = {}; ///< the names the server gives this desktop's jobs
  } cases[] = {
      {"held jobs are shown one at a time, in the order seen",
       Scope::Every,
       0,
       {List({Held(1), Held(2)}), Next(1), Next(0), Do(Op::End, 1), Next(2), Do(Op::End, 2), Next(0)}},
      {"another user's job, one held until a time of day and one printing get no window",
       Scope::Every,
       0,
       {List({Held(1, "bob"), HeldUntil(2, "evening"), Printing(3), Held(4)}), Next(4), Do(Op::End, 4), Next(0)}},
      {"the job held again by no-hold waits like an indefinite one",
       Scope::Every,
       0,
       {List({HeldUntil(1, "no-hold")}), Next(1)}},
      {"a dismissed job is not shown again while it waits, but once it is held afresh",
       Scope::Every,
       0,
       {List({Held(1)}), Next(1), Do(Op::Dismiss, 1), List({Held(1)}), Next(0), List({Printing(1)}),
        List({Held(1)}), Next(1)}},
      {"a refused job likewise",
       Scope::Every,
       0,
       {List({Held(1), Held(2)}), Next(1), Do(Op::Refuse, 1), List({Held(1), Held(2)}), Next(2), Do(Op::End, 2),
        List({}), List({Held(1)}), Next(1)}},
      {"a released job waits again only once its following is over",
       Scope::Every,
       0,
       {List({Held(1)}), Next(1), Do(Op::Release, 1), List({Printing(1)}), List({Held(1)}), Next(0),
        Do(Op::Followed, 1), List({Held(1)}), Next(1)}},
      {"a job put back goes ahead of the line, on the queue it was moved to",
       Scope::Every,
       0,
       {List({Held(1), Held(2)}), Next(1), Do(Op::Again, 1, "R"), Next(1, "R"),
        Do(Op::End, 1), Next(2)}},
      {"a job in line that stops waiting leaves the line",
       Scope::Every,
       0,
       {List({Held(1), Held(2), Held(3)}), Next(1), List({Held(1), Printing(2), Held(3)}), Do(Op::End, 1), Next(3)}},
      {"a job that is gone from the list is passed over",
       Scope::Every,
       0,
       {List({Held(1), Held(2)}), Next(1), List({Held(1)}), Do(Op::End, 1), Next(0)}},
      {"the shown job's turn lasts while it is listed as printing; it is not lined up again",
       Scope::Every,
       0,
       {List({Held(1)}), Next(1), List({Printing(1)}), List({Held(1)}), Next(0)}},
      {"once: a job first seen after the window opened does not join",
       Scope::Once,
       0,
       {List({Held(1)}), Next(1), Do(Op::Opened, 1), List({Held(1), Held(2)}), Do(Op::End, 1), Next(0)}},
      {"once: a window that could not open does not count",
       Scope::Once,
       0,
       {List({Held(1)}), Next(1), Do(Op::Refuse, 1), List({Held(1), Held(2)}), Next(2)}},
      {"one job: only that job is lined up",
       Scope::OneJob,
       2,
       {List({Held(1), Held(2), Held(3)}), Next(2), Do(Op::End, 2), Next(0)}},
      {"a job sent from another desktop waits for that desktop's agent; one that names no host is shown",
       Scope::Every,
       0,
       {List({From(1, "192.0.2.9"), From(2, "DESK7"), From(3, "192.0.2.2"), From(4, "")}), Next(2),
        Do(Op::End, 2), Next(3), Do(Op::End, 3), Next(4), Do(Op::End, 4), Next(0)},
       {"192.0.2.2", "desk7"}},
      {"the job asked for by number is shown wherever it came from",
       Scope::OneJob,
       1,
       {List({From(1, "192.0.2.9")}), Next(1)},
       {"192.0.2.2"}},
      {"where the server is this machine every job is this desktop's",
       Scope::Every,
       0,
       {List({From(1, "elsewhere.example")}), Next(1)}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    WindowTurns turns("ann", c.scope, c.onlyJob);
    turns.desktop(c.desktop);
    int n = 0;
    for (const Step &step : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++n));
      switch (step.op) {
      case Op::List: turns.listed(step.jobs); break;
      case Op::Next: {
        std::optional<JobInfo> job = turns.next();
        EXPECT_EQ(job ? job->id : 0, step.id);
        if (!job) break;
        EXPECT_EQ(turns.state(job->id), WindowTurns::State::Shown);
        if (!step.queue.empty()) {
          EXPECT_EQ(job->queue, step.queue);
        }
        break;
      }
      case Op::Opened: turns.opened(step.id); break;
      case Op::Dismiss: turns.dismiss(step.id); break;
      case Op::Refuse: turns.refuse(step.id); break;
      case Op::Release: turns.release(step.id); break;
      case Op::Again:
        turns.again(step.id, step.queue.empty() ? std::nullopt : std::optional<std::string>(step.queue));
        break;
      case Op::End: turns.end(step.id); break;
      case Op::Followed: turns.followed(step.id); break;
      }
    }
  }
}

// The states the agent's end of run and its trace read.
TEST(WindowTurns, StatesAndTheEndOfARun) {
  WindowTurns turns("ann", Scope::Once);
  turns.listed({Held(1), Held(2)});
  EXPECT_EQ(turns.state(1), WindowTurns::State::Waiting);
  EXPECT_FALSE(turns.lineEmpty());
  ASSERT_TRUE(turns.next());
  EXPECT_EQ(turns.shown(), 1);
  turns.opened(1);
  EXPECT_TRUE(turns.openedOne());
  turns.dismiss(1);
  EXPECT_EQ(turns.state(1), WindowTurns::State::Dismissed);
  EXPECT_EQ(turns.shown(), 0);
  ASSERT_TRUE(turns.next());
  turns.release(2);
  EXPECT_EQ(turns.state(2), WindowTurns::State::Released);
  EXPECT_TRUE(turns.lineEmpty());
  EXPECT_EQ(turns.state(3), WindowTurns::State::Unseen);
}

} // namespace
