// SPDX-License-Identifier: Apache-2.0
// The Job Accounting tab of a GTK print dialog: its page, the queue's
// panel on it, and what follows the user from printer to printer.
#include "gtk/PanelTab.h"

#include "core/Text.h"

#include <ja/AccountTypes.h>

#include <cstdio>
#include <exception>

namespace pdegtk {

namespace {

// A signal of GTK's: nothing thrown goes back into GTK (the tab may sit in
// another program's dialog).
template <void (PanelTab::*Step)()> void Guarded(PanelTab *tab) noexcept {
  try {
    (tab->*Step)();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: the Job Accounting tab: %s\n", g_get_prgname(), e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: the Job Accounting tab: an unknown failure\n", g_get_prgname());
  }
}

} // namespace

std::vector<std::string> PanelOptions(pde::PDEPanel &panel) {
  std::vector<std::string> options;
  for (auto &k : panel.supportedPPDOptionKeys()) options.push_back(pde::ToUTF8(k));
  options.push_back("JACPopupEnable");
  return options;
}

PanelTab::PanelTab(const Trace &trace, GtkPrintUnixDialog *dialog, FaceLife life)
    : trace_(trace), dialog_(dialog), life_(life) {}

PanelTab::~PanelTab() {
  release();
  face_.reset();
  for (GtkWidget *w : {page_, label_, help_})
    if (w) {
      g_signal_handlers_disconnect_by_data(w, this);
      g_object_unref(w);
    }
}

PanelFace &PanelTab::face() {
  if (!face_) face_ = std::make_unique<PanelFace>(trace_, GTK_WINDOW(dialog_));
  return *face_;
}

void PanelTab::addPage() {
  if (page_) return;
  page_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_set_border_width(GTK_CONTAINER(page_), 12);
  label_ = g_object_ref_sink(gtk_label_new("Job Accounting"));
  gtk_print_unix_dialog_add_custom_tab(dialog_, page_, label_);
  gtk_widget_hide(page_);
  g_signal_connect_swapped(page_, "map", G_CALLBACK(Guarded<&PanelTab::tabShown>), this);
  g_signal_connect_swapped(page_, "unmap", G_CALLBACK(Guarded<&PanelTab::tabHidden>), this);
  help_ = GTK_WIDGET(g_object_ref(gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Help", GTK_RESPONSE_HELP)));
  gtk_widget_set_no_show_all(help_, TRUE);
  gtk_widget_hide(help_);
}

void PanelTab::showMessage(const std::string &primary, const std::string &secondary) {
  release();
  addPage();
  face().showMessage(page(), primary, secondary);
  gtk_label_set_text(GTK_LABEL(label_), "Job Accounting");
  gtk_widget_show(page_);
}

void PanelTab::noPanel(const std::string &queue, const std::string &why) const {
  json e = {{"event", "panel"}, {"printer", queue}, {"name", nullptr}};
  if (!why.empty()) e["why"] = why;
  trace_(e);
}

pdecore::Result<PanelTab::Opened> PanelTab::open(pdecore::QueueSetup setup, pdecore::SessionOptions options,
                                                 gint64 selected) {
  release();
  std::string queue = setup.queue;
  options.settings = carried_;
  face(); // before the session: the face hears the panel's journal from its start
  auto session = pdecore::OpenQueueSession(std::move(setup), options);
  if (!session) {
    release();
    return session.error();
  }
  if (!*session) {
    noPanel(queue, "the queue has no PPD"); // a raw queue: nothing for a panel
    release();
    return Opened::NoPPD;
  }
  session_ = *std::move(session);
  RunModalWindowsOnGtk(*session_);
  auto names = session_->openPanels(ja::kPanelType);
  pde::PDEPanel *shown = session_->panel();
  // The Advanced tab starts from the queue's PPD and defaults, as the panel does.
  if (shown)
    for (const std::string &option : PanelOptions(*shown))
      if (auto marked = session_->markedChoice(option)) advancedSeen_[option] = *marked;
  pde::View *view = shown ? shown->panelView() : nullptr;
  if (!names || !shown || !view) {
    noPanel(queue, "");
    release();
    return Opened::NoPanel;
  }
  std::optional<pde::PDEError> error;
  bool restored = shown->restoreValuesAndReturnError(&error);
  std::string name = pde::ToUTF8(shown->panelName().value_or(pde::U("Job Accounting")));
  addPage();
  face_->attach(*view, page());
  face_->setAlertTitle(name);
  gtk_label_set_text(GTK_LABEL(label_), name.c_str());
  json e = {{"event", "panel"}, {"printer", queue}, {"name", name}, {"restore", restored}};
  // How long the user waited for the tab, from the printer's selection.
  if (selected) e["ms"] = (g_get_monotonic_time() - selected) / 1000.0;
  trace_(e);
  gtk_widget_show(page_);
  gtk_widget_show(help_);
  if (gtk_widget_get_mapped(page_)) tabShown();
  return Opened::Panel;
}

void PanelTab::release() {
  if (session_) {
    // The account ID goes with the user to the next printer; secrets do not.
    carried_.clear();
    if (pde::PrintSettings *s = session_->callback().printSettings())
      for (auto &[k, v] : s->values())
        if (!ja::IsSecretSetting(pde::ToUTF8(k))) carried_.emplace_back(pde::ToUTF8(k), pde::ToUTF8(v));
  }
  tabCurrent_ = false;
  if (page_) {
    gtk_widget_hide(page_);
    gtk_widget_hide(help_);
  }
  if (face_) face_->detach();
  session_.reset();
  if (life_ == FaceLife::Panel) face_.reset();
  advancedSeen_.clear();
}

void PanelTab::takeAdvancedTabChanges() {
  if (!panel()) return;
  GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(dialog_);
  for (const std::string &option : PanelOptions(*panel())) {
    const gchar *value = gtk_print_settings_get(settings, ("cups-" + option).c_str());
    if (!value) continue;
    // Unchanged there since the panel last saw it: the panel's own choice
    // (a pick since) stands.
    std::string &seen = advancedSeen_[option];
    if (seen != value && session_->hostChange(option, value))
      trace_({{"event", "advanced"}, {"option", option}, {"choice", value}});
    seen = value;
  }
  g_object_unref(settings);
}

bool PanelTab::help() {
  if (!panel()) return false;
  bool shown = panel()->shouldShowHelp();
  trace_({{"event", "help-call"}, {"result", shown}});
  return true;
}

void PanelTab::tabShown() {
  if (!panel() || tabCurrent_) return;
  tabCurrent_ = true;
  takeAdvancedTabChanges();
  panel()->willShow();
  trace_({{"event", "show"}});
}

void PanelTab::tabHidden() {
  if (!tabCurrent_) return;
  tabCurrent_ = false;
  if (!panel()) return;
  bool hide = panel()->shouldHide();
  trace_({{"event", "hide"}, {"result", hide}});
}

} // namespace pdegtk
