// SPDX-License-Identifier: Apache-2.0
// pdedialog's run: GTK's print dialog listing the server's CUPS queues,
// the plug-in's panel as a tab for the selected queue, and the job sent
// through the hosts' one print road with what the dialog collected.
#pragma once

#include "core/Result.h"
#include "core/Session.h"
#include "gtk/PanelFace.h"
#include "gtk/PanelTab.h"
#include "gtk/QueueLoader.h"
#include "gtk/Trace.h"
#include "pdedialog/Options.h"

#include <pde/pde.h>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <string>

namespace pdedialog {

class Dialog {
public:
  explicit Dialog(Options options);
  ~Dialog();
  Dialog(const Dialog &) = delete;
  Dialog &operator=(const Dialog &) = delete;

  /// Checks the document and the display, then shows the dialog until the
  /// user prints or cancels: the exit status, or the failure that kept the
  /// dialog from opening.
  pdecore::Result<int> run();
  /// What must happen before the process ends: the panel goes with its
  /// widgets and secrets, the setups still running end, the copy of
  /// standard input is removed. GTK's own dialog stays, for the process's
  /// end to take (or the destructor). Called again, it does nothing.
  void end();

private:
  // The selected printer and its panel: the queue is set up off the GUI
  // thread (started for --printer before GTK starts), the panel built on it
  // once it is there and still selected.
  void printerChanged();
  void queueReady(const std::string &queue);
  void buildPanel(const std::string &queue, pdecore::Result<pdecore::QueueSetup> setup);

  // What the dialog tells the user before the first printer is picked:
  // a server it cannot reach, a --printer the server does not have.
  void checkServerAndPrinter();
  /// A message over the dialog, traced.
  void showError(const std::string &primary, const std::string &secondary);

  // Print, Cancel.
  void response(int id);
  bool printJob();
  std::vector<std::pair<std::string, std::string>> dialogSettings(const std::vector<std::string> &panelOptions);

  Options opt_;
  pdegtk::Trace trace_;
  /// The private copy of a document read from standard input, removed at the end.
  std::string stdinCopy_;
  /// The dialog and the widgets the run keeps using, each held by a
  /// reference of ours: GTK may destroy the dialog (its close box, Escape)
  /// while the run still reads them.
  GtkWidget *dialog_ = nullptr;
  std::unique_ptr<pdegtk::QueueLoader> loader_;
  std::unique_ptr<pdegtk::PanelTab> tab_; ///< the panel's tab, its session and face
  std::string queue_; ///< the selected queue ("" for none)

  int status_ = 0;
  bool finished_ = false;
};

} // namespace pdedialog
