// A held job's window, its panel, Print and Cancel Job.
#include "pdeagent/JobWindow.h"

#include "core/AccountValues.h"
#include "core/PrintRoad.h"
#include "core/Submit.h"
#include "core/Text.h"

#include <ja/AccountTypes.h>

namespace pdeagent {

using json = pdegtk::json;

namespace {

std::string Markup(const std::string &text) {
  gchar *escaped = g_markup_escape_text(text.c_str(), -1);
  std::string out = escaped;
  g_free(escaped);
  return out;
}

GtkWidget *Label(const std::string &markup, bool wrap = false) {
  GtkWidget *label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  if (wrap) {
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  }
  gtk_widget_show(label);
  return label;
}

// Marks the window at work (Print or Cancel Job) for as long as it lives.
class Working {
public:
  explicit Working(bool &flag) : flag_(flag) { flag_ = true; }
  ~Working() { flag_ = false; }
  Working(const Working &) = delete;
  Working &operator=(const Working &) = delete;

private:
  bool &flag_;
};

} // namespace

std::string JobWindowTitle(int jobID) { return "Held job " + std::to_string(jobID); }

JobWindow::JobWindow(const Options &options, const pdegtk::Trace &trace, pdehost::JobSession job, std::string user,
                     Finished finished)
    : opt_(options), trace_(trace), job_(std::move(job)), user_(std::move(user)), finished_(std::move(finished)) {
  build();
}

JobWindow::~JobWindow() {
  if (face_) face_->detach();
  face_.reset();
  if (window_) gtk_widget_destroy(window_);
  // The panel and its session (unless released) go after the widgets that
  // show them.
  job_.session.reset();
}

std::unique_ptr<pdehost::Session> JobWindow::releaseSession() {
  if (face_) face_->detach();
  if (job_.session) job_.session->closePanel();
  return std::move(job_.session);
}

bool JobWindow::busy() const { return working_ || g_main_depth() > 1 || pde::Application::shared().modalDepth() > 0; }

void JobWindow::build() {
  const pdehost::JobInfo &job = job_.info;
  pde::PDEPanel *panel = job_.session->panel();
  pde::View *view = panel->panelView();
  std::string title = JobWindowTitle(job.id);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow *w = GTK_WINDOW(window_);
  gtk_window_set_title(w, title.c_str());
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_icon_name(w, "printer");
  GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  gtk_container_add(GTK_CONTAINER(window_), box);
  gtk_widget_show(box);

  std::string name = job.name.empty() ? "Job " + std::to_string(job.id) : "“" + job.name + "”";
  gtk_box_pack_start(GTK_BOX(box), Label("<b>" + Markup(name) + " waits for its accounting</b>"), FALSE, FALSE, 0);
  detail_ = Label(Markup(detail()), true);
  gtk_box_pack_start(GTK_BOX(box), detail_, FALSE, FALSE, 0);
  if (!exposed().empty())
    gtk_box_pack_start(GTK_BOX(box),
                       Label("<b>" +
                                 Markup("The job carries a password as the print option " +
                                        pdehost::Joined(exposed()) +
                                        ", which every user of this computer can read.") +
                                 "</b> " +
                                 Markup("It is not used: enter it below. Print and Cancel Job take it off the job."),
                             true),
                       FALSE, FALSE, 0);

  // What changed on the job since the window opened, once Print found it.
  changes_ = Label("", true);
  gtk_box_pack_start(GTK_BOX(box), changes_, FALSE, FALSE, 0);
  gtk_widget_hide(changes_);

  page_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), page_, FALSE, FALSE, 0);
  gtk_widget_show(page_);
  face_ = std::make_unique<pdegtk::PanelFace>(trace_, w);
  std::string panelName = pde::ToUTF8(panel->panelName().value_or(pde::U("Job Accounting")));
  face_->setAlertTitle(panelName);
  pdegtk::RunModalWindowsOnGtk(*job_.session);
  std::optional<pde::PDEError> error;
  bool restored = panel->restoreValuesAndReturnError(&error);
  face_->attach(*view, GTK_BOX(page_));

  GtkWidget *buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_box_set_spacing(GTK_BOX(buttons), 6);
  GtkWidget *help = gtk_button_new_with_mnemonic("_Help");
  cancelButton_ = gtk_button_new_with_mnemonic("Cancel _Job");
  printButton_ = gtk_button_new_with_mnemonic("_Print");
  gtk_container_add(GTK_CONTAINER(buttons), help);
  gtk_button_box_set_child_secondary(GTK_BUTTON_BOX(buttons), help, TRUE);
  gtk_container_add(GTK_CONTAINER(buttons), cancelButton_);
  gtk_container_add(GTK_CONTAINER(buttons), printButton_);
  gtk_box_pack_end(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_widget_show_all(buttons);
  gtk_widget_set_can_default(printButton_, TRUE);
  gtk_window_set_default(w, printButton_);
  g_signal_connect_swapped(printButton_, "clicked", G_CALLBACK(+[](JobWindow *jw) { jw->print(); }), this);
  g_signal_connect_swapped(cancelButton_, "clicked", G_CALLBACK(+[](JobWindow *jw) { jw->cancelJob(); }), this);
  g_signal_connect_swapped(help, "clicked", G_CALLBACK(+[](JobWindow *jw) {
                             if (jw->busy()) return;
                             bool shown = jw->job_.session->panel()->shouldShowHelp();
                             jw->trace_({{"event", "help-call"}, {"result", shown}});
                           }),
                           this);
  // The close box and Escape leave the job held.
  g_signal_connect_swapped(window_, "delete-event", G_CALLBACK(+[](JobWindow *jw) -> gboolean {
                             if (!jw->busy()) jw->finish(End::Closed, "closed");
                             return TRUE;
                           }),
                           this);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget *, GdkEventKey *key, gpointer data) -> gboolean {
                     auto *jw = static_cast<JobWindow *>(data);
                     if (key->keyval != GDK_KEY_Escape || jw->busy()) return FALSE;
                     jw->finish(End::Closed, "closed");
                     return TRUE;
                   }),
                   this);
  g_signal_connect_swapped(window_, "map-event", G_CALLBACK(+[](JobWindow *jw) -> gboolean {
                             const pdehost::JobInfo &j = jw->job_.info;
                             jw->trace_({{"event", "job-window"},
                                         {"job", j.id},
                                         {"open", true},
                                         {"title", JobWindowTitle(j.id)},
                                         {"queue", j.queue},
                                         {"name", j.name},
                                         {"pages", j.pages ? json(*j.pages) : json(nullptr)},
                                         {"exposed", jw->exposed()}});
                             return FALSE;
                           }),
                           this);
  trace_({{"event", "panel"}, {"job", job.id}, {"printer", job.queue}, {"name", panelName}, {"restore", restored}});
  gtk_widget_show(window_);
  gtk_window_present(w);
  panel->willShow();
  trace_({{"event", "show"}});
}

std::string JobWindow::detail() const {
  const pdehost::JobInfo &job = job_.info;
  std::string out = "Job " + std::to_string(job.id) + " on " + job.queue;
  if (job.pages) out += ", " + std::to_string(*job.pages) + (*job.pages == 1 ? " page" : " pages");
  int copies = job.copies.value_or(1);
  out += ", " + std::to_string(copies) + (copies == 1 ? " copy" : " copies");
  return out + ". It prints once you enter its accounting and press Print.";
}

void JobWindow::showChanges(const std::vector<pdehost::JobChange> &changes) {
  std::string text;
  json described = json::array();
  for (const pdehost::JobChange &change : changes) {
    std::string d = pdehost::DescribeChange(change);
    text += (text.empty() ? "" : "; ") + d;
    described.push_back(d);
  }
  gtk_label_set_markup(GTK_LABEL(detail_), Markup(detail()).c_str());
  gtk_label_set_markup(GTK_LABEL(changes_),
                       ("<b>" + Markup("The job was changed since this window opened:") + "</b> " + Markup(text) +
                        ". " + Markup("Press Print again to print it as it is now, or Cancel Job."))
                           .c_str());
  gtk_widget_show(changes_);
  trace_({{"event", "changed"}, {"job", job_.info.id}, {"changes", described}});
}

void JobWindow::showError(const std::string &primary, const std::string &secondary) {
  face_->showError(JobWindowTitle(job_.info.id), primary, secondary);
}

void JobWindow::finish(End end, const std::string &why) {
  if (done_) return;
  done_ = true;
  trace_({{"event", "job-window"}, {"job", job_.info.id}, {"open", false}, {"why", why}});
  gtk_widget_hide(window_);
  if (finished_) finished_(end, why);
}

void JobWindow::print() {
  if (busy() || done_) return;
  Working working{working_};
  if (!face_->storeAndAskToPrint(*job_.session->panel())) return;
  const int id = job_.info.id;
  if (auto refusal = pdehost::ConflictRefusal(job_.session->ppd()))
    return showError("Job " + std::to_string(id) + " was not released", *refusal);
  auto connection = pdehost::Connection::Open(opt_.server);
  if (!connection) return showError("Job " + std::to_string(id) + " was not released", connection.error().message());
  // Set on a job that is still held, or not at all.
  auto now = pdehost::GetJob(*connection, user_, id);
  if (!now || !pdehost::WaitsForRelease(*now)) {
    std::string why = now ? "it is " + pdehost::JobStateKeyword(now->state) + " now" : now.error().message();
    return finish(End::Gone, why);
  }
  // The job as it is now, not as it was when the window opened: on another
  // queue it is another queue's job (its PPD, its policy); any other change
  // is the user's to see before the accounting goes on it.
  if (now->queue != job_.info.queue) return finish(End::Moved, now->queue);
  auto snapshot = pdehost::ReadJobSnapshot(*connection, user_, id);
  if (!snapshot) return showError("Job " + std::to_string(id) + " was not released", snapshot.error().message());
  if (auto changes = pdehost::ChangedSince(job_.snapshot, *snapshot); !changes.empty()) {
    job_.snapshot = std::move(*snapshot);
    job_.info.copies = now->copies;
    job_.info.pages = now->pages;
    return showChanges(changes);
  }
  pdehost::AccountValues values =
      pdehost::GatherAccountValues(job_.session->ppd(), job_.session->callback().printSettings());
  auto removed = pdehost::SetHeldJobAccount(*connection, job_, user_, values);
  bool secret = values.secret && !values.secret->empty();
  json options = json::object();
  for (auto &[k, v] : values.jobOptions) options[k] = v;
  if (!removed) {
    trace_({{"event", "set"}, {"job", id}, {"ok", false}, {"message", removed.error().message()}});
    return showError("The accounting was not set on job " + std::to_string(id), removed.error().message());
  }
  trace_({{"event", "set"},
          {"job", id},
          {"ok", true},
          {"options", options},
          {"password", secret ? json(pdehost::kSecretMask) : json(nullptr)},
          {"removed", *removed}});
  if (pdehost::Status released = pdehost::ReleaseJob(*connection, job_.info.queue, id, user_); !released) {
    trace_({{"event", "release"}, {"job", id}, {"ok", false}, {"message", released.error().message()}});
    return showError("Job " + std::to_string(id) + " was not released", released.error().message());
  }
  trace_({{"event", "release"}, {"job", id}, {"ok", true}});
  // The print settings' secrets are not needed any more.
  job_.session->callback().wipeSecrets();
  // Moved between the last look and the release, it prints on the queue it
  // is on now, with the values set for this one.
  std::string why = "released";
  if (auto after = pdehost::GetJob(*connection, user_, id); after && after->queue != job_.info.queue) {
    trace_({{"event", "moved"}, {"job", id}, {"from", job_.info.queue}, {"to", after->queue}});
    why = "moved from " + job_.info.queue;
    job_.info.queue = after->queue;
  }
  finish(End::Released, why);
}

void JobWindow::cancelJob() {
  if (busy() || done_) return;
  Working working{working_};
  const pdehost::JobInfo &job = job_.info;
  // A canceled job's attributes are kept, an exposed secret with them.
  if (!exposed().empty())
    if (auto connection = pdehost::Connection::Open(opt_.server))
      (void)pdehost::RemoveJobAttributes(*connection, job, user_, exposed());
  if (pdehost::Status canceled = pdehost::CancelJob(opt_.server, job.queue, job.id); !canceled)
    return showError("Job " + std::to_string(job.id) + " was not canceled", canceled.error().message());
  trace_({{"event", "cancel-job"}, {"job", job.id}, {"ok", true}});
  finish(End::Canceled, "canceled");
}

} // namespace pdeagent
