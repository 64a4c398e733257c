// SPDX-License-Identifier: Apache-2.0
// Creating a job and sending its document through libcups.
#include "core/Submit.h"

#include "core/Files.h"
#include "core/Queue.h"
#include "core/Text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace pdecore {

namespace {

// The job name lp gives a document read from standard input (measured with
// CUPS 2.4.2).
constexpr char kStandardInputTitle[] = "(stdin)";

// How long a cancel is tried again while the server does not answer.
constexpr std::chrono::seconds kCancelPatience{30};
constexpr std::chrono::milliseconds kCancelRetryInterval{500};

// A SIGINT or SIGTERM while a document is sent: the job is canceled before
// the signal ends the program.
volatile std::sig_atomic_t gInterrupt = 0;
void NoteInterrupt(int signal) { gInterrupt = signal; }

class InterruptGuard {
public:
  InterruptGuard() {
    gInterrupt = 0;
    struct sigaction a {};
    a.sa_handler = NoteInterrupt;
    sigemptyset(&a.sa_mask);
    sigaction(SIGINT, &a, &int_);
    sigaction(SIGTERM, &a, &term_);
  }
  ~InterruptGuard() { stop(); }
  /// Puts the program's own handling back (a second Ctrl-C then acts at
  /// once) and answers the signal that came, or 0.
  int stop() {
    if (!stopped_) {
      sigaction(SIGINT, &int_, nullptr);
      sigaction(SIGTERM, &term_, nullptr);
      stopped_ = true;
    }
    return gInterrupt;
  }

private:
  struct sigaction int_ {}, term_ {};
  bool stopped_ = false;
};

bool Named(const std::vector<std::pair<std::string, std::string>> &list, const std::string &name) {
  return std::any_of(list.begin(), list.end(), [&](const auto &o) { return !strcasecmp(o.first.c_str(), name.c_str()); });
}

std::string Title(const JobRequest &r) {
  return r.fromStandardInput ? std::string(kStandardInputTitle) : r.document.substr(r.document.rfind('/') + 1);
}

// Why sending to the server failed, in the system's words: the error of
// the connection (or `savedErrno`, taken as the call failed), else the
// server's last word. libcups leaves "Success" as its last error when the
// scheduler closed the connection under a write (measured).
std::string SendFailure(http_t *http, int savedErrno) {
  int error = httpError(http);
  if (!error) error = savedErrno;
  if (error) return std::string("the connection to the print server broke (") + std::strerror(error) + ")";
  std::string said = LastServerError();
  if (said.empty() || said == std::strerror(0)) return "the print server closed the connection";
  return said;
}

void AddSecret(ipp_t *request, ipp_tag_t group, const pde::SecretBytes &secret, const std::string &method,
               bool *hashed) {
  *hashed = false;
  if (method != "none") {
    unsigned char hash[64];
    ssize_t size = cupsHashData(method.c_str(), secret.data(), secret.size(), hash, sizeof hash);
    if (size <= 0) return;
    ippAddOctetString(request, group, "job-password", hash, static_cast<int>(size));
    explicit_bzero(hash, sizeof hash);
    *hashed = true;
  } else {
    ippAddOctetString(request, group, "job-password", secret.data(), static_cast<int>(secret.size()));
  }
  ippAddString(request, group, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, method.c_str());
}

} // namespace

void DeleteRequest(ipp_t *request) {
  if (!request) return;
  for (ipp_attribute_t *a = ippFindAttribute(request, "job-password", IPP_TAG_ZERO); a;
       a = ippFindNextAttribute(request, "job-password", IPP_TAG_ZERO))
    for (int i = 0; i < ippGetCount(a); ++i) {
      int length = 0;
      if (void *data = ippGetOctetString(a, i, &length); data && length > 0)
        pde::SecureZero(data, static_cast<size_t>(length));
    }
  ippDelete(request);
}

Status CancelJob(const std::string &server, const std::string &queue, int jobID) {
  auto deadline = std::chrono::steady_clock::now() + kCancelPatience;
  std::string why;
  for (;;) {
    auto connection = Connection::Open(server);
    if (connection) {
      ipp_t *req = NewRequest(IPP_OP_CANCEL_JOB, connection->printerURI(queue), cupsUser(), jobID);
      if (ipp_t *answer = DoRequest(*connection, req, "/jobs/")) {
        ippDelete(answer);
        return OK();
      }
      int status = cupsLastError(); // any number a server sends, not only those ipp_status_t names
      why = LastServerError();
      // An answer about the job (already ended, not the user's) will not change.
      if (status >= IPP_STATUS_ERROR_BAD_REQUEST && status < IPP_STATUS_ERROR_INTERNAL) return Fail(why);
    } else {
      why = connection.error().message();
    }
    if (std::chrono::steady_clock::now() > deadline) return Fail(why);
    std::this_thread::sleep_for(kCancelRetryInterval);
  }
}

std::optional<std::string> AccountRefusal(const AccountValues &account, const QueueCapabilities *caps,
                                          const std::string &queue) {
  for (auto &[name, value] : account.jobOptions)
    if (value.size() > kMaxIPPOctets) return name + " is longer than 255 bytes; it is not sent cut short";
  if (account.accountID && account.accountID->size() > kMaxIPPOctets)
    return "the account ID is longer than 255 bytes; it is not sent cut short";
  if (!account.secret || account.secret->empty()) return std::nullopt;
  if (account.secret->size() > kMaxIPPOctets) return "the password is longer than 255 bytes; it is not sent cut short";
  if (caps && caps->passwordLimit >= 0 && account.secret->size() > static_cast<size_t>(caps->passwordLimit))
    return "the queue " + queue + " takes passwords of up to " + std::to_string(caps->passwordLimit) +
           " bytes; this one is longer";
  return std::nullopt;
}

std::optional<std::string> AccountingNotPassedOn(const AccountValues &account, const QueueCapabilities &caps,
                                                 const std::string &queue, const std::string &outcome) {
  if (!caps.scheduler) return std::nullopt;
  std::vector<std::string> dropped;
  if (account.accountID && !caps.takesAccountID) dropped.push_back("account ID");
  if (account.secret && !account.secret->empty() && caps.passwordLimit < 0) dropped.push_back("PIN code");
  if (dropped.empty()) return std::nullopt;
  return "the print server does not say the queue " + queue + " takes the " + dropped[0] +
         (dropped.size() > 1 ? " and the " + dropped[1] : "") +
         " its PPD asks for, and would not pass them on: it cannot read its own copy of the PPD (CUPS writes the "
         "*cupsMandatory line of such a queue broken until a job has reached the printer); " +
         outcome + ". The queue's administrator can give it a readable PPD (lpadmin -p " + queue + " -P FILE)";
}

std::optional<std::string> OptionsNotForwarded(const AccountValues &account, const QueueCapabilities &caps,
                                               bool ppdPassesPDF, bool raw, const std::string &queue,
                                               const std::string &outcome) {
  if (caps.forwardsTo.empty() || ppdPassesPDF || raw) return std::nullopt;
  bool values = account.accountID || (account.secret && !account.secret->empty()) || !account.jobOptions.empty();
  if (!values) return std::nullopt;
  return "the queue " + queue + " hands its jobs to the print server's queue " + caps.forwardsTo +
         " and converts the document itself first (its PPD passes no PDF on as it stands); CUPS's IPP backend then "
         "sends that server none of the job's options, so the account would not reach it; " +
         outcome + ". The queue's administrator can give it a copy of the PPD that passes PDF on (see \"Through a "
         "print server's queue\" in the README)";
}

Status EncryptForSecret(Connection &c) {
  if (c.local()) return OK();
  if (Status encrypted = c.requireEncryption(); !encrypted)
    return Fail("the print server " + c.where() +
                " is not on this machine and cannot encrypt the connection; the password is not sent over it (" +
                encrypted.error().message() + ")");
  return OK();
}

bool AddAccountAttributes(ipp_t *request, ipp_tag_t secretGroup, const AccountValues &account,
                          const QueueCapabilities &caps, bool ppdTakesAccountID) {
  if (account.secret && !account.secret->empty()) {
    bool hashed = false;
    AddSecret(request, secretGroup, *account.secret, caps.passwordEncryption, &hashed);
    if (caps.passwordEncryption != "none" && !hashed) return false;
  }
  for (auto &[name, value] : account.jobOptions)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, name.c_str(), nullptr, value.c_str());
  if ((caps.takesAccountID || ppdTakesAccountID) && account.accountID)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, "job-account-id", nullptr, account.accountID->c_str());
  // The user's login name, as CUPS's own backend fills it in, where the PPD
  // (through the account values) or the queue says it takes one; a queue
  // without the panel takes it too.
  if (account.accountingUserID || caps.takesAccountingUserID)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, "job-accounting-user-id", nullptr,
                 account.accountingUserID ? account.accountingUserID->c_str() : cupsUser());
  return true;
}

ipp_t *CreateJobRequest(const JobRequest &r, const QueueCapabilities &caps, const std::string &uri) {
  static const AccountValues kNoAccount;
  const AccountValues &account = r.account ? *r.account : kNoAccount;
  ipp_t *req = NewRequest(IPP_OP_CREATE_JOB, uri, cupsUser());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, Title(r).c_str());
  // The secret is an operation attribute of Create-Job, and the operation
  // attributes must all come before the first job attribute.
  if (!AddAccountAttributes(req, IPP_TAG_OPERATION, account, caps, r.ppdTakesAccountID)) {
    DeleteRequest(req);
    return nullptr;
  }
  if (!r.faceOptions.empty()) {
    cups_option_t *options = nullptr;
    int count = 0;
    for (const auto &[name, value] : r.faceOptions)
      if (!Named(account.jobOptions, name)) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    cupsEncodeOptions2(req, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
  }
  return req;
}

Result<int> SubmitJob(const JobRequest &r) {
  static const AccountValues kNoAccount;
  const AccountValues &account = r.account ? *r.account : kNoAccount;
  if (!ValidQueueName(r.destination)) return Fail("\"" + r.destination + "\" is not a destination name");
  if (auto refusal = AccountRefusal(account, nullptr, r.destination)) return Fail(*refusal);
  bool secret = account.secret && !account.secret->empty();
  const std::string shownAs = r.fromStandardInput ? kStandardInputName : "";
  auto doc = OpenForReading(r.document, FileKind::Document, shownAs);
  if (!doc) return Fail(doc.error().text() + "; nothing was sent");
  auto connection = Connection::Open(r.server);
  if (!connection) return connection.error();
  Connection &c = *connection;
  if (secret)
    if (Status encrypted = EncryptForSecret(c); !encrypted) return encrypted.error();

  auto caps = QueryQueue(c, r.destination);
  if (!caps) return caps.error();
  if (r.queueAccounting)
    if (auto refusal = AccountingNotPassedOn(account, *caps, r.destination, "no job was made")) return Fail(*refusal);
  if (auto refusal = AccountRefusal(account, &*caps, r.destination)) return Fail(*refusal + ", so no job was made");
  if (auto refusal = OptionsNotForwarded(account, *caps, r.ppdPassesPDF, r.format == kRawFormat, r.destination,
                                         "no job was made"))
    return Fail(*refusal);

  std::string uri = c.printerURI(r.destination);
  std::string title = Title(r);
  ipp_t *req = CreateJobRequest(r, *caps, uri);
  if (!req) return Fail("cannot hash the password with " + caps->passwordEncryption);
  ipp_t *created = DoRequest(c, req, "/printers/" + r.destination);
  if (!created) return Fail("the print server refused the job: " + LastServerError());
  int jobID = IntegerOf(FindTyped(created, "job-id", IPP_TAG_INTEGER)).value_or(0);
  ippDelete(created);
  if (jobID <= 0) return Fail("the print server gave the job no id");

  // The document; one that does not arrive whole cancels the job.
  InterruptGuard interrupts;
  const char *format = r.format.empty() ? CUPS_FORMAT_AUTO : r.format.c_str();
  errno = 0;
  bool sent = cupsStartDocument(c.http(), r.destination.c_str(), jobID, title.c_str(), format, 1) ==
              HTTP_STATUS_CONTINUE;
  std::string why = sent ? std::string() : SendFailure(c.http(), errno);
  char buffer[65536];
  ssize_t n = 0;
  while (sent && !gInterrupt && (n = read(doc->fd(), buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = (shownAs.empty() ? r.document : shownAs) + ": " + std::strerror(errno);
      sent = false;
    } else if (errno = 0; cupsWriteRequestData(c.http(), buffer, static_cast<size_t>(n)) != HTTP_STATUS_CONTINUE) {
      why = SendFailure(c.http(), errno);
      sent = false;
    }
  }
  if (gInterrupt) {
    sent = false;
    why = std::string("interrupted by ") + (gInterrupt == SIGINT ? "Ctrl-C" : "a termination signal");
  }
  if (sent) {
    // The document is all sent: its answer has a request's deadline.
    errno = 0;
    Deadline deadline(c.http(), RequestDeadline());
    int finished = cupsFinishDocument(c.http(), r.destination.c_str()); // any number a server sends
    if (deadline.passed()) why = TimedOut(deadline.limit());
    else if (finished <= IPP_STATUS_OK_CONFLICTING) return jobID;
    else why = SendFailure(c.http(), errno);
  }
  int signal = interrupts.stop();
  std::string job = "job " + std::to_string(jobID);
  Status canceled = CancelJob(c.server(), r.destination, jobID);
  std::string outcome = canceled ? job + " canceled"
                                 : job + " could not be canceled (" + canceled.error().message() +
                                       "); cancel it with \"cancel " + std::to_string(jobID) +
                                       "\" once the print server answers";
  if (signal) {
    std::fprintf(stderr, "the document could not be sent: %s; %s\n", why.c_str(), outcome.c_str());
    std::raise(signal); // the signal's own end, now that the job is gone
  }
  return Fail("the document could not be sent: " + why + "; " + outcome);
}

} // namespace pdecore
