// SPDX-License-Identifier: Apache-2.0
// Many desktops' agents in one process, for bench_fleet.py: each thread
// follows the jobs of a user of its own on one server through the core's
// own JobWatch, on the road an agent takes to a server on another machine
// (a printer subscription read with Get-Notifications, its events' jobs
// read alone), without credentials, so the scheduler sees what it would
// see of that many idle agents. What a watch answers is told on standard
// output: "ready USER" after its first answer, "held USER JOB" for each job
// of its user's that comes to wait for its release.
// Usage: fleet_agents SERVER PREFIX COUNT   (users PREFIX0 ... PREFIX<COUNT-1>)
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
  if (argc != 4 || std::atoi(argv[3]) <= 0) {
    std::fprintf(stderr, "usage: fleet_agents SERVER PREFIX COUNT\n");
    return 2;
  }
  std::string server = argv[1], prefix = argv[2];
  int count = std::atoi(argv[3]);
  // Ends at SIGTERM or SIGINT: every watch stopped, each subscription canceled.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  std::vector<std::shared_ptr<pdecore::JobWatch>> watches;
  std::vector<std::thread> threads;
  for (int n = 0; n < count; ++n) {
    std::string user = prefix + std::to_string(n);
    auto watch = std::make_shared<pdecore::JobWatch>(server, user, pdecore::EventRoad::Notifications,
                                                     [user](const std::string &text) { Say("notice " + user + " " + text); });
    watches.push_back(watch);
    threads.emplace_back([watch, user] {
      pdecore::RefusePasswordPrompts();
      std::set<int> seen;
      bool ready = false;
      while (auto jobs = watch->next()) {
        if (!ready) Say("ready " + user), ready = true;
        for (const pdecore::JobInfo &job : *jobs)
          if (pdecore::WaitsForRelease(job) && seen.insert(job.id).second)
            Say("held " + user + " " + std::to_string(job.id));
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
