// SPDX-License-Identifier: Apache-2.0
// Opening the display a GTK face draws on.
#include "gtk/Display.h"

#include <gtk/gtk.h>

#include <cerrno>

namespace pdegtk {

pdecore::Status OpenDisplay(const std::string &display) {
  if (display.empty()) {
    if (!gtk_init_check(nullptr, nullptr)) return pdecore::Fail("cannot open the display (is DISPLAY set?)");
    return pdecore::OK();
  }
  // GTK reads the display from its own option, as for any GTK program: it
  // then tries each backend with that name (measured with GTK 3.24: ":1"
  // opens X even where WAYLAND_DISPLAY is set). The program's name stays
  // what GTK would take from the command line.
  std::string value = display;
  char option[] = "--display";
  char *argv[] = {program_invocation_name, option, value.data(), nullptr};
  int argc = 3;
  char **args = argv;
  if (!gtk_init_check(&argc, &args)) return pdecore::Fail("cannot open the display " + display);
  return pdecore::OK();
}

} // namespace pdegtk
