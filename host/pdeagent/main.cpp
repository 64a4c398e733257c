// SPDX-License-Identifier: Apache-2.0
// pdeagent: the Job Accounting panel for the user's jobs that a queue
// holds, whatever program printed them; their accounting set and the jobs
// released.
#include "core/ServerPassword.h"
#include "core/Text.h"
#include "pdeagent/Agent.h"
#include "pdeagent/Commands.h"
#include "pdeagent/Options.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char **argv) {
  pdeagent::ParsedOptions parsed = pdeagent::ParseOptions(argc, argv);
  if (const int *status = std::get_if<int>(&parsed)) return *status;
  // The agent holds passwords: no core dump of it, and no other process of
  // the same user may attach to read them.
  prctl(PR_SET_DUMPABLE, 0);
  pdeagent::Options options = std::move(std::get<pdeagent::Options>(parsed));
  pdecore::Result<int> status = pdecore::kExitOK;
  bool following = false;
  // --list, --enable and --disable open no window: a password comes from
  // --password-fd there, or none is given.
  if (options.passwordFd >= 0 && options.action != pdeagent::Action::Follow && options.action != pdeagent::Action::Once &&
      options.action != pdeagent::Action::Job)
    pdecore::SetPasswordAsker([fd = options.passwordFd](const pdecore::PasswordQuestion &) mutable {
      return pdecore::ReadPasswordFrom(std::exchange(fd, -1));
    });
  switch (options.action) {
  case pdeagent::Action::List: status = pdeagent::ListHeldJobs(options); break;
  case pdeagent::Action::Enable:
  case pdeagent::Action::Disable:
    status = pdeagent::ChangeQueueHold(options, options.action == pdeagent::Action::Enable);
    break;
  case pdeagent::Action::Follow:
  case pdeagent::Action::Once:
  case pdeagent::Action::Job: {
    pdeagent::Agent agent(options);
    status = agent.run();
    following = agent.following() || agent.asking();
    break;
  }
  }
  std::fflush(stdout);
  int code = status ? *status : status.error().status;
  if (!status) {
    std::string message = pdecore::TerminalText(status.error().text());
    std::fprintf(stderr, status.error().located() ? "%s\n" : "pdeagent: %s\n", message.c_str());
  }
  // A job still followed when the session ends is left to the scheduler,
  // a question to a server that does not answer to its deadline: their
  // threads are not waited for.
  if (following) _exit(code);
  return code;
}
