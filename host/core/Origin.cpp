// SPDX-License-Identifier: Apache-2.0
// The names of this desktop as a scheduler records them.
#include "core/Origin.h"

#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace pdecore {

namespace {

std::string Bare(std::string host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // An IPv4 client on a dual-stack listener shows as ::ffff:a.b.c.d.
  if (host.rfind("::ffff:", 0) == 0 && host.find('.') != std::string::npos) host = host.substr(7);
  return host;
}

void Add(std::vector<std::string> &names, std::string name) {
  name = Bare(std::move(name));
  if (name.empty()) return;
  for (const std::string &n : names)
    if (!strcasecmp(n.c_str(), name.c_str())) return;
  names.push_back(std::move(name));
}

} // namespace

std::vector<std::string> DesktopNames(const Connection &connection) {
  std::vector<std::string> names;
  if (connection.local() || connection.where().rfind('/', 0) == 0) return names;
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  int fd = connection.http() ? httpGetFd(connection.http()) : -1;
  char numeric[NI_MAXHOST];
  if (fd >= 0 && getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0 &&
      getnameinfo(reinterpret_cast<sockaddr *>(&address), size, numeric, sizeof numeric, nullptr, 0, NI_NUMERICHOST) == 0) {
    Add(names, numeric);
    char resolved[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr *>(&address), size, resolved, sizeof resolved, nullptr, 0, NI_NAMEREQD) == 0)
      Add(names, resolved);
  }
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0 && *host) {
    Add(names, host);
    addrinfo hints{}, *found = nullptr;
    hints.ai_flags = AI_CANONNAME;
    if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
      if (found && found->ai_canonname) Add(names, found->ai_canonname);
      freeaddrinfo(found);
    }
  }
  return names;
}

bool CameFromHere(const std::string &host, const std::vector<std::string> &names) {
  if (names.empty() || host.empty()) return true;
  std::string bare = Bare(host);
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string &n) { return !strcasecmp(n.c_str(), bare.c_str()); });
}

} // namespace pdecore
