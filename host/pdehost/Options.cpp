// Parsing pdehost's command line: long options as "--name VALUE" or
// "--name=VALUE", "--" before a SCRIPT that starts with a dash, and the
// settings file.
#include "pdehost/Options.h"

#include "core/InstallPaths.h"
#include "core/PlugInNames.h"
#include "core/ServerAddress.h"
#include "core/Text.h"

#include <pde/Expected.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>

namespace pdehost {

namespace {

const char kUsage[] = R"(usage: pdehost [options] [--] [SCRIPT]
Drives the Job Accounting print-dialog panel from SCRIPT (a file; absent or
"-" reads standard input, with a prompt on a terminal). An option's value
may follow as the next argument or after "=" (--ppd=FILE).

  --ppd FILE            the dialog printer's PPD (default: the installed sample)
  --session-ppd FILE    the PPD the print session reports (default: --ppd's)
  --plugin DIR          the plug-in bundle (default: from PDE_PLUGIN_PATH, or the installed one)
  --lang LANG           the user's language for the bundle's strings
  --settings-file FILE  values already in the job's print settings, one
                        KEY=VALUE a line; only its owner may read it (chmod 600)
  --set KEY=VALUE       one such value (repeatable); secrets belong in the file,
                        as other users can read the command line
  --no-settings         the host gives no print settings
  --mark OPTION=CHOICE  mark a PPD choice before the dialog opens (repeatable)
  --user-name NAME      the user's full name
  --no-constraints      the host offers no choice marking (so no panel is made)
  --reveal-secrets      show passwords and PIN codes instead of ********
  --json                one JSON object per command
  --server HOST[:PORT]  the print server for "submit" (default: libcups's rule, CUPS_SERVER)
  --wait[=SECONDS]      "submit" follows each job until it ends, is held or its
                        queue stops, for at most SECONDS (default 300)
  -h, --help            this text
  --version             the version
)";

/// Limits a settings file to what a person could have written.
constexpr size_t kMaxSettingsFile = 1 << 20;

struct UsageError {
  std::string message;
  bool located = false; ///< starts with FILE:LINE
};

bool SplitPair(const std::string &arg, std::pair<std::string, std::string> *out) {
  auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *out = {arg.substr(0, eq), arg.substr(eq + 1)};
  return true;
}

// HOST, HOST:PORT, [IPV6]:PORT, or the path of a local socket.
// Reads KEY=VALUE lines; blank lines and lines starting with "#" are skipped.
// Its values are never shown, not even in a message about a bad line.
void ReadSettingsFile(const std::string &path, std::vector<std::pair<std::string, std::string>> *settings) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    int error = errno;
    if (fd >= 0) close(fd);
    throw UsageError{"--settings-file " + path + ": " + std::strerror(error)};
  }
  auto refuse = [&](const std::string &why) {
    close(fd);
    throw UsageError{"--settings-file " + path + ": " + why};
  };
  if (S_ISDIR(st.st_mode)) refuse(std::strerror(EISDIR));
  if (!S_ISREG(st.st_mode)) refuse("not a regular file");
  if (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH))
    refuse("other users can read or change it; make it private (chmod 600 " + path + ")");
  if (st.st_size > static_cast<off_t>(kMaxSettingsFile)) refuse("longer than 1 MiB");
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Wipe(text);
      refuse(std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  int lineNo = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    std::pair<std::string, std::string> pair;
    bool ok = first == std::string::npos || line[first] == '#' || SplitPair(line, &pair);
    Wipe(line);
    if (!ok) {
      Wipe(text);
      throw UsageError{pde::FormatLoadError({path, lineNo, "expected KEY=VALUE"}), true};
    }
    if (!pair.first.empty()) settings->push_back(std::move(pair));
  }
  Wipe(text);
}

} // namespace

ParsedOptions ParseOptions(int argc, char **argv) {
  Options opt;
  try {
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
      std::string a = argv[i];
      if (optionsEnd || a == "-" || a.empty() || a[0] != '-') {
        if (!opt.script.empty()) throw UsageError{"only one SCRIPT"};
        opt.script = a;
        if (a.empty()) throw UsageError{"the SCRIPT name is empty"};
        continue;
      }
      if (a == "--") {
        optionsEnd = true;
        continue;
      }
      std::string name = a;
      std::optional<std::string> inlineValue;
      if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
        name = a.substr(0, eq);
        inlineValue = a.substr(eq + 1);
      }
      if (name == "--wait" && inlineValue) {
        auto seconds = ParseWaitSeconds(*inlineValue);
        if (!seconds) throw UsageError{a + ": expected --wait=SECONDS (1 to 86400)"};
        opt.wait = true, opt.waitSeconds = *seconds;
        continue;
      }
      bool *flag = name == "--no-settings"      ? &opt.session.noSettings
                   : name == "--no-constraints" ? &opt.session.noConstraints
                   : name == "--reveal-secrets" ? &opt.reveal
                   : name == "--json"           ? &opt.json
                   : name == "--wait"           ? &opt.wait
                                                : nullptr;
      if (name == "-h" || name == "--help" || name == "--version" || flag) {
        if (inlineValue) throw UsageError{name + " takes no value"};
        if (flag) {
          *flag = true;
          continue;
        }
        if (name == "--version") std::printf("pdehost %s\n", PDE_VERSION);
        else std::fputs(kUsage, stdout);
        return 0;
      }
      static const char *const kValued[] = {"--ppd",       "--session-ppd", "--plugin", "--lang",         "--user-name",
                                            "--set",       "--mark",        "--server", "--settings-file"};
      bool valued = false;
      for (const char *v : kValued) valued = valued || name == v;
      if (!valued) throw UsageError{"unknown option " + name};
      std::string value;
      if (inlineValue) {
        value = *inlineValue;
      } else {
        if (i + 1 >= argc) throw UsageError{name + " needs a value"};
        value = argv[++i];
      }
      std::pair<std::string, std::string> pair;
      if (name == "--ppd") opt.session.ppd = value;
      else if (name == "--session-ppd") opt.session.sessionPPD = value;
      else if (name == "--plugin") opt.session.plugin = value;
      else if (name == "--lang") opt.session.lang = value;
      else if (name == "--user-name") opt.session.userName = value;
      else if (name == "--settings-file") ReadSettingsFile(value, &opt.session.settings);
      else if (name == "--server") {
        if (!ParseServerAddress(value, 631)) throw UsageError{"--server " + value + ": expected HOST[:PORT] (PORT 1 to 65535)"};
        opt.server = value;
      } else if (!SplitPair(value, &pair)) {
        // The value may be a secret typed in the wrong shape: never shown.
        throw UsageError{name + ": expected " + (name == "--set" ? "KEY=VALUE" : "OPTION=CHOICE")};
      } else if (name == "--set") {
        if (IsSecretKey(pair.first)) {
          std::fprintf(stderr,
                       "pdehost: warning: --set %s puts a secret on the command line, where other users can read "
                       "it; give it in a --settings-file\n",
                       pair.first.c_str());
          // Hidden from later looks at the process's arguments at least.
          size_t length = std::strlen(argv[i]);
          if (length >= pair.second.size()) explicit_bzero(argv[i] + length - pair.second.size(), pair.second.size());
        }
        opt.session.settings.push_back(std::move(pair));
      } else {
        opt.session.marks.push_back(std::move(pair));
      }
    }
    if (opt.session.ppd.empty()) {
      // The full sample PPD, installed beside the program (and found at the
      // same place relative to it in the build tree).
      opt.session.ppd = SamplePath("ppd/JobAccounting.ppd");
      if (access(opt.session.ppd.c_str(), F_OK) != 0)
        throw UsageError{"no --ppd FILE given, and no sample PPD at " + opt.session.ppd};
    }
  } catch (const UsageError &e) {
    if (e.located) std::fprintf(stderr, "%s\n", TerminalText(e.message).c_str());
    else std::fprintf(stderr, "pdehost: %s\n(pdehost --help lists the options)\n", TerminalText(e.message).c_str());
    return 2;
  }
  return opt;
}

} // namespace pdehost
