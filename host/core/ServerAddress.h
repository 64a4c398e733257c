// A print server as a user names it (--server): HOST, HOST:PORT, [IPv6],
// [IPv6]:PORT, or the path of a local socket.
#pragma once

#include <optional>
#include <string>

namespace pdehost {

struct ServerAddress {
  std::string host; ///< a name, an address (IPv6 without its brackets) or a socket path
  int port = 0;     ///< 1 to 65535
};

/// The host and port of `text`, with `defaultPort` where it names none;
/// nothing for any other text (an empty host, a port out of range, a
/// character no host name has).
std::optional<ServerAddress> ParseServerAddress(const std::string &text, int defaultPort);

} // namespace pdehost
