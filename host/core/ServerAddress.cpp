// Splitting a --server value into its host and port.
#include "core/ServerAddress.h"

#include <cctype>
#include <charconv>

namespace pdehost {

// Splits the text by its first character: a slash makes the whole of it a socket path, a bracket
// marks off an IPv6 host, and otherwise the last colon parts host from port.
std::optional<ServerAddress> ParseServerAddress(const std::string &text, int defaultPort) {
  if (text.empty()) return std::nullopt;
  if (text[0] == '/') return ServerAddress{text, defaultPort};
  ServerAddress address{text, defaultPort};
  std::string port;
  if (text[0] == '[') {
    auto close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    // "[::1]:8631" gives the host "::1" and leaves ":8631", from which the port is taken.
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
    // The number must fill the whole text: "63x" stops short of the end and an overflowing value
    // sets `ec`, so both are refused.
    if (ec != std::errc() || end != port.data() + port.size() || value < 1 || value > 65535) return std::nullopt;
    address.port = value;
  }
  return address;
}

} // namespace pdehost
