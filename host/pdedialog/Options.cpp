// SPDX-License-Identifier: Apache-2.0
// pdedialog's options, declared in one table.
#include "pdedialog/Options.h"

#include "core/CommandLine.h"

namespace pdedialog {

ParsedOptions ParseOptions(int argc, char **argv) {
  Options opt;
  const pdecore::OptionSpec options[] = {
      pdecore::ServerOption(&opt.server, "the print server whose queues are listed (default:\n"
                                         "libcups's rule: CUPS_SERVER, client.conf, local)"),
      pdecore::ValueOption("--printer", "NAME", &opt.printer, "the queue selected when the dialog opens"),
      pdecore::PasswordFdOption(&opt.passwordFd),
      pdecore::DisplayOption(&opt.display),
      pdecore::PluginOption(&opt.plugin),
      pdecore::LanguageOption(&opt.lang),
      pdecore::UserNameOption(&opt.userName),
      pdecore::SwitchOption("--raw", &opt.raw,
                            "send FILE as it stands, without the scheduler's filters\n"
                            "(by default the scheduler types it and converts it for the printer)"),
      pdecore::SwitchOption("--trace", &opt.trace,
                            "one JSON object a line on standard output for what\n"
                            "happens (passwords and PIN codes masked)"),
  };
  const pdecore::ProgramSpec program{
      "pdedialog", PDE_VERSION, "FILE",
      "Opens the print dialog for FILE (\"-\": standard input), with the Job Accounting\n"
      "panel as a tab where the selected queue's PPD offers it, and prints FILE to that queue.",
      "FILE", 1, 1, "no FILE to print", options};
  auto line = pdecore::ParseCommandLine(program, argc, argv);
  if (!line) return pdecore::ReportUsageError(program, line.error());
  if (line->exitNow) return pdecore::kExitOK;
  opt.file = line->operands[0];
  return opt;
}

} // namespace pdedialog
