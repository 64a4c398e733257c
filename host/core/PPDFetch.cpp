// SPDX-License-Identifier: Apache-2.0
// Fetching a queue's PPD: bounded in size and in time, and never left
// behind half written.
#include "core/Queue.h"

#include "core/Files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace pdecore {

namespace {

// The downloads under way, for a terminating signal: each one's file is
// removed and its connection shut (so the thread that reads it stops at
// once), then the signal goes on as it would have without them. Fixed
// slots, written before they are marked used: a handler reads them at any
// moment.
struct Download {
  std::atomic<bool> used{false};
  std::atomic<http_t *> http{nullptr};
  char path[1024] = "";
};
constexpr int kDownloads = 16;
Download gDownloads[kDownloads];
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction gBefore[std::size(kEndSignals)];
std::atomic<int> gEndedBy{0};
std::mutex gMutex; // the slots' owners and the handlers' installation
int gActive = 0;

void OnEndSignal(int signal, siginfo_t *info, void *context) {
  int saved = errno;
  gEndedBy = signal;
  for (Download &d : gDownloads) {
    if (!d.used) continue;
    unlink(d.path);
    if (http_t *http = d.http.load(); http && httpGetFd(http) >= 0) shutdown(httpGetFd(http), SHUT_RDWR);
  }
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    if (kEndSignals[i] != signal) continue;
    const struct sigaction &before = gBefore[i];
    if (before.sa_flags & SA_SIGINFO) {
      before.sa_sigaction(signal, info, context);
    } else if (before.sa_handler == SIG_DFL) {
      // What the signal would have done: the process ends, once this
      // handler returns (the signal is blocked until then).
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      sigaction(signal, &dfl, nullptr);
      raise(signal);
    } else if (before.sa_handler != SIG_IGN) {
      before.sa_handler(signal);
    }
  }
  errno = saved;
}

// A download's file and connection, known to the signal handler while
// the object lives; the handler is in place while any download is.
class DownloadGuard {
public:
  DownloadGuard(const char *path, http_t *http) {
    std::lock_guard<std::mutex> lock(gMutex);
    for (int i = 0; i < kDownloads && slot_ < 0; ++i)
      if (!gDownloads[i].used) slot_ = i;
    if (slot_ >= 0) {
      Download &d = gDownloads[slot_];
      std::snprintf(d.path, sizeof d.path, "%s", path);
      d.http = http;
      d.used = true;
    }
    if (gActive++ == 0) {
      struct sigaction mine {};
      mine.sa_sigaction = OnEndSignal;
      mine.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&mine.sa_mask);
      for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &mine, &gBefore[i]);
    }
  }
  ~DownloadGuard() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (slot_ >= 0) gDownloads[slot_].used = false;
    if (--gActive == 0)
      for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &gBefore[i], nullptr);
  }
  DownloadGuard(const DownloadGuard &) = delete;
  DownloadGuard &operator=(const DownloadGuard &) = delete;

private:
  int slot_ = -1;
};

// "/printers/QUEUE.ppd", the name escaped as a path segment.
std::string PPDResource(const std::string &queue) {
  std::string out = "/printers/";
  for (unsigned char c : queue) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out + ".ppd";
}

struct Fetched {
  // An int: a server may send any three digits (or more), which no
  // http_status_t names.
  int status = HTTP_STATUS_ERROR;
  std::string failure; ///< why the download did not end well, when the status is OK
  std::time_t modified = 0;
};

// GET of the PPD into `fd`, answering a request for a password as libcups
// answers it for its own downloads (cupsDoAuthentication: the password
// callback, or the local scheduler's own certificate or the socket's
// credentials where the server takes them), and one for encryption.
Fetched Get(const Connection &connection, const std::string &resource, int fd, const Deadline &deadline) {
  http_t *http = connection.http();
  const std::size_t limit = MaxFileBytes(FileKind::PPD);
  Fetched out;
  for (int tries = 0;; ++tries) {
    // A try after a connection was made again (for a 401, a 426) is one
    // the deadline or a signal may have ended already.
    if (deadline.passed() || gEndedBy) return out;
    httpClearFields(http);
    // What cupsDoAuthentication settled on goes with each try (a field
    // like any other: httpClearFields took it away).
    if (const char *auth = httpGetAuthString(http); auth && *auth) httpSetField(http, HTTP_FIELD_AUTHORIZATION, auth);
    if (httpGet(http, resource.c_str()) != 0) {
      if (tries == 3 || httpReconnect2(http, kConnectTimeoutMs, nullptr) != 0) return out;
      continue;
    }
    int status;
    while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    out.status = status;
    if ((status != HTTP_STATUS_UNAUTHORIZED && status != HTTP_STATUS_UPGRADE_REQUIRED) || tries == 3) break;
    httpFlush(http);
    if (status == HTTP_STATUS_UNAUTHORIZED && cupsDoAuthentication(http, "GET", resource.c_str()) != 0) {
      out.failure = "the print server wants a password for it, and none was given";
      connection.spoilt();
      return out;
    }
    if (httpReconnect2(http, kConnectTimeoutMs, nullptr) != 0) return out;
    if (status == HTTP_STATUS_UPGRADE_REQUIRED) httpEncryption(http, HTTP_ENCRYPTION_REQUIRED);
  }
  if (out.status != HTTP_STATUS_OK) {
    httpFlush(http);
    return out;
  }
  out.modified = httpGetDateTime(httpGetField(http, HTTP_FIELD_LAST_MODIFIED));
  // A length said beyond the bound is refused before a byte is read.
  const char *length = httpGetField(http, HTTP_FIELD_CONTENT_LENGTH);
  long long said = length && *length ? std::atoll(length) : -1;
  if (said > static_cast<long long>(limit)) {
    out.failure = "the print server says it is " + std::to_string(said >> 20) +
                  " MiB long, more than a printer description holds (16 MiB)";
    connection.spoilt();
    return out;
  }
  std::size_t total = 0;
  char buffer[32768];
  ssize_t n;
  while ((n = httpRead2(http, buffer, sizeof buffer)) > 0) {
    total += static_cast<std::size_t>(n);
    if (total > limit) {
      out.failure = "it is longer than 16 MiB, more than a printer description holds";
      connection.spoilt();
      return out;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(fd, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        out.failure = std::string("cannot write its temporary copy: ") + std::strerror(errno);
        connection.spoilt();
        return out;
      }
      done += w;
    }
  }
  if (n < 0 || (said >= 0 && static_cast<long long>(total) < said)) {
    out.failure = "the print server closed the connection before it was complete";
    connection.spoilt();
  }
  return out;
}

} // namespace

Result<QueuePPD> QueuePPD::Fetch(const Connection &connection, const std::string &queue, bool *none) {
  if (none) *none = false;
  const std::string what = "the PPD of the queue " + queue + " could not be fetched: ";
  if (gEndedBy) return Fail(what + "the program was told to end");
  if (!connection.ready()) return Fail(what + LastServerError());
  char path[1024] = "";
  int fd = cupsTempFd(path, sizeof path);
  if (fd < 0) return Fail(what + "cannot make a temporary file: " + std::strerror(errno));
  Fetched fetched;
  bool late = false;
  {
    DownloadGuard guard(path, connection.http());
    Deadline deadline(connection.http(), DownloadDeadline());
    fetched = Get(connection, PPDResource(queue), fd, deadline);
    late = deadline.passed();
    if (late || gEndedBy) connection.spoilt();
    close(fd);
    if (late || gEndedBy || fetched.status != HTTP_STATUS_OK || !fetched.failure.empty()) unlink(path);
  }
  if (int signal = gEndedBy) return Fail(what + "the program was told to end (" + strsignal(signal) + ")");
  if (late) return Fail(what + TimedOut(DownloadDeadline()));
  if (!fetched.failure.empty()) return Fail(what + fetched.failure);
  if (fetched.status == HTTP_STATUS_OK) return QueuePPD(queue, path, fetched.modified);
  if (fetched.status == HTTP_STATUS_NOT_FOUND) {
    // No such file, or no such queue: the server's queue attributes tell.
    auto known = QueryQueue(connection, queue);
    if (!known) return known.error();
    if (none) *none = true;
    return Fail("the queue " + queue + " has no PPD");
  }
  if (fetched.status == HTTP_STATUS_ERROR)
    return Fail(what + "what came back was no HTTP answer, or nothing before the connection closed");
  return Fail(what + "the print server answered " + std::to_string(fetched.status) + " " +
              httpStatus(static_cast<http_status_t>(fetched.status)));
}

} // namespace pdecore
