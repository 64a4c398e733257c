// SPDX-License-Identifier: Apache-2.0
// Opening the display a GTK face draws on.
#pragma once

#include "core/Result.h"

#include <string>

namespace pdegtk {

/// Starts GTK on `display` as GTK's own --display option names one (an X
/// display such as ":1", or a Wayland socket's name), or on GTK's default
/// (WAYLAND_DISPLAY, then DISPLAY) when it is empty; a failure names the
/// display it could not open.
pdecore::Status OpenDisplay(const std::string &display);

} // namespace pdegtk
