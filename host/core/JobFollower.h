// SPDX-License-Identifier: Apache-2.0
// Following a job the scheduler holds: its state and reasons as they
// change, in words a user understands, until it ends, waits for someone,
// or the time given is up. A scheduler that goes away and comes back
// within that time is followed on; the job was sent either way.
#pragma once

#include <cups/cups.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pde {
class Bundle;
}

namespace pdecore {

/// How long `submit --wait` follows a job unless told otherwise, and the
/// longest it may be told: a day.
inline constexpr int kDefaultWaitSeconds = 300;
inline constexpr int kLongestWaitSeconds = 24 * 60 * 60;

/// "SECONDS" for a wait: a whole number from 1 to kLongestWaitSeconds.
std::optional<int> ParseWaitSeconds(const std::string &text);
/// What a refused wait is told: "expected --wait=SECONDS (1 to 86400)".
std::string ExpectedWaitSeconds();

/// A job's state and reasons as a Get-Job-Attributes answer has them
/// (state 0 where it has none of the enum's syntax).
struct JobState {
  int state = 0;
  std::vector<std::string> reasons;
};
JobState JobStateFrom(ipp_t *answer);

/// A queue's state, message and reasons as a Get-Printer-Attributes answer
/// has them.
struct PrinterState {
  int state = 0;
  std::string message;
  std::vector<std::string> reasons;
};
PrinterState PrinterStateFrom(ipp_t *answer);

/// How the following of a job ended.
struct JobEnd {
  enum class How {
    Completed, ///< the job printed
    Canceled,  ///< canceled or aborted: it will not print
    Held,      ///< held: it waits for a release
    Stopped,   ///< its queue is stopped: it waits there
    TimeUp,    ///< still on its way when the time was up
    Lost,      ///< the scheduler did not answer again within the time
  };
  How how = How::TimeUp;
  std::string state;                ///< the last job-state seen ("completed", "held", ...)
  std::vector<std::string> reasons; ///< the last job-state-reasons seen
  std::string words;                ///< the end in a sentence for the user
  /// The reasons of IPP accounting seen while the job was followed, first
  /// seen first: the scheduler replaces them once the printer has said no
  /// (a job held or canceled for account-closed ends with other reasons).
  std::vector<std::string> accounting;
  /// For each of them, what happened and what to do, in the bundle's
  /// strings for the user's language (AccountingAdvice).
  std::vector<std::string> advice;
};

/// Whether a job-state-reasons keyword is one of IPP accounting's (an
/// account refused or missing, the job waiting for its password at the
/// printer).
bool IsAccountingReason(const std::string &keyword);

/// What an accounting reason means and what the user can do about it, from
/// the plug-in bundle's strings (the texts under the keyword, in the
/// user's language, else the bundle's own); empty for any other keyword.
/// Every face that follows a job says it in these words.
std::string AccountingAdvice(pde::Bundle &bundle, const std::string &keyword);

/// Follows job `jobID` of `queue` on `server` (as --server names one;
/// empty: libcups's own rule) for at most `limit`, telling `progress` each
/// line that changed (the job's state and reasons, the queue's message). A
/// job that waits at the printer for its password (job-password-wait) ends
/// the following as a held one does: it waits for the user. With `words`
/// (the plug-in's bundle), the end carries the advice for its accounting
/// reasons.
JobEnd FollowJob(const std::string &server, const std::string &queue, int jobID, std::chrono::seconds limit,
                 const std::function<void(const std::string &)> &progress, pde::Bundle *words = nullptr);

/// Words for a job-state-reasons or printer-state-reasons keyword.
std::string DescribeReason(const std::string &keyword);

/// The job's reasons in words, the ones that say nothing in that state
/// left out (a completed job is not "finishing"); empty when none is left.
std::string DescribeReasons(const std::string &state, const std::vector<std::string> &reasons);

} // namespace pdecore
