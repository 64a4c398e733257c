// The print server: its name, the connection, its answers.
#include "core/Server.h"

#include "core/Text.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

namespace pdehost {

namespace {

// Why a domain socket cannot be reached. libcups says "Host is down"
// whatever the reason (measured: a missing path, a file that is no socket
// and a socket no server listens on alike); connecting once more ourselves
// tells which.
std::string SocketError(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISSOCK(st.st_mode)) return "not a socket";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::strerror(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::strerror(errno);
  int failed = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  int error = errno;
  close(fd);
  return failed ? std::strerror(error) : LastServerError();
}

} // namespace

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
  for (unsigned char c : address.host)
    if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':')) return std::nullopt;
  if (!port.empty()) {
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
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
  if (!http)
    return Fail("cannot reach the print server " + where + ": " + (host[0] == '/' ? SocketError(host) : LastServerError()));
  return Connection(http, server, where, port);
}

Connection::Connection(Connection &&other) noexcept
    : http_(std::exchange(other.http_, nullptr)), server_(std::move(other.server_)), where_(std::move(other.where_)),
      port_(other.port_) {}

Connection &Connection::operator=(Connection &&other) noexcept {
  if (this != &other) {
    if (http_) httpClose(http_);
    http_ = std::exchange(other.http_, nullptr);
    server_ = std::move(other.server_);
    where_ = std::move(other.where_);
    port_ = other.port_;
  }
  return *this;
}

Connection::~Connection() {
  if (http_) httpClose(http_);
}

bool Connection::local() const {
  http_addr_t *addr = httpGetAddress(http_);
  return addr && httpAddrLocalhost(addr);
}

Status Connection::requireEncryption() {
  if (httpEncryption(http_, HTTP_ENCRYPTION_REQUIRED) != 0) return Fail(LastServerError());
  return OK();
}

std::string Connection::printerURI(const std::string &queue) const {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", port_, "/printers/%s",
                   queue.c_str());
  return uri;
}

std::string ServerName(const std::string &server) { return server.empty() ? std::string(cupsServer()) : server; }

std::string LastServerError() {
  const char *m = cupsLastErrorString();
  return TerminalText(m && *m ? m : ippErrorString(cupsLastError()));
}

bool ServerWentAway() {
  ipp_status_t status = cupsLastError();
  return !(status >= IPP_STATUS_ERROR_BAD_REQUEST && status < IPP_STATUS_ERROR_INTERNAL);
}

ipp_t *NewRequest(ipp_op_t op, const std::string &printerURI, const std::string &user, int jobID) {
  ipp_t *request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerURI.c_str());
  if (jobID) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobID);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user.c_str());
  return request;
}

ipp_t *DoRequest(const Connection &connection, ipp_t *request, const std::string &resource) {
  ipp_t *answer = cupsDoRequest(connection.http(), request, resource.c_str());
  if (answer && cupsLastError() <= IPP_STATUS_OK_CONFLICTING) return answer;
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
  if (httpPost(http, resource.c_str())) return Fail("cannot send " + what + ": " + LastServerError());
  for (ipp_state_t state; (state = ippWrite(http, request)) != IPP_STATE_DATA;)
    if (state == IPP_STATE_ERROR) return Fail("cannot send " + what + ": " + LastServerError());
  http_status_t status;
  while ((status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
  }
  httpFlush(http);
  if (status == HTTP_STATUS_UNAUTHORIZED) return true;
  if (status == HTTP_STATUS_OK) return false;
  return Fail("the print server answered " + what + " with HTTP " + std::to_string(static_cast<int>(status)) + " (" +
              httpStatus(status) + ")");
}

std::vector<std::string> Keywords(ipp_t *answer, const char *name) {
  std::vector<std::string> out;
  ipp_attribute_t *a = ippFindAttribute(answer, name, IPP_TAG_KEYWORD);
  for (int i = 0; a && i < ippGetCount(a); ++i)
    if (const char *k = ippGetString(a, i, nullptr)) out.push_back(k);
  return out;
}

} // namespace pdehost
