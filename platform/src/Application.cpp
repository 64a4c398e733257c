// SPDX-License-Identifier: Apache-2.0
// Modal runs and alerts.
#include "pde/Application.h"

#include "pde/Journal.h"

namespace pde {

// Modal runs form a stack: runModalForWindow links a ModalRun from its own frame in front of the
// outer one, then calls the event source until the run is stopped, its window is gone or the
// source gives up. The stop methods act on the innermost run, while a closing window ends
// whichever runs belong to it, wherever they sit in the stack. Alerts do not wait for an answer:
// they go to the journal and return 1.
Application &Application::shared() {
  static Application app;
  return app;
}

long Application::runModalForWindow(Window *window) {
  if (!window) return 0;
  ModalRun run{window};
  run.outer = modal_;
  modal_ = &run;
  ++depth_;
  window->orderFront();
  while (!run.stopped && run.window && run.window->isVisible()) {
    if (!source_ || !source_()) {
      // Nobody is left to answer the window: end as Cancel does.
      if (!run.stopped) run.code = 0;
      // close() calls back into windowDidClose, which must still find this run linked, so the run
      // is unlinked only after the loop.
      if (run.window) run.window->close();
      break;
    }
  }
  --depth_;
  modal_ = run.outer;
  return run.code;
}

void Application::stopModalWithCode(long code) {
  if (!modal_) return;
  modal_->code = code;
  modal_->stopped = true;
}

void Application::stopModal() {
  if (modal_) modal_->stopped = true;
}

void Application::windowDidClose(Window *window) {
  for (ModalRun *run = modal_; run; run = run->outer) {
    if (run->window == window) {
      // A window closed other than by its buttons ends its run as Cancel does.
      if (!run->stopped) run->code = 0;
      run->stopped = true;
      run->window = nullptr;
    }
  }
}

long NSRunAlertPanel(const OptString &title, const OptString &message, const OptString &defaultButton,
                     const OptString &alternateButton, const OptString &otherButton) {
  std::string buttons = ToUTF8(defaultButton.value_or(u"OK"));
  if (alternateButton) buttons += "," + ToUTF8(*alternateButton);
  if (otherButton) buttons += "," + ToUTF8(*otherButton);
  std::string text = ToUTF8(title.value_or(String()));
  if (message && !message->empty()) text += "\n" + ToUTF8(*message);
  Journal::shared().record(JournalEvent::Kind::Alert, text, buttons);
  return 1;
}

} // namespace pde
