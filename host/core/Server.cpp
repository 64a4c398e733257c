// SPDX-License-Identifier: Apache-2.0
// The print server: its name, the connection, its answers.
#include "core/Server.h"

#include "core/ServerPassword.h"
#include "core/Text.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace pdecore {

namespace {

// Why a domain socket cannot be reached. libcups says "Host is down"
// whatever the reason (measured: a missing path, a file that is no socket
// and a socket no server listens on alike); connecting once more ourselves
// tells which.
std::string SocketError(const std::string &path) {
  struct stat st {};
  // The checks run from the path to the connection, so the first one that fails gives the most
  // specific reason.
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISSOCK(st.st_mode)) return "not a socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The comparison refuses equality too, because the copy below includes the terminating NUL: a
  // 108-byte sun_path holds at most 107 characters.
  if (path.size() >= sizeof address.sun_path) return std::strerror(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  int failed = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  // errno is saved before close, which may overwrite it.
  int error = errno;
  close(fd);
  // If this second connect succeeds, it has no reason to offer, so libcups's own message is given.
  return failed ? std::strerror(error) : LastServerError();
}

// Why a TCP connection cannot be made, where libcups says "Host is down"
// whatever happened (measured with libcups 2.4.2: a port nothing listens
// on as well). One more try of a second at most tells which; nothing when
// the name does not resolve or the try says nothing more.
std::optional<std::string> TCPError(const std::string &host, int port) {
  addrinfo hints{}, *list = nullptr;
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0) return std::nullopt;
  int error = 0;
  for (addrinfo *ai = list; ai && error != ECONNREFUSED; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int e = connect(fd, ai->ai_addr, ai->ai_addrlen) == 0 ? 0 : errno;
    if (e == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t size = sizeof e;
      e = poll(&p, 1, 1000) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &size) == 0 ? e : ETIMEDOUT;
    }
    close(fd);
    if (e == 0) return std::nullopt; // it answers now
    if (!error || e == ECONNREFUSED) error = e;
  }
  freeaddrinfo(list);
  if (error == ECONNREFUSED) return std::string("no print server runs there (connection refused)");
  if (error == ETIMEDOUT) return std::string("it does not answer");
  return error ? std::optional<std::string>(std::strerror(error)) : std::nullopt;
}

// What the last request of this thread met beyond what libcups says of it
// (a deadline passed, an answer cut short, no HTTP or no IPP: libcups 2.4.2
// words each as errno's text, "Success" as often as not), with libcups's
// error at the time: a later call of libcups's own makes it stale.
struct Fault {
  std::string words;
  int status = IPP_STATUS_OK; // a server's status code may be any number, not only one ipp_status_t names
  std::string libcups;
};
thread_local Fault tFault;

void SetFault(std::string words) {
  const char *m = cupsLastErrorString();
  tFault = Fault{std::move(words), cupsLastError(), m ? m : ""};
}

const Fault *CurrentFault() {
  if (tFault.words.empty()) return nullptr;
  const char *m = cupsLastErrorString();
  if (cupsLastError() != tFault.status || tFault.libcups != (m ? m : "")) return nullptr;
  return &tFault;
}

// What came instead of an answer, after libcups gave up on one. Measured
// with libcups 2.4.2 against a server that answers so: bytes that are no
// HTTP leave no header field read; an answer cut short leaves part of its
// length unread and the connection closed; a body that is no IPP, the
// connection open.
std::string BrokenAnswer(http_t *http) {
  const char *type = httpGetField(http, HTTP_FIELD_CONTENT_TYPE);
  if (!type || !*type) return "what came back was no HTTP answer, or nothing before the connection closed";
  if (httpGetFd(http) < 0 && httpGetRemaining(http) > 0)
    return "it closed the connection before its answer was complete";
  return "its answer was no IPP message";
}

std::chrono::milliseconds TestDeadline(std::chrono::milliseconds otherwise) {
  const char *text = std::getenv("PDE_TEST_REQUEST_SECONDS");
  int seconds = 0;
  if (!text) return otherwise;
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), seconds);
  if (ec != std::errc() || *end || seconds < 1 || seconds > 600) return otherwise;
  return std::chrono::seconds(seconds);
}

// The deadlines' keeper: one thread for the process, started with the
// first guard and left to the end (a guard may be made until exit).
struct Watch {
  http_t *http = nullptr;
  std::chrono::steady_clock::time_point until;
  bool used = false, passed = false;
  int shut = -1; ///< the socket shut when the deadline passed
};

// How often a connection past its deadline is looked at again: libcups
// may connect again within the call (to answer a 401, say), and the new
// socket is shut as well.
constexpr std::chrono::milliseconds kRecheck{100};

class Watchdog {
public:
  static Watchdog &Get() {
    static Watchdog *dog = new Watchdog; // never destroyed: its thread runs to the end
    return *dog;
  }

  int add(http_t *http, std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) {
      std::thread([this] { run(); }).detach();
      started_ = true;
    }
    size_t slot = 0;
    while (slot < watches_.size() && watches_[slot].used) ++slot;
    if (slot == watches_.size()) watches_.emplace_back();
    watches_[slot] = Watch{http, std::chrono::steady_clock::now() + limit, true, false, -1};
    if (ending_) end(watches_[slot]);
    // The thread is woken only for a deadline before the one it waits for:
    // an agent's request a second would wake it as often otherwise.
    if (watches_[slot].until < planned_) changed_.notify_all();
    return static_cast<int>(slot);
  }

  bool remove(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    Watch &w = watches_[static_cast<size_t>(slot)];
    w.used = false;
    return w.passed;
  }

  bool passed(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    return watches_[static_cast<size_t>(slot)].passed;
  }

  void endAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    for (Watch &w : watches_)
      if (w.used) end(w);
  }

private:
  // Shuts the connection's socket: the blocked read or write returns at
  // once, and libcups gives the exchange up (measured: it does not try the
  // request again on its own). The guard is alive, so the connection is.
  static void end(Watch &w) {
    int fd = httpGetFd(w.http);
    if (fd >= 0 && fd != w.shut) shutdown(fd, SHUT_RDWR);
    w.shut = fd;
    w.passed = true;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      auto now = std::chrono::steady_clock::now();
      auto next = now + std::chrono::hours(1);
      for (Watch &w : watches_) {
        if (!w.used) continue;
        if (w.passed || w.until <= now) {
          end(w);
          next = std::min(next, now + kRecheck);
        } else {
          next = std::min(next, w.until);
        }
      }
      planned_ = next;
      changed_.wait_until(lock, next);
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Watch> watches_;
  bool started_ = false, ending_ = false;
  /// When the thread wakes next, as it planned (before it starts: never).
  std::chrono::steady_clock::time_point planned_ = std::chrono::steady_clock::time_point::max();
};

} // namespace

std::chrono::milliseconds RequestDeadline() { return TestDeadline(kRequestDeadline); }
std::chrono::milliseconds DownloadDeadline() { return TestDeadline(kDownloadDeadline); }

Deadline::Deadline(http_t *http, std::chrono::milliseconds limit)
    : slot_(Watchdog::Get().add(http, limit)), limit_(limit) {}

Deadline::~Deadline() { Watchdog::Get().remove(slot_); }

bool Deadline::passed() const { return Watchdog::Get().passed(slot_); }

std::string TimedOut(std::chrono::milliseconds limit) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  return "no complete answer came within " + std::to_string(seconds) + " s";
}

void EndAllExchanges() { Watchdog::Get().endAll(); }

// Splits the text into host and port: "/run/cups.sock" is kept whole as a socket path,
// "[::1]:8631" gives "::1" and 8631, and "printhost" keeps the default port. A colon with no port
// after it is refused.
std::optional<ServerAddress> ParseServerAddress(const std::string &text, int defaultPort) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '/') return ServerAddress{text, defaultPort};
  ServerAddress address{text, defaultPort};
  std::string port;
  if (text[0] == '[') {
    auto close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    address.host = text.substr(1, close - 1);
    std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':' || rest.size() == 1) return std::nullopt;
      port = rest.substr(1);
    }
  } else if (auto colon = text.rfind(':'); colon != std::string::npos) {
    address.host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (port.empty()) return std::nullopt;
  }
  if (address.host.empty()) return std::nullopt;
  // The colon is accepted here for IPv6 addresses, whose brackets are already off.
  for (unsigned char c : address.host)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return std::nullopt;
  if (!port.empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end is compared so that trailing text fails: "631x" parses as 631 but stops before the
    // x. A number too large for an int fails through ec.
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
    address.port = value;
  }
  return address;
}

std::optional<std::string> CheckServerOption(const std::string &text) {
  if (ParseServerAddress(text, kIPPPort)) return std::nullopt;
  return "--server " + text + ": expected HOST[:PORT] (PORT 1 to 65535)";
}

Result<Connection> Connection::Open(const std::string &server) {
  std::string host = cupsServer();
  int port = ippPort();
  if (!server.empty()) {
    auto address = ParseServerAddress(server, port);
    if (!address) return Fail(*CheckServerOption(server));
    host = address->host, port = address->port;
    // libcups opens connections of its own (to fetch a queue's PPD, to read
    // its defaults), to the server it is set to, not to ours (measured: a
    // PPD fetch over a socket connection otherwise goes to localhost:631).
    cupsSetServer(server.c_str());
  }
  std::string where = host[0] == '/' ? host : host + ":" + std::to_string(port);
  http_t *http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                              kConnectTimeoutMs, nullptr);
  if (!http) {
    std::string why = host[0] == '/' ? SocketError(host) : TCPError(host, port).value_or(LastServerError());
    return Fail(Failure::Kind::Unreachable, "cannot reach the print server " + where + ": " + why, kExitUsage);
  }
  Connection connection(http, server, where, port);
  // Nothing goes to another machine unencrypted, whatever the server's
  // policy asks: cupsd asks for TLS only where its configuration says
  // "Encryption Required" (DefaultEncryption covers authenticated requests
  // alone), and the account values, the job's secret and the user's
  // password must not cross a network in clear.
  if (!connection.local())
    if (Status encrypted = connection.requireEncryption(); !encrypted)
      return Fail(Failure::Kind::Refused,
                  "the print server " + where +
                      " is not on this machine and cannot encrypt the connection; nothing is sent to it unencrypted (" +
                      encrypted.error().message() + ")",
                  kExitUsage);
  return connection;
}

Connection::Connection(Connection &&other) noexcept
    : http_(std::exchange(other.http_, nullptr)), server_(std::move(other.server_)), where_(std::move(other.where_)),
      port_(other.port_), spoilt_(std::exchange(other.spoilt_, false)) {}

Connection &Connection::operator=(Connection &&other) noexcept {
  if (this != &other) {
    if (http_) {
      ConnectionClosed(http_);
      httpClose(http_);
    }
    http_ = std::exchange(other.http_, nullptr);
    server_ = std::move(other.server_);
    where_ = std::move(other.where_);
    port_ = other.port_;
    spoilt_ = std::exchange(other.spoilt_, false);
  }
  return *this;
}

bool Connection::ready() const {
  if (!spoilt_) return true;
  if (httpReconnect2(http_, kConnectTimeoutMs, nullptr) != 0) return false;
  spoilt_ = false;
  return true;
}

Connection::~Connection() {
  if (http_) {
    ConnectionClosed(http_);
    httpClose(http_);
  }
}

bool Connection::local() const {
  http_addr_t *addr = httpGetAddress(http_);
  // A domain socket counts as local here, as a loopback address does.
  return addr && httpAddrLocalhost(addr);
}

Status Connection::requireEncryption() {
  // This upgrades the connection already open, and libcups answers 0 on success.
  if (httpEncryption(http_, HTTP_ENCRYPTION_REQUIRED) != 0) return Fail(LastServerError());
  return OK();
}

std::string Connection::printerURI(const std::string &queue) const {
  char uri[1024];
  // The URI names localhost whatever server is in use, since the open connection decides where a
  // request goes. The queue name is percent-encoded, so a "%" in it becomes "%25".
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port_, "/printers/%s",
                   queue.c_str());
  return uri;
}

std::string ServerName(const std::string &server) { return server.empty() ? std::string(cupsServer()) : server; }

std::string LastServerError() {
  if (const Fault *fault = CurrentFault()) return fault->words;
  if (cupsLastError() == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED && !PasswordNote().empty())
    return PasswordNote();
  const char *m = cupsLastErrorString();
  return TerminalText(m && *m ? m : ippErrorString(cupsLastError()));
}

// The last request of this thread was not sent: its connection could not
// be made again.
thread_local bool tNotConnected = false;

bool ServerUnreachable() {
  return tNotConnected || (!CurrentFault() && cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
}

Failure RequestFailure(std::string message) {
  return Fail(ServerUnreachable() ? Failure::Kind::Unreachable : Failure::Kind::Refused, std::move(message), kExitUsage);
}

bool ServerWentAway() {
  if (CurrentFault()) return true;
  if (PasswordWithheld()) return false; // it answered 401
  int status = cupsLastError();
  return !(status >= IPP_STATUS_ERROR_BAD_REQUEST && status < IPP_STATUS_ERROR_INTERNAL);
}

ipp_t *NewRequest(ipp_op_t op, const std::string &printerURI, const std::string &user, int jobID) {
  ipp_t *request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerURI.c_str());
  // Job ID 0 stands for no job, and the request then addresses the printer alone. The target
  // attributes come before the user name, as IPP orders them.
  if (jobID) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobID);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
  return request;
}

ipp_t *DoRequest(const Connection &connection, ipp_t *request, const std::string &resource) {
  tFault = Fault{};
  ClearPasswordNote();
  tNotConnected = !connection.ready();
  if (tNotConnected) {
    ippDelete(request);
    return nullptr;
  }
  ipp_t *answer = nullptr;
  bool late = false;
  {
    Deadline deadline(connection.http(), RequestDeadline());
    answer = cupsDoRequest(connection.http(), request, resource.c_str());
    late = deadline.passed();
    if (late) SetFault(TimedOut(deadline.limit()));
  }
  if (late) connection.spoilt();
  else if (!answer && cupsLastError() == IPP_STATUS_ERROR_INTERNAL && httpGetStatus(connection.http()) == HTTP_STATUS_ERROR)
    SetFault(BrokenAnswer(connection.http())); // not an HTTP error status, which libcups words itself
  if (!late && answer && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return answer;
  ippDelete(answer);
  return nullptr;
}

Result<bool> AsksForProof(const std::string &server, ipp_t *request, const std::string &resource) {
  std::unique_ptr<ipp_t, decltype(&ippDelete)> owned(request, ippDelete);
  auto connection = Connection::Open(server);
  if (!connection) return connection.error();
  http_t *http = connection->http();
  // A new connection has no credentials yet; none are made for it here.
  httpClearFields(http);
  httpSetAuthString(http, nullptr, nullptr);
  httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/ipp");
  httpSetLength(http, ippLength(request));
  const std::string what = std::string(ippOpString(ippGetOperation(request))) + " to " + connection->where();
  // The connection is the check's own: a server that stalls spoils nothing else.
  Deadline deadline(http, RequestDeadline());
  auto broken = [&](const char *doing) {
    return Fail(std::string(doing) + " " + what + ": " + (deadline.passed() ? TimedOut(deadline.limit()) : LastServerError()));
  };
  if (httpPost(http, resource.c_str())) return broken("cannot send");
  for (ipp_state_t state; (state = ippWrite(http, request)) != IPP_STATE_DATA;)
    if (state == IPP_STATE_ERROR) return broken("cannot send");
  http_status_t status;
  while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
  }
  httpFlush(http);
  if (deadline.passed() || status == HTTP_STATUS_ERROR) return broken("no answer to");
  if (status == HTTP_STATUS_UNAUTHORIZED) return true;
  if (status == HTTP_STATUS_OK) return false;
  return Fail("the print server answered " + what + " with HTTP " + std::to_string(static_cast<int>(status)) + " (" +
              httpStatus(status) + ")");
}

bool HasSyntax(ipp_attribute_t *a, ipp_tag_t tag) {
  ipp_tag_t t = ippGetValueTag(a);
  return a && ippGetCount(a) > 0 &&
         (t == tag || (tag == IPP_TAG_TEXT && t == IPP_TAG_TEXTLANG) || (tag == IPP_TAG_NAME && t == IPP_TAG_NAMELANG));
}

ipp_attribute_t *FindTyped(ipp_t *answer, const char *name, ipp_tag_t tag, ipp_tag_t group) {
  for (ipp_attribute_t *a = ippFindAttribute(answer, name, IPP_TAG_ZERO); a;
       a = ippFindNextAttribute(answer, name, IPP_TAG_ZERO))
    if ((group == IPP_TAG_ZERO || ippGetGroupTag(a) == group) && HasSyntax(a, tag)) return a;
  return nullptr;
}

std::optional<int> IntegerOf(ipp_attribute_t *a, ipp_tag_t tag) {
  if (!HasSyntax(a, tag) || (tag != IPP_TAG_INTEGER && tag != IPP_TAG_ENUM)) return std::nullopt;
  return ippGetInteger(a, 0);
}

std::string StringOf(ipp_attribute_t *a, int i) {
  // ippGetString answers null for every other syntax (and for a value
  // past the last).
  const char *s = a ? ippGetString(a, i, nullptr) : nullptr;
  return s ? s : "";
}

std::vector<std::string> Keywords(ipp_t *answer, const char *name) {
  std::vector<std::string> out;
  ipp_attribute_t *a = FindTyped(answer, name, IPP_TAG_KEYWORD);
  for (int i = 0; a && i < ippGetCount(a); ++i)
    if (const char *k = ippGetString(a, i, nullptr)) out.push_back(k);
  return out;
}

} // namespace pdecore
