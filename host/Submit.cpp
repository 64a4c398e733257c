// Job submission through libcups.
#include "Submit.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // the queue's PPD is read with libcups's PPD calls

namespace pdehost {

namespace {

// Sends one file to a CUPS queue as a raw job and, when asked, follows that job to its end.
// SubmitJob checks the request, opens the file and the connection, asks the queue what it takes,
// creates the job and then streams the file into it under the job id it got back. Its requests
// share one HTTP connection, and failure texts come from libcups's last-error state, so a message
// has to be built before the next request overwrites that state. While waiting, DescribeReason
// turns the server's keywords into words for the progress lines.
constexpr size_t kMaxOctets = 255; // IPP name and octetString limit

// Owns the HTTP connection for the length of SubmitJob, so the many early returns there need no
// close of their own. It stays null when connecting fails, and the destructor then does nothing.
struct Connection {
  http_t *http = nullptr;
  ~Connection() {
    if (http) httpClose(http);
  }
};

// The name goes into the resource path as it stands, so a slash, a hash sign, a space or a control
// character would change the path.
bool ValidDestination(const std::string &name) {
  if (name.empty() || name.size() > 127) return false;
  // The bytes are read as unsigned so that UTF-8 names pass: as a signed char, a byte such as 0xC3
  // would be negative and fail the test against the space.
  for (unsigned char c : name)
    if (c <= ' ' || c == '/' || c == '#' || c == '\\' || c == '\'' || c == '"' || c == 127) return false;
  return true;
}

// An empty text from libcups falls back to the standard words for the status code, so a message
// does not end in a bare colon.
std::string LastError() {
  const char *m = cupsLastErrorString();
  return m && *m ? m : ippErrorString(cupsLastError());
}

// A missing attribute (null) counts as not having the keyword, so callers can pass the result of
// ippFindAttribute unchecked.
bool HasKeyword(ipp_attribute_t *attr, const char *keyword) {
  for (int i = 0; attr && i < ippGetCount(attr); ++i)
    if (const char *s = ippGetString(attr, i, nullptr); s && !std::strcmp(s, keyword)) return true;
  return false;
}

// Whether the queue's own PPD says it takes account IDs.
bool PPDTakesAccountID(http_t *http, const std::string &dest) {
  // An empty path makes cupsGetPPD3 create a temporary file and write its name here. The file is
  // then the caller's to remove, hence the unlink below.
  char path[1024] = "";
  time_t modtime = 0;
  if (cupsGetPPD3(http, dest.c_str(), &modtime, path, sizeof path) != HTTP_STATUS_OK) return false;
  bool yes = false;
  if (ppd_file_t *ppd = ppdOpenFile(path)) {
    ppd_attr_t *attr = ppdFindAttr(ppd, "cupsJobAccountId", nullptr);
    // The value belongs to the opened PPD, so it is compared before ppdClose frees it.
    yes = attr && attr->value && !strcasecmp(attr->value, "true");
    ppdClose(ppd);
  }
  unlink(path);
  return yes;
}

void CancelJob(http_t *http, const std::string &uri, int jobID) {
  ipp_t *req = ippNewRequest(IPP_OP_CANCEL_JOB);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobID);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // cupsDoRequest frees the request itself; only the answer is left to delete. The outcome is not
  // looked at, since the caller is already reporting a failure.
  ippDelete(cupsDoRequest(http, req, "/jobs/"));
}

const char *StateName(int state) {
  switch (state) {
  case IPP_JSTATE_PENDING: return "pending";
  case IPP_JSTATE_HELD: return "held";
  case IPP_JSTATE_PROCESSING: return "processing";
  case IPP_JSTATE_STOPPED: return "stopped";
  case IPP_JSTATE_CANCELED: return "canceled";
  case IPP_JSTATE_ABORTED: return "aborted";
  case IPP_JSTATE_COMPLETED: return "completed";
  // Also reached with 0, which SubmitJob passes when the answer holds no job-state.
  default: return "unknown";
  }
}

} // namespace

std::string DescribeReason(const std::string &keyword) {
  static const struct {
    const char *keyword, *words;
  } kWords[] = {
      {"job-password-wait", "the printer waits for the job's password"},
      {"account-info-needed", "the printer needs account information"},
      {"account-closed", "the account is closed"},
      {"account-limit-reached", "the account's limit is reached"},
      {"account-authorization-failed", "the account was not accepted"},
      {"job-completed-successfully", "the job completed"},
      {"job-canceled-by-user", "the job was canceled by its owner"},
      {"job-printing", "the job is printing"},
      {"job-incoming", "the job is arriving"},
      {"none", "no reason given"},
  };
  // Exact keywords win over the prefix rule below: "account-closed" gets its own words, while an
  // unlisted "account-x" becomes "an account problem (account-x)". Any other keyword comes back
  // unchanged.
  for (auto &w : kWords)
    if (keyword == w.keyword) return w.words;
  if (keyword.rfind("account-", 0) == 0) return "an account problem (" + keyword + ")";
  return keyword;
}

SubmitResult SubmitJob(const SubmitRequest &r) {
  SubmitResult result;
  // Works on the shared result and returns a copy of it, so a job id stored earlier stays in a
  // failed result, and an ok set to true earlier is taken back.
  auto fail = [&](std::string message) {
    result.ok = false;
    result.message = std::move(message);
    return result;
  };
  if (!ValidDestination(r.destination)) return fail("\"" + r.destination + "\" is not a destination name");
  // A length of exactly 255 passes and 256 is refused, before any file or connection is opened.
  if (r.accountID && r.accountID->size() > kMaxOctets)
    return fail("the account ID is longer than 255 bytes; it is not sent cut short");
  if (r.password && r.password->size() > kMaxOctets)
    return fail("the password is longer than 255 bytes; it is not sent cut short");
  int fd = open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(r.file + ": " + std::strerror(errno));
  // Closes the descriptor on every return from here on.
  struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
  } closer{fd};

  std::string host = cupsServer();
  int port = ippPort();
  if (!r.server.empty()) {
    // The last colon splits host from port: "print:8631" gives "print" and 8631. Without a colon,
    // substr takes the whole text and the port stays at ippPort's value. A port that is not a
    // number reads as 0 and is refused below.
    auto colon = r.server.rfind(':');
    host = r.server.substr(0, colon);
    if (colon != std::string::npos) port = std::atoi(r.server.c_str() + colon + 1);
    if (host.empty() || port <= 0 || port > 65535) return fail("--server " + r.server + ": expected HOST:PORT");
  }
  Connection c;
  // The connection is blocking, and the attempt gives up after 10000 milliseconds.
  c.http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
  if (!c.http) return fail("cannot reach the print server " + host + ":" + std::to_string(port) + ": " + LastError());

  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port, "/printers/%s",
                   r.destination.c_str());
  std::string resource = "/printers/" + r.destination;

  // What the destination takes.
  static const char *const kWanted[] = {"job-account-id-supported", "job-password-encryption-supported",
                                        "printer-name"};
  ipp_t *req = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kWanted);
  ipp_t *printer = cupsDoRequest(c.http, req, resource.c_str());
  // The statuses up to IPP_STATUS_OK_CONFLICTING are the successful ones, including those where
  // attributes were ignored or substituted; a greater one is an error.
  if (!printer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(printer);
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return fail("unknown destination " + r.destination);
    return fail("the print server did not answer for " + r.destination + ": " + LastError());
  }
  ipp_attribute_t *idSupported = ippFindAttribute(printer, "job-account-id-supported", IPP_TAG_BOOLEAN);
  // The PPD is fetched only when the queue's IPP attribute is absent or false, which saves a
  // request for queues that answer over IPP.
  bool takesAccountID = (idSupported && ippGetBoolean(idSupported, 0)) || PPDTakesAccountID(c.http, r.destination);
  bool sha256 = HasKeyword(ippFindAttribute(printer, "job-password-encryption-supported", IPP_TAG_KEYWORD), "sha2-256");
  // Attributes point into the answer, so both findings are taken out as plain bools before it is
  // deleted.
  ippDelete(printer);

  // Create the job.
  req = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole name is the title;
  // "/tmp/a.prn" gives "a.prn".
  std::string title = r.file.substr(r.file.rfind('/') + 1);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  // An empty password is treated as none, and neither password attribute is sent. Otherwise
  // job-password-encryption must name the form that job-password is in, so the two are added
  // together in each branch.
  if (r.password && !r.password->empty()) {
    if (sha256) {
      unsigned char hash[32];
      ssize_t n = cupsHashData("sha2-256", r.password->data(), r.password->size(), hash, sizeof hash);
      if (n != 32) return fail("cannot hash the password");
      ippAddOctetString(req, IPP_TAG_OPERATION, "job-password", hash, 32);
      ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, "sha2-256");
    } else {
      ippAddOctetString(req, IPP_TAG_OPERATION, "job-password", r.password->data(),
                        static_cast<int>(r.password->size()));
      ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, "none");
    }
  }
  cups_option_t *options = nullptr;
  int count = 0;
  // cupsAddOption replaces an option of the same name, so the last of two equal names counts.
  for (auto &[name, value] : r.jobOptions) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  // The job group follows the operation attributes, as IPP requires, so operation attributes have
  // to be added above this line. The encoded values are copies, and the options can be freed at
  // once.
  cupsEncodeOptions2(req, count, options, IPP_TAG_JOB);
  cupsFreeOptions(count, options);
  if (takesAccountID && r.accountID)
    ippAddString(req, IPP_TAG_JOB, IPP_TAG_NAME, "job-account-id", nullptr, r.accountID->c_str());
  ipp_t *created = cupsDoRequest(c.http, req, resource.c_str());
  if (!created || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(created);
    return fail("the print server refused the job: " + LastError());
  }
  ipp_attribute_t *idAttr = ippFindAttribute(created, "job-id", IPP_TAG_INTEGER);
  // Job ids start at 1, so 0 stands for a missing id and is refused below.
  result.jobID = idAttr ? ippGetInteger(idAttr, 0) : 0;
  ippDelete(created);
  if (result.jobID <= 0) return fail("the print server gave the job no id");

  // Send the document; a document that does not arrive whole cancels the job.
  bool sent = cupsStartDocument(c.http, r.destination.c_str(), result.jobID, title.c_str(), CUPS_FORMAT_RAW, 1) ==
              HTTP_STATUS_CONTINUE;
  char buffer[65536];
  ssize_t n = 0;
  // Once a write fails, the loop stops before reading again, so a negative n means that the read
  // failed and nothing else.
  while (sent && (n = read(fd, buffer, sizeof buffer)) > 0)
    sent = cupsWriteRequestData(c.http, buffer, static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
  if (n < 0) sent = false;
  // Called after a failed transfer too: it ends the request and reads the server's answer, which
  // leaves the connection usable for the cancel request.
  ipp_status_t finished = cupsFinishDocument(c.http, r.destination.c_str());
  if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
    // The reason is saved first because CancelJob's own request replaces libcups's last error.
    std::string why = n < 0 ? r.file + ": " + std::strerror(errno) : LastError();
    CancelJob(c.http, uri, result.jobID);
    return fail("the document could not be sent (" + why + "); job " + std::to_string(result.jobID) + " canceled");
  }
  // Without wait, ok means only that the server took the whole document; with wait, the final
  // state decides it anew.
  result.ok = true;
  if (!r.wait) return result;

  // Follow the job until it ends.
  std::string last;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  for (;;) {
    static const char *const kJob[] = {"job-state", "job-state-reasons"};
    ipp_t *q = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(q, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddInteger(q, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", result.jobID);
    ippAddString(q, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(q, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kJob);
    ipp_t *answer = cupsDoRequest(c.http, q, "/jobs/");
    if (!answer || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
      ippDelete(answer);
      return fail("lost track of job " + std::to_string(result.jobID) + ": " + LastError());
    }
    ipp_attribute_t *state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
    int s = state ? ippGetInteger(state, 0) : 0;
    std::vector<std::string> reasons;
    ipp_attribute_t *ra = ippFindAttribute(answer, "job-state-reasons", IPP_TAG_KEYWORD);
    for (int i = 0; ra && i < ippGetCount(ra); ++i)
      if (const char *k = ippGetString(ra, i, nullptr)) reasons.push_back(k);
    ippDelete(answer);
    std::string line = std::string("job ") + std::to_string(result.jobID) + ": " + StateName(s);
    // Builds, for example, "job 12: held (the printer waits for the job's password)"; further
    // reasons follow after commas.
    for (size_t i = 0; i < reasons.size(); ++i) line += (i ? ", " : " (") + DescribeReason(reasons[i]);
    if (!reasons.empty()) line += ")";
    // The job is polled about five times a second, but a line is reported only when it differs
    // from the one before.
    if (line != last && r.progress) r.progress(line);
    last = line;
    // The IPP job states are ordered so that canceled, aborted and completed come last; from
    // canceled on, the job no longer changes state.
    if (s >= IPP_JSTATE_CANCELED) {
      result.finalState = StateName(s);
      // The result keeps the raw keywords, while the message carries the words.
      result.reasons = reasons;
      result.ok = s == IPP_JSTATE_COMPLETED;
      if (!result.ok) result.message = line;
      return result;
    }
    // Checked after the state, so a job found ended is reported even past the deadline. Giving up
    // ends only the watching; no cancel is sent.
    if (std::chrono::steady_clock::now() > deadline) return fail("job " + std::to_string(result.jobID) + " did not end in 5 minutes");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

} // namespace pdehost
