// SPDX-License-Identifier: Apache-2.0
// The Job Accounting tab in a program's print dialog: the panel of the
// selected CUPS queue whose PPD has one, drawn by the widgets every GTK
// face shares; Print runs the panel's store and print gate and commits the
// values for the job GTK then sends.
#pragma once

#include "core/Queue.h"
#include "core/Result.h"
#include "core/Session.h"
#include "gtk/PanelFace.h"

#include <gtk/gtkunixprint.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jagtk {

class Tab {
public:
  /// The dialog's tab, made on first use; it goes when the dialog is
  /// destroyed.
  static Tab &Of(GtkPrintUnixDialog *dialog);
  /// The dialog's tab, or null when it has none.
  static Tab *Find(GtkPrintUnixDialog *dialog);
  /// A queue's setup has ended: the tab waiting for it takes it.
  static void QueueReady(const std::string &queue);

  /// `printer`: a printer of GTK's CUPS backend, or null.
  void printerChanged(GtkPrinter *printer);
  /// Whether the response's emission must stop.
  bool response(int id);

private:
  explicit Tab(GtkPrintUnixDialog *dialog);
  ~Tab();
  Tab(const Tab &) = delete;
  Tab &operator=(const Tab &) = delete;

  void destroyed();
  void askCapabilities(const std::string &queue);
  void buildPanel(const std::string &queue, pdecore::Result<pdecore::QueueSetup> setup);
  void releasePanel();
  void addPage();
  void takeAdvancedTabChanges();
  void tabShown();
  void tabHidden();
  /// Print's checks and the values committed for the job: false when the
  /// dialog stays open.
  bool print();
  void refuse(const std::string &why);

  GtkPrintUnixDialog *dialog_;
  unsigned serial_; ///< names the tab to the threads that answer it
  GtkWidget *page_ = nullptr, *label_ = nullptr, *help_ = nullptr; ///< each held by a reference of ours
  std::unique_ptr<pdecore::Session> session_;
  std::unique_ptr<pdegtk::PanelFace> face_;
  std::string queue_; ///< the selected CUPS queue ("" for none)
  gint64 selected_ = 0; ///< when it was selected (g_get_monotonic_time)
  std::optional<pdecore::QueueCapabilities> caps_; ///< what the scheduler says the queue takes, once it answered
  bool tabCurrent_ = false;
  bool busy_ = false;  ///< Print's checks are running (their windows on GTK's main loop)
  bool dying_ = false; ///< the dialog was destroyed meanwhile
  std::vector<std::pair<std::string, std::string>> carried_; ///< settings kept across printers
  std::map<std::string, std::string> advancedSeen_;
};

} // namespace jagtk
