// SPDX-License-Identifier: Apache-2.0
// The print server: how a user names one (--server), the connection every
// face opens to it, and what its answers mean for the user.
#pragma once

#include "core/Result.h"

#include <cups/cups.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pdecore {

/// The IPP port, where a server name gives none.
inline constexpr int kIPPPort = 631;
/// How long a connection may take to open, in milliseconds.
inline constexpr int kConnectTimeoutMs = 10000;

struct ServerAddress {
  std::string host; ///< a name, an address (IPv6 without its brackets) or a socket path
  int port = 0;     ///< 1 to 65535
};

/// The host and port of `text` (HOST, HOST:PORT, [IPv6], [IPv6]:PORT, or
/// the path of a local socket), with `defaultPort` where it names none;
/// nothing for any other text (an empty host, a port out of range, a
/// character no host name has).
std::optional<ServerAddress> ParseServerAddress(const std::string &text, int defaultPort);

/// Why a --server value is refused, or nothing when it names a server.
std::optional<std::string> CheckServerOption(const std::string &text);

/// The server as the user named it, or libcups's own where none was named
/// (CUPS_SERVER, client.conf, the local socket or localhost), for messages.
std::string ServerName(const std::string &server);

/// A connection to the print server, closed with the object.
class Connection {
public:
  /// Connects to `server` (as --server names one; empty: libcups's own
  /// rule, CUPS_SERVER, client.conf, the local scheduler).
  static Result<Connection> Open(const std::string &server);
  Connection(Connection &&other) noexcept;
  Connection &operator=(Connection &&other) noexcept;
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  ~Connection();

  http_t *http() const { return http_; }
  /// "HOST:PORT" or the socket's path, for messages.
  const std::string &where() const { return where_; }
  /// The server as it was named to Open (empty: libcups's own rule), to
  /// connect again.
  const std::string &server() const { return server_; }
  int port() const { return port_; }
  /// The server is this machine, through loopback or a local socket.
  bool local() const;
  /// Turns on encryption; fails with the server's reason.
  Status requireEncryption();
  /// "ipp://localhost:PORT/printers/QUEUE".
  std::string printerURI(const std::string &queue) const;
  /// The exchange under way was broken off (a deadline passed, a download
  /// stopped before its end): the next request connects again first.
  void spoilt() const { spoilt_ = true; }
  /// Connects again when spoilt; false (LastServerError says why) when the
  /// server cannot be reached.
  bool ready() const;

private:
  Connection(http_t *http, std::string server, std::string where, int port)
      : http_(http), server_(std::move(server)), where_(std::move(where)), port_(port) {}
  http_t *http_ = nullptr;
  std::string server_, where_;
  int port_ = kIPPPort;
  mutable bool spoilt_ = false;
};

/// How long one whole request may take, from its first byte sent to the
/// last byte of its answer, and a queue's PPD to arrive whole.
/// PDE_TEST_REQUEST_SECONDS, when set to 1 to 600, replaces both: it is
/// for the tests of servers that stall, so that they end sooner.
inline constexpr std::chrono::seconds kRequestDeadline{30};
inline constexpr std::chrono::seconds kDownloadDeadline{60};
std::chrono::milliseconds RequestDeadline();
std::chrono::milliseconds DownloadDeadline();

/// A deadline for one exchange on a connection, kept from another thread.
/// libcups bounds each wait for data, not a whole answer (a server that
/// sends a byte now and then is waited for without end): once the deadline
/// passes with the guard alive, the connection's socket is shut down, so
/// the libcups call blocked on it returns with an error. Use one around
/// each blocking call on `http` (DoRequest and QueuePPD::Fetch keep their
/// own), then ask passed(): when true, the connection is of no further use
/// (Connection::spoilt) and the failure is the server's silence
/// (TimedOut() words it):
///
///     Deadline deadline(connection.http(), RequestDeadline());
///     ipp_t *answer = cupsDoRequest(connection.http(), request, "/");
///     if (deadline.passed()) { connection.spoilt(); ... TimedOut(deadline) ... }
///
/// Any thread may hold guards, each for a connection of its own.
class Deadline {
public:
  Deadline(http_t *http, std::chrono::milliseconds limit);
  ~Deadline();
  Deadline(const Deadline &) = delete;
  Deadline &operator=(const Deadline &) = delete;
  /// The deadline passed before the guard ended, and the connection was shut.
  bool passed() const;
  std::chrono::milliseconds limit() const { return limit_; }

private:
  int slot_;
  std::chrono::milliseconds limit_;
};

/// "no complete answer came within N s": why an exchange ended at its
/// deadline, for messages.
std::string TimedOut(std::chrono::milliseconds limit);

/// Ends every exchange under a Deadline now, as if each had passed it:
/// for a face that closes while its threads wait for a server.
void EndAllExchanges();

/// The server's last answer for the user ("Not Found", the scheduler's
/// own words), or, where the exchange failed before an answer came, what
/// happened instead (its deadline passed, the server closed the connection
/// mid-answer, what came was no HTTP or no IPP); safe for a terminal.
std::string LastServerError();

/// Whether the last request failed for the server's absence rather than
/// for its answer: a client error (the job is not found, the user may not
/// see it) is an answer; libcups reports a connection the scheduler dropped
/// as "Service Unavailable", one it cannot make, an answer cut short or one
/// that is not IPP as an internal error; an exchange past its deadline is
/// an absence too. A password not given or refused (libcups's
/// cups-authentication-canceled, after a 401) is an answer.
bool ServerWentAway();

/// Whether the last request failed for want of a connection: none could be
/// made again, or the scheduler dropped it (libcups reports both as
/// "Service Unavailable", measured with a server that closed a connection
/// libcups had open), rather than for an answer or a deadline.
bool ServerUnreachable();

/// The last request's failure, worded `message`: of the kind Unreachable
/// where ServerUnreachable, else Refused.
Failure RequestFailure(std::string message);

/// The scheduler's own URI, for requests about every printer and its jobs.
inline constexpr char kAllPrinters[] = "ipp://localhost/";

/// A new request `op` to a printer (or to all of them) as `user` asks it,
/// about one of its jobs unless `jobID` is 0: printer-uri, job-id,
/// requesting-user-name.
ipp_t *NewRequest(ipp_op_t op, const std::string &printerURI, const std::string &user, int jobID = 0);

/// Sends `request` (consumed) to `resource` and answers the server's reply
/// when the status is a success; otherwise nothing (LastServerError says
/// why). The whole exchange has RequestDeadline().
ipp_t *DoRequest(const Connection &connection, ipp_t *request, const std::string &resource);

/// Sends `request` (consumed) once to `resource`, on a connection of its
/// own to `server` that carries no proof of who sends it, and gives none
/// when the scheduler asks for it: true when the scheduler asked (HTTP 401:
/// it did not act on the request), false when it answered without asking
/// (it took the request's requesting-user-name for who sent it, and acted).
/// cupsDoRequest and cupsSendRequest answer a 401 themselves, over the
/// local socket with the process's own credentials, and send the request
/// again, so this writes it and reads the status itself.
Result<bool> AsksForProof(const std::string &server, ipp_t *request, const std::string &resource);


/// Reading an answer by each attribute's syntax: a scheduler may send any
/// attribute with any value tag, or none (no-value, unknown), and an
/// attribute of the wrong one is as good as absent.
/// The attribute `name` (of `group`, or any with IPP_TAG_ZERO) whose
/// values have `tag` (a text tag takes its with-language form too).
ipp_attribute_t *FindTyped(ipp_t *answer, const char *name, ipp_tag_t tag, ipp_tag_t group = IPP_TAG_ZERO);
/// Whether `a` has values of `tag` (as FindTyped matches it).
bool HasSyntax(ipp_attribute_t *a, ipp_tag_t tag);
/// The first integer (or enum) value of an attribute of that syntax.
std::optional<int> IntegerOf(ipp_attribute_t *a, ipp_tag_t tag = IPP_TAG_INTEGER);
/// Value `i` of a text attribute (text, name, keyword, URI, ...), empty
/// for any other.
std::string StringOf(ipp_attribute_t *a, int i = 0);
/// The keywords of an attribute in an answer, in order.
std::vector<std::string> Keywords(ipp_t *answer, const char *name);

} // namespace pdecore
