// SPDX-License-Identifier: Apache-2.0
// pdehost's script commands: one table of what each takes and when it may
// run, and one handler shape that answers the line's result.
#pragma once

#include "core/Result.h"
#include "pdehost/Core.h"
#include "pdehost/Output.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pdehost {

class Host;
using Args = std::vector<std::string>;

struct Command {
  const char *name;
  int minArgs, maxArgs;
  const char *usage;
  /// Runs the line: its answer, or the failure that refuses the line.
  Result<Answer> (*run)(Host &, const Args &);
  /// Refused before it runs when no panel is open.
  bool needsPanel;
  /// A user event the confirmation window takes while it runs; the host's
  /// own calls are refused then.
  bool inWindow;
};

std::span<const Command> AllCommands();
/// The command of a name, or null.
const Command *FindCommand(std::string_view name);

} // namespace pdehost
