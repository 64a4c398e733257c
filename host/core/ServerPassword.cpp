// SPDX-License-Identifier: Apache-2.0
// Answering libcups's password prompts, once per server, from wiped storage.
#include "core/ServerPassword.h"

#include "core/Text.h"

#include <cups/cups.h>

#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace pdecore {

namespace {

struct Kept {
  enum class State { Unasked, Asking, Given, Canceled, Refused } state = State::Unasked;
  pde::SecretBytes password; ///< NUL-terminated, for libcups's char pointer
  /// The open connections it went on. libcups keeps the connection object
  /// when it connects again (measured: cupsd closes the connection after a
  /// refused password, and libcups asks again on the same object).
  std::deque<http_t *> givenOn;
};

constexpr std::size_t kConnectionsKept = 64;


struct Passwords {
  std::mutex mutex;
  std::condition_variable answered;
  PasswordAsker asker;
  std::map<std::string, Kept> servers;
};

Passwords &All() {
  static Passwords *all = new Passwords; // used by threads until exit
  return *all;
}

constexpr std::size_t kMaxPasswordBytes = 1024;

thread_local std::string tNote;

std::string ServerOf(http_t *http) {
  char host[256];
  httpGetHostname(http, host, sizeof host);
  http_addr_t *address = httpGetAddress(http);
  if (address && address->addr.sa_family == AF_LOCAL) return host;
  return std::string(host) + ":" + std::to_string(address ? httpAddrPort(address) : 0);
}

// Why the server's certificate is not to be trusted with the password, by
// libcups's own rules: libcups itself takes any certificate (measured with
// 2.4.2, ValidateCerts and TrustOnFirstUse of client.conf included), and
// only this question tells a certificate pinned for the name (in
// ~/.cups/ssl, root's in /etc/cups/ssl) from another, or refuses one never
// seen where TrustOnFirstUse is off.
std::optional<std::string> Untrusted(http_t *http) {
  char host[256];
  httpGetHostname(http, host, sizeof host);
  cups_array_t *credentials = nullptr;
  if (httpCopyCredentials(http, &credentials) != 0 || !credentials) return std::string("it showed no certificate");
  http_trust_t trust = httpCredentialsGetTrust(credentials, host);
  const char *why = cupsLastErrorString();
  std::string words = why && *why ? why : "its certificate is not trusted";
  httpFreeCredentials(credentials);
  if (trust == HTTP_TRUST_OK || trust == HTTP_TRUST_RENEWED) return std::nullopt;
  return TerminalText(words);
}

// libcups's prompt (cupsGetPassword3): called for each 401 the server
// answers, on a new connection and again, on the same connection, when the
// credentials it sent were refused; it asks again for as long as it is
// given a password (measured with libcups 2.4.2: a wrong one is sent again
// and again, a PAM delay of 2 s apart), and answering null ends the request
// as cups-authentication-canceled. libcups copies the answer at once (into
// the connection's Basic credentials), before the next prompt.
const char *Answer(const char *, http_t *http, const char *, const char *, void *) {
  const std::string server = http ? TerminalText(ServerOf(http)) : std::string("the print server");
  const std::string user = TerminalText(cupsUser());
  if (!http || !MayCarryPassword(http)) {
    tNote = "the print server " + server + " asked for " + user +
            "'s password over a connection that is not encrypted; it was not sent (a password goes to another "
            "machine only over TLS)";
    return nullptr;
  }
  if (http_addr_t *address = httpGetAddress(http); !(address && httpAddrLocalhost(address)))
    if (auto why = Untrusted(http)) {
      tNote = "the print server " + server + " asked for " + user + "'s password, and its certificate is not the one "
              "trusted for its name (" + *why + "); the password was not sent";
      return nullptr;
    }
  Passwords &all = All();
  std::unique_lock<std::mutex> lock(all.mutex);
  Kept &kept = all.servers[ServerOf(http)];
  // Asked again on a connection the password went on: refused.
  if (kept.state == Kept::State::Given && std::find(kept.givenOn.begin(), kept.givenOn.end(), http) != kept.givenOn.end()) {
    kept.password.reset();
    kept.givenOn.clear();
    kept.state = Kept::State::Refused;
  }
  while (kept.state == Kept::State::Asking) all.answered.wait(lock);
  if (kept.state == Kept::State::Unasked) {
    if (!all.asker) {
      tNote = "the print server " + server + " asks for " + user + "'s password, and this program does not ask for one";
      return nullptr;
    }
    kept.state = Kept::State::Asking;
    PasswordAsker asker = all.asker;
    lock.unlock();
    std::optional<pde::SecretBytes> password = asker(PasswordQuestion{server, user});
    lock.lock();
    if (password && !password->empty() && password->view().find('\0') == std::string_view::npos) {
      kept.password = std::move(*password);
      kept.password.push_back('\0');
      kept.state = Kept::State::Given;
    } else {
      kept.state = Kept::State::Canceled;
    }
    all.answered.notify_all();
  }
  switch (kept.state) {
  case Kept::State::Given:
    kept.givenOn.push_back(http);
    if (kept.givenOn.size() > kConnectionsKept) kept.givenOn.pop_front();
    return kept.password.data();
  case Kept::State::Canceled:
    tNote = "the print server " + server + " asks for " + user + "'s password, and none was given";
    break;
  default:
    tNote = "the print server " + server + " refused " + user + "'s password (it is not asked again)";
    break;
  }
  return nullptr;
}

} // namespace

void SetPasswordAsker(PasswordAsker asker) {
  std::lock_guard<std::mutex> lock(All().mutex);
  All().asker = std::move(asker);
}

void AnswerPasswordPrompts() { cupsSetPasswordCB2(Answer, nullptr); }

std::string PasswordNote() { return tNote; }
void ClearPasswordNote() { tNote.clear(); }

bool PasswordWithheld() { return cupsLastError() == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED; }

bool MayCarryPassword(http_t *http) {
  http_addr_t *address = httpGetAddress(http);
  return httpIsEncrypted(http) || (address && httpAddrLocalhost(address));
}

std::optional<pde::SecretBytes> ReadPasswordFrom(int fd) {
  pde::SecretBytes line;
  char c = 0;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n' || line.size() >= kMaxPasswordBytes) break;
    line.push_back(c);
  }
  c = 0;
  close(fd);
  if (!line.empty() && line[line.size() - 1] == '\r') line.truncate(line.size() - 1);
  if (line.empty()) return std::nullopt;
  return line;
}

void ConnectionClosed(http_t *http) {
  std::lock_guard<std::mutex> lock(All().mutex);
  for (auto &[server, kept] : All().servers) std::erase(kept.givenOn, http);
}

void ForgetPasswords() {
  std::lock_guard<std::mutex> lock(All().mutex);
  All().servers.clear();
}

} // namespace pdecore
