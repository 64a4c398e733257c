// Parsing pdehost's command line.
#include "pdehost/Options.h"

#include "core/InstallPaths.h"

#include <unistd.h>

#include <cstdio>
#include <optional>

namespace pdehost {

namespace {

const char kUsage[] = R"(usage: pdehost [options] [SCRIPT]
Drives the Job Accounting print-dialog panel from SCRIPT (a file; absent or
"-" reads standard input, with a prompt on a terminal).

  --ppd FILE            the dialog printer's PPD (default: the installed sample)
  --session-ppd FILE    the PPD the print session reports (default: --ppd's)
  --plugin DIR          the plug-in bundle (default: from PDE_PLUGIN_PATH, or the installed one)
  --lang LANG           the user's language for the bundle's strings
  --set KEY=VALUE       a value already in the job's print settings (repeatable)
  --no-settings         the host gives no print settings
  --mark OPTION=CHOICE  mark a PPD choice before the dialog opens (repeatable)
  --user-name NAME      the user's full name
  --no-constraints      the host offers no choice marking (so no panel is made)
  --reveal-secrets      show passwords and PIN codes instead of ********
  --json                one JSON object per command
  --server HOST:PORT    the print server for "submit" (default: libcups's rule, CUPS_SERVER)
  --wait                "submit" follows each job until it ends
  -h, --help            this text
  --version             the version
)";

bool SplitPair(const std::string &arg, std::pair<std::string, std::string> *out) {
  auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *out = {arg.substr(0, eq), arg.substr(eq + 1)};
  return true;
}

int UsageError(const std::string &message) {
  std::fprintf(stderr, "pdehost: %s\n(pdehost --help lists the options)\n", message.c_str());
  return 2;
}

} // namespace

ParsedOptions ParseOptions(int argc, char **argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::optional<std::string> v;
    std::pair<std::string, std::string> pair;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("pdehost %s\n", PDE_VERSION);
      return 0;
    } else if (a == "--ppd" || a == "--session-ppd" || a == "--plugin" || a == "--lang" || a == "--user-name" ||
               a == "--set" || a == "--mark" || a == "--server") {
      if (i + 1 >= argc) return UsageError(a + " needs a value");
      v = argv[++i];
      if (a == "--ppd") opt.session.ppd = *v;
      else if (a == "--session-ppd") opt.session.sessionPPD = *v;
      else if (a == "--plugin") opt.session.plugin = *v;
      else if (a == "--lang") opt.session.lang = *v;
      else if (a == "--user-name") opt.session.userName = *v;
      else if (a == "--server") opt.server = *v;
      else if (!SplitPair(*v, &pair)) return UsageError(a + " " + *v + ": expected NAME=VALUE");
      else (a == "--set" ? opt.session.settings : opt.session.marks).push_back(pair);
    } else if (a == "--no-settings") {
      opt.session.noSettings = true;
    } else if (a == "--no-constraints") {
      opt.session.noConstraints = true;
    } else if (a == "--reveal-secrets") {
      opt.reveal = true;
    } else if (a == "--json") {
      opt.json = true;
    } else if (a == "--wait") {
      opt.wait = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (!opt.script.empty()) {
      return UsageError("only one SCRIPT");
    } else {
      opt.script = a;
    }
  }
  if (opt.session.ppd.empty()) {
    // The full sample PPD, installed beside the program (and found at the
    // same place relative to it in the build tree).
    opt.session.ppd = SamplePath("ppd/JobAccounting.ppd");
    if (access(opt.session.ppd.c_str(), F_OK) != 0)
      return UsageError("no --ppd FILE given, and no sample PPD at " + opt.session.ppd);
  }
  return opt;
}

} // namespace pdehost
