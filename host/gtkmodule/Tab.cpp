// SPDX-License-Identifier: Apache-2.0
// The tab part: the panel in a program's print dialog, and the entry point
// the module calls through.
#include "Tab.h"

#include "JobValues.h"
#include "TabEntry.h"

#include "core/AccountValues.h"
#include "core/HeldJobs.h"
#include "core/InstallPaths.h"
#include "core/PrintRoad.h"
#include "core/Server.h"
#include "core/Submit.h"
#include "core/Text.h"
#include "gtk/QueueLoader.h"
#include "gtk/Trace.h"

#include <ja/AccountTypes.h>

#include <cups/cups.h>
#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

namespace jagtk {

namespace {

constexpr char kName[] = "jobaccounting-gtk-module";
constexpr char kTabKey[] = "jobaccounting-module-tab";
constexpr char kTitle[] = "Print";

// One line on standard error, the program's own: what the module could
// not do, and that the dialog goes on without it.
void Say(const std::string &text) { std::fprintf(stderr, "%s: %s\n", kName, text.c_str()); }

// Runs `f` for GTK or the module: nothing thrown crosses into the program.
template <class F> void Guard(const char *what, F &&f) noexcept {
  try {
    f();
  } catch (const std::exception &e) {
    Say(std::string(what) + ": " + e.what());
  } catch (...) {
    Say(std::string(what) + ": an unknown failure");
  }
}

// What lives as long as the process: the trace, the queues' setups (their
// threads may outlast every dialog, so the loader is never destroyed: its
// destructor would wait for them), the tabs alive.
struct Shared {
  pdegtk::Trace trace{[] {
    const char *t = std::getenv("JOBACCOUNTING_GTK_MODULE_TRACE");
    return t && *t && std::strcmp(t, "0") != 0;
  }()};
  pdegtk::QueueLoader loader{"",
                             [](const std::string &queue) {
                               Guard("a queue's setup", [&] { Tab::QueueReady(queue); });
                             },
                             pdecore::RefusePasswordPrompts};
  std::map<unsigned, Tab *> tabs;
  unsigned nextSerial = 1;
  Tab *active = nullptr; ///< the tab showing a panel: one in a process
  bool bundleFailed = false;
};

Shared &shared() {
  static Shared *s = new Shared;
  return *s;
}

// The bundle installed beside the tab part, unless PDE_PLUGIN_PATH names
// the folders to search (then, and where it is missing, the hosts' own
// search).
std::string BundlePath() {
  if (std::getenv(pdecore::kPluginPathVariable)) return "";
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void *>(&BundlePath), &info) || !info.dli_fname) return "";
  std::string self = info.dli_fname;
  std::string path = self.substr(0, self.rfind('/') + 1) + JOBACCOUNTING_BUNDLE_FROM_TAB;
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? path : "";
}

std::string Capitalized(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The panel's PPD options that GTK's Advanced tab shows as well.
std::vector<std::string> PanelOptions(pde::PDEPanel &panel) {
  std::vector<std::string> options;
  for (auto &k : panel.supportedPPDOptionKeys()) options.push_back(pde::ToUTF8(k));
  options.push_back("JACPopupEnable"); // the confirmation window's switch, which the gate reads
  return options;
}

struct CapsAnswer {
  unsigned serial;
  std::string queue;
  pdecore::Result<pdecore::QueueCapabilities> caps;
};

} // namespace

// ---------------------------------------------------------------------------
// Tabs and dialogs

Tab &Tab::Of(GtkPrintUnixDialog *dialog) {
  if (Tab *tab = Find(dialog)) return *tab;
  // A new dialog: what an earlier one committed and nobody sent goes.
  Forget();
  return *new Tab(dialog);
}

Tab *Tab::Find(GtkPrintUnixDialog *dialog) { return static_cast<Tab *>(g_object_get_data(G_OBJECT(dialog), kTabKey)); }

Tab::Tab(GtkPrintUnixDialog *dialog) : dialog_(dialog), serial_(shared().nextSerial++) {
  shared().tabs[serial_] = this;
  g_object_set_data(G_OBJECT(dialog_), kTabKey, this);
  g_signal_connect_swapped(dialog_, "destroy", G_CALLBACK(+[](Tab *t) { Guard("the dialog's end", [&] { t->destroyed(); }); }),
                           this);
  WatchJobs(shared().trace);
}

Tab::~Tab() = default;

void Tab::destroyed() {
  if (busy_) {
    dying_ = true; // the tab goes once Print's checks are over
    return;
  }
  releasePanel();
  g_signal_handlers_disconnect_by_data(dialog_, this);
  for (GtkWidget *w : {page_, label_, help_})
    if (w) {
      g_signal_handlers_disconnect_by_data(w, this);
      g_object_unref(w);
    }
  g_object_set_data(G_OBJECT(dialog_), kTabKey, nullptr);
  shared().tabs.erase(serial_);
  delete this;
}

void Tab::QueueReady(const std::string &queue) {
  for (auto &[serial, tab] : shared().tabs)
    if (tab->queue_ == queue && !tab->session_) {
      if (auto setup = shared().loader.take(queue)) tab->buildPanel(queue, *std::move(setup));
      return;
    }
  // Nobody waits for it any more: its PPD would be stale by the next dialog.
  shared().loader.take(queue);
}

void Tab::printerChanged(GtkPrinter *printer) {
  std::string name = printer ? gtk_printer_get_name(printer) : "";
  if (name == queue_ && (session_ || shared().loader.started(name))) return;
  releasePanel();
  queue_ = name;
  selected_ = g_get_monotonic_time();
  caps_.reset();
  shared().trace({{"event", "printer"}, {"name", name.empty() ? pdegtk::json(nullptr) : pdegtk::json(name)}});
  if (name.empty()) return;
  // GTK's CUPS backend lists printers it found on the network under names
  // no queue can have: no scheduler's queue, no panel (and no secret).
  if (!pdecore::ValidQueueName(name)) {
    shared().trace({{"event", "panel"}, {"printer", name}, {"name", nullptr}, {"why", "not a queue"}});
    return;
  }
  askCapabilities(name);
  if (auto setup = shared().loader.take(name)) return buildPanel(name, *std::move(setup));
  shared().loader.start(name);
}

void Tab::askCapabilities(const std::string &queue) {
  // On a thread of its own, with a connection of its own and the program's
  // libcups settings as they are: the dialog never waits on the scheduler.
  // libcups keeps its password callback a thread's own: these threads
  // never prompt (libcups's default asks on the terminal), and a queue
  // that wants a password for its attributes gets no tab.
  std::thread([serial = serial_, queue] {
    auto *answer = new CapsAnswer{serial, queue, pdecore::Fail("")};
    Guard("asking the print server", [&] {
      pdecore::RefusePasswordPrompts();
      auto connection = pdecore::Connection::Open("");
      answer->caps = connection ? pdecore::QueryQueue(*connection, queue)
                                : pdecore::Result<pdecore::QueueCapabilities>(connection.error());
    });
    g_idle_add(
        +[](gpointer data) -> gboolean {
          std::unique_ptr<CapsAnswer> a(static_cast<CapsAnswer *>(data));
          auto it = shared().tabs.find(a->serial);
          if (it != shared().tabs.end() && it->second->queue_ == a->queue && a->caps)
            it->second->caps_ = *a->caps;
          return G_SOURCE_REMOVE;
        },
        answer);
  }).detach();
}

void Tab::buildPanel(const std::string &queue, pdecore::Result<pdecore::QueueSetup> setup) {
  auto noPanel = [&](const std::string &why) {
    pdegtk::json e = {{"event", "panel"}, {"printer", queue}, {"name", nullptr}};
    if (!why.empty()) e["why"] = why;
    shared().trace(e);
  };
  if (!setup) {
    // The dialog stays as GTK made it; the program's user can read why.
    Say(queue + ": no Job Accounting tab: " + setup.error().text());
    return noPanel(setup.error().text());
  }
  if (!setup->ppd) return noPanel("the queue has no PPD");
  if (shared().bundleFailed) return noPanel("the plug-in cannot be loaded");
  // One panel in a process: another dialog's goes.
  if (shared().active && shared().active != this) shared().active->releasePanel();
  if (shared().trace.on()) pde::SetLogToStderr(false);
  face_ = std::make_unique<pdegtk::PanelFace>(shared().trace, GTK_WINDOW(dialog_));
  shared().active = this;
  pdecore::SessionOptions so;
  so.plugin = BundlePath();
  so.settings = carried_;
  auto session = pdecore::OpenQueueSession(*std::move(setup), so);
  if (!session || !*session) {
    if (!session) {
      Say(queue + ": no Job Accounting tab: " + session.error().text());
      // Said once: the next queue would fail the same way.
      if (session.error().status == pdecore::kExitPlugIn) shared().bundleFailed = true;
    }
    noPanel(session ? "the queue has no PPD" : session.error().text());
    return releasePanel();
  }
  session_ = *std::move(session);
  pdegtk::RunModalWindowsOnGtk(*session_);
  auto names = session_->openPanels(ja::kPanelType);
  pde::PDEPanel *panel = session_->panel();
  if (panel)
    for (const std::string &option : PanelOptions(*panel))
      if (auto marked = session_->markedChoice(option)) advancedSeen_[option] = *marked;
  pde::View *view = panel ? panel->panelView() : nullptr;
  if (!names || !panel || !view) {
    noPanel("");
    return releasePanel();
  }
  std::optional<pde::PDEError> error;
  bool restored = panel->restoreValuesAndReturnError(&error);
  std::string name = pde::ToUTF8(panel->panelName().value_or(pde::U("Job Accounting")));
  addPage();
  face_->attach(*view, GTK_BOX(page_));
  face_->setAlertTitle(name);
  gtk_label_set_text(GTK_LABEL(label_), name.c_str());
  // How long the user waited for the tab, from the printer's selection.
  shared().trace({{"event", "panel"},
                  {"printer", queue},
                  {"name", name},
                  {"restore", restored},
                  {"ms", (g_get_monotonic_time() - selected_) / 1000.0}});
  gtk_widget_show(page_);
  gtk_widget_show(help_);
  if (gtk_widget_get_mapped(page_)) tabShown();
}

void Tab::addPage() {
  if (page_) return;
  // Added with the first panel, not before: a dialog that never shows one
  // stays as GTK made it.
  page_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_container_set_border_width(GTK_CONTAINER(page_), 12);
  label_ = g_object_ref_sink(gtk_label_new("Job Accounting"));
  gtk_print_unix_dialog_add_custom_tab(dialog_, page_, label_);
  g_signal_connect_swapped(page_, "map", G_CALLBACK(+[](Tab *t) { Guard("the tab", [&] { t->tabShown(); }); }), this);
  g_signal_connect_swapped(page_, "unmap", G_CALLBACK(+[](Tab *t) { Guard("the tab", [&] { t->tabHidden(); }); }),
                           this);
  help_ = GTK_WIDGET(g_object_ref(gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Help", GTK_RESPONSE_HELP)));
  gtk_widget_set_no_show_all(help_, TRUE);
}

void Tab::releasePanel() {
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
  face_.reset();
  advancedSeen_.clear();
  if (shared().active == this) shared().active = nullptr;
}

// ---------------------------------------------------------------------------
// The tab shown and hidden, Print

void Tab::takeAdvancedTabChanges() {
  if (!session_ || !session_->panel()) return;
  GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(dialog_);
  for (const std::string &option : PanelOptions(*session_->panel())) {
    const gchar *value = gtk_print_settings_get(settings, ("cups-" + option).c_str());
    if (!value) continue;
    std::string &seen = advancedSeen_[option];
    if (seen != value && session_->hostChange(option, value))
      shared().trace({{"event", "advanced"}, {"option", option}, {"choice", value}});
    seen = value;
  }
  g_object_unref(settings);
}

void Tab::tabShown() {
  if (!session_ || !session_->panel() || tabCurrent_) return;
  tabCurrent_ = true;
  takeAdvancedTabChanges();
  session_->panel()->willShow();
  shared().trace({{"event", "show"}});
}

void Tab::tabHidden() {
  if (!tabCurrent_) return;
  tabCurrent_ = false;
  if (!session_ || !session_->panel()) return;
  bool hide = session_->panel()->shouldHide();
  shared().trace({{"event", "hide"}, {"result", hide}});
}

bool Tab::response(int id) {
  // Print's checks run the confirmation window and alerts on GTK's main
  // loop: an answer meanwhile (the dialog's close box) waits for them.
  if (busy_) return true;
  if (!session_ || !session_->panel()) return false;
  if (id == GTK_RESPONSE_HELP) {
    bool shown = session_->panel()->shouldShowHelp();
    shared().trace({{"event", "help-call"}, {"result", shown}});
    return true;
  }
  if (id == GTK_RESPONSE_OK) {
    busy_ = true;
    bool printed = print();
    busy_ = false;
    if (dying_) {
      // Destroyed while Print's windows ran: its answer no longer matters.
      destroyed();
      return true;
    }
    if (!printed) return true; // the dialog stays open with the user's entries
  } else {
    shared().trace({{"event", "cancel"}});
  }
  // Print committed its values, or nothing goes: the panel goes with its
  // secrets either way.
  releasePanel();
  return false;
}

void Tab::refuse(const std::string &why) {
  shared().trace({{"event", "refused"}, {"printer", queue_}, {"why", why}});
  face_->showError(kTitle, "The job was not sent to " + queue_, Capitalized(why) + ".");
}

bool Tab::print() {
  pde::PDEPanel &panel = *session_->panel();
  takeAdvancedTabChanges();
  if (!face_->storeAndAskToPrint(panel)) return false;
  if (!session_) return false; // the dialog went while the confirmation window ran
  ppd_file_t *ppd = session_->ppd();
  if (auto conflict = pdecore::ConflictRefusal(ppd)) return refuse(*conflict), false;
  if (!caps_)
    return refuse("the print server has not said yet what the queue " + queue_ + " takes; try Print again"), false;
  pdecore::AccountValues account = pdecore::GatherAccountValues(ppd, session_->callback().printSettings());
  if (auto refusal = pdecore::AccountRefusal(account, &*caps_, queue_)) return refuse(*refusal), false;
  if (!pdecore::MarkedAccountType(ppd).attributes.empty())
    if (auto dropped = pdecore::AccountingNotPassedOn(account, *caps_, queue_, "nothing was sent"))
      return refuse(*dropped), false;
  if (auto lost = pdecore::OptionsNotForwarded(account, *caps_, pdecore::PPDPassesPDF(ppd), false, queue_,
                                               "nothing was sent"))
    return refuse(*lost), false;
  JobValues values = ValuesFor(queue_, account, *caps_, pdecore::PPDTakesAccountID(ppd));
  if (auto changed = ChangedByGtk(values)) return refuse(*changed), false;
  if (values.secret) {
    // GTK sends the job over a connection made with the program's libcups
    // settings: a secret leaves this machine only encrypted.
    std::string server = cupsServer();
    bool local = server.empty() || server[0] == '/' || server == "localhost" || server.rfind("localhost:", 0) == 0 ||
                 server.rfind("127.", 0) == 0 || server == "::1" || server.rfind("[::1]", 0) == 0;
    http_encryption_t e = cupsEncryption();
    if (!local && e != HTTP_ENCRYPTION_REQUIRED && e != HTTP_ENCRYPTION_ALWAYS)
      return refuse("the password would go unencrypted to the print server " + server +
                    "; this program's print settings do not ask for encryption"),
             false;
  }
  pdegtk::json names = pdegtk::json::array();
  for (auto &[name, value] : values.options) names.push_back(name);
  shared().trace({{"event", "commit"}, {"printer", queue_}, {"options", names}});
  Commit(std::move(values));
  return true;
}

} // namespace jagtk

// ---------------------------------------------------------------------------
// The entry point

namespace {

void PrinterChanged(GtkPrintUnixDialog *dialog, GtkPrinter *printer) {
  jagtk::Guard("the selected printer", [&] {
    jagtk::Tab *tab = printer ? &jagtk::Tab::Of(dialog) : jagtk::Tab::Find(dialog);
    if (tab) tab->printerChanged(printer);
  });
}

gboolean Response(GtkPrintUnixDialog *dialog, gint id) {
  gboolean stop = FALSE;
  jagtk::Guard("the dialog's answer", [&] {
    if (jagtk::Tab *tab = jagtk::Tab::Find(dialog)) stop = tab->response(id);
  });
  return stop;
}

} // namespace

extern "C" __attribute__((visibility("default"))) const JobAccountingTab *jobaccounting_tab(void) {
  static const JobAccountingTab entry = {JOBACCOUNTING_TAB_VERSION, PrinterChanged, Response};
  return &entry;
}
