// SPDX-License-Identifier: Apache-2.0
// A held job's window, its panel, Print and Cancel Job.
#include "pdeagent/JobWindow.h"

#include "core/AccountValues.h"
#include "core/PrintRoad.h"
#include "core/Submit.h"
#include "core/Text.h"
#include "pdeagent/Asking.h"

#include <ja/AccountTypes.h>

namespace pdeagent {

using json = pdegtk::json;

namespace {

// A job named "R&D" put into markup unescaped would make the label's text fail to parse. The
// escaped copy belongs to the caller, hence the free once it is in the string.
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
    // Between words where it can, inside one where it must: a job's name
    // may be one long word.
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  }
  gtk_widget_show(label);
  return label;
}

// Marks the window at work (Print or Cancel Job) for as long as it lives.
class Working {
public:
  // Keeps a reference to the window's own flag, and the destructor clears it on every way out. In
  // "return showError(...)" the flag is still set while the alert runs, so a second click then
  // finds the window busy.
  explicit Working(bool &flag) : flag_(flag) { flag_ = true; }
  ~Working() { flag_ = false; }
  Working(const Working &) = delete;
  Working &operator=(const Working &) = delete;

private:
  bool &flag_;
};

} // namespace

std::string JobWindowTitle(int jobID) { return "Held job " + std::to_string(jobID); }

std::string JobText(const std::string &text) { return pdecore::Isolated(pdecore::Shortened(text, kJobTextChars)); }

JobWindow::JobWindow(const Options &options, const pdegtk::Trace &trace, pdecore::JobSession job, std::string user,
                     Finished finished)
    : opt_(options), trace_(trace), job_(std::move(job)), user_(std::move(user)), finished_(std::move(finished)) {
  build();
}

JobWindow::~JobWindow() {
  alive_.reset();
  {
    // A question still out (the session ends as the window goes) is
    // ended at once and waited for: its thread reads the job's session.
    std::unique_lock<std::mutex> lock(out_->mutex);
    if (out_->out) pdecore::EndAllExchanges();
    out_->ended.wait(lock, [this] { return !out_->out; });
  }
  if (face_) face_->detach();
  face_.reset();
  if (window_) gtk_widget_destroy(window_);
  // The panel and its session (unless released) go after the widgets that
  // show them.
  job_.session.reset();
}

std::unique_ptr<pdecore::Session> JobWindow::releaseSession() {
  if (face_) face_->detach();
  if (job_.session) job_.session->closePanel();
  return std::move(job_.session);
}

// A click handled by the main loop runs at depth 1; one handled by a loop that an alert started
// inside a callback runs at depth 2, which counts as busy. The modal depth covers the panel's own
// windows.
bool JobWindow::busy() const { return working_ || g_main_depth() > 1 || pde::Application::shared().modalDepth() > 0; }

template <class T> void JobWindow::ask(std::function<T()> work, std::function<void(T)> answer) {
  asking(true);
  {
    std::lock_guard<std::mutex> lock(out_->mutex);
    out_->out = true;
  }
  Ask<T>(
      alive_,
      [work = std::move(work), out = out_] {
        T result = work();
        std::lock_guard<std::mutex> lock(out->mutex);
        out->out = false;
        out->ended.notify_all();
        return result;
      },
      [this, answer = std::move(answer)](T result) {
        asking(false);
        answer(std::move(result));
      },
      [this] { waiting(); });
}

void JobWindow::asking(bool on) {
  working_ = on;
  gtk_widget_set_sensitive(page_, !on);
  gtk_widget_set_sensitive(printButton_, !on);
  gtk_widget_set_sensitive(cancelButton_, !on);
  if (!on) gtk_widget_hide(status_);
}

void JobWindow::waiting() {
  std::string text = "The print server " + pdecore::ServerName(opt_.server) + " does not answer yet; still waiting for it.";
  gtk_label_set_text(GTK_LABEL(status_), text.c_str());
  gtk_widget_show(status_);
  trace_({{"event", "waiting"}, {"job", job_.info.id}, {"text", text}});
}

void JobWindow::build() {
  const pdecore::JobInfo &job = job_.info;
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

  std::string name = job.name.empty() ? "Job " + std::to_string(job.id) : "“" + JobText(job.name) + "”";
  gtk_box_pack_start(GTK_BOX(box), Label("<b>" + Markup(name) + " waits for its accounting</b>", true), FALSE, FALSE,
                     0);
  detail_ = Label(Markup(detail()), true);
  gtk_box_pack_start(GTK_BOX(box), detail_, FALSE, FALSE, 0);
  if (!exposed().empty())
    gtk_box_pack_start(GTK_BOX(box),
                       Label("<b>" +
                                 Markup("The job carries a password as the print option " +
                                        pdecore::Joined(exposed()) +
                                        ", which every user of this computer can read.") +
                                 "</b> " +
                                 Markup("It is not used: enter it below. Print and Cancel Job take it off the job."),
                             true),
                       FALSE, FALSE, 0);

  status_ = Label("", true);
  gtk_box_pack_end(GTK_BOX(box), status_, FALSE, FALSE, 0);
  gtk_widget_hide(status_);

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
                             const pdecore::JobInfo &j = jw->job_.info;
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
  const pdecore::JobInfo &job = job_.info;
  std::string out = "Job " + std::to_string(job.id) + " on " + job.queue;
  if (job.pages) out += ", " + std::to_string(*job.pages) + (*job.pages == 1 ? " page" : " pages");
  int copies = job.copies.value_or(1);
  out += ", " + std::to_string(copies) + (copies == 1 ? " copy" : " copies");
  return out + ". It prints once you enter its accounting and press Print.";
}

void JobWindow::showChanges(const std::vector<pdecore::JobChange> &changes) {
  std::string text;
  json described = json::array();
  for (const pdecore::JobChange &change : changes) {
    std::string d = pdecore::DescribeChange(change);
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

// Failures of Print and Cancel Job carry the job's title, "Held job 12", whereas build() gave the
// face the panel's name for alerts.
void JobWindow::showError(const std::string &primary, const std::string &secondary) {
  face_->showError(JobWindowTitle(job_.info.id), primary, secondary);
}

// done_ is set first, so a second way of ending the window cannot report again. The owner is told
// last, when the window is hidden and the trace written.
void JobWindow::finish(End end, const std::string &why) {
  if (done_) return;
  done_ = true;
  trace_({{"event", "job-window"}, {"job", job_.info.id}, {"open", false}, {"why", why}});
  gtk_widget_hide(window_);
  if (finished_) finished_(end, why);
}

void JobWindow::print() {
  if (busy() || done_) return;
  // One copy of the values, the secret among them, for the asking thread
  // and the answer; it goes with the answer.
  auto values = std::make_shared<pdecore::AccountValues>();
  {
    Working working{working_};
    if (!face_->storeAndAskToPrint(*job_.session->panel())) return;
    if (auto refusal = pdecore::ConflictRefusal(job_.session->ppd()))
      return showError("Job " + std::to_string(job_.info.id) + " was not released", *refusal);
    *values = pdecore::GatherAccountValues(job_.session->ppd(), job_.session->callback().printSettings());
  }
  // What the server was asked and said, for the main thread to show.
  struct Printed {
    std::string gone;                                   ///< not held any more: why
    std::optional<std::string> notOpened, notRead, notSet, notReleased;
    std::optional<std::string> movedTo;                 ///< on another queue before anything was set
    std::vector<pdecore::JobChange> changes;            ///< changed since the window's last look
    std::optional<pdecore::JobSnapshot> snapshot;       ///< the job as it is now, where it changed
    std::optional<pdecore::JobInfo> now;
    std::optional<std::string> movedAfter;              ///< the queue it was on after the release
    std::vector<std::string> removed;
  };
  ask<Printed>(
      [this, values] {
        Printed p;
        const int id = job_.info.id;
        auto connection = pdecore::Connection::Open(opt_.server);
        if (!connection) return p.notOpened = connection.error().message(), p;
        // Set on a job that is still held, or not at all.
        auto now = pdecore::GetJob(*connection, user_, id);
        if (!now || !pdecore::WaitsForRelease(*now)) {
          p.gone = now ? "it is " + pdecore::JobStateKeyword(now->state) + " now" : now.error().message();
          return p;
        }
        // The job as it is now, not as it was when the window opened: on
        // another queue it is another queue's job (its PPD, its policy);
        // any other change is the user's to see before the accounting goes
        // on it.
        if (now->queue != job_.info.queue) return p.movedTo = now->queue, p;
        auto snapshot = pdecore::ReadJobSnapshot(*connection, user_, id);
        if (!snapshot) return p.notRead = snapshot.error().message(), p;
        if (auto changes = pdecore::ChangedSince(job_.snapshot, *snapshot); !changes.empty()) {
          p.changes = std::move(changes);
          p.snapshot = std::move(*snapshot);
          p.now = std::move(*now);
          return p;
        }
        auto removed = pdecore::SetHeldJobAccount(*connection, job_, user_, *values);
        if (!removed) return p.notSet = removed.error().message(), p;
        p.removed = std::move(*removed);
        if (pdecore::Status released = pdecore::ReleaseJob(*connection, job_.info.queue, id, user_); !released) {
          p.notReleased = released.error().message();
          return p;
        }
        // Moved between the last look and the release, it prints on the
        // queue it is on now, with the values set for this one.
        if (auto after = pdecore::GetJob(*connection, user_, id); after && after->queue != job_.info.queue)
          p.movedAfter = after->queue;
        return p;
      },
      [this, values](Printed p) mutable {
        const int id = job_.info.id;
        bool secret = values->secret && !values->secret->empty();
        json options = json::object();
        for (auto &[k, v] : values->jobOptions) options[k] = v;
        values.reset();
        if (p.notOpened) return showError("Job " + std::to_string(id) + " was not released", *p.notOpened);
        if (!p.gone.empty()) return finish(End::Gone, p.gone);
        if (p.movedTo) return finish(End::Moved, *p.movedTo);
        if (p.notRead) return showError("Job " + std::to_string(id) + " was not released", *p.notRead);
        if (!p.changes.empty()) {
          job_.snapshot = std::move(*p.snapshot);
          job_.info.copies = p.now->copies;
          job_.info.pages = p.now->pages;
          return showChanges(p.changes);
        }
        if (p.notSet) {
          trace_({{"event", "set"}, {"job", id}, {"ok", false}, {"message", *p.notSet}});
          return showError("The accounting was not set on job " + std::to_string(id), *p.notSet);
        }
        trace_({{"event", "set"},
                {"job", id},
                {"ok", true},
                {"options", options},
                {"password", secret ? json(pdecore::kSecretMask) : json(nullptr)},
                {"removed", p.removed}});
        if (p.notReleased) {
          trace_({{"event", "release"}, {"job", id}, {"ok", false}, {"message", *p.notReleased}});
          return showError("Job " + std::to_string(id) + " was not released", *p.notReleased);
        }
        trace_({{"event", "release"}, {"job", id}, {"ok", true}});
        // The print settings' secrets are not needed any more.
        job_.session->callback().wipeSecrets();
        std::string why = "released";
        if (p.movedAfter) {
          trace_({{"event", "moved"}, {"job", id}, {"from", job_.info.queue}, {"to", *p.movedAfter}});
          why = "moved from " + job_.info.queue;
          job_.info.queue = *p.movedAfter;
        }
        finish(End::Released, why);
      });
}

void JobWindow::cancelJob() {
  if (busy() || done_) return;
  ask<pdecore::Status>(
      [this] {
        const pdecore::JobInfo &job = job_.info;
        // A canceled job's attributes are kept, an exposed secret with them.
        if (!exposed().empty())
          if (auto connection = pdecore::Connection::Open(opt_.server))
            (void)pdecore::RemoveJobAttributes(*connection, job, user_, exposed());
        return pdecore::CancelJob(opt_.server, job.queue, job.id);
      },
      [this](pdecore::Status canceled) {
        const pdecore::JobInfo &job = job_.info;
        if (!canceled)
          return showError("Job " + std::to_string(job.id) + " was not canceled", canceled.error().message());
        trace_({{"event", "cancel-job"}, {"job", job.id}, {"ok", true}});
        finish(End::Canceled, "canceled");
      });
}

} // namespace pdeagent
