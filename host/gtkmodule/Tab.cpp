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
#include "core/QueuePolicy.h"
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
constexpr char kNetworkPrinter[] = "a printer found on the network, not a queue of the print server's";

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

pdecore::Result<pdecore::QueueCapabilities> AskCapabilities(const pdecore::Connection &c, const std::string &queue) {
  return pdecore::QueryQueue(c, queue);
}

// Whether the scheduler asks who makes a job on the queue and who changes
// the subscriptions on it: asked in the program's user's name, with
// requests that change nothing (the core's check, without a held job).
pdecore::Result<pdecore::PolicyCheck> AskPolicy(const pdecore::Connection &c, const std::string &queue) {
  return pdecore::CheckQueuePolicy(c, queue, cupsUser());
}

// What a thread of the tab's learnt from the print server, for the tab
// that asked, while it still shows the queue.
template <class T> struct Answer {
  unsigned serial;
  std::string queue;
  pdecore::Result<T> result;
  std::optional<pdecore::Result<T>> Tab::*into;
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

Tab::Tab(GtkPrintUnixDialog *dialog)
    : dialog_(dialog), serial_(shared().nextSerial++),
      tab_(shared().trace, dialog, pdegtk::PanelTab::FaceLife::Panel) {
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
  g_object_set_data(G_OBJECT(dialog_), kTabKey, nullptr);
  shared().tabs.erase(serial_);
  delete this;
}

void Tab::QueueReady(const std::string &queue) {
  for (auto &[serial, tab] : shared().tabs)
    if (tab->queue_ == queue && !tab->tab_.session()) {
      if (auto setup = shared().loader.take(queue)) tab->buildPanel(queue, *std::move(setup));
      return;
    }
  // Nobody waits for it any more: its PPD would be stale by the next dialog.
  shared().loader.take(queue);
}

void Tab::printerChanged(GtkPrinter *printer) {
  std::string name = printer ? gtk_printer_get_name(printer) : "";
  if (name == queue_ && (tab_.session() || shared().loader.started(name))) return;
  releasePanel();
  queue_ = name;
  selected_ = g_get_monotonic_time();
  caps_.reset();
  policy_.reset();
  shared().trace({{"event", "printer"}, {"name", name.empty() ? pdegtk::json(nullptr) : pdegtk::json(name)}});
  if (name.empty()) return;
  // GTK's CUPS backend lists printers it found on the network under names
  // no queue can have: no scheduler's queue, no panel (and no secret).
  if (!pdecore::ValidQueueName(name)) {
    shared().trace({{"event", "panel"}, {"printer", name}, {"name", nullptr}, {"why", "not a queue"}});
    return;
  }
  askServer(name, AskCapabilities, &Tab::caps_);
  if (auto setup = shared().loader.take(name)) return buildPanel(name, *std::move(setup));
  shared().loader.start(name);
}

template <class T>
void Tab::askServer(const std::string &queue, pdecore::Result<T> (*ask)(const pdecore::Connection &, const std::string &),
                    std::optional<pdecore::Result<T>> Tab::*into) {
  // On a thread of its own, with a connection of its own and the program's
  // libcups settings as they are: the dialog never waits on the scheduler.
  // libcups keeps its password callback a thread's own: these threads
  // never prompt (libcups's default asks on the terminal), and a queue
  // that wants a password for its attributes gets no tab.
  std::thread([serial = serial_, queue, ask, into] {
    auto *answer = new Answer<T>{serial, queue, pdecore::Fail("the print server did not answer"), into};
    Guard("asking the print server", [&] {
      pdecore::RefusePasswordPrompts();
      auto connection = pdecore::Connection::Open("");
      answer->result = connection ? ask(*connection, queue) : pdecore::Result<T>(connection.error());
    });
    g_idle_add(
        +[](gpointer data) -> gboolean {
          std::unique_ptr<Answer<T>> a(static_cast<Answer<T> *>(data));
          Guard("the print server's answer", [&] {
            auto it = shared().tabs.find(a->serial);
            if (it != shared().tabs.end() && it->second->queue_ == a->queue) it->second->answered(it->second->*(a->into), a->result);
          });
          return G_SOURCE_REMOVE;
        },
        answer);
  }).detach();
}

void Tab::answered(std::optional<pdecore::Result<pdecore::QueueCapabilities>> &into,
                   const pdecore::Result<pdecore::QueueCapabilities> &caps) {
  into = caps;
  if (foundOnTheNetwork() && tab_.session()) {
    // Its panel went up before the scheduler said what the queue is.
    releasePanel();
    tab_.noPanel(queue_, kNetworkPrinter);
  }
}

bool Tab::foundOnTheNetwork() const { return caps_ && *caps_ && (*caps_)->temporary; }

void Tab::answered(std::optional<pdecore::Result<pdecore::PolicyCheck>> &into,
                   const pdecore::Result<pdecore::PolicyCheck> &policy) {
  into = policy;
  shared().trace({{"event", "policy"},
                  {"printer", queue_},
                  {"asks", policy && policy->asksWhoIsThere()},
                  {"trusted", policy ? policy->trusted : std::vector<std::string>{}}});
}

void Tab::buildPanel(const std::string &queue, pdecore::Result<pdecore::QueueSetup> setup) {
  if (!setup) {
    // The dialog stays as GTK made it; the program's user can read why.
    Say(queue + ": no Job Accounting tab: " + setup.error().text());
    return tab_.noPanel(queue, setup.error().text());
  }
  if (!setup->ppd) return tab_.noPanel(queue, "the queue has no PPD");
  // GTK has the scheduler make a queue for a printer it found on the
  // network when the user picks one (printer-is-temporary, its device the
  // printer's own address): that printer is no queue of the
  // administrator's, and gets no tab and no secret.
  if (foundOnTheNetwork()) return tab_.noPanel(queue, kNetworkPrinter);
  if (shared().bundleFailed) return tab_.noPanel(queue, "the plug-in cannot be loaded");
  // One panel in a process: another dialog's goes.
  if (shared().active && shared().active != this) shared().active->releasePanel();
  if (shared().trace.on()) pde::SetLogToStderr(false);
  shared().active = this;
  pdecore::SessionOptions so;
  so.plugin = BundlePath();
  // The page is added with the first panel, not before: a dialog that
  // never shows one stays as GTK made it.
  auto opened = tab_.open(*std::move(setup), so, selected_);
  if (!opened) {
    Say(queue + ": no Job Accounting tab: " + opened.error().text());
    // Said once: the next queue would fail the same way.
    if (opened.error().status == pdecore::kExitPlugIn) shared().bundleFailed = true;
    tab_.noPanel(queue, opened.error().text());
  }
  if (!opened || *opened != pdegtk::PanelTab::Opened::Panel) return releasePanel();
  // The held-job road's rule holds for the module's job too: only a queue
  // whose policy asks who makes and changes its jobs gets the user's
  // accounting. Asked once the queue shows a panel, while the user fills it.
  if (!policy_) askServer(queue, AskPolicy, &Tab::policy_);
}

void Tab::releasePanel() {
  tab_.release();
  if (shared().active == this) shared().active = nullptr;
}

// ---------------------------------------------------------------------------
// Print

bool Tab::response(int id) {
  // Print's checks run the confirmation window and alerts on GTK's main
  // loop: an answer meanwhile (the dialog's close box) waits for them.
  if (busy_) return true;
  if (!tab_.panel()) return false;
  if (id == GTK_RESPONSE_HELP) return tab_.help();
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
  // A reason that ends with the lines to add (the policy's) takes no stop.
  bool lines = !why.empty() && why.back() == '\n';
  tab_.face().showError(kTitle, "The job was not sent to " + queue_, Capitalized(why) + (lines ? "" : "."));
}

bool Tab::print() {
  pde::PDEPanel &panel = *tab_.panel();
  tab_.takeAdvancedTabChanges();
  if (!tab_.face().storeAndAskToPrint(panel)) return false;
  pdecore::Session *session = tab_.session();
  if (!session) return false; // the dialog went while the confirmation window ran
  ppd_file_t *ppd = session->ppd();
  if (auto conflict = pdecore::ConflictRefusal(ppd)) return refuse(*conflict), false;
  if (!caps_ || !policy_)
    return refuse("the print server has not said yet what the queue " + queue_ + " takes; try Print again"), false;
  if (!*caps_) return refuse((*caps_).error().message()), false;
  if (!*policy_)
    return refuse("the print server did not say whether it asks who makes and changes the jobs on " + queue_ + " (" +
                  (*policy_).error().message() + "); no accounting is put on its jobs"),
           false;
  if (!(*policy_)->asksWhoIsThere()) return refuse(pdecore::PolicyAdvice(queue_, **policy_)), false;
  const pdecore::QueueCapabilities &caps = **caps_;
  pdecore::AccountValues account = pdecore::GatherAccountValues(ppd, session->callback().printSettings());
  if (auto refusal = pdecore::AccountRefusal(account, &caps, queue_)) return refuse(*refusal), false;
  if (!pdecore::MarkedAccountType(ppd).attributes.empty())
    if (auto dropped = pdecore::AccountingNotPassedOn(account, caps, queue_, "nothing was sent"))
      return refuse(*dropped), false;
  if (auto lost = pdecore::OptionsNotForwarded(account, caps, pdecore::PPDPassesPDF(ppd), false, queue_,
                                               "nothing was sent"))
    return refuse(*lost), false;
  JobValues values = ValuesFor(queue_, account, caps, pdecore::PPDTakesAccountID(ppd));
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
