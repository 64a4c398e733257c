// SPDX-License-Identifier: Apache-2.0
// Waits until a CUPS scheduler answers an IPP request:
//   cups_ready [--within SECONDS] [--pid PID] SERVER
// SERVER is the scheduler's domain socket (a path) or HOST:PORT. Exit 0 once
// one CUPS-Get-Printers request has an IPP answer, whatever its status (an
// empty scheduler answers client-error-not-found, "No destinations added.");
// exit 1, saying what it waited for, when SECONDS (default 20) pass first or
// when the process PID (the scheduler) ends first; 2 for a usage error.
//
// Measured with cupsd 2.4.2: until it listens, a connection fails ("Host is
// down", errno EBADF, which lpadmin reports as "Bad file descriptor"); from
// then on, every request is answered. No answer at all is also what a port
// taken by another program gives, so each attempt has a time limit.
#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Whether process pid has ended; a zombie (ended, not yet reaped by the
// scheduler's parent) counts as ended.
bool Ended(long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  auto close = line.rfind(')'); // the command name may hold spaces and parentheses
  return close == std::string::npos || line.compare(close, 4, ") Z ") == 0;
}

struct Deadline {
  Clock::time_point at;
};

int GiveUpAtDeadline(http_t *, void *data) { return Clock::now() < static_cast<Deadline *>(data)->at; }

// One request; the answer's status when there is one.
bool Answered(const std::string &host, int port, Deadline &deadline, std::string &what) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.at - Clock::now()).count();
  http_t *http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                              static_cast<int>(std::max<long long>(left, 1)), nullptr);
  if (!http) {
    what = cupsLastErrorString();
    return false;
  }
  httpSetTimeout(http, 0.1, GiveUpAtDeadline, &deadline);
  ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t *answer = cupsDoRequest(http, request, "/");
  bool ok = answer != nullptr;
  what = ok ? std::string("answered ") + ippErrorString(ippGetStatusCode(answer))
            : std::string("no IPP answer: ") + cupsLastErrorString();
  ippDelete(answer);
  httpClose(http);
  return ok;
}

} // namespace

int main(int argc, char **argv) {
  double within = 20;
  long pid = 0;
  int i = 1;
  for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
    std::string option = argv[i];
    char *end = nullptr;
    if (option == "--within")
      within = std::strtod(argv[i + 1], &end);
    else if (option == "--pid")
      pid = std::strtol(argv[i + 1], &end, 10);
    if (!end || *end || end == argv[i + 1]) break;
  }
  if (i + 1 != argc || within <= 0) {
    std::fprintf(stderr, "usage: cups_ready [--within SECONDS] [--pid PID] SERVER (a socket path or HOST:PORT)\n");
    return 2;
  }
  std::string server = argv[i], host = server;
  int port = 0;
  if (server[0] != '/') {
    auto colon = server.rfind(':');
    if (colon == std::string::npos || colon == 0) return 2;
    host = server.substr(server[0] == '[' ? 1 : 0, colon - (server[0] == '[' ? 2 : 0));
    port = std::atoi(server.c_str() + colon + 1);
  }
  Deadline deadline{Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(within))};
  std::string what;
  for (;;) {
    if (Answered(host, port, deadline, what)) return 0;
    if (pid && Ended(pid)) {
      std::fprintf(stderr, "cups_ready: the scheduler (pid %ld) ended before it answered an IPP request on %s (%s)\n",
                   pid, server.c_str(), what.c_str());
      return 1;
    }
    if (Clock::now() >= deadline.at) {
      std::fprintf(stderr, "cups_ready: no IPP answer from the scheduler on %s within %g s (last: %s)\n", server.c_str(),
                   within, what.c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
