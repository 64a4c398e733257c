// SPDX-License-Identifier: Apache-2.0
// Sending one job to a CUPS queue: the document, what the face's own tabs
// collected, and the panel's account values, every attribute built with
// its IPP type (never parsed from text), so what the user typed is what
// the printer gets. The secret goes only as the operation attribute
// job-password, and leaves this machine only over an encrypted connection.
#pragma once

#include "core/AccountValues.h"
#include "core/Queue.h"
#include "core/Result.h"
#include "core/Server.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdecore {

/// The longest IPP name or octet string: a value is never sent cut short.
inline constexpr std::size_t kMaxIPPOctets = 255;

/// The document format that asks the scheduler to pass the file on as it
/// stands.
inline constexpr char kRawFormat[] = "application/vnd.cups-raw";

/// What messages call a document read from standard input.
inline constexpr char kStandardInputName[] = "standard input";

struct JobRequest {
  std::string server; ///< as --server names it; empty: libcups's own rule
  std::string destination;
  std::string document; ///< a non-empty regular file
  /// The document is a copy of standard input: messages call it so, and the
  /// job is named "(stdin)", as lp names such a job.
  bool fromStandardInput = false;
  /// The document's format; empty: the scheduler types it (and filters it
  /// for the printer).
  std::string format;
  /// The face's own settings (copies, page ranges, media, its PPD options)
  /// as CUPS option text, encoded by libcups's rules ("none,none" is a set,
  /// "2" an integer). Never a value the user typed into the panel: a
  /// secret's key (IsSecretSetting, any case) or job-password among them
  /// is left out, whichever face handed it; an option that the account
  /// values also name goes as they have it.
  std::vector<std::pair<std::string, std::string>> faceOptions;
  const AccountValues *account = nullptr;
  /// The queue's accounting as its PPD has it: whether it takes account
  /// IDs, and whether the values are those of its own IPP accounting (a
  /// driverless queue's PPD), of which a scheduler must say it takes each
  /// one sent (see SubmitJob).
  QueueAccounting accounting;
};

/// Whether a face's option is a secret that only goes as job-password.
bool IsSecretOption(std::string_view name);

/// The checks before anything is sent, one order and one wording for every
/// road (`undone` says what was then not done: "no job was made", "nothing
/// was set", "nothing was sent"): a value longer than IPP allows (it is
/// never cut short); then, once the queue's capabilities are known
/// (`caps`), a queue the scheduler made for a printer found on the network
/// (printer-is-temporary), for a queue of IPP accounting, an account ID or PIN code the
/// scheduler does not say the queue takes (it could not read its own copy
/// of the PPD, and would not pass them on), and a secret longer than the
/// queue takes, and, for a queue that forwards its jobs to another
/// scheduler's, values that would not reach it (OptionsNotForwarded; `raw`:
/// the document goes as it stands). Nothing when the values may go.
std::optional<std::string> CheckBeforeSending(const AccountValues &account, const QueueAccounting &accounting,
                                              const QueueCapabilities *caps, const std::string &queue,
                                              const std::string &undone, bool raw = false);

/// For a queue that forwards its jobs to another CUPS scheduler's queue
/// (caps.forwardsTo): why `account` would not reach that server, when the
/// queue's PPD has this scheduler convert the document itself into
/// something other than PDF (`ppdPassesPDF` false) and the document is not
/// sent as it stands (`raw`). CUPS's IPP backend sends the server the
/// job's options only with a PDF, an image or the file as the job brought
/// it (measured with cupsd 2.4.2: a vendor's PostScript PPD on the
/// forwarding queue, and the server's backend got neither the account nor
/// job-password). `outcome` says what was not done. Nothing when there
/// are no values to lose.
std::optional<std::string> OptionsNotForwarded(const AccountValues &account, const QueueCapabilities &caps,
                                               bool ppdPassesPDF, bool raw, const std::string &queue,
                                               const std::string &outcome);

/// A secret leaves this machine only encrypted: a connection to a server
/// elsewhere is encrypted here, or fails saying why the secret is not sent.
Status EncryptForSecret(Connection &connection);

/// Checks what can be checked here (the queue's name, the values' sizes,
/// the document), connects, creates the job and sends the document;
/// values of a queue's own accounting (`queueAccounting`) that the
/// scheduler does not say the queue takes make no job: the scheduler then
/// cannot read the queue's PPD (CUPS 2.4.2 writes a *cupsMandatory line it
/// cannot read itself), and its IPP backend would drop them (measured:
/// the printer got neither, and the document converted for no printer);
/// answers the job's id. A document that does not arrive whole cancels the
/// job (over a new connection when the old one broke), and so does a
/// SIGINT or SIGTERM while it is sent: the failure is then Interrupted,
/// and the face ends the program by that signal once it has told the user
/// (EndBySignal).
Result<int> SubmitJob(const JobRequest &request);

/// For an Interrupted failure: its signal's own end (the program's default
/// handling is back since the job was canceled). Nothing for another.
void EndBySignal(const Failure &failure);

/// Adds a job's account values to `request`, each with its IPP type: first
/// the secret as job-password (by the queue's passwordEncryption: as it
/// stands through a scheduler, hashed only for the printer's own service
/// where it lists a method) and job-password-encryption in `secretGroup`
/// (so an operation group is not split by job attributes), then the job
/// options as names, job-account-id where the queue (or its PPD) takes it,
/// and job-accounting-user-id where the values carry one or the queue takes
/// one (the user's login name). False, with nothing of the secret added,
/// when the secret cannot be hashed.
bool AddAccountAttributes(ipp_t *request, ipp_tag_t secretGroup, const AccountValues &account,
                          const QueueCapabilities &caps, bool ppdTakesAccountID);

/// The job attributes AddAccountAttributes adds for `account`, as names
/// and values, the secret left out (its job-password-encryption stays): for
/// a face whose toolkit sends the job itself.
std::vector<std::pair<std::string, std::string>> AccountAttributes(const AccountValues &account,
                                                                   const QueueCapabilities &caps,
                                                                   bool ppdTakesAccountID);

/// The Create-Job request for `request` to a queue that takes `caps`, at
/// `printerURI`: the secret only as the operation attribute job-password
/// (hashed with the queue's method where it lists one), the face's options
/// encoded by libcups's rules unless the account values name them too, and
/// the account values typed as names. Null when the secret cannot be
/// hashed with the queue's method.
ipp_t *CreateJobRequest(const JobRequest &request, const QueueCapabilities &caps, const std::string &printerURI);

/// Deletes a request the host still owns, wiping its job-password first
/// (libcups frees a request without wiping it). A request sent with
/// cupsDoRequest is libcups's to free, and so is its copy of the secret.
void DeleteRequest(ipp_t *request);

/// Cancels a job for real: answers whether the server said it is canceled
/// (trying again on a new connection for a while when the server does not
/// answer), with the server's reason otherwise.
Status CancelJob(const std::string &server, const std::string &queue, int jobID);

} // namespace pdecore
