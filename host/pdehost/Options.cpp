// SPDX-License-Identifier: Apache-2.0
// pdehost's options, declared in one table, and the settings file.
#include "pdehost/Options.h"

#include "core/CommandLine.h"
#include "core/Files.h"
#include "core/InstallPaths.h"
#include "core/Text.h"

#include <ja/AccountTypes.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace pdehost {

namespace {

constexpr char kDescription[] = R"(Drives the Job Accounting print-dialog panel from SCRIPT (a file; absent or
"-" reads standard input, with a prompt on a terminal). An option's value
may follow as the next argument or after "=" (--ppd=FILE).)";

// Splits at the first "=", so "A=b=c" gives key "A" and value "b=c", and "A=" gives an empty
// value. A text with no "=" or with nothing before it is refused and leaves *out untouched, so a
// successful split has a non-empty key.
bool SplitPair(const std::string &arg, std::pair<std::string, std::string> *out) {
  auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *out = {arg.substr(0, eq), arg.substr(eq + 1)};
  return true;
}

// Reads KEY=VALUE lines; blank lines and lines starting with "#" are skipped.
// Its values are never shown, not even in a message about a bad line.
Status ReadSettingsFile(const std::string &path, std::vector<std::pair<std::string, std::string>> *settings) {
  unsigned mode = 0;
  auto read = ReadWholeFile(path, FileKind::SettingsFile, &mode);
  if (!read) return Fail("--settings-file " + read.error().text());
  std::string text = *std::move(read);
  // Any group or other read or write bit refuses the file: 0640 fails, 0600 passes. The contents
  // are already in memory by now, so they are wiped before the refusal.
  if (mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) {
    Wipe(text);
    return Fail("--settings-file " + path + ": other users can read or change it; make it private (chmod 600 " + path +
                ")");
  }
  int lineNo = 0;
  // A last line without a newline ends at the text's size, and start then steps past it. For
  // "A=1\nB=2" (7 bytes) start goes 0, 4, 8 and the loop stops; a final newline adds no empty
  // line.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    // Without this, a file with CRLF line ends would carry the return into each value, and its
    // blank lines would be taken for malformed pairs.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    std::pair<std::string, std::string> pair;
    // The order matters: line[first] may be read only once a non-blank character is known to
    // exist. A skipped line never reaches SplitPair and so leaves pair empty, which the test
    // before push_back relies on.
    bool ok = first == std::string::npos || line[first] == '#' || SplitPair(line, &pair);
    // Wiped before ok is looked at, so the good and the bad path both clear this copy of the line.
    Wipe(line);
    if (!ok) {
      Wipe(text);
      return FailIn(path, lineNo, "expected KEY=VALUE");
    }
    if (!pair.first.empty()) settings->push_back(std::move(pair));
  }
  Wipe(text);
  return OK();
}

} // namespace

ParsedOptions ParseOptions(int argc, char **argv) {
  static const std::string kWaitHelp =
      "\"submit\" follows each job until it ends, is held or its\nqueue stops, for at most SECONDS (default " +
      std::to_string(kDefaultWaitSeconds) + ")";
  Options opt;
  SessionOptions &s = opt.session;
  auto pair = [](const char *name, const char *shape, auto store) {
    return [name, shape, store](const std::string &value, char *inArgv) -> Status {
      std::pair<std::string, std::string> p;
      // The value may be a secret typed in the wrong shape: never shown.
      if (!SplitPair(value, &p)) return Fail(std::string(name) + ": expected " + shape);
      return store(std::move(p), inArgv);
    };
  };
  const OptionSpec options[] = {
      ValueOption("--ppd", "FILE", &s.ppd, "the dialog printer's PPD (default: the installed sample)"),
      ValueOption("--session-ppd", "FILE", &s.sessionPPD, "the PPD the print session reports (default: --ppd's)"),
      PluginOption(&s.plugin),
      LanguageOption(&s.lang),
      {"--settings-file", "FILE",
       "values already in the job's print settings, one\nKEY=VALUE a line; only its owner may read it (chmod 600)",
       [&s](const std::string &value, char *) { return ReadSettingsFile(value, &s.settings); }},
      {"--set", "KEY=VALUE", "one such value (repeatable); secrets belong in the file,\nas other users can read the command line",
       pair("--set", "KEY=VALUE", [&s](std::pair<std::string, std::string> p, char *inArgv) -> Status {
         if (ja::IsSecretSetting(p.first)) {
           std::fprintf(stderr,
                        "pdehost: warning: --set %s puts a secret on the command line, where other users can read "
                        "it; give it in a --settings-file\n",
                        p.first.c_str());
           // Hidden from later looks at the process's arguments at least.
           if (inArgv) {
             size_t length = std::strlen(inArgv);
             if (length >= p.second.size()) explicit_bzero(inArgv + length - p.second.size(), p.second.size());
           }
         }
         s.settings.push_back(std::move(p));
         return OK();
       })},
      SwitchOption("--no-settings", &s.noSettings, "the host gives no print settings"),
      {"--mark", "OPTION=CHOICE", "mark a PPD choice before the dialog opens (repeatable)",
       pair("--mark", "OPTION=CHOICE", [&s](std::pair<std::string, std::string> p, char *) -> Status {
         s.marks.push_back(std::move(p));
         return OK();
       })},
      UserNameOption(&s.userName),
      SwitchOption("--no-constraints", &s.noConstraints, "the host offers no choice marking (so no panel is made)"),
      SwitchOption("--reveal-secrets", &opt.reveal, "show passwords and PIN codes instead of ********"),
      SwitchOption("--json", &opt.json, "one JSON object per command"),
      ServerOption(&opt.server, "the print server for --printer and \"submit\" (default:\nlibcups's rule, CUPS_SERVER)"),
      PasswordFdOption(&opt.passwordFd),
      ValueOption("--printer", "QUEUE", &opt.printer,
                  "open the PPD of the server's queue QUEUE, with the queue's\nown defaults, instead of --ppd's"),
      {"--wait", "SECONDS", kWaitHelp,
       [&opt](const std::string &value, char *) -> Status {
         opt.wait = true;
         if (value.empty()) return OK();
         auto seconds = ParseWaitSeconds(value);
         if (!seconds) return Fail("--wait=" + value + ": " + ExpectedWaitSeconds());
         opt.waitSeconds = *seconds;
         return OK();
       },
       true},
  };
  const ProgramSpec program{"pdehost", PDE_VERSION, "[--] [SCRIPT]", kDescription, "SCRIPT", 0, 1, "", options};
  auto line = ParseCommandLine(program, argc, argv);
  if (!line) return ReportUsageError(program, line.error());
  if (line->exitNow) return kExitOK;
  if (!line->operands.empty()) opt.script = line->operands[0];
  if (!opt.printer.empty() && !s.ppd.empty())
    return ReportUsageError(program, Fail("--printer and --ppd name two PPDs; give one of them"));
  if (s.ppd.empty() && opt.printer.empty()) {
    // The full sample PPD, installed beside the program (and found at the
    // same place relative to it in the build tree).
    s.ppd = SamplePath("ppd/JobAccounting.ppd");
    if (access(s.ppd.c_str(), F_OK) != 0)
      return ReportUsageError(program, Fail("no --ppd FILE given, and no sample PPD at " + s.ppd));
  }
  return opt;
}

} // namespace pdehost
