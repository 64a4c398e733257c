// SPDX-License-Identifier: Apache-2.0
// The Job Accounting tab in a program's print dialog: the panel of the
// selected CUPS queue whose PPD has one, drawn by the widgets every GTK
// face shares; Print runs the panel's store and print gate and commits the
// values for the job GTK then sends.
#pragma once

#include "core/Queue.h"
#include "core/QueuePolicy.h"
#include "core/Result.h"
#include "core/Session.h"
#include "gtk/PanelTab.h"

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
  /// Asks the print server `ask` of the queue off the main thread; the
  /// answer goes into `into` once it comes, if the queue is still selected.
  template <class T>
  void askServer(const std::string &queue, pdecore::Result<T> (*ask)(const pdecore::Connection &, const std::string &),
                 std::optional<pdecore::Result<T>> Tab::*into);
  void answered(std::optional<pdecore::Result<pdecore::QueueCapabilities>> &into,
                const pdecore::Result<pdecore::QueueCapabilities> &caps);
  void answered(std::optional<pdecore::Result<pdecore::PolicyCheck>> &into,
                const pdecore::Result<pdecore::PolicyCheck> &policy);
  void buildPanel(const std::string &queue, pdecore::Result<pdecore::QueueSetup> setup);
  void releasePanel();
  /// Whether the scheduler said the selected queue is one it made for a
  /// printer found on the network.
  bool foundOnTheNetwork() const;
  /// Print's checks and the values committed for the job: false when the
  /// dialog stays open.
  bool print();
  void refuse(const std::string &why);

  GtkPrintUnixDialog *dialog_;
  unsigned serial_; ///< names the tab to the threads that answer it
  pdegtk::PanelTab tab_; ///< the page, its panel and face (one face in a process: only while a panel shows)
  std::string queue_; ///< the selected CUPS queue ("" for none)
  gint64 selected_ = 0; ///< when it was selected (g_get_monotonic_time)
  /// What the scheduler says the queue takes, once it answered.
  std::optional<pdecore::Result<pdecore::QueueCapabilities>> caps_;
  /// Whether it asks who makes and changes jobs there, once it answered.
  std::optional<pdecore::Result<pdecore::PolicyCheck>> policy_;
  bool busy_ = false;  ///< Print's checks are running (their windows on GTK's main loop)
  bool dying_ = false; ///< the dialog was destroyed meanwhile
};

} // namespace jagtk
