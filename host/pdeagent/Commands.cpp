// SPDX-License-Identifier: Apache-2.0
// Listing held jobs and changing a queue's hold default.
#include "pdeagent/Commands.h"

#include "core/HeldJobs.h"
#include "core/QueueHold.h"
#include "core/QueuePolicy.h"
#include "core/Text.h"

#include <cstdio>
#include <map>

namespace pdeagent {

namespace {

pdecore::SessionOptions PanelOptions(const Options &opt) {
  pdecore::SessionOptions options;
  options.plugin = opt.plugin;
  options.lang = opt.lang;
  options.userName = opt.userName;
  return options;
}

pdecore::Failure Refused(const pdecore::Failure &failure) {
  pdecore::Failure out = failure;
  if (out.status == pdecore::kExitUsage) out.status = kExitRefused;
  return out;
}

} // namespace

pdecore::Result<int> ListHeldJobs(const Options &opt) {
  std::string user = pdecore::SessionUser();
  pdecore::RefusePasswordPrompts();
  auto connection = pdecore::Connection::Open(opt.server);
  if (!connection) return Refused(connection.error());
  auto jobs = pdecore::ListJobs(*connection, user);
  if (!jobs) return Refused(jobs.error());
  // Why pdeagent leaves a queue's held jobs, read once a queue; empty where
  // the queue offers the panel.
  std::map<std::string, std::string> leftBecause;
  int held = 0;
  for (const pdecore::JobInfo &job : *jobs) {
    if (job.state != IPP_JSTATE_HELD) continue;
    ++held;
    std::string words;
    if (!pdecore::WaitsForRelease(job)) {
      words = "held until " + job.holdUntil + "; pdeagent leaves it";
    } else {
      auto known = leftBecause.find(job.queue);
      if (known == leftBecause.end()) {
        auto offers = pdecore::QueueOffersPanel(*connection, job.queue, PanelOptions(opt));
        if (!offers && offers.error().status == pdecore::kExitPlugIn) return offers.error();
        std::string words = !offers  ? "pdeagent cannot open its queue (" + offers.error().message() + ")"
                            : *offers ? ""
                                      : "its queue offers no Job Accounting panel; pdeagent leaves it";
        if (words.empty()) {
          auto policy = pdecore::CheckQueuePolicy(*connection, job.queue, user, job.id);
          if (!policy) words = "pdeagent cannot ask its queue's policy (" + policy.error().message() + ")";
          else if (!policy->asksWhoIsThere())
            words = "its queue's policy does not ask who changes a job; pdeagent leaves it (" +
                    pdecore::TerminalText(CommandFor(opt, "--enable " + pdecore::ShellQuoted(job.queue))) +
                    " says what to add)";
        }
        known = leftBecause.emplace(job.queue, words).first;
      }
      words = known->second.empty()
                  ? "waits for its accounting (" + CommandFor(opt, "--job " + std::to_string(job.id)) + ")"
                  : known->second;
    }
    std::string pages = job.pages ? std::to_string(*job.pages) + (*job.pages == 1 ? " page" : " pages") : "";
    std::printf("%-6d %-16s %-24s %-9s %s\n", job.id, pdecore::TerminalText(job.queue).c_str(),
                pdecore::TerminalText(job.name).c_str(), pages.c_str(), words.c_str());
  }
  if (!held) std::printf("no held jobs of %s\n", pdecore::TerminalText(user).c_str());
  return pdecore::kExitOK;
}

pdecore::Result<int> ChangeQueueHold(const Options &opt, bool hold) {
  std::string user = pdecore::SessionUser();
  pdecore::RefusePasswordPrompts();
  const std::string &queue = opt.queue;
  auto connection = pdecore::Connection::Open(opt.server);
  if (!connection) return Refused(connection.error());
  auto state = pdecore::QueryQueueHold(*connection, queue);
  if (!state) return Refused(state.error());
  if (hold) {
    auto offers = pdecore::QueueOffersPanel(*connection, queue, PanelOptions(opt));
    if (!offers) return Refused(offers.error());
    if (!*offers)
      return pdecore::Fail("the PPD of " + queue +
                               " makes the plug-in offer no Job Accounting panel: its jobs would wait with no one to "
                               "set their accounting, so its hold default stays as it is",
                           kExitRefused);
    if (!state->mandatory.empty())
      return pdecore::Fail("the queue " + queue + " requires " + pdecore::Joined(state->mandatory) +
                               " on every job (*cupsMandatory in its PPD), so the print server refuses a job without "
                               "it before any is held, and no job of another program would reach pdeagent. To route "
                               "its jobs through pdeagent, remove the *cupsMandatory line from the queue's PPD and "
                               "install it again (lpadmin -p " + queue + " -P FILE), then run --enable again; "
                               "pdedialog sends the attribute itself",
                           kExitRefused);
    // A queue whose policy takes the name it is sent would hold jobs that
    // anyone may have sent in anyone's name, and let anyone change them.
    auto policy = pdecore::CheckQueuePolicy(*connection, queue, user);
    if (!policy) return Refused(policy.error());
    if (!policy->asksWhoIsThere()) {
      std::fprintf(stderr, "pdeagent: %sThe hold default of %s stays as it is.\n",
                   pdecore::PolicyAdvice(queue, *policy).c_str(), pdecore::TerminalText(queue).c_str());
      return kExitRefused;
    }
  }
  if (state->holds() == hold) {
    std::printf("%s already %s\n", queue.c_str(),
                hold ? "holds every new job for its accounting" : "prints new jobs at once");
    return pdecore::kExitOK;
  }
  if (pdecore::Status changed = pdecore::SetQueueHold(*connection, queue, hold); !changed)
    return Refused(changed.error());
  // The commands named go to the same print server as this run.
  std::string lpServer = opt.server.empty() ? "" : " -h " + pdecore::ShellQuoted(opt.server);
  if (hold) {
    std::printf("%s now holds every new job for its accounting\n", queue.c_str());
    std::fprintf(stderr,
                 "pdeagent: warning: a job sent to %s now waits until a pdeagent releases it: its owner's pdeagent "
                 "shows it while their desktop session runs (%s opens it from a terminal); without "
                 "one it stays held (lpstat%s -o lists it, \"lp%s -i ID -H resume\" releases it without its "
                 "accounting). pdedialog and pdehost send their jobs without the hold.\n",
                 queue.c_str(), CommandFor(opt, "--job ID").c_str(), lpServer.c_str(), lpServer.c_str());
  } else {
    std::printf("%s prints new jobs at once again; jobs held there before stay held (%s)\n", queue.c_str(),
                CommandFor(opt, "--list").c_str());
  }
  return pdecore::kExitOK;
}

} // namespace pdeagent
