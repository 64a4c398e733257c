// SPDX-License-Identifier: Apache-2.0
// Writing a GTK face's trace.
#include "gtk/Trace.h"

#include <cstdio>

namespace pdegtk {

void Trace::operator()(const json &event) const {
  if (!on_) return;
  std::fputs((event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

} // namespace pdegtk
