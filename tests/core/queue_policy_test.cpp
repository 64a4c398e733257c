// SPDX-License-Identifier: Apache-2.0
// Asking a scheduler without proof: a server of the test's own on a local
// socket answers each request with a status the case gives, and keeps
// every request's head, so a case sees that the request went once, with
// no credentials, and was never sent again with them.
#include "core/QueuePolicy.h"
#include "core/Server.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class HTTPServer {
public:
  explicit HTTPServer(std::string answer) : answer_(std::move(answer)) {
    char dir[] = "/tmp/pdepolicy.XXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/cups.sock";
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && listen(listener_, 8) == 0)
      thread_ = std::thread([this] { serve(); });
  }
  ~HTTPServer() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    close(listener_);
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  const std::string &path() const { return path_; }
  std::vector<std::string> heads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
  }

private:
  // One connection after another; each request read to its body's end
  // (Content-Length) and answered, until the client closes.
  void serve() {
    for (int fd; (fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(fd)) {
      std::string data;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        data.append(buffer, static_cast<std::size_t>(n));
        auto end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        std::string head = data.substr(0, end);
        auto length = head.find("Content-Length: ");
        std::size_t body = length == std::string::npos ? 0 : std::strtoul(head.c_str() + length + 16, nullptr, 10);
        if (data.size() < end + 4 + body) continue;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          heads_.push_back(head);
        }
        data.erase(0, end + 4 + body);
        if (write(fd, answer_.data(), answer_.size()) < 0) break;
      }
    }
  }

  std::string answer_, dir_, path_;
  int listener_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
};

// An IPP answer with nothing in it but its status, successful-ok.
const std::string kIPPOK("\x02\x00\x00\x00\x00\x00\x00\x01\x03", 9);

TEST(AskingWithoutProof, TheStatusIsReadAndA401IsNeverAnswered) {
  struct Case {
    const char *name;
    std::string answer;
    bool failed, asks;
    std::string failure;
  } cases[] = {
      {"asks who is there",
       "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: PeerCred\r\nWWW-Authenticate: Basic realm=\"CUPS\"\r\n"
       "Content-Length: 0\r\n\r\n",
       false, true, ""},
      {"acts on the name it is sent",
       "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 9\r\n\r\n" + kIPPOK, false, false, ""},
      {"refuses the request outright", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", true, false,
       "the print server answered Validate-Job to SOCKET with HTTP 403 (Forbidden)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    HTTPServer server(c.answer);
    auto asked = pdecore::AsksForProof(
        server.path(), pdecore::NewRequest(IPP_OP_VALIDATE_JOB, "ipp://localhost/printers/Q", "ann"), "/");
    ASSERT_EQ(!asked, c.failed) << (asked ? "" : asked.error().message());
    if (asked) EXPECT_EQ(*asked, c.asks);
    else {
      std::string failure = c.failure;
      failure.replace(failure.find("SOCKET"), 6, server.path());
      EXPECT_EQ(asked.error().message(), failure);
    }
    std::vector<std::string> heads = server.heads();
    ASSERT_EQ(heads.size(), 1u) << "the request went again";
    EXPECT_EQ(heads[0].find("Authorization:"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[0].rfind("POST / HTTP/1.1\r\n", 0), 0u) << heads[0];
  }
}

TEST(AskingWithoutProof, AServerThatCannotBeReachedIsAFailure) {
  auto asked = pdecore::AsksForProof("/nonexistent/cups.sock",
                                     pdecore::NewRequest(IPP_OP_VALIDATE_JOB, "ipp://localhost/printers/Q", "ann"), "/");
  ASSERT_FALSE(asked);
  EXPECT_EQ(asked.error().message(), "cannot reach the print server /nonexistent/cups.sock: No such file or directory");
}

TEST(QueuePolicyAdvice, NamesWhatWentThroughAndEveryLineToAdd) {
  std::string advice = pdecore::PolicyAdvice("Q", pdecore::PolicyCheck{{"Validate-Job", "Hold-Job"}});
  EXPECT_NE(advice.find("(Validate-Job, Hold-Job went through"), std::string::npos) << advice;
  for (const char *line : {"    <Limit Create-Job Print-Job Print-URI Validate-Job>\n", "    Require valid-user\n",
                           "  Require user @OWNER @SYSTEM\n", "Cancel-Job CUPS-Authenticate-Job>\n"})
    EXPECT_NE(advice.find(line), std::string::npos) << line;
}

} // namespace
