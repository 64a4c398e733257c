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
// With tries that fail at once, this pause allows about 60 of them within the 30 seconds.
constexpr std::chrono::milliseconds kCancelRetryInterval{500};

// A SIGINT or SIGTERM while a document is sent: the job is canceled before
// the signal ends the program.
volatile std::sig_atomic_t gInterrupt = 0;
// Only stores the number, which is all a signal handler may do without risk here; SubmitJob polls
// it between reads and does the cancelling itself.
void NoteInterrupt(int signal) { gInterrupt = signal; }

// Takes over both signals for its lifetime. Handlers and `gInterrupt` belong to the whole process,
// so two guards must not overlap.
class InterruptGuard {
public:
  InterruptGuard() {
    // Cleared before the handlers go in, so a signal from an earlier submission is not taken for a
    // new one.
    gInterrupt = 0;
    // Zeroed flags leave SA_RESTART off: a blocked read returns EINTR instead of resuming, and the
    // sending loop gets to see the signal.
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
    // SubmitJob calls this and the destructor calls it again; the flag keeps the second call from
    // restoring the handlers twice.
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
  // Option names are compared without regard to case.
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
    ippAddOctetString(request, group, ja::kIPPPassword, hash, static_cast<int>(size));
    explicit_bzero(hash, sizeof hash);
    *hashed = true;
  } else {
    ippAddOctetString(request, group, ja::kIPPPassword, secret.data(), static_cast<int>(secret.size()));
  }
  ippAddString(request, group, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, method.c_str());
}

} // namespace

void EndBySignal(const Failure &failure) {
  if (failure.kind == Failure::Kind::Interrupted && failure.signal) std::raise(failure.signal);
}

void DeleteRequest(ipp_t *request) {
  if (!request) return;
  for (ipp_attribute_t *a = ippFindAttribute(request, ja::kIPPPassword, IPP_TAG_ZERO); a;
       a = ippFindNextAttribute(request, ja::kIPPPassword, IPP_TAG_ZERO))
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

bool IsSecretOption(std::string_view name) {
  return ja::IsSecretSetting(name) ||
         (name.size() == std::strlen(ja::kIPPPassword) && !strncasecmp(name.data(), ja::kIPPPassword, name.size()));
}

namespace {

// A value longer than IPP allows.
std::optional<std::string> TooLong(const AccountValues &account) {
  for (auto &[name, value] : account.jobOptions)
    if (value.size() > kMaxIPPOctets) return name + " is longer than 255 bytes; it is not sent cut short";
  if (account.accountID && account.accountID->size() > kMaxIPPOctets)
    return "the account ID is longer than 255 bytes; it is not sent cut short";
  if (account.secret && account.secret->size() > kMaxIPPOctets)
    return "the password is longer than 255 bytes; it is not sent cut short";
  return std::nullopt;
}

// For a queue of IPP accounting: what the scheduler would not pass on.
std::optional<std::string> NotPassedOn(const AccountValues &account, const QueueCapabilities &caps,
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

} // namespace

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

std::optional<std::string> CheckBeforeSending(const AccountValues &account, const QueueAccounting &accounting,
                                              const QueueCapabilities *caps, const std::string &queue,
                                              const std::string &undone, bool raw) {
  if (auto refusal = TooLong(account)) return *refusal + ", so " + undone;
  if (!caps) return std::nullopt;
  // A queue the scheduler made for a printer a dialog found on the network
  // (GTK's does, once the user picks one) is no queue of the
  // administrator's: nothing says who reads what it is sent.
  if (caps->temporary && (account.accountID || (account.secret && !account.secret->empty()) ||
                          !account.jobOptions.empty()))
    return "the printer " + queue + " was found on the network and has no queue set up on this system (the print "
           "server made a temporary one for it); the account goes only to a queue its administrator set up, so " +
           undone;
  if (accounting.ippAccounting)
    if (auto refusal = NotPassedOn(account, *caps, queue, undone)) return refusal;
  bool secret = account.secret && !account.secret->empty();
  if (secret && caps->passwordLimit >= 0 && account.secret->size() > static_cast<size_t>(caps->passwordLimit))
    return "the queue " + queue + " takes passwords of up to " + std::to_string(caps->passwordLimit) +
           " bytes; this one is longer, so " + undone;
  return OptionsNotForwarded(account, *caps, accounting.ppdPassesPDF, raw, queue, undone);
}

Status EncryptForSecret(Connection &c) {
  // A local connection does not cross the network, so it may carry the password unencrypted. Any
  // other must be encrypted, or the caller stops before the password is sent.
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
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, ja::kIPPAccountID, nullptr, account.accountID->c_str());
  // The user's login name, as CUPS's own backend fills it in, where the PPD
  // (through the account values) or the queue says it takes one; a queue
  // without the panel takes it too.
  if (account.accountingUserID || caps.takesAccountingUserID)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, "job-accounting-user-id", nullptr,
                 account.accountingUserID ? account.accountingUserID->c_str() : cupsUser());
  return true;
}

std::vector<std::pair<std::string, std::string>> AccountAttributes(const AccountValues &account,
                                                                   const QueueCapabilities &caps,
                                                                   bool ppdTakesAccountID) {
  // The attributes of a request made as the road's own, read back: one
  // rule for what goes, whichever face sends the job.
  std::vector<std::pair<std::string, std::string>> out;
  AccountValues open; // the secret is never copied out of its storage
  open.jobOptions = account.jobOptions;
  open.accountID = account.accountID;
  open.accountingUserID = account.accountingUserID;
  ipp_t *request = ippNew();
  AddAccountAttributes(request, IPP_TAG_OPERATION, open, caps, ppdTakesAccountID);
  for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request))
    if (const char *name = ippGetName(a))
      if (const char *value = ippGetString(a, 0, nullptr)) out.emplace_back(name, value);
  ippDelete(request);
  // The secret goes apart; its job-password-encryption goes with the others.
  if (account.secret && !account.secret->empty())
    out.insert(out.begin(), {"job-password-encryption", caps.passwordEncryption});
  return out;
}

ipp_t *CreateJobRequest(const JobRequest &r, const QueueCapabilities &caps, const std::string &uri) {
  static const AccountValues kNoAccount;
  const AccountValues &account = r.account ? *r.account : kNoAccount;
  ipp_t *req = NewRequest(IPP_OP_CREATE_JOB, uri, cupsUser());
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, Title(r).c_str());
  // The secret is an operation attribute of Create-Job, and the operation
  // attributes must all come before the first job attribute.
  if (!AddAccountAttributes(req, IPP_TAG_OPERATION, account, caps, r.accounting.ppdTakesAccountID)) {
    DeleteRequest(req);
    return nullptr;
  }
  if (!r.faceOptions.empty()) {
    cups_option_t *options = nullptr;
    int count = 0;
    for (const auto &[name, value] : r.faceOptions)
      if (!Named(account.jobOptions, name) && !IsSecretOption(name))
        count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    cupsEncodeOptions2(req, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
  }
  return req;
}

Result<int> SubmitJob(const JobRequest &r) {
  static const AccountValues kNoAccount;
  const AccountValues &account = r.account ? *r.account : kNoAccount;
  if (!ValidQueueName(r.destination)) return Fail("\"" + r.destination + "\" is not a destination name");
  if (auto refusal = CheckBeforeSending(account, r.accounting, nullptr, r.destination, "no job was made"))
    return Fail(*refusal);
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
  if (auto refusal = CheckBeforeSending(account, r.accounting, &*caps, r.destination, "no job was made",
                                        r.format == kRawFormat))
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
  Failure failure = Fail("the document could not be sent: " + why + "; " + outcome);
  // The signal's own end comes once the face has told the user, now that
  // the job is gone.
  if (signal) failure.kind = Failure::Kind::Interrupted, failure.signal = signal;
  return failure;
}

} // namespace pdecore
