// SPDX-License-Identifier: Apache-2.0
// Agents of many desktops in one process, for bench/bench_fleet.py and the
// tests of the watch against a site's server: each thread follows the jobs
// of a user of its own on one server through the core's own JobWatch, on
// the road an agent takes to a server on another machine (a printer
// subscription read with Get-Notifications, its events' jobs read alone,
// over TLS where the server is elsewhere), without credentials. What a
// watch answers is told on standard output: "ready USER" after its first
// answer, "held USER JOB" for each job of its user's that comes to wait
// for its release, "notice USER TEXT" for what the watch tells.
// Usage: fleet_agents SERVER PREFIX COUNT   (users PREFIX0 ... PREFIX<COUNT-1>)
//        fleet_agents SERVER USER           (one watch, as USER)
#include "core/HeldJobs.h"
#include "core/JobEvents.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex gOut;

void Say(const std::string &line) {
  std::lock_guard<std::mutex> lock(gOut);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
  if ((argc != 3 && argc != 4) || (argc == 4 && std::atoi(argv[3]) <= 0)) {
    std::fprintf(stderr, "usage: fleet_agents SERVER PREFIX COUNT | fleet_agents SERVER USER\n");
    return 2;
  }
  std::string server = argv[1], prefix = argv[2];
  int count = argc == 4 ? std::atoi(argv[3]) : 1;
  // Ends at SIGTERM or SIGINT: every watch stopped, each subscription canceled.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::vector<std::shared_ptr<pdecore::JobWatch>> watches;
  std::vector<std::thread> threads;
  for (int n = 0; n < count; ++n) {
    std::string user = argc == 4 ? prefix + std::to_string(n) : prefix;
    auto watch = std::make_shared<pdecore::JobWatch>(server, user, pdecore::EventRoad::Notifications,
                                                     [user](const std::string &text) { Say("notice " + user + " " + text); });
    watches.push_back(watch);
    threads.emplace_back([watch, user] {
      pdecore::RefusePasswordPrompts();
      // A job told again after it was missing from an answer shows as a
      // second "held" line: an agent would line it up a second time.
      std::set<int> held;
      bool ready = false;
      while (auto jobs = watch->next()) {
        if (!ready) Say("ready " + user), ready = true;
        std::set<int> now;
        for (const pdecore::JobInfo &job : *jobs)
          if (pdecore::WaitsForRelease(job)) {
            now.insert(job.id);
            if (!held.count(job.id)) Say("held " + user + " " + std::to_string(job.id));
          }
        held = std::move(now);
      }
    });
  }
  int signal = 0;
  sigwait(&ending, &signal);
  for (auto &watch : watches) watch->stop();
  for (auto &thread : threads) thread.join();
  watches.clear(); // each subscription canceled as its watch goes
  return 0;
}
