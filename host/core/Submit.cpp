// Job submission through libcups.
#include "core/Submit.h"

#include "core/PlugInNames.h"
#include "core/ServerAddress.h"
#include "core/Text.h"

#include <pde/PrintSettings.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <strings.h>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // the queue's PPD is read with libcups's PPD calls

namespace pdehost {

namespace {

constexpr size_t kMaxOctets = 255; // IPP name and octetString limit

struct Connection {
  http_t *http = nullptr;
  ~Connection() {
    if (http) httpClose(http);
  }
};

struct Document {
  int fd = -1;
  ~Document() {
    if (fd >= 0) close(fd);
  }
};

bool ValidDestination(const std::string &name) {
  if (name.empty() || name.size() > 127) return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == '/' || c == '#' || c == '\\' || c == '\'' || c == '"' || c == 127) return false;
  return true;
}

std::string LastError() {
  const char *m = cupsLastErrorString();
  return TerminalText(m && *m ? m : ippErrorString(cupsLastError()));
}

// Opens the document without blocking (a FIFO would wait for a writer) and
// takes it only when the opened file is a regular file with something in it.
bool OpenDocument(const std::string &path, Document *doc, std::string *why) {
  doc->fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (doc->fd < 0) return *why = path + ": " + std::strerror(errno), false;
  struct stat st;
  if (fstat(doc->fd, &st) != 0) return *why = path + ": " + std::strerror(errno), false;
  if (S_ISDIR(st.st_mode)) return *why = path + ": " + std::strerror(EISDIR), false;
  if (!S_ISREG(st.st_mode)) return *why = path + ": not a regular file", false;
  if (st.st_size == 0) return *why = path + ": the document is empty", false;
  int flags = fcntl(doc->fd, F_GETFL);
  if (flags < 0 || fcntl(doc->fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
    return *why = path + ": " + std::strerror(errno), false;
  return true;
}

// Whether the server is this machine through loopback or a local socket.
bool LocalConnection(http_t *http) {
  http_addr_t *addr = httpGetAddress(http);
  return addr && httpAddrLocalhost(addr);
}

// Whether the queue's own PPD says it takes account IDs.
bool PPDTakesAccountID(http_t *http, const std::string &dest) {
  char path[1024] = "";
  time_t modtime = 0;
  if (cupsGetPPD3(http, dest.c_str(), &modtime, path, sizeof path) != HTTP_STATUS_OK) return false;
  bool yes = false;
  if (ppd_file_t *ppd = ppdOpenFile(path)) {
    ppd_attr_t *attr = ppdFindAttr(ppd, "cupsJobAccountId", nullptr);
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
  default: return "unknown";
  }
}

std::vector<std::string> Keywords(ipp_t *answer, const char *name) {
  std::vector<std::string> out;
  ipp_attribute_t *a = ippFindAttribute(answer, name, IPP_TAG_KEYWORD);
  for (int i = 0; a && i < ippGetCount(a); ++i)
    if (const char *k = ippGetString(a, i, nullptr)) out.push_back(k);
  return out;
}

// Asks for some attributes of the printer (job 0) or of a job.
ipp_t *Query(http_t *http, const std::string &uri, const std::string &resource, int jobID,
             const std::vector<const char *> &names) {
  ipp_t *q = ippNewRequest(jobID ? IPP_OP_GET_JOB_ATTRIBUTES : IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(q, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  if (jobID) ippAddInteger(q, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobID);
  ippAddString(q, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(q, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                nullptr, names.data());
  ipp_t *answer = cupsDoRequest(http, q, jobID ? "/jobs/" : resource.c_str());
  if (answer && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return answer;
  ippDelete(answer);
  return nullptr;
}

std::string Described(const std::vector<std::string> &reasons) {
  std::string out;
  for (auto &k : reasons)
    if (k != "none") out += (out.empty() ? "" : ", ") + TerminalText(DescribeReason(k));
  return out;
}

// Follows the job until it ends, is held, its queue stops, or the limit passes.
void FollowJob(http_t *http, const std::string &uri, const SubmitRequest &r, SubmitResult *result) {
  std::string job = "job " + std::to_string(result->jobID);
  std::string lastJob, lastPrinter;
  auto say = [&](const std::string &line, std::string *last) {
    if (line != *last && r.progress) r.progress(line);
    *last = line;
  };
  auto end = [&](const char *state, std::vector<std::string> reasons, bool ok, std::string message) {
    result->finalState = state;
    result->reasons = std::move(reasons);
    result->ok = ok;
    result->message = ok ? std::string() : std::move(message);
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(r.waitSeconds);
  for (;;) {
    ipp_t *answer = Query(http, uri, "", result->jobID, {"job-state", "job-state-reasons"});
    if (!answer) {
      result->ok = false;
      result->message = "lost track of " + job + ": " + LastError();
      return;
    }
    ipp_attribute_t *state = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM);
    int s = state ? ippGetInteger(state, 0) : 0;
    std::vector<std::string> reasons = Keywords(answer, "job-state-reasons");
    ippDelete(answer);
    std::string why = Described(reasons);
    say(job + ": " + StateName(s) + (why.empty() ? "" : " (" + why + ")"), &lastJob);
    if (s >= IPP_JSTATE_CANCELED) {
      end(StateName(s), reasons, s == IPP_JSTATE_COMPLETED, job + " " + StateName(s) + (why.empty() ? "" : ": " + why));
      return;
    }
    if (s == IPP_JSTATE_HELD) {
      end("held", reasons, false, job + " is held" + (why.empty() ? "" : ": " + why) + "; the wait ends here");
      return;
    }
    ipp_t *printer = Query(http, uri, "/printers/" + r.destination, 0,
                           {"printer-state", "printer-state-message", "printer-state-reasons"});
    if (printer) {
      ipp_attribute_t *ps = ippFindAttribute(printer, "printer-state", IPP_TAG_ENUM);
      ipp_attribute_t *pm = ippFindAttribute(printer, "printer-state-message", IPP_TAG_TEXT);
      const char *message = pm ? ippGetString(pm, 0, nullptr) : nullptr;
      std::string text = TerminalText(message ? message : "");
      std::vector<std::string> preasons = Keywords(printer, "printer-state-reasons");
      bool stopped = ps && ippGetInteger(ps, 0) == IPP_PSTATE_STOPPED;
      ippDelete(printer);
      if (!text.empty()) say(r.destination + ": " + text, &lastPrinter);
      if (stopped) {
        std::string because = !text.empty() ? text : Described(preasons);
        end("stopped", reasons, false,
            "the queue " + r.destination + " is stopped" + (because.empty() ? "" : ": " + because) + "; " + job +
                " waits there and the wait ends here");
        return;
      }
    }
    if (std::chrono::steady_clock::now() > deadline) {
      result->ok = false;
      result->message = job + " did not end in " + std::to_string(r.waitSeconds) + " s; it stays queued";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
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
      {"job-hold-until-specified", "the job is held until a set time or a release"},
      {"job-printing", "the job is printing"},
      {"processing-to-stop-point", "the job is finishing"},
      {"job-incoming", "the job is arriving"},
      {"printer-stopped", "the queue is stopped"},
      {"paused", "the queue is paused"},
      {"none", "no reason given"},
  };
  for (auto &w : kWords)
    if (keyword == w.keyword) return w.words;
  if (keyword.rfind("account-", 0) == 0) return "an account problem (" + keyword + ")";
  return keyword;
}

void AddAccountValues(SubmitRequest &r, ppd_file_t *ppd, const pde::PrintSettings *settings) {
  std::string accountType;
  for (const char *option : {kAccountTypeOption, kPermissionOption})
    if (ppd_choice_t *c = ppd ? ppdFindMarkedChoice(ppd, option) : nullptr) {
      r.jobOptions.emplace_back(option, c->choice);
      if (!std::strcmp(option, kAccountTypeOption)) accountType = c->choice;
    }
  AddAccountValues(r, accountType, [settings](const char *key) -> std::optional<std::string> {
    pde::OptString v;
    if (pde::PMPrintSettingsGetValue(settings, pde::U(key), &v) != 0 || !v) return std::nullopt;
    return pde::ToUTF8(*v);
  });
}

void AddAccountValues(SubmitRequest &r, const std::string &accountType,
                      const std::function<std::optional<std::string>(const char *key)> &setting) {
  if (accountType == kNoAccountChoice) return;
  if (accountType == kPincodeChoice) {
    r.password = setting(kPINCodeKey);
    return;
  }
  if ((r.accountID = setting(kAccountIDKey))) r.jobOptions.emplace_back(kAccountIDKey, *r.accountID);
  r.password = setting(kAccountPasswordKey);
}

std::string PasswordEncryption(const std::vector<std::string> &supported) {
  static const char *const kStrongestFirst[] = {"sha2-512", "sha2-384", "sha2-512_256", "sha2-256",
                                                "sha2-512_224", "sha2-224", "sha", "md5"};
  for (const char *method : kStrongestFirst)
    for (auto &listed : supported)
      if (listed == method) return method;
  return "none";
}

std::optional<int> ParseWaitSeconds(const std::string &text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > 86400) return std::nullopt;
  return n;
}

SubmitResult SubmitJob(const SubmitRequest &r) {
  SubmitResult result;
  auto fail = [&](std::string message) {
    result.ok = false;
    result.message = std::move(message);
    return result;
  };
  if (!ValidDestination(r.destination)) return fail("\"" + r.destination + "\" is not a destination name");
  for (auto &[name, value] : r.jobOptions)
    if (value.size() > kMaxOctets) return fail(name + " is longer than 255 bytes; it is not sent cut short");
  if (r.accountID && r.accountID->size() > kMaxOctets)
    return fail("the account ID is longer than 255 bytes; it is not sent cut short");
  bool secret = r.password && !r.password->empty();
  if (secret && r.password->size() > kMaxOctets)
    return fail("the password is longer than 255 bytes; it is not sent cut short");
  Document doc;
  std::string why;
  if (!OpenDocument(r.file, &doc, &why)) return fail(why + "; nothing was sent");

  std::string host = cupsServer();
  int port = ippPort();
  if (!r.server.empty()) {
    auto address = ParseServerAddress(r.server, port);
    if (!address) return fail("--server " + r.server + ": expected HOST[:PORT]");
    host = address->host, port = address->port;
  }
  std::string where = host[0] == '/' ? host : host + ":" + std::to_string(port);
  Connection c;
  c.http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
  if (!c.http) return fail("cannot reach the print server " + where + ": " + LastError());
  // A secret leaves this machine only encrypted.
  if (secret && !LocalConnection(c.http) && httpEncryption(c.http, HTTP_ENCRYPTION_REQUIRED) != 0)
    return fail("the print server " + where +
                " is not on this machine and cannot encrypt the connection; the password is not sent over it (" +
                LastError() + ")");

  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port, "/printers/%s",
                   r.destination.c_str());
  std::string resource = "/printers/" + r.destination;

  // What the destination takes.
  ipp_t *printer = Query(c.http, uri, resource, 0,
                         {"job-account-id-supported", "job-password-supported", "job-password-encryption-supported",
                          "printer-name"});
  if (!printer) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return fail("unknown destination " + r.destination);
    return fail("the print server did not answer for " + r.destination + ": " + LastError());
  }
  ipp_attribute_t *idSupported = ippFindAttribute(printer, "job-account-id-supported", IPP_TAG_BOOLEAN);
  bool takesAccountID = (idSupported && ippGetBoolean(idSupported, 0)) || PPDTakesAccountID(c.http, r.destination);
  ipp_attribute_t *pwSupported = ippFindAttribute(printer, "job-password-supported", IPP_TAG_INTEGER);
  int pwLimit = pwSupported ? ippGetInteger(pwSupported, 0) : -1;
  std::string method = PasswordEncryption(Keywords(printer, "job-password-encryption-supported"));
  ippDelete(printer);
  if (secret && pwLimit >= 0 && r.password->size() > static_cast<size_t>(pwLimit))
    return fail("the queue " + r.destination + " takes passwords of up to " + std::to_string(pwLimit) +
                " bytes; this one is longer, so no job was made");

  // Create the job.
  ipp_t *req = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  std::string title = r.file.substr(r.file.rfind('/') + 1);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
  if (secret) {
    if (method != "none") {
      unsigned char hash[64];
      ssize_t size = cupsHashData(method.c_str(), r.password->data(), r.password->size(), hash, sizeof hash);
      if (size <= 0) {
        ippDelete(req);
        return fail("cannot hash the password with " + method);
      }
      ippAddOctetString(req, IPP_TAG_OPERATION, "job-password", hash, static_cast<int>(size));
      explicit_bzero(hash, sizeof hash);
    } else {
      ippAddOctetString(req, IPP_TAG_OPERATION, "job-password", r.password->data(),
                        static_cast<int>(r.password->size()));
    }
    ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr, method.c_str());
  }
  if (!r.dialogOptions.empty()) {
    cups_option_t *options = nullptr;
    int count = 0;
    for (const auto &option : r.dialogOptions) {
      auto typed = [&](const auto &o) { return !strcasecmp(o.first.c_str(), option.first.c_str()); };
      if (std::none_of(r.jobOptions.begin(), r.jobOptions.end(), typed))
        count = cupsAddOption(option.first.c_str(), option.second.c_str(), count, &options);
    }
    cupsEncodeOptions2(req, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
  }
  for (auto &[name, value] : r.jobOptions)
    ippAddString(req, IPP_TAG_JOB, IPP_TAG_NAME, name.c_str(), nullptr, value.c_str());
  if (takesAccountID && r.accountID)
    ippAddString(req, IPP_TAG_JOB, IPP_TAG_NAME, "job-account-id", nullptr, r.accountID->c_str());
  ipp_t *created = cupsDoRequest(c.http, req, resource.c_str());
  if (!created || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    ippDelete(created);
    return fail("the print server refused the job: " + LastError());
  }
  ipp_attribute_t *idAttr = ippFindAttribute(created, "job-id", IPP_TAG_INTEGER);
  result.jobID = idAttr ? ippGetInteger(idAttr, 0) : 0;
  ippDelete(created);
  if (result.jobID <= 0) return fail("the print server gave the job no id");

  // Send the document; a document that does not arrive whole cancels the job.
  bool sent = cupsStartDocument(c.http, r.destination.c_str(), result.jobID, title.c_str(), CUPS_FORMAT_RAW, 1) ==
              HTTP_STATUS_CONTINUE;
  char buffer[65536];
  ssize_t n = 0;
  int readError = 0;
  while (sent && (n = read(doc.fd, buffer, sizeof buffer)) > 0)
    sent = cupsWriteRequestData(c.http, buffer, static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
  if (n < 0) sent = false, readError = errno;
  ipp_status_t finished = cupsFinishDocument(c.http, r.destination.c_str());
  if (!sent || finished > IPP_STATUS_OK_CONFLICTING) {
    why = readError ? r.file + ": " + std::strerror(readError) : LastError();
    CancelJob(c.http, uri, result.jobID);
    return fail("the document could not be sent (" + why + "); job " + std::to_string(result.jobID) + " canceled");
  }
  result.ok = true;
  if (r.wait) FollowJob(c.http, uri, r, &result);
  return result;
}

} // namespace pdehost

#pragma GCC diagnostic pop
