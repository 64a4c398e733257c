// SPDX-License-Identifier: Apache-2.0
// The road of a job from a face's Print to the queue, one for every face:
// the marked choices checked for conflicts, the account values gathered
// from the account type's row, the job sent with typed attributes reusing
// the PPD already parsed, and the job followed where the face asks.
#pragma once

#include "core/JobFollower.h"
#include "core/Result.h"
#include "core/Session.h"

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
  /// The face's own settings as CUPS option text (see JobRequest). Without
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
  /// The panel's job options as sent (names and values; never a secret).
  std::vector<std::pair<std::string, std::string>> jobOptions;
  bool sentSecret = false;
  /// How following the job ended, where it was followed.
  std::optional<JobEnd> end;
};

/// Whether the PPD says the queue takes account IDs (*cupsJobAccountId),
/// for a server that does not say so itself.
bool PPDTakesAccountID(ppd_file_t *ppd);

/// Whether the PPD hands a PDF document to the queue's device as it stands
/// (a *cupsFilter2 line, or without any a *cupsFilter line, from
/// application/pdf with the program "-"), as the PPD `lpadmin -m
/// everywhere` writes does: the scheduler then converts a job's document
/// at most into PDF.
bool PPDPassesPDF(ppd_file_t *ppd);

/// Why the marked choices of `ppd` may not be printed ("the marked choices
/// conflict (A=x, B=y); nothing was sent"), or nothing when they may.
std::optional<std::string> ConflictRefusal(ppd_file_t *ppd);

/// Sends the document to the destination, with the session's panel values
/// where a session with an open panel is given (a queue without the panel
/// has none).
Result<PrintOutcome> Print(Session *session, const PrintRequest &request);

} // namespace pdecore
