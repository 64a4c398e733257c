// SPDX-License-Identifier: Apache-2.0
// A user's jobs as the scheduler lists them, and what is done to one that
// a queue holds for its accounting: its attributes read back into the
// panel's starting values, the committed values set on it in one
// Set-Job-Attributes, and its release. Every request names the job's
// owner, the session's user; a job of anyone else is never acted on.
#pragma once

#include "core/AccountValues.h"
#include "core/JobChanges.h"
#include "core/Queue.h"
#include "core/Result.h"
#include "core/Server.h"
#include "core/Session.h"

#include <cups/ppd.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdecore {

/// The user this process runs as (its real user id), whatever CUPS_USER
/// says: the only owner whose jobs are acted on. libcups is told to send
/// it in this thread (each thread keeps its own libcups user).
std::string SessionUser();

/// Tells libcups, in this thread, never to ask for a password on a
/// terminal: its prompts are answered as ServerPassword.h says (the face's
/// way of asking, once per server; refused where the face has none, and
/// a request the scheduler wants a password for then fails).
void RefusePasswordPrompts();

struct JobInfo {
  int id = 0;
  std::string queue; ///< from job-printer-uri
  std::string name;  ///< job-name; empty when not told
  std::string owner; ///< job-originating-user-name
  int state = 0;     ///< job-state (IPP_JSTATE_...)
  std::vector<std::string> reasons;
  std::string holdUntil;      ///< job-hold-until; empty when the job has none
  std::optional<int> pages;   ///< job-impressions, where the scheduler counted them
  std::optional<int> copies;  ///< copies, where the job names them
  std::string printerMessage; ///< job-printer-state-message: what the printer said of it
  std::string originHost;     ///< job-originating-host-name: the desktop it came from (see Origin.h)

  bool operator==(const JobInfo &) const = default;
};

/// Whether the job waits for someone to release it: held, and held without
/// a time of day (job-hold-until indefinite, as a queue's hold default and
/// "lp -H hold" set it, or no-hold when the printer held it again), not
/// held for authentication or until the evening.
bool WaitsForRelease(const JobInfo &job);

/// The job's state as IPP names it ("pending-held").
std::string JobStateKeyword(int state);

/// The user's jobs that have not ended (Get-Jobs with my-jobs), in the
/// order of their ids; a job the scheduler says belongs to anyone else is
/// left out.
Result<std::vector<JobInfo>> ListJobs(const Connection &connection, const std::string &user);

/// The jobs of a Get-Jobs answer that are `user`'s, in the order of their
/// ids; each attribute read by its syntax (one of another is absent).
std::vector<JobInfo> JobsFrom(ipp_t *answer, const std::string &user);
/// The first job of a Get-Job-Attributes answer (id 0 for none).
JobInfo JobFrom(ipp_t *answer);

/// One job of the user's; "job N is not known to the print server" when
/// the scheduler has no such job, "job N is not yours" when it is another
/// user's.
Result<JobInfo> GetJob(const Connection &connection, const std::string &user, int jobID);

/// One job as the scheduler tells it to `user`: nothing when the scheduler
/// has no such job, or it is someone else's (measured with cupsd 2.4.2: a
/// job's owner is among the private values, which another user is not
/// shown) or the policy does not let the user read it; fails when the
/// server does not answer.
Result<std::optional<JobInfo>> FindJob(const Connection &connection, const std::string &user, int jobID);

/// A job's attributes whose values are text (names, keywords, texts), each
/// with its values joined by commas, in the scheduler's order.
using JobAttributes = std::vector<std::pair<std::string, std::string>>;
Result<JobAttributes> JobAttributeTexts(const Connection &connection, const std::string &user, int jobID);
/// The text attributes of a Get-Job-Attributes answer's job group.
JobAttributes JobAttributeTextsFrom(ipp_t *answer);

/// What a panel opened for the job's queue starts from, read from the
/// job's attributes as a dialog would restore them: the marked account
/// choices (those the PPD has), the account ID (the job's "AccountID", else
/// its job-account-id). A value that is one of the PPD option's own choices
/// where the panel has an entry ("AccountID=None", the PPD's "Entered in
/// the Dialog") is a placeholder, not an entry, and a secret a job carries
/// under a PPD option's name ("lp -o AccountPassword=...") is never
/// restored: it is listed as exposed, since every local user can read it.
struct JobRestore {
  std::vector<std::pair<std::string, std::string>> settings;
  std::vector<std::pair<std::string, std::string>> marks;
  std::vector<std::string> exposedSecrets; ///< attribute names, as the job has them
};
JobRestore RestoreFromJob(ppd_file_t *ppd, const JobAttributes &attributes);

/// The Set-Job-Attributes request that sets a held job's account values:
/// every attribute in the job group (measured: cupsd 2.4.2 answers a
/// job-password among the operation attributes with successful-ok and
/// drops it), typed as AddAccountAttributes types them, except that a
/// value `ppd` has as a choice of the option of that name goes as a
/// keyword, the PPD's own (cupsd takes it in place of a job's name value).
/// Null when the secret cannot be hashed with the queue's method.
ipp_t *SetJobAccountRequest(const std::string &printerURI, int jobID, const std::string &user,
                            const AccountValues &values, const QueueCapabilities &caps, bool ppdTakesAccountID,
                            ppd_file_t *ppd);

/// What the request must also take away from the job: the exposed
/// secrets, and an account ID the job carries (as "AccountID" or
/// job-account-id, a placeholder aside) that the request does not set, as
/// when the user picked an account type without one.
std::vector<std::string> AttributesToRemove(ppd_file_t *ppd, const JobAttributes &attributes,
                                            const JobRestore &restore, ipp_t *request);

/// Adds each name as a deleteAttribute of the job group. Measured with
/// cupsd 2.4.2: the owner may; the job then keeps the name with the
/// out-of-band value "delete-attribute", every answer shows that in place
/// of the value, and the backend is handed "NAME=" with nothing after it.
void AddRemovals(ipp_t *request, const std::vector<std::string> &names);

/// Sends a request made for the job (SetJobAccountRequest, AddRemovals);
/// fails with the server's reason.
Status SendJobRequest(const Connection &connection, ipp_t *request);

/// Releases a held job (Release-Job); fails with the server's reason.
Status ReleaseJob(const Connection &connection, const std::string &queue, int jobID, const std::string &user);

/// A held job's queue opened as a dialog opens the printer, with the
/// panel, restored from the job: the queue's PPD marked with its defaults,
/// then with the job's account choices, the account ID in the print
/// settings, and the plug-in's panel asked for (none: the queue's PPD does
/// not make the plug-in offer it, and `session->panel()` is null; a queue
/// without a PPD has no session at all).
struct JobSession {
  JobInfo info;
  std::unique_ptr<Session> session;
  JobRestore restore;
  JobAttributes attributes;
  /// Every attribute as first read, to show what changes before Print.
  JobSnapshot snapshot;
};
Result<JobSession> OpenJobSession(const Connection &connection, const JobInfo &job, const std::string &user,
                                  SessionOptions options);
/// The same in two steps: what the server gives (the job's attributes, its
/// queue set up), which a face may fetch on a thread of its own while its
/// windows go on; then the session opened from it, on the face's thread.
struct JobSetup {
  JobInfo info;
  JobAttributes attributes;
  JobSnapshot snapshot;
  QueueSetup queue;
};
Result<JobSetup> SetUpJob(const Connection &connection, const JobInfo &job, const std::string &user);
Result<JobSession> OpenJobSession(JobSetup setup, SessionOptions options);

/// Whether the queue's PPD makes the plug-in offer its panel, asked as a
/// dialog asks when the printer is picked; fails when the PPD cannot be
/// fetched or read, or the plug-in cannot be loaded (status kExitPlugIn).
Result<bool> QueueOffersPanel(const Connection &connection, const std::string &queue, SessionOptions options);

/// Sets `values` on the held job `job` was opened for (its id in
/// `job.info`), in one Set-Job-Attributes: the values checked first
/// (CheckBeforeSending), a connection to a server elsewhere encrypted
/// before a secret goes, and what AttributesToRemove names taken away.
/// Answers the names taken away.
Result<std::vector<std::string>> SetHeldJobAccount(Connection &connection, const JobSession &job,
                                                   const std::string &user, const AccountValues &values,
                                                   const QueueAccounting &accounting);

/// Takes the named attributes away from a job (the exposed secrets of a
/// job about to be canceled, whose attributes the scheduler keeps).
Status RemoveJobAttributes(const Connection &connection, const JobInfo &job, const std::string &user,
                           const std::vector<std::string> &names);

} // namespace pdecore
