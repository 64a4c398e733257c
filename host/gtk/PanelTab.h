// SPDX-License-Identifier: Apache-2.0
// The "Job Accounting" tab of a GTK print dialog, as every face that adds
// it to GtkPrintUnixDialog draws it: its page, label and Help button, the
// queue's session and panel on the page, the settings carried to the next
// printer without the secrets, the Advanced tab's changes marked into the
// panel, and the panel told when its tab shows and hides.
#pragma once

#include "core/Queue.h"
#include "core/Result.h"
#include "core/Session.h"
#include "gtk/PanelFace.h"
#include "gtk/Trace.h"

#include <gtk/gtkunixprint.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pdegtk {

class PanelTab {
public:
  /// How long the panel face lives: as long as the tab (a face that shows
  /// its own messages over the dialog), or only while a panel shows (a
  /// process where several dialogs take turns: one face at a time).
  enum class FaceLife { Tab, Panel };
  /// What open() made of a queue.
  enum class Opened { Panel, NoPPD, NoPanel };

  PanelTab(const Trace &trace, GtkPrintUnixDialog *dialog, FaceLife life);
  /// Drops the panel; the widgets go with the dialog.
  ~PanelTab();
  PanelTab(const PanelTab &) = delete;
  PanelTab &operator=(const PanelTab &) = delete;

  /// Adds the page (hidden), its label and the Help button to the dialog,
  /// once.
  void addPage();
  bool hasPage() const { return page_ != nullptr; }
  GtkBox *page() const { return GTK_BOX(page_); }

  /// Opens the queue's session (with the settings carried from the last
  /// printer) and shows its panel, traced as "panel" (with the
  /// milliseconds since `selected`, g_get_monotonic_time() when the user
  /// picked the printer, unless 0); a queue without a PPD or a panel is
  /// traced too. The session's failure is the face's to tell (and to
  /// trace with noPanel()).
  pdecore::Result<Opened> open(pdecore::QueueSetup setup, pdecore::SessionOptions options, gint64 selected = 0);
  /// Shows on the page, in place of a panel, why there is none for the
  /// printer (PanelFace::showMessage), under the tab's own name.
  void showMessage(const std::string &primary, const std::string &secondary);
  /// Traces that `queue` shows no panel, and why (when known).
  void noPanel(const std::string &queue, const std::string &why) const;
  /// The panel goes, with its secrets: the settings without them are kept
  /// for the next printer's panel; the page and Help button hide.
  void release();
  /// The dialog is done: its hiding asks the panel nothing more.
  void endShowing() { tabCurrent_ = false; }

  /// GTK's Advanced tab shows the panel's PPD options too: a value changed
  /// there since the panel last saw it is marked into the panel.
  void takeAdvancedTabChanges();
  /// Help: the panel's help page, traced. Whether a panel answered.
  bool help();

  pdecore::Session *session() const { return session_.get(); }
  /// The panel shown, or null.
  pde::PDEPanel *panel() const { return session_ ? session_->panel() : nullptr; }
  /// The face, made when first asked.
  PanelFace &face();

private:
  void tabShown();
  void tabHidden();

  const Trace &trace_;
  GtkPrintUnixDialog *dialog_;
  FaceLife life_;
  GtkWidget *page_ = nullptr, *label_ = nullptr, *help_ = nullptr; ///< each held by a reference of ours
  std::unique_ptr<PanelFace> face_;
  std::unique_ptr<pdecore::Session> session_;
  bool tabCurrent_ = false;
  std::vector<std::pair<std::string, std::string>> carried_; ///< settings kept across printers
  /// The Advanced tab's values of the panel's options as the panel last saw them.
  std::map<std::string, std::string> advancedSeen_;
};

/// The panel's PPD options that GTK's Advanced tab shows as well, and the
/// confirmation window's switch, which the print gate reads.
std::vector<std::string> PanelOptions(pde::PDEPanel &panel);

} // namespace pdegtk
