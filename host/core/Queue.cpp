// SPDX-License-Identifier: Apache-2.0
// Asking the server about a queue.
#include "core/Queue.h"

#include <unistd.h>

#include <algorithm>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // the queue's defaults are marked with libcups's PPD calls

namespace pdecore {

// Asks a print server what a queue accepts, and turns the queue's PPD into an opened, marked one
// that a session can be built on. SetUpQueue downloads the PPD to a temporary file, parses it and
// marks the queue's defaults in it; OpenQueueSession then hands the parsed PPD over to the
// session. QueryQueue stands apart from that path and reads printer attributes alone. A queue
// without a PPD travels as a null PPD and then a null session, so callers must test for null as
// well as for failure.
bool ValidQueueName(const std::string &name) {
  if (name.empty() || name.size() > 127) return false;
  // The bytes are taken as unsigned because a signed char would make UTF-8 bytes negative, and the
  // test against the space would then refuse them.
  for (unsigned char c : name)
    if (c <= ' ' || c == '/' || c == '#' || c == '\\' || c == '\'' || c == '"' || c == 127) return false;
  return true;
}

std::string PasswordEncryption(const std::vector<std::string> &supported) {
  static const char *const kStrongestFirst[] = {"sha2-512", "sha2-384", "sha2-512_256", "sha2-256",
                                                "sha2-512_224", "sha2-224", "sha", "md5"};
  // The outer loop runs over our own order, so the server's does not matter: a list of "md5",
  // "sha2-256" gives "sha2-256".
  for (const char *method : kStrongestFirst)
    for (auto &listed : supported)
      if (listed == method) return method;
  return "none";
}

QueueCapabilities CapabilitiesFrom(ipp_t *printer) {
  QueueCapabilities caps;
  ipp_attribute_t *id = FindTyped(printer, "job-account-id-supported", IPP_TAG_BOOLEAN);
  caps.takesAccountID = id && ippGetBoolean(id, 0);
  // An octet count; a negative one says nothing.
  caps.passwordLimit = std::max(-1, IntegerOf(FindTyped(printer, "job-password-supported", IPP_TAG_INTEGER)).value_or(-1));
  ipp_attribute_t *user = FindTyped(printer, "job-accounting-user-id-supported", IPP_TAG_BOOLEAN);
  caps.takesAccountingUserID = user && ippGetBoolean(user, 0);
  caps.scheduler = FindTyped(printer, "printer-type", IPP_TAG_ENUM) != nullptr;
  ipp_attribute_t *temporary = FindTyped(printer, "printer-is-temporary", IPP_TAG_BOOLEAN);
  caps.temporary = temporary && ippGetBoolean(temporary, 0);
  caps.passwordEncryption =
      caps.scheduler ? "none" : PasswordEncryption(Keywords(printer, "job-password-encryption-supported"));
  if (ipp_attribute_t *device = FindTyped(printer, "device-uri", IPP_TAG_URI)) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    std::string uri = StringOf(device);
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user, host, sizeof host,
                        &port, resource, sizeof resource) >= HTTP_URI_STATUS_OK) {
      std::string s = scheme, r = resource;
      bool ipp = s == "ipp" || s == "ipps" || s == "http" || s == "https";
      if (ipp && (r.rfind("/printers/", 0) == 0 || r.rfind("/classes/", 0) == 0)) caps.forwardsTo = uri;
    }
  }
  return caps;
}

Result<QueueCapabilities> QueryQueue(const Connection &connection, const std::string &queue) {
  static const char *const kNames[] = {"job-account-id-supported", "job-accounting-user-id-supported",
                                       "job-password-supported", "job-password-encryption-supported", "printer-name",
                                       "printer-type", "printer-is-temporary", "device-uri"};
  ipp_t *q = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, connection.printerURI(queue), cupsUser());
  ippAddStrings(q, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kNames)), nullptr, kNames);
  ipp_t *printer = DoRequest(connection, q, "/printers/" + queue);
  if (!printer) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && !ServerWentAway()) return Fail("unknown destination " + queue);
    return Fail("the print server " + connection.where() + " did not answer for " + queue + ": " + LastServerError());
  }
  QueueCapabilities caps = CapabilitiesFrom(printer);
  ippDelete(printer);
  return caps;
}

// A moved-from string has no guaranteed content, so the other path is emptied explicitly;
// otherwise both destructors could remove the same file.
QueuePPD::QueuePPD(QueuePPD &&other) noexcept
    : queue_(std::move(other.queue_)), path_(std::exchange(other.path_, std::string())), modified_(other.modified_) {}

QueuePPD &QueuePPD::operator=(QueuePPD &&other) noexcept {
  if (this != &other) {
    // The file held so far goes first, since its name is lost once the path is replaced.
    if (!path_.empty()) unlink(path_.c_str());
    queue_ = std::move(other.queue_);
    path_ = std::exchange(other.path_, std::string());
    modified_ = other.modified_;
  }
  return *this;
}

QueuePPD::~QueuePPD() {
  if (!path_.empty()) unlink(path_.c_str());
}

Result<QueueSetup> SetUpQueue(const Connection &connection, const std::string &queue) {
  bool none = false;
  auto file = QueuePPD::Fetch(connection, queue, &none);
  // This test must precede the one for failure, because Fetch also returns a failure when the
  // queue has no PPD.
  if (none) return QueueSetup{queue, nullptr};
  if (!file) return file.error();
  auto ppd = OpenPPDFile(file->path());
  if (!ppd) {
    Failure failure = ppd.error();
    // The temporary copy's name says nothing to the user: the queue does.
    if (failure.error.file == file->path()) {
      std::string where = failure.error.line > 0 ? " (line " + std::to_string(failure.error.line) + ")" : "";
      return Fail("the PPD of the queue " + queue + " cannot be read: " + failure.error.message + where,
                  failure.status);
    }
    return failure;
  }
  MarkQueueDefaults(connection, queue, ppd->get());
  // The temporary file is removed on return; the session works from the parsed PPD.
  return QueueSetup{queue, *std::move(ppd)};
}

Result<std::unique_ptr<Session>> OpenQueueSession(QueueSetup setup, SessionOptions options) {
  if (!setup.ppd) return std::unique_ptr<Session>();
  options.ppd.clear();
  return Session::Open(options, std::move(setup.ppd));
}

Result<std::unique_ptr<Session>> OpenQueueSession(const Connection &connection, const std::string &queue,
                                                 SessionOptions options) {
  auto setup = SetUpQueue(connection, queue);
  if (!setup) return setup.error();
  return OpenQueueSession(*std::move(setup), std::move(options));
}

void MarkQueueDefaults(const Connection &connection, const std::string &queue, ppd_file_t *ppd) {
  // When libcups finds no such destination, the choices already marked in the PPD stay as they
  // are.
  if (cups_dest_t *dest = cupsGetNamedDest(connection.http(), queue.c_str(), nullptr)) {
    cupsMarkOptions(ppd, dest->num_options, dest->options);
    cupsFreeDests(1, dest);
  }
}

} // namespace pdecore

#pragma GCC diagnostic pop
