// SPDX-License-Identifier: Apache-2.0
// The application object: modal window runs fed by the host's user events,
// and alert panels.
#pragma once

#include "pde/Controls.h"
#include "pde/Export.h"

#include <functional>

namespace pde {

class PDE_EXPORT Application {
public:
  static Application &shared();

  /// Delivers one user event (an edit, a click); answers false when the
  /// user has nothing more to say (end of input).
  using EventSource = std::function<bool()>;
  void setEventSource(EventSource source) { source_ = std::move(source); }

  /// Shows the window and handles user events until `stopModal` is called
  /// or the window is closed; answers the code given to
  /// `stopModalWithCode` (0 when the run ended without one). An absent
  /// window returns at once. When the user has no more events the run
  /// ends as a Cancel would: code 0 and the window closed.
  long runModalForWindow(Window *window);
  void stopModalWithCode(long code);
  void stopModal();
  Window *modalWindow() const { return modal_ ? modal_->window : nullptr; }
  int modalDepth() const { return depth_; }

  /// Called by a window as it closes or goes away.
  void windowDidClose(Window *window);

private:
  struct ModalRun {
    Window *window;
    bool stopped = false;
    long code = 0;
    ModalRun *outer = nullptr;
  };
  EventSource source_;
  ModalRun *modal_ = nullptr;
  int depth_ = 0;
};

/// An alert with its buttons; it is recorded in the journal and dismissed
/// with its default button at once. Answers 1 (the default button).
PDE_EXPORT long NSRunAlertPanel(const OptString &title, const OptString &message, const OptString &defaultButton,
                                const OptString &alternateButton, const OptString &otherButton);

} // namespace pde
