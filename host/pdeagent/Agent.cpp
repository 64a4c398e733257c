// Following the user's held jobs and their windows.
#include "pdeagent/Agent.h"

#include "core/JobFollower.h"
#include "core/QueuePolicy.h"
#include "core/Text.h"
#include "gtk/Display.h"

#include <glib-unix.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csignal>

namespace pdeagent {

using json = pdegtk::json;

namespace {

constexpr char kNotifierInterface[] = "org.cups.cupsd.Notifier";
constexpr char kNotifierPath[] = "/org/cups/cupsd/Notifier";
// A change that came while the window was busy is looked at again this soon.
constexpr guint kBusyRetryMs = 200;

std::string Called(const pdehost::JobInfo &job) {
  std::string out = "Job " + std::to_string(job.id);
  if (!job.name.empty()) out += " (“" + job.name + "”)";
  return out + " on " + job.queue;
}

const pdehost::JobInfo *Find(const std::vector<pdehost::JobInfo> &jobs, int id) {
  auto it = std::find_if(jobs.begin(), jobs.end(), [id](const pdehost::JobInfo &j) { return j.id == id; });
  return it == jobs.end() ? nullptr : &*it;
}

gboolean Quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

} // namespace

Agent::Agent(Options options) : opt_(std::move(options)), trace_(opt_.trace) {}

Agent::~Agent() {
  if (watch_) watch_->stop();
  if (watcher_.joinable()) watcher_.join();
  window_.reset();
  for (GtkWidget *m : messages_) gtk_widget_destroy(m);
  if (system_) {
    if (signals_) g_dbus_connection_signal_unsubscribe(system_, signals_);
    g_object_unref(system_);
  }
  if (session_) g_object_unref(session_);
  // The subscription goes before the process does.
  watch_.reset();
}

void Agent::post(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), +[](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

pdehost::EventRoad Agent::chooseRoad() {
  if (const char *forced = std::getenv(kEventsVariable); forced && *forced) {
    if (auto road = pdehost::ParseEventRoad(forced)) return *road;
    std::fprintf(stderr, "pdeagent: %s=%s names no road (dbus, notifications or jobs); the agent chooses one\n",
                 kEventsVariable, forced);
  }
  auto connection = pdehost::Connection::Open(opt_.server);
  if (!connection || !connection->local() || !pdehost::OffersDBusEvents(*connection, user_))
    return pdehost::EventRoad::Notifications;
  GError *error = nullptr;
  system_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (!system_) {
    g_error_free(error);
    return pdehost::EventRoad::Notifications;
  }
  return pdehost::EventRoad::DBus;
}

void Agent::listen() {
  if (!system_) {
    GError *error = nullptr;
    system_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!system_) {
      std::string why = error ? error->message : "no system bus";
      if (error) g_error_free(error);
      trace_({{"event", "server"}, {"text", "no system bus (" + why + "); events come by notifications"}});
      watch_->changeRoad(pdehost::EventRoad::Notifications);
      return;
    }
  }
  // The agent lives on when the system bus goes: its events then come by
  // Get-Notifications.
  g_dbus_connection_set_exit_on_close(system_, FALSE);
  signals_ = g_dbus_connection_signal_subscribe(
      system_, nullptr, kNotifierInterface, nullptr, kNotifierPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *member, GVariant *, gpointer data) {
        // Job and scheduler events; a printer's are no business of the agent's.
        if (g_str_has_prefix(member, "Job") || g_str_has_prefix(member, "Server"))
          static_cast<Agent *>(data)->watch_->wake();
      },
      this, nullptr);
  g_signal_connect_swapped(system_, "closed", G_CALLBACK(+[](Agent *a) {
                             a->trace_({{"event", "server"}, {"text", "the system bus closed"}});
                             a->watch_->changeRoad(pdehost::EventRoad::Notifications);
                           }),
                           this);
}

pdehost::Result<int> Agent::run() {
  user_ = pdehost::SessionUser();
  pdehost::RefusePasswordPrompts();
  if (pdehost::Status opened = pdegtk::OpenDisplay(opt_.display); !opened) return opened.error();
  if (opt_.trace) pde::SetLogToStderr(false);
  std::string server = pdehost::ServerName(opt_.server);
  if (server.empty() || server[0] != '/')
    std::fprintf(stderr,
                 "pdeagent: warning: %s is reached over TCP, where the print server trusts the user name it is "
                 "sent (%s): another user could change or release your held jobs unless its policy asks for a "
                 "password (see \"Who may make and change a held job\" in the README)\n",
                 server.c_str(), user_.c_str());
  if (opt_.action == Action::Job) {
    auto connection = pdehost::Connection::Open(opt_.server);
    if (!connection) return pdehost::Fail(connection.error().message(), kExitRefused);
    auto job = pdehost::GetJob(*connection, user_, opt_.job);
    if (!job) return pdehost::Fail(job.error().message(), kExitRefused);
    if (!pdehost::WaitsForRelease(*job))
      return pdehost::Fail("job " + std::to_string(opt_.job) + " does not wait for its accounting: it is " +
                               pdehost::JobStateKeyword(job->state),
                           kExitRefused);
  }
  pdehost::EventRoad road = chooseRoad();
  // Whether another process of the user may read this one (main made it
  // so it may not), for a test to see from outside.
  trace_({{"event", "start"},
          {"server", server},
          {"user", user_},
          {"road", pdehost::EventRoadName(road)},
          {"dumpable", prctl(PR_GET_DUMPABLE) != 0}});
  watch_ = std::make_unique<pdehost::JobWatch>(opt_.server, user_, road, [this](const std::string &text) {
    post([this, text] {
      trace_({{"event", "server"}, {"text", text}});
      if (!opt_.trace) std::fprintf(stderr, "pdeagent: %s\n", text.c_str());
    });
  });
  if (road == pdehost::EventRoad::DBus) listen();
  GError *error = nullptr;
  session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session_) g_dbus_connection_set_exit_on_close(session_, FALSE);
  if (error) g_error_free(error);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, Quit, nullptr);
  watcher_ = std::thread([this] {
    while (auto jobs = watch_->next()) post([this, jobs = std::move(*jobs)]() mutable { jobsChanged(std::move(jobs)); });
  });
  gtk_main();
  watch_->stop();
  watcher_.join();
  trace_({{"event", "end"}, {"status", status_}});
  return status_;
}

void Agent::jobsChanged(std::vector<pdehost::JobInfo> jobs) {
  if (window_ && window_->busy()) {
    // The window runs a loop of its own (an alert, the confirmation
    // window, Print at work): it goes once that is over.
    bool retry = !pending_;
    pending_ = std::move(jobs);
    if (retry)
      g_timeout_add(kBusyRetryMs, +[](gpointer data) -> gboolean {
        auto *agent = static_cast<Agent *>(data);
        if (agent->window_ && agent->window_->busy()) return G_SOURCE_CONTINUE;
        auto latest = std::move(*agent->pending_);
        agent->pending_.reset();
        agent->jobsChanged(std::move(latest));
        return G_SOURCE_REMOVE;
      }, this);
    return;
  }
  known_ = std::move(jobs);
  auto waits = [this](int id) {
    const pdehost::JobInfo *j = Find(known_, id);
    return j && pdehost::WaitsForRelease(*j);
  };
  // A job that no longer waits is looked at afresh when it is held again.
  for (auto *set : {&dismissed_, &ignored_})
    for (auto it = set->begin(); it != set->end();) it = waits(*it) ? std::next(it) : set->erase(it);
  std::erase_if(waiting_, [&](int id) { return !waits(id); });

  if (window_ && !waits(window_->job().id)) {
    pdehost::JobInfo job = window_->job();
    window_.reset();
    std::string happened = "was canceled or ended elsewhere";
    if (auto connection = pdehost::Connection::Open(opt_.server))
      if (auto now = pdehost::GetJob(*connection, user_, job.id)) {
        // Released or held for a time by someone other than this agent,
        // the job prints without the accounting its queue asks for.
        if (now->state == IPP_JSTATE_CANCELED || now->state == IPP_JSTATE_ABORTED) happened = "was canceled elsewhere";
        else if (now->state == IPP_JSTATE_COMPLETED)
          happened = "was released elsewhere before its accounting was set, and printed without it";
        else if (now->state != IPP_JSTATE_HELD)
          happened = "was released elsewhere before its accounting was set: it prints without it";
        else
          happened = "is now held until " + now->holdUntil +
                     ", set elsewhere: it then prints without its accounting, unless it is canceled (cancel" +
                     (opt_.server.empty() ? "" : " -h " + pdehost::ShellQuoted(opt_.server)) + " " +
                     std::to_string(job.id) + ")";
      }
    trace_({{"event", "job-window"}, {"job", job.id}, {"open", false}, {"why", "changed elsewhere"}});
    tell(job.id, Called(job) + " " + happened, Called(job) + " " + happened + "; its window has closed.");
    quitWhenDone();
  }
  for (const pdehost::JobInfo &job : known_) {
    bool shown = window_ && window_->job().id == job.id;
    if (job.owner != user_ || !pdehost::WaitsForRelease(job) || shown || dismissed_.count(job.id) ||
        ignored_.count(job.id) || ours_.count(job.id) ||
        std::find(waiting_.begin(), waiting_.end(), job.id) != waiting_.end())
      continue;
    if (opt_.action == Action::Job && job.id != opt_.job) continue;
    if ((opt_.action == Action::Once || opt_.action == Action::Job) && handledOne_) continue;
    waiting_.push_back(job.id);
  }
  showNext();
}

void Agent::showNext() {
  while (!window_ && !waiting_.empty()) {
    int id = waiting_.front();
    waiting_.pop_front();
    const pdehost::JobInfo *job = Find(known_, id);
    if (!job) continue;
    auto connection = pdehost::Connection::Open(opt_.server);
    if (!connection) {
      waiting_.push_front(id); // once the scheduler is back
      return;
    }
    pdehost::SessionOptions options;
    options.plugin = opt_.plugin;
    options.lang = opt_.lang;
    options.userName = opt_.userName;
    auto opened = pdehost::OpenJobSession(*connection, *job, user_, options);
    if (!opened) {
      const pdehost::Failure &failure = opened.error();
      trace_({{"event", "skip"}, {"job", id}, {"queue", job->queue}, {"why", failure.message()}});
      std::fprintf(stderr, "pdeagent: job %d on %s: %s\n", id, job->queue.c_str(), failure.text().c_str());
      if (failure.status == pdehost::kExitPlugIn) {
        status_ = pdehost::kExitPlugIn;
        gtk_main_quit();
        return;
      }
      if (!pdehost::Connection::Open(opt_.server)) {
        waiting_.push_front(id); // the scheduler went away meanwhile: once it is back
        return;
      }
      ignored_.insert(id);
      continue;
    }
    if (!opened->session || !opened->session->panel()) {
      // Not a queue of the panel's: the job is left as it is.
      trace_({{"event", "skip"}, {"job", id}, {"queue", job->queue}, {"why", "no panel"}});
      ignored_.insert(id);
      if (opt_.action == Action::Job) {
        std::fprintf(stderr, "pdeagent: job %d: the queue %s offers no Job Accounting panel; the job is left held\n",
                     id, job->queue.c_str());
        status_ = kExitRefused;
        gtk_main_quit();
        return;
      }
      continue;
    }
    if (!policyAsks(*connection, *job)) {
      ignored_.insert(id);
      if (opt_.action == Action::Job) {
        status_ = kExitRefused;
        gtk_main_quit();
        return;
      }
      continue;
    }
    handledOne_ = true;
    window_ = std::make_unique<JobWindow>(opt_, trace_, std::move(*opened), user_,
                                          [this](JobWindow::End end, const std::string &why) { windowFinished(end, why); });
  }
}

// Whether the job's queue asks who changes its jobs. Where it takes the
// name it is sent, the job may be anyone's document sent in the user's
// name, and anyone may change it after Print: the job is left held, and
// the user and the administrator are told once a queue what to add.
bool Agent::policyAsks(const pdehost::Connection &connection, const pdehost::JobInfo &job) {
  auto check = pdehost::CheckQueuePolicy(connection, job.queue, user_, job.id);
  if (check && check->asksWhoIsThere()) return true;
  std::string why = check ? "policy" : check.error().message();
  trace_({{"event", "skip"},
          {"job", job.id},
          {"queue", job.queue},
          {"why", why},
          {"trusted", check ? check->trusted : std::vector<std::string>{}}});
  if (!check) {
    std::fprintf(stderr, "pdeagent: job %d on %s: %s\n", job.id, job.queue.c_str(), why.c_str());
    return false;
  }
  if (!policyTold_.insert(job.queue).second) return false;
  std::string advice = pdehost::PolicyAdvice(job.queue, *check);
  std::fprintf(stderr, "pdeagent: %s", advice.c_str());
  tell(job.id, "pdeagent leaves the jobs on " + job.queue + " held",
       Called(job) + " stays held: " + advice);
  return false;
}

void Agent::windowFinished(JobWindow::End end, const std::string &why) {
  pdehost::JobInfo job = window_->job();
  std::vector<std::string> exposed = window_->exposed();
  if (end == JobWindow::End::Released) ours_.insert(job.id);
  // The window's part is over now: a change to the job seen before the
  // main loop comes back (its cancel, say) is not its to close. It is
  // within its own handler, so it goes from the main loop.
  std::shared_ptr<JobWindow> done(std::move(window_));
  post([this, end, why, job, exposed, done]() mutable {
    std::shared_ptr<pdehost::Session> session = done->releaseSession();
    done.reset();
    const std::string called = Called(job);
    switch (end) {
    case JobWindow::End::Released:
      // Moved between Print's last look and the release (why: "moved from Q").
      if (why.rfind("moved from ", 0) == 0)
        tell(job.id, called + " was moved",
             "Job " + std::to_string(job.id) + " was " + why + " to " + job.queue +
                 " as it was released: it prints there, with the accounting entered for the queue it was on.");
      follow(job, std::move(session));
      break;
    case JobWindow::End::Moved: {
      // Opened afresh on the queue it is on now: its PPD, its policy.
      tell(job.id, called + " was moved to " + why,
           called + " was moved to " + why + " while its window was open; its window opens again for " + why + ".");
      auto it = std::find_if(known_.begin(), known_.end(), [&](const pdehost::JobInfo &j) { return j.id == job.id; });
      if (it != known_.end()) {
        it->queue = why;
        waiting_.push_front(job.id);
      }
      break;
    }
    case JobWindow::End::Canceled: tell(job.id, called + " canceled", called + " was canceled."); break;
    case JobWindow::End::Closed: {
      dismissed_.insert(job.id);
      std::string text = called + " stays held. To print it, run “" +
                         CommandFor(opt_, "--job " + std::to_string(job.id)) +
                         "”; pdeagent also shows the held jobs that wait when it starts.";
      if (!exposed.empty())
        text += " Every user of this computer can still read the password it carries as " + pdehost::Joined(exposed) + ".";
      tell(job.id, called + " stays held", text);
      break;
    }
    case JobWindow::End::Gone: tell(job.id, called + " was not released", called + " was not released: " + why + "."); break;
    }
    quitWhenDone();
    showNext();
  });
}

void Agent::follow(const pdehost::JobInfo &job, std::shared_ptr<pdehost::Session> session) {
  ++following_;
  trace_({{"event", "follow"}, {"job", job.id}});
  std::string server = opt_.server;
  // Detached: a session that ends while a job is still printing does not
  // wait for it. The job's session goes with the thread, for its bundle's
  // words on the job's accounting, and back to the main loop to be closed.
  std::thread([this, server, job, session] {
    pdehost::SessionUser();
    pdehost::RefusePasswordPrompts();
    pdehost::JobEnd end = pdehost::FollowJob(
        server, job.queue, job.id, std::chrono::seconds(pdehost::kDefaultWaitSeconds),
        [this, id = job.id](const std::string &line) {
          post([this, id, line] { trace_({{"event", "progress"}, {"job", id}, {"line", line}}); });
        },
        session ? &session->bundle() : nullptr);
    std::string said;
    if (auto connection = pdehost::Connection::Open(server))
      if (auto now = pdehost::GetJob(*connection, pdehost::SessionUser(), job.id)) said = now->printerMessage;
    post([this, job, end, said, session]() mutable {
      followed(job, end, said);
      session.reset();
    });
  }).detach();
}

void Agent::followed(const pdehost::JobInfo &job, const pdehost::JobEnd &end, const std::string &printerSaid) {
  --following_;
  ours_.erase(job.id);
  const std::string called = Called(job);
  std::string why = pdehost::DescribeReasons(end.state, end.reasons);
  std::string summary, text;
  using How = pdehost::JobEnd::How;
  switch (end.how) {
  case How::Completed: summary = called + " printed", text = called + " printed."; break;
  case How::Canceled:
    summary = called + " was " + end.state + " at the printer";
    text = summary + (why.empty() ? "." : ": " + why + ".");
    break;
  case How::Held:
    if (end.state == "held") {
      summary = called + " is held again";
      text = summary + (why.empty() ? "" : ": " + why) + "; its window opens again for its accounting.";
      watch_->wake(); // it waits again
      break;
    }
    [[fallthrough]]; // it waits at the printer (for its password there)
  case How::Stopped:
  case How::TimeUp:
  case How::Lost: summary = called + " is on its way", text = end.words + "."; break;
  }
  // What the printer's accounting said, in the panel's words, as every
  // face that follows a job says it.
  for (const std::string &advice : end.advice) text += " " + advice;
  if (!printerSaid.empty() && text.find(printerSaid) == std::string::npos)
    text += " The printer said: “" + pdehost::TerminalText(printerSaid) + "”";
  trace_({{"event", "job-end"},
          {"job", job.id},
          {"how", end.how == How::Completed  ? "completed"
                  : end.how == How::Canceled ? "canceled"
                  : end.how == How::Held     ? "held"
                  : end.how == How::Stopped  ? "stopped"
                  : end.how == How::TimeUp   ? "time-up"
                                             : "lost"},
          {"state", end.state},
          {"accounting", end.accounting},
          {"printer", printerSaid}});
  tell(job.id, summary, text);
  quitWhenDone();
}

void Agent::tell(int job, const std::string &summary, const std::string &text) {
  trace_({{"event", "message"}, {"job", job}, {"summary", summary}, {"text", text}});
  if (!opt_.trace) std::printf("pdeagent: %s\n", text.c_str()), std::fflush(stdout);
  // A desktop notification where a notification server runs, else a
  // message window of the agent's own.
  if (!session_) return messageWindow(summary, text);
  struct Told {
    Agent *agent;
    std::string summary, text;
  };
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_dbus_connection_call(
      session_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "pdeagent", 0u, "printer", summary.c_str(), text.c_str(), &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
      +[](GObject *source, GAsyncResult *result, gpointer data) {
        std::unique_ptr<Told> told(static_cast<Told *>(data));
        GError *error = nullptr;
        if (GVariant *answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error)) {
          g_variant_unref(answer);
          return;
        }
        g_error_free(error);
        told->agent->messageWindow(told->summary, told->text);
      },
      new Told{this, summary, text});
}

void Agent::messageWindow(const std::string &summary, const std::string &text) {
  GtkWidget *m = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                        summary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(m), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(m), "Job Accounting");
  // A message does not take the keyboard from a window the user types in
  // (the next job's, say) as it opens.
  gtk_window_set_focus_on_map(GTK_WINDOW(m), FALSE);
  g_signal_connect(m, "response", G_CALLBACK(+[](GtkWidget *dialog, gint, gpointer data) {
                     std::erase(static_cast<Agent *>(data)->messages_, dialog);
                     gtk_widget_destroy(dialog);
                   }),
                   this);
  messages_.push_back(m);
  gtk_widget_show(m);
}

void Agent::quitWhenDone() {
  if (opt_.action != Action::Once && opt_.action != Action::Job) return;
  if (handledOne_ && !window_ && waiting_.empty() && following_ == 0) gtk_main_quit();
}

} // namespace pdeagent
