// SPDX-License-Identifier: Apache-2.0
// Reading a command line by its program's table.
#include "core/CommandLine.h"

#include "core/Server.h"
#include "core/Text.h"

#include <fcntl.h>

#include <charconv>

namespace pdecore {

namespace {

// Turns argv into stored option values and a list of operands, driven by a program's option table.
// ParseCommandLine looks up each option in the table and hands its value to the entry's take
// function, which writes it to its place; a failure travels back for ReportUsageError to print.
// The functions at the end build table entries whose take functions hold plain pointers, so the
// variables they write to must outlive the table's use. UsageText prints from the same table.
constexpr std::size_t kHelpColumn = 24;

// The pointer leads into the program's table. Names match exactly, with no abbreviations, and the
// first of two equal names wins.
const OptionSpec *Find(const ProgramSpec &program, std::string_view name) {
  for (const OptionSpec &o : program.options)
    if (o.name == name) return &o;
  return nullptr;
}

std::string Plural(std::string_view operand) { return "only one " + std::string(operand); }

} // namespace

std::string UsageText(const ProgramSpec &program) {
  std::string text = "usage: " + std::string(program.name) + " [options]" +
                     (program.synopsis.empty() ? "" : " " + std::string(program.synopsis)) + "\n";
  if (!program.description.empty()) text += std::string(program.description) + "\n";
  text += "\n";
  // Lays out one entry. The loop runs at least once, so an option without help is still listed,
  // and a line break at the very end of the help adds no blank line.
  auto line = [&text](std::string head, std::string_view help) {
    head = "  " + head;
    bool first = true;
    while (first || !help.empty()) {
      auto nl = help.find('\n');
      std::string_view part = help.substr(0, nl);
      help = nl == std::string_view::npos ? std::string_view() : help.substr(nl + 1);
      std::string left = first ? head : std::string();
      // Keeps at least two spaces before the help. "--server HOST[:PORT]" with its indent is 22
      // characters and just fits; one more and the head gets a line of its own, with the help
      // starting below it.
      if (left.size() + 2 > kHelpColumn && first) {
        text += left + "\n";
        left.clear();
      }
      left.resize(kHelpColumn, ' ');
      text += left + std::string(part) + "\n";
      first = false;
    }
  };
  for (const OptionSpec &o : program.options) {
    std::string head(o.name);
    if (!o.valueName.empty()) head += o.optionalValue ? "[=" + std::string(o.valueName) + "]" : " " + std::string(o.valueName);
    line(head, o.help);
  }
  line("-h, --help", "this text");
  line("--version", "the version");
  return text;
}

// The program name is a string_view, which need not end in a null character, so it is printed with
// an explicit length.
int ReportUsageError(const ProgramSpec &program, const Failure &failure, std::FILE *err) {
  std::string message = TerminalText(failure.text());
  if (failure.located()) std::fprintf(err, "%s\n", message.c_str());
  else
    std::fprintf(err, "%.*s: %s\n(%.*s --help lists the options)\n", static_cast<int>(program.name.size()),
                 program.name.data(), message.c_str(), static_cast<int>(program.name.size()), program.name.data());
  return failure.status;
}

Result<CommandLine> ParseCommandLine(const ProgramSpec &program, int argc, char **argv, std::FILE *out) {
  CommandLine line;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // After "--", everything is an operand, even "-h" or a second "--". An empty argument also
    // comes here, to be refused by name instead of as an unknown option.
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      if (program.maxOperands == 0) return Fail("unexpected operand \"" + arg + "\" (the program takes none)");
      if (arg.empty()) return Fail("the " + std::string(program.operandName) + " name is empty");
      if (line.operands.size() >= program.maxOperands) return Fail(Plural(program.operandName));
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    char *inArgv = nullptr;
    // Only a long option is split, and at its first "=", so "--name=a=b" gives the value "a=b",
    // while "-x=1" is looked up whole.
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
      // Points at the value inside argv itself, not in the copy: for "--lang=de" the "=" is at 6
      // and the value starts at 7.
      inArgv = argv[i] + eq + 1;
    }
    if (name == "-h" || name == "--help" || name == "--version") {
      if (inlineValue) return Fail(name + " takes no value");
      if (name == "--version")
        std::fprintf(out, "%.*s %.*s\n", static_cast<int>(program.name.size()), program.name.data(),
                     static_cast<int>(program.version.size()), program.version.data());
      else
        std::fputs(UsageText(program).c_str(), out);
      // Returns at once, so later arguments are not read and missing operands are no error;
      // options given earlier have already been taken.
      line.exitNow = true;
      return line;
    }
    const OptionSpec *option = Find(program, name);
    if (!option) return Fail("unknown option " + name);
    std::string value;
    if (option->valueName.empty()) {
      if (inlineValue) return Fail(name + " takes no value");
    } else if (inlineValue) {
      value = *inlineValue;
    } else if (!option->optionalValue) {
      // The next argument is the value whatever it looks like, even with a leading dash. An option
      // with an optional value never gets here and leaves the next argument alone.
      if (i + 1 >= argc) return Fail(name + " needs a value");
      inArgv = argv[++i];
      value = inArgv;
    }
    // Catches "--name=" and an empty next argument, so a take function for a required value never
    // sees an empty one.
    if (!option->valueName.empty() && !option->optionalValue && value.empty())
      return Fail(name + " needs a value");
    // Values are stored as they are read, so an error further on leaves the earlier ones in place.
    if (Status taken = option->take(value, inArgv); !taken) {
      Wipe(value);
      return taken.error();
    }
    Wipe(value); // it may have been a secret
  }
  // Operands and options may be mixed, so the count is known only after the loop.
  if (line.operands.size() < program.minOperands) return Fail(std::string(program.missingOperand));
  return line;
}

OptionSpec ServerOption(std::string *server, std::string_view help) {
  // The server is written only once the check has passed; a refused value leaves it as it was.
  return {"--server", "HOST[:PORT]", help, [server](const std::string &value, char *) -> Status {
            if (auto why = CheckServerOption(value)) return Fail(*why);
            *server = value;
            return OK();
          }};
}

OptionSpec PasswordFdOption(int *fd) {
  return {"--password-fd", "N",
          "read the password a print server asks for from file\ndescriptor N (one line), instead of asking for it",
          [fd](const std::string &value, char *) -> Status {
            int n = -1;
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n < 0 || fcntl(n, F_GETFD) < 0)
              return Fail("--password-fd " + value + ": expected the number of an open file descriptor");
            // Not handed on to the programs the face starts.
            fcntl(n, F_SETFD, FD_CLOEXEC);
            *fd = n;
            return OK();
          }};
}

OptionSpec PluginOption(std::string *plugin) {
  return ValueOption("--plugin", "DIR", plugin, "the plug-in bundle (default: from PDE_PLUGIN_PATH, or the installed one)");
}

// Stays without a value when the option is not given, so the caller can tell that apart from a
// given language.
OptionSpec LanguageOption(std::optional<std::string> *lang) {
  return {"--lang", "LANG", "the user's language for the bundle's strings",
          [lang](const std::string &value, char *) -> Status {
            *lang = value;
            return OK();
          }};
}

OptionSpec UserNameOption(std::optional<std::string> *userName) {
  return {"--user-name", "NAME", "the user's full name", [userName](const std::string &value, char *) -> Status {
            *userName = value;
            return OK();
          }};
}

OptionSpec DisplayOption(std::string *display) {
  return ValueOption("--display", "DISPLAY", display,
                     "the display to open, as GTK programs take it (default:\nWAYLAND_DISPLAY, then DISPLAY)");
}

// The empty value name marks it as a switch: the parser takes no value for it and refuses
// "--name=x".
OptionSpec SwitchOption(std::string_view name, bool *flag, std::string_view help) {
  return {name, {}, help, [flag](const std::string &, char *) -> Status {
            *flag = true;
            return OK();
          }};
}

// When the option is repeated, the last value stays.
OptionSpec ValueOption(std::string_view name, std::string_view valueName, std::string *value, std::string_view help) {
  return {name, valueName, help, [value](const std::string &v, char *) -> Status {
            *value = v;
            return OK();
          }};
}

} // namespace pdecore
