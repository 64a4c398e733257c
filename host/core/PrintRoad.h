// SPDX-License-Identifier: Apache-2.0
// The road of a job from a face's Print to the queue, one for every face,
// new job or held: the marked choices checked for conflicts, the queue's
// accounting worked out once from its PPD, the account values gathered
// from the account type's row, the checks before sending (CheckBeforeSending),
// then a new job sent with typed attributes (Create-Job) or the values set
// on the held job and the job released, and the job followed where the
// face asks. A face whose toolkit sends the job itself takes the values
// and the checks without the sending (TakeJobValues, CheckBeforeSending,
// AccountAttributes).
#pragma once

#include "core/HeldJobs.h"
#include "core/JobChanges.h"
#include "core/JobFollower.h"
#include "core/Result.h"
#include "core/Session.h"
#include "core/Submit.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdecore {

struct PrintRequest {
  std::string server; ///< as --server names it; empty: libcups's own rule
  std::string destination;
  std::string document;
  bool fromStandardInput = false; ///< see JobRequest
  /// Send the document as it stands (application/vnd.cups-raw), without the
  /// scheduler's filters; otherwise the scheduler types it and filters it
  /// for the printer, as for `lp`.
  bool raw = false;
  /// The face's own settings as CUPS option text (see JobRequest); a
  /// secret's key among them (IsSecretOption) is dropped. Without
  /// a job-hold-until of the user's, the job goes with job-hold-until
  /// no-hold, so a queue's hold default (which routes other programs' jobs
  /// through pdeagent) does not hold it.
  std::vector<std::pair<std::string, std::string>> faceOptions;
  /// Follow the job for at most this many seconds.
  std::optional<int> waitSeconds;
  std::function<void(const std::string &)> progress;
};

struct PrintOutcome {
  int jobID = 0;
  /// The face's own options as sent, a secret's key among them dropped
  /// (the hold the road adds aside).
  std::vector<std::pair<std::string, std::string>> faceOptions;
  /// The panel's job options as sent (names and values; never a secret).
  std::vector<std::pair<std::string, std::string>> jobOptions;
  bool sentSecret = false;
  /// How following the job ended, where it was followed.
  std::optional<JobEnd> end;
};

/// A job's values on the road, before anything is sent.
struct JobValues {
  AccountValues account;
  QueueAccounting accounting;
};

/// Whether the PPD hands a PDF document to the queue's device as it stands
/// (a *cupsFilter2 line, or without any a *cupsFilter line, from
/// application/pdf with the program "-"), as the PPD `lpadmin -m
/// everywhere` writes does: the scheduler then converts a job's document
/// at most into PDF.
bool PPDPassesPDF(ppd_file_t *ppd);

/// The road's first steps, nothing sent: the marked choices of the
/// session's PPD checked for conflicts (failing "the marked choices
/// conflict (A=x, B=y); nothing was sent"), the queue's accounting worked
/// out, the account values of its row read from the print settings. A
/// session without an open panel (or none) gives empty values.
Result<JobValues> TakeJobValues(Session *session);

/// Sends the document to the destination, with the session's panel values
/// where a session with an open panel is given (a queue without the panel
/// has none).
Result<PrintOutcome> Print(Session *session, const PrintRequest &request);

/// What became of Print on a held job, for the face to show.
struct HeldPrint {
  std::optional<std::string> notOpened;          ///< the server could not be reached: why
  std::string gone;                              ///< the job does not wait any more: why
  std::optional<std::string> movedTo;            ///< on another queue before anything was set
  std::optional<std::string> notRead;            ///< its attributes could not be read again: why
  std::vector<JobChange> changes;                ///< changed since `job.snapshot`: nothing was set
  std::optional<JobSnapshot> snapshot;           ///< the job as it is now, where it changed
  std::optional<JobInfo> now;                    ///< likewise
  std::optional<std::string> notSet;             ///< the values were not set: why
  std::vector<std::string> removed;              ///< attributes taken away as the values were set
  std::optional<std::string> notReleased;        ///< set, but not released: why
  std::optional<std::string> movedAfter;         ///< released, on this other queue
};

/// The held-job road after TakeJobValues: on a new connection to `server`,
/// the job asked for again; set only while it still waits, on the queue
/// and with the attributes its window showed (`job.snapshot`); the values
/// checked and set (SetHeldJobAccount), then the job released. Runs off a
/// face's main thread; `job` is only read.
HeldPrint PrintHeldJob(const std::string &server, const JobSession &job, const std::string &user,
                       const JobValues &values);

} // namespace pdecore
