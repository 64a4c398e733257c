// pdedialog's run: GTK's print dialog listing the server's CUPS queues,
// the plug-in's panel as a tab for the selected queue, and the job sent
// through the hosts' submit road with what the dialog collected.
#pragma once

#include "core/Session.h"
#include "pdedialog/Options.h"
#include "gtk/WidgetTree.h"

#include <pde/pde.h>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace pdedialog {

class Dialog : public pde::ControlObserver {
public:
  explicit Dialog(Options options);
  ~Dialog() override;
  /// Shows the dialog until the user prints or cancels; the exit status.
  int run();

  void controlDidChange(pde::View &view, pde::ControlChange change) override;

private:
  void trace(nlohmann::json event);
  std::string shown(const pde::TextField &field) const;
  void journalEvent(const pde::JournalEvent &event);

  // The selected printer and its panel.
  void printerChanged();
  void buildPanel(const std::string &queue);
  void releasePanel();
  void syncTrees();

  // The tab, Print, Cancel.
  void tabShown();
  void tabHidden();
  void response(int id);
  bool printJob();
  void showError(const std::string &primary, const std::string &secondary);

  // The confirmation window and alerts.
  void windowOpened(pde::Window &window);
  void windowClosed();
  void cancelWindow();
  void runAlert(const std::string &text, const std::string &buttons);
  GtkWindow *topWindow() const;

  pdegtk::WidgetTree::Hooks treeHooks();

  Options opt_;
  GtkWidget *dialog_ = nullptr;
  GtkWidget *page_ = nullptr; ///< the custom tab's page
  GtkWidget *tabLabel_ = nullptr;
  GtkWidget *helpButton_ = nullptr;
  std::unique_ptr<pdehost::Session> session_;
  std::unique_ptr<pdegtk::WidgetTree> panelTree_;
  std::string queue_;   ///< the selected queue ("" for none)
  std::string ppdPath_; ///< the queue's PPD fetched into a temporary file
  bool tabCurrent_ = false;
  std::vector<std::pair<std::string, std::string>> carried_; ///< settings kept across printers

  GtkWidget *window_ = nullptr; ///< the confirmation window on screen
  std::unique_ptr<pdegtk::WidgetTree> windowTree_;
  std::unique_ptr<pdegtk::WidgetTree> closedTree_; ///< a closed window's widget tree, destroyed after its run
  GtkWidget *closedWindow_ = nullptr;

  int status_ = 0;
  bool finished_ = false;
};

} // namespace pdedialog
