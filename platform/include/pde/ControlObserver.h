// SPDX-License-Identifier: Apache-2.0
// Telling a host when a control changes, so a host that puts the controls on
// a real screen can follow them. The platform knows nothing of the host's
// toolkit: it only names the control and what changed.
#pragma once

#include "pde/Export.h"

namespace pde {

class View;

/// What changed on a control.
enum class ControlChange {
  Text,      ///< a text field's text set by the program (a user's edit is answered to its caller)
  Title,     ///< a button's or window's title
  Items,     ///< a pop-up's list of items
  Selection, ///< a pop-up's selected item
  Hidden,    ///< the view's own hidden flag
  Enabled,   ///< a control's enabled state
  Color,     ///< a text field's text colour
  Frame,     ///< the view's frame (origin or size)
};

PDE_EXPORT const char *ControlChangeName(ControlChange change);

class PDE_EXPORT ControlObserver {
public:
  virtual ~ControlObserver();
  /// Called after the change, once per setter call that changed something;
  /// a setter given the value the control already has says nothing.
  virtual void controlDidChange(View &view, ControlChange change) = 0;
};

/// The one observer (none by default); answers the one it replaces. The
/// caller keeps it alive until it is replaced.
PDE_EXPORT ControlObserver *SetControlObserver(ControlObserver *observer);

namespace detail {
/// Tells the observer, if there is one (the controls' setters call it).
PDE_EXPORT void ControlDidChange(View &view, ControlChange change);
} // namespace detail

} // namespace pde
