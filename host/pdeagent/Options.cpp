// SPDX-License-Identifier: Apache-2.0
// pdeagent's options, declared in one table.
#include "pdeagent/Options.h"

#include "core/CommandLine.h"
#include "core/Queue.h"
#include "core/Text.h"

#include <charconv>

namespace pdeagent {

std::string CommandFor(const Options &opt, const std::string &args) {
  return "pdeagent " + (opt.server.empty() ? "" : "--server " + pdecore::ShellQuoted(opt.server) + " ") + args;
}

ParsedOptions ParseOptions(int argc, char **argv) {
  Options opt;
  int actions = 0;
  auto action = [&opt, &actions](Action a) {
    opt.action = a;
    ++actions;
  };
  auto queueOption = [&](std::string_view name, Action a, std::string_view help) -> pdecore::OptionSpec {
    return {name, "QUEUE", help, [&opt, a, action](const std::string &value, char *) -> pdecore::Status {
              if (!pdecore::ValidQueueName(value)) return pdecore::Fail("\"" + value + "\" is not a queue name");
              opt.queue = value;
              action(a);
              return pdecore::OK();
            }};
  };
  const pdecore::OptionSpec options[] = {
      pdecore::ServerOption(&opt.server, "the print server: its socket's path, or HOST[:PORT]\n"
                                         "(default: libcups's rule, the local socket first)"),
      pdecore::PasswordFdOption(&opt.passwordFd),
      pdecore::DisplayOption(&opt.display),
      pdecore::PluginOption(&opt.plugin),
      pdecore::LanguageOption(&opt.lang),
      pdecore::UserNameOption(&opt.userName),
      pdecore::SwitchOption("--trace", &opt.trace,
                            "one JSON object a line on standard output for what\n"
                            "happens (passwords and PIN codes masked)"),
      {"--once", {}, "handle the next held job, then end",
       [action](const std::string &, char *) -> pdecore::Status {
         action(Action::Once);
         return pdecore::OK();
       }},
      {"--job", "ID", "open the window of held job ID, then end",
       [&opt, action](const std::string &value, char *) -> pdecore::Status {
         int id = 0;
         auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), id);
         if (ec != std::errc() || end != value.data() + value.size() || id <= 0)
           return pdecore::Fail("--job " + value + ": expected a job's number");
         opt.job = id;
         action(Action::Job);
         return pdecore::OK();
       }},
      {"--list", {}, "list your held jobs, then end",
       [action](const std::string &, char *) -> pdecore::Status {
         action(Action::List);
         return pdecore::OK();
       }},
      queueOption("--enable", Action::Enable,
                  "make QUEUE hold every new job for its accounting\n(needs the print server's administrator)"),
      queueOption("--disable", Action::Disable, "make QUEUE print new jobs at once again"),
  };
  const pdecore::ProgramSpec program{
      "pdeagent", PDE_VERSION, "",
      "Shows the Job Accounting panel for your print jobs that a queue holds, sets their\n"
      "accounting and releases them, for jobs from any program.",
      "", 0, 0, "", options};
  auto line = pdecore::ParseCommandLine(program, argc, argv);
  if (!line) return pdecore::ReportUsageError(program, line.error());
  if (line->exitNow) return pdecore::kExitOK;
  if (actions > 1)
    return pdecore::ReportUsageError(program,
                                     pdecore::Fail("--once, --job, --list, --enable and --disable go one at a time"));
  return opt;
}

} // namespace pdeagent
