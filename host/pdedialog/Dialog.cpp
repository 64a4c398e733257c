// SPDX-License-Identifier: Apache-2.0
// The print dialog, its panel tab and the job.
#include "pdedialog/Dialog.h"

#include "core/Files.h"
#include "core/HeldJobs.h"
#include "core/PrintRoad.h"
#include "core/Queue.h"
#include "core/Server.h"
#include "core/Submit.h"
#include "core/Text.h"
#include "gtk/Display.h"
#include "gtk/PasswordDialog.h"

#include <ja/AccountTypes.h>

#include <gtk/gtkunixprint.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pdedialog {

using json = pdegtk::json;

namespace {

constexpr char kDialogTitle[] = "Print";

// "1-3,5" from GTK's page ranges (counted from 0).
std::string PageRanges(GtkPrintSettings *settings) {
  gint n = 0;
  GtkPageRange *ranges = gtk_print_settings_get_page_ranges(settings, &n);
  std::string out;
  for (gint i = 0; i < n; ++i) {
    if (!out.empty()) out += ",";
    out += std::to_string(ranges[i].start + 1);
    if (ranges[i].end > ranges[i].start) out += "-" + std::to_string(ranges[i].end + 1);
  }
  g_free(ranges);
  return out;
}

// The job attributes the General and Page Setup tabs set: a PPD option of
// the same name on the Advanced tab never overrides what the user set there.
bool IsDialogTabAttribute(const std::string &name) {
  static const char *const kNames[] = {"copies",  "multiple-document-handling", "page-ranges", "sides",
                                       "media",   "number-up",                  "orientation-requested",
                                       "PageSize", "PageRegion"};
  for (const char *n : kNames)
    if (!strcasecmp(n, name.c_str())) return true;
  return false;
}

// Copies standard input into a private temporary file; its path, or why
// not. The messages call it standard input, never by the copy's name.
pdecore::Result<std::string> CopyStandardInput() {
  const std::string name = pdecore::kStandardInputName;
  const char *tmpdir = std::getenv("TMPDIR");
  const std::string dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
  std::string path = dir + "/pdedialog-stdin-XXXXXX";
  int fd = mkstemp(path.data()); // mode 0600: only the user reads the document
  if (fd < 0)
    return pdecore::Fail(name + ": cannot make a temporary file in " + dir + ": " + std::string(std::strerror(errno)));
  char buffer[65536];
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || write(fd, buffer, static_cast<size_t>(n)) != n) {
      int error = errno;
      close(fd);
      unlink(path.c_str());
      return pdecore::Fail(name + ": " + std::string(std::strerror(error)));
    }
  }
  close(fd);
  return path;
}

} // namespace

Dialog::Dialog(Options options) : opt_(std::move(options)), trace_(opt_.trace) {}

Dialog::~Dialog() {
  end();
  if (dialog_) {
    gtk_widget_destroy(dialog_);
    g_object_unref(dialog_);
  }
}

void Dialog::end() {
  tab_.reset();
  // The dialog is done: a queue still being set up (a PPD still coming, a
  // server that stalls) is given up now, not at its deadline.
  pdecore::EndAllExchanges();
  loader_.reset();
  if (!stdinCopy_.empty()) unlink(stdinCopy_.c_str());
  stdinCopy_.clear();
}

// ---------------------------------------------------------------------------
// The run

pdecore::Result<int> Dialog::run() {
  // The document is checked before the dialog opens, not after the user has
  // typed a password.
  if (opt_.file == "-") {
    auto copy = CopyStandardInput();
    if (!copy) return copy.error();
    opt_.file = stdinCopy_ = *copy;
  }
  if (auto document = pdecore::OpenForReading(opt_.file, pdecore::FileKind::Document,
                                              stdinCopy_.empty() ? "" : pdecore::kStandardInputName);
      !document)
    return document.error();
  // The dialog lists the queues of the server in use, and only those: the
  // job goes to a CUPS queue whichever printer is picked.
  if (!opt_.server.empty()) {
    setenv("CUPS_SERVER", opt_.server.c_str(), 1);
    cupsSetServer(opt_.server.c_str());
  }
  // A print server that asks for the user's password is answered from
  // --password-fd or in a dialog of the face's own, on every thread that
  // asks it.
  pdecore::SetPasswordAsker(pdegtk::DialogPasswordAsker(
      opt_.passwordFd, [trace = trace_](const std::string &what, const pdecore::PasswordQuestion &q) {
        trace({{"event", "password"}, {"what", what}, {"server", q.server}, {"user", q.user}});
      }));
  pdecore::RefusePasswordPrompts();
  // The queue named is set up while GTK starts and finds its printers.
  loader_ = std::make_unique<pdegtk::QueueLoader>(opt_.server, [this](const std::string &q) { queueReady(q); },
                                                  pdecore::RefusePasswordPrompts);
  if (!opt_.printer.empty()) loader_->start(opt_.printer);
  if (pdecore::Status opened = pdegtk::OpenDisplay(opt_.display); !opened) return opened.error();
  g_object_set(gtk_settings_get_default(), "gtk-print-backends", "cups", nullptr);
  if (opt_.trace) pde::SetLogToStderr(false);

  dialog_ = gtk_print_unix_dialog_new(kDialogTitle, nullptr);
  g_object_ref_sink(dialog_);
  GtkPrintUnixDialog *pd = GTK_PRINT_UNIX_DIALOG(dialog_);
  gtk_print_unix_dialog_set_embed_page_setup(pd, TRUE);
  if (!opt_.printer.empty()) {
    GtkPrintSettings *settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, opt_.printer.c_str());
    gtk_print_unix_dialog_set_settings(pd, settings);
    g_object_unref(settings);
  }
  // The panel's page: present from the start, shown only for a queue whose
  // PPD makes the plug-in offer a panel.
  tab_ = std::make_unique<pdegtk::PanelTab>(trace_, pd, pdegtk::PanelTab::FaceLife::Tab);
  tab_->addPage();
  // This dialog draws its own panel tab: the GTK 3 module, where a
  // session loads it, adds none.
  g_object_set_data(G_OBJECT(dialog_), "jobaccounting-tab", tab_->page());
  g_signal_connect_swapped(dialog_, "notify::selected-printer", G_CALLBACK(+[](Dialog *d) { d->printerChanged(); }),
                           this);
  g_signal_connect(dialog_, "response", G_CALLBACK(+[](GtkDialog *, gint id, gpointer d) {
                     static_cast<Dialog *>(d)->response(id);
                   }),
                   this);
  // The close box and Escape answer Cancel (through GtkDialog's own
  // handler, which runs first); the dialog is not destroyed under the run.
  g_signal_connect(dialog_, "delete-event", G_CALLBACK(+[](GtkWidget *, GdkEvent *, gpointer) -> gboolean {
                     return TRUE;
                   }),
                   nullptr);
  std::string server = pdecore::ServerName(opt_.server);
  // Whether another process of the user may read this one (it may not:
  // main made it so), for a test to see from outside.
  trace_({{"event", "start"}, {"file", opt_.file}, {"server", server}, {"dumpable", prctl(PR_GET_DUMPABLE) != 0}});
  gtk_widget_show(dialog_);
  trace_({{"event", "dialog"}, {"title", kDialogTitle}});
  if (!opt_.printer.empty() && loader_->hasPPD(opt_.printer)) {
    // The queue named is set up already (it usually is by now): its panel
    // is in the first frame, as GTK's own tabs are; GTK selects the
    // printer once its backend lists it. The server answered and has it.
    queue_ = opt_.printer;
    trace_({{"event", "printer"}, {"name", queue_}});
    buildPanel(queue_, *loader_->take(queue_));
  } else {
    // Told once the dialog is on screen, over it.
    g_idle_add(+[](gpointer d) -> gboolean {
      static_cast<Dialog *>(d)->checkServerAndPrinter();
      return G_SOURCE_REMOVE;
    }, this);
  }
  if (!finished_) gtk_main();
  return status_;
}

void Dialog::showError(const std::string &primary, const std::string &secondary) {
  tab_->face().showError(kDialogTitle, primary, secondary);
}

void Dialog::checkServerAndPrinter() {
  if (finished_) return;
  std::string server = pdecore::ServerName(opt_.server);
  auto connection = pdecore::Connection::Open(opt_.server);
  if (!connection) {
    // The dialog stays open (GTK keeps looking for queues), but the user
    // learns why it lists none.
    trace_({{"event", "server"}, {"reachable", false}});
    showError("The print server " + server + " cannot be reached",
              connection.error().message() + "\nThe dialog lists no printers from it.");
    return;
  }
  if (opt_.printer.empty()) return;
  auto queue = pdecore::QueryQueue(*connection, opt_.printer);
  if (queue) return;
  // Only the scheduler's own "not found" says the printer is not there;
  // a server that broke off or stalled said nothing of it.
  if (pdecore::ServerWentAway())
    showError("The print server " + server + " did not answer for the printer " + opt_.printer,
              queue.error().message() + ".");
  else if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND)
    showError("The printer " + opt_.printer + " does not exist",
              queue.error().message() + " on the print server " + server + ". Pick a printer in the list.");
  else
    showError("The print server " + server + " refused to describe the printer " + opt_.printer,
              queue.error().message() + ".");
}

void Dialog::response(int id) {
  if (finished_) return;
  if (id == GTK_RESPONSE_HELP) {
    g_signal_stop_emission_by_name(dialog_, "response");
    tab_->help();
    return;
  }
  if (id == GTK_RESPONSE_OK) {
    if (!printJob()) {
      // The dialog stays open with the user's entries as they were.
      g_signal_stop_emission_by_name(dialog_, "response");
      return;
    }
  } else {
    trace_({{"event", "cancel"}});
  }
  finished_ = true;
  tab_->endShowing();
  gtk_widget_hide(dialog_);
  gtk_main_quit();
}

// ---------------------------------------------------------------------------
// Printers and the panel

void Dialog::printerChanged() {
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog_));
  std::string name = printer ? gtk_printer_get_name(printer) : "";
  if (finished_ || name == queue_) return;
  tab_->release();
  queue_ = name;
  trace_({{"event", "printer"}, {"name", name.empty() ? json(nullptr) : json(name)}});
  if (name.empty()) return;
  if (auto setup = loader_->take(name)) return buildPanel(name, *std::move(setup));
  loader_->start(name);
}

void Dialog::queueReady(const std::string &queue) {
  // A setup for a printer no longer (or not yet) selected waits to be taken.
  if (finished_ || queue != queue_ || tab_->session()) return;
  if (auto setup = loader_->take(queue)) buildPanel(queue, *std::move(setup));
}

void Dialog::buildPanel(const std::string &queue, pdecore::Result<pdecore::QueueSetup> setup) {
  pdecore::SessionOptions so;
  so.plugin = opt_.plugin;
  so.lang = opt_.lang;
  so.userName = opt_.userName;
  auto opened = setup ? tab_->open(*std::move(setup), so) : pdecore::Result<pdegtk::PanelTab::Opened>(setup.error());
  if (opened) return;
  std::fprintf(stderr, "pdedialog: %s: %s\n", queue.c_str(), opened.error().text().c_str());
  tab_->noPanel(queue, opened.error().text());
  if (opened.error().status == pdecore::kExitPlugIn) {
    // The plug-in cannot be loaded: as pdehost, the run ends.
    status_ = pdecore::kExitPlugIn;
    finished_ = true;
    gtk_main_quit();
    return;
  }
  // The queue's PPD could not be fetched or read: the tab says why there
  // is no panel, in the window the user looks at.
  std::string why = opened.error().text();
  if (!why.empty()) why[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(why[0])));
  tab_->showMessage("Job accounting is not available for " + queue, why + ".");
}

// ---------------------------------------------------------------------------
// The tab and the job

std::vector<std::pair<std::string, std::string>>
Dialog::dialogSettings(const std::vector<std::string> &panelOptions) {
  GtkPrintUnixDialog *pd = GTK_PRINT_UNIX_DIALOG(dialog_);
  GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(pd);
  std::vector<std::pair<std::string, std::string>> out;
  if (int copies = gtk_print_settings_get_n_copies(settings); copies > 1) {
    out.emplace_back("copies", std::to_string(copies));
    out.emplace_back("multiple-document-handling", gtk_print_settings_get_collate(settings)
                                                       ? "separate-documents-collated-copies"
                                                       : "separate-documents-uncollated-copies");
  }
  if (gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_RANGES)
    if (std::string ranges = PageRanges(settings); !ranges.empty()) out.emplace_back("page-ranges", ranges);
  switch (gtk_print_settings_get_duplex(settings)) {
  case GTK_PRINT_DUPLEX_HORIZONTAL: out.emplace_back("sides", "two-sided-long-edge"); break;
  case GTK_PRINT_DUPLEX_VERTICAL: out.emplace_back("sides", "two-sided-short-edge"); break;
  case GTK_PRINT_DUPLEX_SIMPLEX: break;
  }
  if (int up = gtk_print_settings_get_number_up(settings); up > 1) out.emplace_back("number-up", std::to_string(up));
  if (GtkPageSetup *setup = gtk_print_unix_dialog_get_page_setup(pd)) {
    if (GtkPaperSize *paper = gtk_page_setup_get_paper_size(setup)) {
      const char *ppdName = gtk_paper_size_get_ppd_name(paper);
      out.emplace_back("media", ppdName && *ppdName ? ppdName : gtk_paper_size_get_name(paper));
    }
    switch (gtk_page_setup_get_orientation(setup)) {
    case GTK_PAGE_ORIENTATION_LANDSCAPE: out.emplace_back("orientation-requested", "4"); break;
    case GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE: out.emplace_back("orientation-requested", "5"); break;
    case GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT: out.emplace_back("orientation-requested", "6"); break;
    case GTK_PAGE_ORIENTATION_PORTRAIT: break;
    }
  }
  // The PPD options and job options of the Advanced and Job tabs ("cups-"
  // keys): the panel's marks win for the options it owns, the General and
  // Page Setup tabs for the attributes they set (the road drops a secret's
  // key).
  struct Collect {
    std::vector<std::pair<std::string, std::string>> *out;
    const std::vector<std::string> *owned;
  } collect{&out, &panelOptions};
  gtk_print_settings_foreach(
      settings,
      +[](const gchar *key, const gchar *value, gpointer data) {
        auto &c = *static_cast<Collect *>(data);
        if (std::strncmp(key, "cups-", 5) || !value || !*value) return;
        std::string name = key + 5;
        auto same = [&](const std::string &o) { return !strcasecmp(o.c_str(), name.c_str()); };
        if (std::any_of(c.owned->begin(), c.owned->end(), same) || IsDialogTabAttribute(name))
          return;
        c.out->emplace_back(name, value);
      },
      &collect);
  g_object_unref(settings);
  return out;
}

bool Dialog::printJob() {
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog_));
  if (!printer) return false;
  std::vector<std::string> owned;
  if (pde::PDEPanel *shown = tab_->panel()) {
    pde::PDEPanel &panel = *shown;
    // What the Advanced tab says now, so the job, the window and the panel
    // tell one story.
    tab_->takeAdvancedTabChanges();
    if (!tab_->face().storeAndAskToPrint(panel)) return false;
    for (auto &k : panel.supportedPPDOptionKeys()) owned.push_back(pde::ToUTF8(k));
  }
  pdecore::PrintRequest r;
  r.server = opt_.server;
  r.destination = gtk_printer_get_name(printer);
  r.document = opt_.file;
  r.fromStandardInput = !stdinCopy_.empty();
  r.raw = opt_.raw;
  r.faceOptions = dialogSettings(owned);
  auto printed = pdecore::Print(tab_->session(), r);
  if (!printed) {
    const std::string &message = printed.error().message();
    trace_({{"event", "job"}, {"printer", r.destination}, {"ok", false}, {"message", message}});
    std::fprintf(stderr, "pdedialog: %s\n", message.c_str());
    pdecore::EndBySignal(printed.error());
    showError("The job was not sent to " + r.destination, message);
    return false;
  }
  json options = json::object();
  for (auto &[k, v] : printed->faceOptions) options[k] = v;
  for (auto &[k, v] : printed->jobOptions) options[k] = v;
  trace_({{"event", "job"},
         {"printer", r.destination},
         {"ok", true},
         {"id", printed->jobID},
         {"options", options},
         {"password", printed->sentSecret ? json(pdecore::kSecretMask) : json(nullptr)}});
  if (!opt_.trace) std::printf("job %d sent to %s\n", printed->jobID, r.destination.c_str());
  return true;
}

} // namespace pdedialog
