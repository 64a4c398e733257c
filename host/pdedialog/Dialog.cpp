// The print dialog, its panel tab and the job.
#include "pdedialog/Dialog.h"

#include "core/Submit.h"
#include "core/Failure.h"
#include "core/PlugInNames.h"
#include "core/ServerAddress.h"
#include "core/Text.h"

#include <gtk/gtkunixprint.h>

#include <cups/cups.h>
#include <cups/ppd.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdedialog {

using json = nlohmann::json;

namespace {

constexpr char kMask[] = "********";
constexpr char kDialogTitle[] = "Print";

// A connection to the print server in use, for the queue's PPD and defaults.
struct Server {
  http_t *http = nullptr;
  explicit Server(const std::string &server) {
    std::string host = cupsServer();
    int port = ippPort();
    if (auto address = server.empty() ? std::nullopt : pdehost::ParseServerAddress(server, port))
      host = address->host, port = address->port; // the options checked it
    http = httpConnect2(host.c_str(), port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 10000, nullptr);
  }
  ~Server() {
    if (http) httpClose(http);
  }
};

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

} // namespace

Dialog::Dialog(Options options) : opt_(std::move(options)) {
  int fd = open(opt_.file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw pdehost::Failure{2, opt_.file + ": " + std::strerror(errno)};
  close(fd);
  // The dialog lists the queues of the server in use, and only those: the
  // job goes to a CUPS queue whichever printer is picked.
  if (!opt_.server.empty()) {
    setenv("CUPS_SERVER", opt_.server.c_str(), 1);
    cupsSetServer(opt_.server.c_str());
  }
  setenv("GTK_PRINT_BACKENDS", "cups", 0);
  if (!gtk_init_check(nullptr, nullptr)) throw pdehost::Failure{2, "cannot open the display (is DISPLAY set?)"};
  if (opt_.trace) pde::SetLogToStderr(false);
  pde::Journal::shared().setListener([this](const pde::JournalEvent &e) { journalEvent(e); });
  pde::SetControlObserver(this);
}

Dialog::~Dialog() {
  pde::SetControlObserver(nullptr);
  pde::Journal::shared().setListener(nullptr);
  windowTree_.reset();
  closedTree_.reset();
  if (window_) gtk_widget_destroy(window_);
  if (closedWindow_) gtk_widget_destroy(closedWindow_);
  releasePanel();
  if (dialog_) gtk_widget_destroy(dialog_);
}

void Dialog::trace(json event) {
  if (!opt_.trace) return;
  std::fputs((event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string Dialog::shown(const pde::TextField &field) const {
  std::string text = pde::ToUTF8(field.stringValue());
  return field.isSecure() && !text.empty() ? std::string(kMask) : text;
}

// ---------------------------------------------------------------------------
// The run

int Dialog::run() {
  dialog_ = gtk_print_unix_dialog_new(kDialogTitle, nullptr);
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
  page_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_set_border_width(GTK_CONTAINER(page_), 12);
  tabLabel_ = gtk_label_new("Job Accounting");
  gtk_print_unix_dialog_add_custom_tab(pd, page_, tabLabel_);
  gtk_widget_hide(page_);
  g_signal_connect_swapped(page_, "map", G_CALLBACK(+[](Dialog *d) { d->tabShown(); }), this);
  g_signal_connect_swapped(page_, "unmap", G_CALLBACK(+[](Dialog *d) { d->tabHidden(); }), this);
  helpButton_ = gtk_dialog_add_button(GTK_DIALOG(dialog_), "_Help", GTK_RESPONSE_HELP);
  gtk_widget_set_no_show_all(helpButton_, TRUE);
  gtk_widget_hide(helpButton_);
  g_signal_connect_swapped(dialog_, "notify::selected-printer",
                           G_CALLBACK(+[](Dialog *d) { d->printerChanged(); }), this);
  g_signal_connect(dialog_, "response", G_CALLBACK(+[](GtkDialog *, gint id, gpointer d) {
                     static_cast<Dialog *>(d)->response(id);
                   }),
                   this);
  std::string server = opt_.server.empty() ? std::string(cupsServer()) : opt_.server;
  trace({{"event", "start"}, {"file", opt_.file}, {"server", server}});
  if (!Server(opt_.server).http) {
    // The dialog still opens (GTK keeps looking for queues), but the user
    // should know why it lists none.
    std::fprintf(stderr, "pdedialog: cannot reach the print server %s; the dialog lists no queues from it\n",
                 server.c_str());
    trace({{"event", "server"}, {"reachable", false}});
  }
  gtk_widget_show(dialog_);
  trace({{"event", "dialog"}, {"title", kDialogTitle}});
  if (!finished_) gtk_main();
  return status_;
}

void Dialog::response(int id) {
  if (finished_) return;
  if (id == GTK_RESPONSE_HELP) {
    g_signal_stop_emission_by_name(dialog_, "response");
    if (session_ && session_->panel()) {
      bool shown = session_->panel()->shouldShowHelp();
      trace({{"event", "help-call"}, {"result", shown}});
    }
    return;
  }
  if (id == GTK_RESPONSE_OK) {
    if (!printJob()) {
      // The dialog stays open with the user's entries as they were.
      g_signal_stop_emission_by_name(dialog_, "response");
      return;
    }
  } else {
    trace({{"event", "cancel"}});
  }
  finished_ = true;
  gtk_widget_hide(dialog_);
  gtk_main_quit();
}

// ---------------------------------------------------------------------------
// Printers and the panel

void Dialog::printerChanged() {
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(GTK_PRINT_UNIX_DIALOG(dialog_));
  std::string name = printer ? gtk_printer_get_name(printer) : "";
  if (name == queue_) return;
  releasePanel();
  queue_ = name;
  trace({{"event", "printer"}, {"name", name.empty() ? json(nullptr) : json(name)}});
  if (!name.empty()) buildPanel(name);
}

void Dialog::buildPanel(const std::string &queue) {
  Server server(opt_.server);
  char path[1024] = "";
  time_t modtime = 0;
  if (!server.http ||
      cupsGetPPD3(server.http, queue.c_str(), &modtime, path, sizeof path) != HTTP_STATUS_OK) {
    trace({{"event", "panel"}, {"printer", queue}, {"name", nullptr}, {"why", "the queue has no PPD"}});
    return;
  }
  ppdPath_ = path;
  pdehost::SessionOptions so;
  so.ppd = ppdPath_;
  so.plugin = opt_.plugin;
  so.lang = opt_.lang;
  so.userName = opt_.userName;
  so.settings = carried_;
  try {
    session_ = std::make_unique<pdehost::Session>(so);
  } catch (const pdehost::Failure &f) {
    std::fprintf(stderr, "pdedialog: %s: %s\n", queue.c_str(), f.message.c_str());
    trace({{"event", "panel"}, {"printer", queue}, {"name", nullptr}, {"why", f.message}});
    if (f.status == 1) {
      // The plug-in cannot be loaded: as pdehost, the run ends.
      status_ = 1;
      finished_ = true;
      gtk_main_quit();
    }
    releasePanel();
    return;
  }
  // The queue's own defaults (lpoptions, the server's) over the PPD's.
  if (cups_dest_t *dest = cupsGetNamedDest(server.http, queue.c_str(), nullptr)) {
    cupsMarkOptions(session_->ppd(), dest->num_options, dest->options);
    cupsFreeDests(1, dest);
  }
  // Modal windows run on GTK's main loop, one event at a time.
  session_->setEventSource(
      [] {
        gtk_main_iteration_do(TRUE);
        return pdehost::Session::UserEvent::Delivered;
      },
      nullptr);
  auto names = session_->openPanels(pdehost::kPanelType);
  pde::PDEPanel *panel = session_->panel();
  pde::View *view = panel ? panel->panelView() : nullptr;
  if (!names || !panel || !view) {
    trace({{"event", "panel"}, {"printer", queue}, {"name", nullptr}});
    releasePanel();
    return;
  }
  std::optional<pde::PDEError> error;
  bool restored = panel->restoreValuesAndReturnError(&error);
  std::string name = pde::ToUTF8(panel->panelName().value_or(pde::U("Job Accounting")));
  panelTree_ = std::make_unique<pdegtk::WidgetTree>(*view, treeHooks());
  gtk_label_set_text(GTK_LABEL(tabLabel_), name.c_str());
  gtk_box_pack_start(GTK_BOX(page_), panelTree_->widget(), FALSE, FALSE, 0);
  trace({{"event", "panel"}, {"printer", queue}, {"name", name}, {"restore", restored}});
  gtk_widget_show(page_);
  gtk_widget_show(helpButton_);
  if (gtk_widget_get_mapped(page_)) tabShown();
}

void Dialog::releasePanel() {
  if (session_) {
    // The account ID goes with the user to the next printer; secrets do not.
    carried_.clear();
    if (pde::PrintSettings *s = session_->callback().printSettings())
      for (auto &[k, v] : s->values())
        if (!pdehost::IsSecretKey(pde::ToUTF8(k))) carried_.emplace_back(pde::ToUTF8(k), pde::ToUTF8(v));
  }
  tabCurrent_ = false;
  if (page_) {
    gtk_widget_hide(page_);
    gtk_widget_hide(helpButton_);
  }
  panelTree_.reset();
  session_.reset();
  if (!ppdPath_.empty()) unlink(ppdPath_.c_str());
  ppdPath_.clear();
}

void Dialog::syncTrees() {
  if (panelTree_) panelTree_->sync();
  if (windowTree_) windowTree_->sync();
}

void Dialog::controlDidChange(pde::View &view, pde::ControlChange change) {
  if (panelTree_) panelTree_->changed(view, change);
  if (windowTree_) windowTree_->changed(view, change);
}

pdegtk::WidgetTree::Hooks Dialog::treeHooks() {
  pdegtk::WidgetTree::Hooks h;
  // Edits and picks come at typing speed: their events are built only
  // when they are traced.
  h.edited = [this](pde::TextField &field, bool accepted) {
    if (!opt_.trace) return;
    trace({{"event", "edit"}, {"field", field.outletName()}, {"accepted", accepted}, {"text", shown(field)}});
  };
  h.picked = [this](pde::PopUpButton &popup, std::int64_t index) {
    if (!opt_.trace) return;
    const pde::MenuItem *item = popup.selectedItem();
    trace({{"event", "pick"}, {"popup", popup.outletName()}, {"index", index},
           {"item", item && item->title ? json(pde::ToUTF8(*item->title)) : json(nullptr)}});
  };
  h.clicked = [this](pde::Button &button) { trace({{"event", "click"}, {"button", button.outletName()}}); };
  h.afterUser = [this] { syncTrees(); };
  return h;
}

// ---------------------------------------------------------------------------
// The tab and the job

void Dialog::tabShown() {
  if (!session_ || !session_->panel() || tabCurrent_) return;
  tabCurrent_ = true;
  session_->panel()->willShow();
  syncTrees();
  trace({{"event", "show"}});
}

void Dialog::tabHidden() {
  if (!tabCurrent_ || finished_) return;
  tabCurrent_ = false;
  if (!session_ || !session_->panel()) return;
  bool hide = session_->panel()->shouldHide();
  trace({{"event", "hide"}, {"result", hide}});
}

bool Dialog::printJob() {
  GtkPrintUnixDialog *pd = GTK_PRINT_UNIX_DIALOG(dialog_);
  GtkPrinter *printer = gtk_print_unix_dialog_get_selected_printer(pd);
  if (!printer) return false;
  std::vector<std::string> owned;
  pdehost::SubmitRequest r;
  if (session_ && session_->panel()) {
    pde::PDEPanel &panel = *session_->panel();
    std::optional<pde::PDEError> error;
    bool saved = panel.saveValuesAndReturnError(&error);
    trace({{"event", "save"}, {"result", saved}});
    // A NO from the store (it has told the user why) ends Print there: the
    // print gate would only say the same again.
    if (!saved) return false;
    bool print = panel.shouldPrint();
    if (closedTree_) {
      // The confirmation window's run has ended: its widget tree can go.
      closedTree_.reset();
      gtk_widget_destroy(closedWindow_);
      closedWindow_ = nullptr;
    }
    syncTrees();
    trace({{"event", "print"}, {"result", print}});
    if (!print) return false;
    for (auto &k : panel.supportedPPDOptionKeys()) owned.push_back(pde::ToUTF8(k));
    pdehost::AddAccountValues(r, session_->ppd(), session_->callback().printSettings());
  }
  // What GTK's own tabs collected.
  GtkPrintSettings *settings = gtk_print_unix_dialog_get_settings(pd);
  std::vector<std::pair<std::string, std::string>> gtkOptions;
  if (int copies = gtk_print_settings_get_n_copies(settings); copies > 1) {
    gtkOptions.emplace_back("copies", std::to_string(copies));
    gtkOptions.emplace_back("multiple-document-handling", gtk_print_settings_get_collate(settings)
                                                              ? "separate-documents-collated-copies"
                                                              : "separate-documents-uncollated-copies");
  }
  if (gtk_print_settings_get_print_pages(settings) == GTK_PRINT_PAGES_RANGES)
    if (std::string ranges = PageRanges(settings); !ranges.empty()) gtkOptions.emplace_back("page-ranges", ranges);
  switch (gtk_print_settings_get_duplex(settings)) {
  case GTK_PRINT_DUPLEX_HORIZONTAL: gtkOptions.emplace_back("sides", "two-sided-long-edge"); break;
  case GTK_PRINT_DUPLEX_VERTICAL: gtkOptions.emplace_back("sides", "two-sided-short-edge"); break;
  case GTK_PRINT_DUPLEX_SIMPLEX: break;
  }
  if (int up = gtk_print_settings_get_number_up(settings); up > 1) gtkOptions.emplace_back("number-up", std::to_string(up));
  if (GtkPageSetup *setup = gtk_print_unix_dialog_get_page_setup(pd)) {
    if (GtkPaperSize *paper = gtk_page_setup_get_paper_size(setup)) {
      const char *ppdName = gtk_paper_size_get_ppd_name(paper);
      gtkOptions.emplace_back("media", ppdName && *ppdName ? ppdName : gtk_paper_size_get_name(paper));
    }
    switch (gtk_page_setup_get_orientation(setup)) {
    case GTK_PAGE_ORIENTATION_LANDSCAPE: gtkOptions.emplace_back("orientation-requested", "4"); break;
    case GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE: gtkOptions.emplace_back("orientation-requested", "5"); break;
    case GTK_PAGE_ORIENTATION_REVERSE_PORTRAIT: gtkOptions.emplace_back("orientation-requested", "6"); break;
    case GTK_PAGE_ORIENTATION_PORTRAIT: break;
    }
  }
  // The PPD options and job options of the Advanced and Job tabs ("cups-"
  // keys); the panel's marks win for the options it owns, and a secret
  // never travels as a plain option.
  struct Collect {
    std::vector<std::pair<std::string, std::string>> *out;
    const std::vector<std::string> *owned;
  } collect{&gtkOptions, &owned};
  gtk_print_settings_foreach(
      settings,
      +[](const gchar *key, const gchar *value, gpointer data) {
        auto &c = *static_cast<Collect *>(data);
        if (std::strncmp(key, "cups-", 5) || !value || !*value) return;
        std::string name = key + 5;
        auto same = [&](const std::string &o) { return !strcasecmp(o.c_str(), name.c_str()); };
        if (std::any_of(c.owned->begin(), c.owned->end(), same) || pdehost::IsSecretKey(name) ||
            !strcasecmp(name.c_str(), "PageSize") || !strcasecmp(name.c_str(), "PageRegion"))
          return;
        c.out->emplace_back(name, value);
      },
      &collect);
  g_object_unref(settings);
  r.dialogOptions = std::move(gtkOptions);
  r.server = opt_.server;
  r.destination = gtk_printer_get_name(printer);
  r.file = opt_.file;
  pdehost::SubmitResult result = pdehost::SubmitJob(r);
  bool sentSecret = r.password && !r.password->empty();
  if (r.password) pdehost::Wipe(*r.password);
  json options = json::object();
  for (auto &[k, v] : r.dialogOptions) options[k] = v;
  for (auto &[k, v] : r.jobOptions) options[k] = v;
  if (!result.ok) {
    trace({{"event", "job"}, {"printer", r.destination}, {"ok", false}, {"message", result.message}});
    std::fprintf(stderr, "pdedialog: %s\n", result.message.c_str());
    showError("The job was not sent to " + r.destination, result.message);
    return false;
  }
  trace({{"event", "job"},
         {"printer", r.destination},
         {"ok", true},
         {"id", result.jobID},
         {"options", options},
         {"password", sentSecret ? json(kMask) : json(nullptr)}});
  if (!opt_.trace) std::printf("job %d sent to %s\n", result.jobID, r.destination.c_str());
  return true;
}

void Dialog::showError(const std::string &primary, const std::string &secondary) {
  GtkWidget *m = gtk_message_dialog_new(topWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                        primary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(m), "%s", secondary.c_str());
  gtk_window_set_title(GTK_WINDOW(m), kDialogTitle);
  gtk_dialog_run(GTK_DIALOG(m));
  gtk_widget_destroy(m);
}

// ---------------------------------------------------------------------------
// What the platform shows: alerts, beeps, windows, help, the log

GtkWindow *Dialog::topWindow() const { return GTK_WINDOW(window_ ? window_ : dialog_); }

void Dialog::journalEvent(const pde::JournalEvent &e) {
  using K = pde::JournalEvent::Kind;
  switch (e.kind) {
  case K::Alert: runAlert(e.text, e.detail); break;
  case K::Beep: {
    trace({{"event", "beep"}, {"field", e.text}});
    GtkWidget *w = pdegtk::WidgetTree::EditingWidget();
    gtk_widget_error_bell(w ? w : dialog_);
    break;
  }
  case K::WindowOpen:
    if (pde::Window *w = pde::Application::shared().modalWindow()) windowOpened(*w);
    break;
  case K::WindowClose: windowClosed(); break;
  case K::Help:
    trace({{"event", "help"}, {"page", e.text}});
    if (!opt_.trace) {
      gchar *path = g_canonicalize_filename(e.text.c_str(), nullptr);
      gchar *uri = g_filename_to_uri(path, nullptr, nullptr);
      g_free(path);
      GError *error = nullptr;
      if (!uri || !g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
        std::fprintf(stderr, "pdedialog: cannot open the help page %s: %s\n", e.text.c_str(),
                     error ? error->message : "not a file");
        if (error) g_error_free(error);
      }
      g_free(uri);
    }
    break;
  case K::Log:
    trace({{"event", "log"}, {"text", e.text}});
    break;
  }
}

void Dialog::runAlert(const std::string &text, const std::string &buttons) {
  auto nl = text.find('\n');
  std::string primary = text.substr(0, nl), secondary = nl == std::string::npos ? "" : text.substr(nl + 1);
  trace({{"event", "alert"}, {"text", text}, {"buttons", buttons}});
  GtkWidget *m = gtk_message_dialog_new(topWindow(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                        primary.c_str());
  if (!secondary.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(m), "%s", secondary.c_str());
  // The alert's buttons, its default (first) one answering 1.
  std::string rest = buttons.empty() ? "OK" : buttons;
  int code = 1;
  while (!rest.empty()) {
    auto comma = rest.find(',');
    gtk_dialog_add_button(GTK_DIALOG(m), rest.substr(0, comma).c_str(), code--);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(m), 1);
  gtk_window_set_title(GTK_WINDOW(m), gtk_label_get_text(GTK_LABEL(tabLabel_)));
  gtk_dialog_run(GTK_DIALOG(m));
  gtk_widget_destroy(m);
  trace({{"event", "alert-closed"}});
}

void Dialog::windowOpened(pde::Window &window) {
  if (window_) return;
  std::string title = pde::ToUTF8(window.title());
  windowTree_ = std::make_unique<pdegtk::WidgetTree>(window, treeHooks());
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *w = GTK_WINDOW(window_);
  gtk_window_set_title(w, title.c_str());
  gtk_window_set_modal(w, TRUE);
  gtk_window_set_transient_for(w, GTK_WINDOW(dialog_));
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_container_add(GTK_CONTAINER(window_), windowTree_->widget());
  // Return presses OK, Escape and the window's close box are Cancel.
  if (GtkWidget *ok = windowTree_->widgetOf(session_ ? session_->findControl(pdehost::kOKButton) : nullptr)) {
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(w, ok);
  }
  g_signal_connect_swapped(window_, "delete-event", G_CALLBACK(+[](Dialog *d) -> gboolean {
                             d->cancelWindow();
                             return TRUE;
                           }),
                           this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *key, gpointer d) -> gboolean {
                     if (key->keyval != GDK_KEY_Escape) return FALSE;
                     static_cast<Dialog *>(d)->cancelWindow();
                     return TRUE;
                   }),
                   this);
  gtk_widget_show(window_);
  gtk_window_present(w);
  trace({{"event", "window"}, {"open", true}, {"title", title}});
}

void Dialog::cancelWindow() {
  if (auto *cancel = dynamic_cast<pde::Button *>(session_ ? session_->findControl(pdehost::kCancelButton) : nullptr)) {
    trace({{"event", "click"}, {"button", pdehost::kCancelButton}});
    cancel->performClick();
  }
}

void Dialog::windowClosed() {
  if (!window_) return;
  trace({{"event", "window"}, {"open", false}});
  // The close may come from a click inside the window: its widgets go once
  // the run has ended.
  gtk_widget_hide(window_);
  closedWindow_ = window_;
  closedTree_ = std::move(windowTree_);
  window_ = nullptr;
}

} // namespace pdedialog

#pragma GCC diagnostic pop
