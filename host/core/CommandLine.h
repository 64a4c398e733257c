// SPDX-License-Identifier: Apache-2.0
// Command lines declared once: each program lists its options in a table
// (name, value, help), and one parser reads them the same way for every
// program. "--name VALUE" and "--name=VALUE" both work, "--" ends the
// options, "-" is an operand (standard input), "-h", "--help" and
// "--version" are always there, and the usage text is made from the table.
// A usage error ends the run with status 2.
#pragma once

#include "core/Result.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdecore {

struct OptionSpec {
  std::string_view name; ///< "--ppd"
  /// The value's name in the usage text ("FILE"); empty for a switch.
  std::string_view valueName;
  /// The help text; a "\n" starts a further line.
  std::string_view help;
  /// Takes the value (empty for a switch); `inArgv` points at the value's
  /// characters inside argv, for a secret to be wiped there. A failure is a
  /// usage error (a located one, FILE:LINE, is shown as it stands).
  std::function<Status(const std::string &value, char *inArgv)> take;
  /// The value may be left out: only "--name=VALUE" gives one, and
  /// "--name" alone takes an empty one.
  bool optionalValue = false;
};

struct ProgramSpec {
  std::string_view name;     ///< "pdehost"
  std::string_view version;  ///< printed by --version after the name
  std::string_view synopsis; ///< after "usage: NAME [options] ", e.g. "[--] [SCRIPT]"
  std::string_view description;
  std::string_view operandName; ///< "SCRIPT", "FILE"
  std::size_t minOperands = 0, maxOperands = 1;
  /// The message when fewer operands are given ("no FILE to print").
  std::string_view missingOperand;
  std::span<const OptionSpec> options;
};

/// What a command line asks for: the operands of a run, or that the run
/// ends at once (help or the version was printed).
struct CommandLine {
  bool exitNow = false;
  std::vector<std::string> operands;
};

/// Reads argv by the program's table, calling each option's `take` in the
/// order given; --help and --version are printed to `out`.
Result<CommandLine> ParseCommandLine(const ProgramSpec &program, int argc, char **argv, std::FILE *out = stdout);

/// The usage text made from the table.
std::string UsageText(const ProgramSpec &program);

/// Shows a usage error as every program does ("NAME: message" and where
/// the options are listed; a located message as it stands) and answers its
/// exit status.
int ReportUsageError(const ProgramSpec &program, const Failure &failure, std::FILE *err = stderr);

// Options every face takes, writing into the given place.
OptionSpec ServerOption(std::string *server, std::string_view help);
OptionSpec PluginOption(std::string *plugin);
/// --password-fd N: where a face reads the user's password for a print
/// server (ReadPasswordFrom), never from the command line or the
/// environment, which other users may read.
OptionSpec PasswordFdOption(int *fd);
OptionSpec LanguageOption(std::optional<std::string> *lang);
OptionSpec UserNameOption(std::optional<std::string> *userName);
/// The display of a GTK face, taken as GTK programs take it.
OptionSpec DisplayOption(std::string *display);
/// A switch that sets `*flag`.
OptionSpec SwitchOption(std::string_view name, bool *flag, std::string_view help);
/// An option whose value is kept as it stands.
OptionSpec ValueOption(std::string_view name, std::string_view valueName, std::string *value, std::string_view help);

} // namespace pdecore
