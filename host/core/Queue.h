// SPDX-License-Identifier: Apache-2.0
// A print queue as the server describes it: its name, what it takes of a
// job's accounting, its PPD and its own default choices.
#pragma once

#include "core/Result.h"
#include "core/Server.h"
#include "core/Session.h"

#include <cups/ppd.h>

#include <ctime>
#include <string>
#include <vector>

namespace pdecore {

/// Whether a name can be a queue's (no spaces, slashes, quotes, ...).
bool ValidQueueName(const std::string &name);

/// What a queue takes of a job's accounting.
struct QueueCapabilities {
  bool takesAccountID = false;         ///< job-account-id-supported
  bool takesAccountingUserID = false;  ///< job-accounting-user-id-supported
  int passwordLimit = -1;              ///< job-password-supported (octets); -1 when not said
  /// The server is a CUPS scheduler (it answers the printer-type only it
  /// has), not the printer's own IPP service.
  bool scheduler = false;
  /// How job-password goes: through a scheduler "none", the secret as it
  /// stands (the scheduler's IPP backend rebuilds job-password from the
  /// text of the job's options, so a digest would be cut at its first NUL
  /// byte, about one SHA-256 digest in eight; a CUPS queue lists "none"
  /// only anyway); to the printer's own service, the strongest method it
  /// lists that libcups can compute, else "none".
  std::string passwordEncryption = "none";
  /// A queue the scheduler made for a printer a client found on the
  /// network (printer-is-temporary; GTK's dialog has it made when such a
  /// printer is selected): the printer's own, not the administrator's.
  bool temporary = false;
  /// The queue of another CUPS scheduler that this queue's device hands
  /// its jobs to (a device-uri ipp://HOST/printers/NAME, or ipps, http,
  /// https, or /classes/NAME; without credentials, as the scheduler shows
  /// it to anyone); empty for any other device.
  std::string forwardsTo;
};

/// What a server's Get-Printer-Attributes answer says a queue takes.
QueueCapabilities CapabilitiesFrom(ipp_t *answer);

/// Asks the server about `queue`; an unknown queue fails with "unknown
/// destination QUEUE".
Result<QueueCapabilities> QueryQueue(const Connection &connection, const std::string &queue);

/// The strongest job-password-encryption method among those listed that
/// libcups can compute (SHA-2 512 first, MD5 last); "none" for none of them.
std::string PasswordEncryption(const std::vector<std::string> &supported);

/// The queue's PPD, fetched into a private temporary file that goes with
/// the object.
class QueuePPD {
public:
  /// GET /printers/QUEUE.ppd on the connection (a 401 answered by
  /// cupsDoAuthentication, as libcups answers it for its own downloads).
  /// Fails with a message naming the queue (not the temporary file): a PPD
  /// said or found longer than 16 MiB, one not whole within
  /// DownloadDeadline(), a server that breaks off or answers no HTTP, and
  /// SIGTERM, SIGINT or SIGHUP meanwhile (the signal's own handling follows:
  /// by default the process ends) each leave no file behind. A 404 is "the
  /// queue Q has no PPD" only for a queue the server knows (`none`, when
  /// given, is set then); otherwise QueryQueue's failure.
  static Result<QueuePPD> Fetch(const Connection &connection, const std::string &queue, bool *none = nullptr);
  QueuePPD(QueuePPD &&other) noexcept;
  QueuePPD &operator=(QueuePPD &&other) noexcept;
  QueuePPD(const QueuePPD &) = delete;
  QueuePPD &operator=(const QueuePPD &) = delete;
  ~QueuePPD();

  const std::string &path() const { return path_; }
  const std::string &queue() const { return queue_; }
  /// When the server last changed it.
  std::time_t modified() const { return modified_; }

private:
  QueuePPD(std::string queue, std::string path, std::time_t modified)
      : queue_(std::move(queue)), path_(std::move(path)), modified_(modified) {}
  std::string queue_, path_;
  std::time_t modified_ = 0;
};

/// What a session on a queue needs from the server: the queue's PPD
/// fetched and opened (a PPD libcups cannot read is named by its queue,
/// with libcups's reason, for a face to show), marked with the queue's own
/// defaults over the PPD's. A queue without a PPD (a raw queue) has nothing
/// for a panel: its setup has no PPD, and is no failure. Only the server
/// and the file are touched, so a face may set a queue up on a thread of
/// its own while its window goes on.
struct QueueSetup {
  std::string queue;
  PPDFile ppd; ///< null for a queue without a PPD
};
Result<QueueSetup> SetUpQueue(const Connection &connection, const std::string &queue);

/// A session on a queue set up, as a print dialog opens one for the
/// selected printer: no session (and no failure) for a queue without a
/// PPD. `options.ppd` is not read.
Result<std::unique_ptr<Session>> OpenQueueSession(QueueSetup setup, SessionOptions options);
/// Both steps at once.
Result<std::unique_ptr<Session>> OpenQueueSession(const Connection &connection, const std::string &queue,
                                                 SessionOptions options);

/// Marks the queue's own defaults (the user's lpoptions, the server's) in
/// `ppd`, over the PPD's.
void MarkQueueDefaults(const Connection &connection, const std::string &queue, ppd_file_t *ppd);

} // namespace pdecore
