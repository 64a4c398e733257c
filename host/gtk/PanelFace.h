// SPDX-License-Identifier: Apache-2.0
// What every GTK face shows of the plug-in's panel: its controls as a
// widget tree on a page of the face's, the warning alerts, the bell, the
// confirmation window while it runs, and help pages; each traced where the
// face traces. One panel face at a time in a process: it listens to the
// platform's journal and control changes.
#pragma once

#include "core/Session.h"
#include "gtk/Trace.h"
#include "gtk/WidgetTree.h"

#include <pde/pde.h>

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

namespace pdegtk {

class PanelFace : public pde::ControlObserver {
public:
  /// `parent`: the face's window, over which alerts and the confirmation
  /// window open.
  PanelFace(const Trace &trace, GtkWindow *parent);
  ~PanelFace() override;
  PanelFace(const PanelFace &) = delete;
  PanelFace &operator=(const PanelFace &) = delete;

  /// Shows the panel's view on `page` (empty before).
  void attach(pde::View &view, GtkBox *page);
  /// Shows on `page` (empty before), in place of a panel, why there is none
  /// for the printer: an error sign, `primary` and `secondary` (traced as
  /// "message").
  void showMessage(GtkBox *page, const std::string &primary, const std::string &secondary);
  /// Drops the panel's widgets (before its session goes), or the message.
  void detach();
  bool attached() const { return panelTree_ != nullptr; }

  /// A confirmation window's run has ended: its widgets can go now.
  void afterModalRun();
  /// Print's first steps, as every face takes them: the panel stores its
  /// values and, when it did, its print gate answers (the confirmation
  /// window may run meanwhile); each is traced. YES when the job may go.
  bool storeAndAskToPrint(pde::PDEPanel &panel);
  /// The window alerts open over: the confirmation window while it runs.
  GtkWindow *topWindow() const;
  /// An error message of the face's over the top window (ShowError),
  /// traced as it opens and closes.
  void showError(const std::string &title, const std::string &primary, const std::string &secondary);
  /// The title alerts carry (the panel's name).
  void setAlertTitle(std::string title) { alertTitle_ = std::move(title); }

  void controlDidChange(pde::View &view, pde::ControlChange change) override;

private:
  void journalEvent(const pde::JournalEvent &event);
  void runAlert(const std::string &text, const std::string &buttons);
  void windowOpened(pde::Window &window);
  void windowClosed();
  void cancelWindow();
  WidgetTree::Hooks treeHooks();
  std::string shown(const pde::TextField &field) const;

  const Trace &trace_;
  GtkWindow *parent_;
  std::string alertTitle_ = "Job Accounting";
  std::unique_ptr<WidgetTree> panelTree_;
  GtkWidget *message_ = nullptr; ///< the message shown in place of a panel

  GtkWidget *window_ = nullptr; ///< the confirmation window on screen
  std::unique_ptr<WidgetTree> windowTree_;
  std::unique_ptr<WidgetTree> closedTree_; ///< a closed window's widget tree, destroyed after its run
  GtkWidget *closedWindow_ = nullptr;
};

/// Makes the panel's modal windows (the confirmation window) run on GTK's
/// main loop, one event at a time.
void RunModalWindowsOnGtk(pdecore::Session &session);

/// An error message over `parent`, with a Close button, run modally.
void ShowError(GtkWindow *parent, const std::string &title, const std::string &primary, const std::string &secondary);

} // namespace pdegtk
