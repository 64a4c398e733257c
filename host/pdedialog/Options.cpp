// Parsing pdedialog's command line.
#include "pdedialog/Options.h"

#include "core/ServerAddress.h"

#include <cstdio>

namespace pdedialog {

namespace {

const char kUsage[] = R"(usage: pdedialog [options] FILE
Opens the print dialog for FILE, with the Job Accounting panel as a tab
where the selected queue's PPD offers it, and prints FILE to that queue.

  --server HOST[:PORT]  the print server whose queues are listed (default:
                        libcups's rule: CUPS_SERVER, client.conf, local)
  --printer NAME        the queue selected when the dialog opens
  --plugin DIR          the plug-in bundle (default: from PDE_PLUGIN_PATH, or the installed one)
  --lang LANG           the user's language for the bundle's strings
  --user-name NAME      the user's full name
  --trace               one JSON object a line on standard output for what
                        happens (passwords and PIN codes masked)
  -h, --help            this text
  --version             the version
)";

int UsageError(const std::string &message) {
  std::fprintf(stderr, "pdedialog: %s\n(pdedialog --help lists the options)\n", message.c_str());
  return 2;
}

} // namespace

ParsedOptions ParseOptions(int argc, char **argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("pdedialog %s\n", PDE_VERSION);
      return 0;
    } else if (a == "--server" || a == "--plugin" || a == "--lang" || a == "--user-name" || a == "--printer") {
      if (i + 1 >= argc) return UsageError(a + " needs a value");
      std::string v = argv[++i];
      if (v.empty()) return UsageError(a + " needs a value");
      if (a == "--server" && !pdehost::ParseServerAddress(v, 631))
        return UsageError("--server " + v + ": expected HOST[:PORT] (PORT 1 to 65535)");
      if (a == "--server") opt.server = v;
      else if (a == "--plugin") opt.plugin = v;
      else if (a == "--lang") opt.lang = v;
      else if (a == "--user-name") opt.userName = v;
      else opt.printer = v;
    } else if (a == "--trace") {
      opt.trace = true;
    } else if (a == "--") {
      if (i + 1 < argc && opt.file.empty()) opt.file = argv[++i];
      if (i + 1 < argc) return UsageError("only one FILE");
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a);
    } else if (!opt.file.empty()) {
      return UsageError("only one FILE");
    } else {
      opt.file = a;
    }
  }
  if (opt.file.empty()) return UsageError("no FILE to print");
  return opt;
}

} // namespace pdedialog
