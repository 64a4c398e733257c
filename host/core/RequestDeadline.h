// A limit on the whole of what is asked over one connection: libcups's own
// timeout ends only a wait that brings no byte, so a server that drips an
// answer, or claims a huge one, holds a request for as long as it likes.
// A deadline ends the connection from a thread of its own once its time
// has passed; the request then fails as one the server broke off.
#pragma once

#include "core/Server.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pdehost {

/// How long the agent lets one request, or a few that belong together
/// (Set-Job-Attributes and Release-Job), take before it ends them.
inline constexpr std::chrono::seconds kRequestDeadline{30};

class RequestDeadline {
public:
  /// From now until the object goes, `connection` is ended once `limit`
  /// has passed (and again while the request goes on, so a retry libcups
  /// makes on a connection of its own ends too).
  RequestDeadline(const Connection &connection, std::chrono::milliseconds limit);
  ~RequestDeadline();
  RequestDeadline(const RequestDeadline &) = delete;
  RequestDeadline &operator=(const RequestDeadline &) = delete;

  /// The time passed and the connection was ended: what failed did not
  /// fail for the server's answer.
  bool passed() const;

private:
  const Connection &connection_;
  mutable std::mutex mutex_;
  std::condition_variable over_;
  bool done_ = false, passed_ = false;
  std::thread watch_;
};

} // namespace pdehost
