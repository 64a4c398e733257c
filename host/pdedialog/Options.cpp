// SPDX-License-Identifier: Apache-2.0
// pdedialog's options, declared in one table.
#include "pdedialog/Options.h"

#include "core/CommandLine.h"

namespace pdedialog {

ParsedOptions ParseOptions(int argc, char **argv) {
  Options opt;
  const pdehost::OptionSpec options[] = {
      pdehost::ServerOption(&opt.server, "the print server whose queues are listed (default:\n"
                                         "libcups's rule: CUPS_SERVER, client.conf, local)"),
      pdehost::ValueOption("--printer", "NAME", &opt.printer, "the queue selected when the dialog opens"),
      pdehost::PasswordFdOption(&opt.passwordFd),
      pdehost::DisplayOption(&opt.display),
      pdehost::PluginOption(&opt.plugin),
      pdehost::LanguageOption(&opt.lang),
      pdehost::UserNameOption(&opt.userName),
      pdehost::SwitchOption("--raw", &opt.raw,
                            "send FILE as it stands, without the scheduler's filters\n"
                            "(by default the scheduler types it and converts it for the printer)"),
      pdehost::SwitchOption("--trace", &opt.trace,
                            "one JSON object a line on standard output for what\n"
                            "happens (passwords and PIN codes masked)"),
  };
  const pdehost::ProgramSpec program{
      "pdedialog", PDE_VERSION, "FILE",
      "Opens the print dialog for FILE (\"-\": standard input), with the Job Accounting\n"
      "panel as a tab where the selected queue's PPD offers it, and prints FILE to that queue.",
      "FILE", 1, 1, "no FILE to print", options};
  auto line = pdehost::ParseCommandLine(program, argc, argv);
  if (!line) return pdehost::ReportUsageError(program, line.error());
  if (line->exitNow) return pdehost::kExitOK;
  opt.file = line->operands[0];
  return opt;
}

} // namespace pdedialog
