// SPDX-License-Identifier: Apache-2.0
// Which of the user's held jobs gets a window, and when: the line of jobs
// that wait for their accounting, one shown at a time, and what keeps a
// job out of the line.
#pragma once

#include "core/HeldJobs.h"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pdecore {

/// The turns of the held jobs at one window. Every job of the scheduler's
/// latest list is in one state:
///
/// - Unseen: not the user's, does not wait for its release (held until a
///   time of day, pending, printing), sent from another of the user's
///   desktops (whose agent shows it), or outside the scope; it gets no
///   window.
/// - Waiting: in line for a window, in the order the jobs were first seen
///   waiting (a job put back goes to the front).
/// - Shown: its window is being set up or is open; at most one job is.
/// - Dismissed: its window was closed without Print; Refused: its window
///   could not open, or its queue is not served. Neither gets a window
///   again while it waits; once it stops waiting (released, or held again
///   by someone else) it is looked at afresh.
/// - Released: released through its window and followed to its end; it
///   is not shown again until the following is over, whatever the
///   scheduler says of it meanwhile (a job held again at the printer
///   waits again once it is).
///
/// With the scope Once or OneJob, no job joins the line once a window has
/// opened (`opened`); OneJob only ever lines up that one job.
class WindowTurns {
public:
  enum class Scope { Every, Once, OneJob };
  enum class State { Unseen, Waiting, Shown, Dismissed, Refused, Released };

  WindowTurns(std::string user, Scope scope, int onlyJob = 0);

  /// Takes the scheduler's latest list of the user's jobs: a dismissed or
  /// refused job, or one in line, that no longer waits leaves its state;
  /// a job newly waiting joins the end of the line. The shown job keeps
  /// its turn: whether it still waits is the window's to ask (`waits`).
  void listed(std::vector<JobInfo> jobs);
  /// The names the server gives this desktop's jobs (DesktopNames): a job
  /// whose job-originating-host-name is none of them came from another of
  /// the user's desktops, whose agent follows the same server, and waits
  /// there, not here (but the job asked for by number, OneJob, is shown
  /// wherever it came from). None (the default): every job is this
  /// desktop's.
  void desktop(std::vector<std::string> names) { names_ = std::move(names); }
  /// The first job in line, now shown; none while a job is shown or when
  /// none waits.
  std::optional<JobInfo> next();

  /// The shown job's window opened (it counts for Once and OneJob).
  void opened(int id);
  /// The ends of the shown job's turn.
  void dismiss(int id);
  void refuse(int id);
  void release(int id);
  /// Back to the front of the line (the server was away, or the job was
  /// moved, to `queue`, and is shown again for its new queue).
  void again(int id, std::optional<std::string> queue = std::nullopt);
  /// Nothing more to do for it (canceled, gone, changed elsewhere).
  void end(int id);
  /// A released job's following is over: it may wait again.
  void followed(int id);

  State state(int id) const;
  /// The job in the latest list, or null.
  const JobInfo *find(int id) const;
  /// Whether the latest list has the job waiting for its release.
  bool waits(int id) const;
  /// The shown job's id, 0 for none.
  int shown() const { return shown_; }
  /// No job waits in line.
  bool lineEmpty() const { return line_.empty(); }
  /// A window has opened (Once and OneJob end after it).
  bool openedOne() const { return openedOne_; }

private:
  void leave(int id);

  std::string user_;
  std::vector<std::string> names_;
  Scope scope_;
  int onlyJob_;
  std::vector<JobInfo> known_;
  std::deque<int> line_;
  std::map<int, State> set_; ///< Dismissed, Refused and Released jobs
  int shown_ = 0;
  bool openedOne_ = false;
};

} // namespace pdecore
