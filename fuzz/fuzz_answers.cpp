// SPDX-License-Identifier: Apache-2.0
// A scheduler's answers as the host core reads them: the held jobs, a job,
// its text attributes, the follower's job and printer states, the
// subscriptions' ids and event numbers, the hold default and a queue's
// capabilities, each from an IPP message read off the input (first byte
// even); and a queue's PPD download, the rest of the input (first byte
// odd) being what a server on loopback answers to each request.
#include "core/HeldJobs.h"
#include "core/JobEvents.h"
#include "core/JobFollower.h"
#include "core/Queue.h"
#include "core/QueueHold.h"
#include "core/Server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct Bytes {
  const uint8_t *data;
  size_t size, at;
};

ssize_t ReadBytes(void *context, ipp_uchar_t *buffer, size_t length) {
  auto *b = static_cast<Bytes *>(context);
  size_t n = std::min(length, b->size - b->at);
  std::memcpy(buffer, b->data + b->at, n);
  b->at += n;
  return static_cast<ssize_t>(n);
}

void ReadAnswer(const uint8_t *data, size_t size) {
  ipp_t *answer = ippNew();
  Bytes bytes{data, size, 0};
  // A message cut short or refused is read as far as it went, as a
  // scheduler's answer could be.
  (void)ippReadIO(&bytes, ReadBytes, 1, nullptr, answer);
  (void)pdecore::JobsFrom(answer, "ann");
  (void)pdecore::JobFrom(answer);
  (void)pdecore::JobAttributeTextsFrom(answer);
  (void)pdecore::JobStateFrom(answer);
  (void)pdecore::PrinterStateFrom(answer);
  (void)pdecore::SubscriptionIDFrom(answer);
  (void)pdecore::LastEventNumber(answer);
  (void)pdecore::QueueHoldFrom(answer);
  (void)pdecore::CapabilitiesFrom(answer);
  ippDelete(answer);
}

// A server on loopback that answers every request on every connection with
// the current input's bytes, then closes the connection.
class Server {
public:
  Server() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0)
      std::abort();
    port_ = ntohs(address.sin_port);
    std::thread([this] { run(); }).detach();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void answer(const uint8_t *data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_.assign(reinterpret_cast<const char *>(data), size);
  }

private:
  void run() {
    for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
      // The request's head, then the answer; a body the request has goes
      // unread.
      std::string head;
      char c;
      while (head.size() < 65536 && head.find("\r\n\r\n") == std::string::npos && read(fd, &c, 1) == 1) head += c;
      std::string answer;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = answer_;
      }
      for (size_t done = 0; done < answer.size();) {
        ssize_t n = send(fd, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      while (read(fd, &c, 1) == 1) {
      }
      close(fd);
    }
  }
  int listener_ = -1, port_ = 0;
  std::mutex mutex_;
  std::string answer_;
};

const char *NoPassword(const char *, http_t *, const char *, const char *, void *) { return nullptr; }

void Download(const uint8_t *data, size_t size) {
  static Server *server = [] {
    // A server that stalls ends the run within a second; a request for a
    // password is answered with none (never a prompt).
    setenv("PDE_TEST_REQUEST_SECONDS", "1", 1);
    cupsSetPasswordCB2(NoPassword, nullptr);
    return new Server;
  }();
  server->answer(data, size);
  auto connection = pdecore::Connection::Open(server->address());
  if (!connection) return;
  (void)pdecore::QueuePPD::Fetch(*connection, "Q");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (data[0] & 1) Download(data + 1, size - 1);
  else ReadAnswer(data + 1, size - 1);
  return 0;
}
