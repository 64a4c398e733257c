// SPDX-License-Identifier: Apache-2.0
// pdeagent's options, declared in one table.
#include "pdeagent/Options.h"

#include "core/CommandLine.h"
#include "core/Queue.h"
#include "core/Text.h"

#include <charconv>

namespace pdeagent {

std::string CommandFor(const Options &opt, const std::string &args) {
  return "pdeagent " + (opt.server.empty() ? "" : "--server " + pdehost::ShellQuoted(opt.server) + " ") + args;
}

ParsedOptions ParseOptions(int argc, char **argv) {
  Options opt;
  int actions = 0;
  auto action = [&opt, &actions](Action a) {
    opt.action = a;
    ++actions;
  };
  auto queueOption = [&](std::string_view name, Action a, std::string_view help) -> pdehost::OptionSpec {
    return {name, "QUEUE", help, [&opt, a, action](const std::string &value, char *) -> pdehost::Status {
              if (!pdehost::ValidQueueName(value)) return pdehost::Fail("\"" + value + "\" is not a queue name");
              opt.queue = value;
              action(a);
              return pdehost::OK();
            }};
  };
  const pdehost::OptionSpec options[] = {
      pdehost::ServerOption(&opt.server, "the print server: its socket's path, or HOST[:PORT]\n"
                                         "(default: libcups's rule, the local socket first)"),
      pdehost::PasswordFdOption(&opt.passwordFd),
      pdehost::DisplayOption(&opt.display),
      pdehost::PluginOption(&opt.plugin),
      pdehost::LanguageOption(&opt.lang),
      pdehost::UserNameOption(&opt.userName),
      pdehost::SwitchOption("--trace", &opt.trace,
                            "one JSON object a line on standard output for what\n"
                            "happens (passwords and PIN codes masked)"),
      {"--once", {}, "handle the next held job, then end",
       [action](const std::string &, char *) -> pdehost::Status {
         action(Action::Once);
         return pdehost::OK();
       }},
      {"--job", "ID", "open the window of held job ID, then end",
       [&opt, action](const std::string &value, char *) -> pdehost::Status {
         int id = 0;
         auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), id);
         if (ec != std::errc() || end != value.data() + value.size() || id <= 0)
           return pdehost::Fail("--job " + value + ": expected a job's number");
         opt.job = id;
         action(Action::Job);
         return pdehost::OK();
       }},
      {"--list", {}, "list your held jobs, then end",
       [action](const std::string &, char *) -> pdehost::Status {
         action(Action::List);
         return pdehost::OK();
       }},
      queueOption("--enable", Action::Enable,
                  "make QUEUE hold every new job for its accounting\n(needs the print server's administrator)"),
      queueOption("--disable", Action::Disable, "make QUEUE print new jobs at once again"),
  };
  const pdehost::ProgramSpec program{
      "pdeagent", PDE_VERSION, "",
      "Shows the Job Accounting panel for your print jobs that a queue holds, sets their\n"
      "accounting and releases them, for jobs from any program.",
      "", 0, 0, "", options};
  auto line = pdehost::ParseCommandLine(program, argc, argv);
  if (!line) return pdehost::ReportUsageError(program, line.error());
  if (line->exitNow) return pdehost::kExitOK;
  if (actions > 1)
    return pdehost::ReportUsageError(program,
                                     pdehost::Fail("--once, --job, --list, --enable and --disable go one at a time"));
  return opt;
}

} // namespace pdeagent
