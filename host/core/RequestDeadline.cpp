// Ending a connection whose request takes too long.
#include "core/RequestDeadline.h"

#include <sys/socket.h>

namespace pdehost {

namespace {

// Once the time has passed, how often the connection is ended again while
// the request has not given up.
constexpr std::chrono::milliseconds kAgain{100};

} // namespace

RequestDeadline::RequestDeadline(const Connection &connection, std::chrono::milliseconds limit)
    : connection_(connection) {
  watch_ = std::thread([this, until = std::chrono::steady_clock::now() + limit] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (over_.wait_until(lock, until, [this] { return done_; })) return;
    passed_ = true;
    do {
      // shutdown, not close: the descriptor stays libcups's to close, so
      // no other file can take its number meanwhile; a read or write on it
      // now fails at once.
      if (int fd = httpGetFd(connection_.http()); fd >= 0) shutdown(fd, SHUT_RDWR);
    } while (!over_.wait_for(lock, kAgain, [this] { return done_; }));
  });
}

RequestDeadline::~RequestDeadline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  over_.notify_all();
  watch_.join();
}

bool RequestDeadline::passed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return passed_;
}

} // namespace pdehost
