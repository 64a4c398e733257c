// What ends a host's run or refuses one of its steps.
#pragma once

#include <string>

namespace pdehost {

/// A failure with the exit status it ends the run with (2 for bad input,
/// 1 for a plug-in that cannot be loaded) and a message for the user.
struct Failure {
  int status = 2;
  std::string message;
  bool located = false; ///< the message starts with FILE:LINE
};

} // namespace pdehost
