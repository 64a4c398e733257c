// SPDX-License-Identifier: Apache-2.0
// Following the user's held jobs and their windows.
#include "pdeagent/Agent.h"

#include "core/JobFollower.h"
#include "core/QueuePolicy.h"
#include "core/Sentences.h"
#include "core/Text.h"
#include "gtk/Display.h"
#include "gtk/PasswordDialog.h"
#include "pdeagent/Asking.h"

#include <glib-unix.h>
#include <sys/prctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csignal>

namespace pdeagent {

using json = pdegtk::json;

namespace {

// Over TCP the scheduler knows the user only by the name the agent sends,
// unless its policy asks for the user's password: asked as the held-job
// road asks each queue (CheckQueuePolicy), for every queue that holds new
// jobs. Nothing over the local socket, where the proof is the process's
// own user id.
std::optional<std::string> TrustWarning(const std::string &named, const std::string &user,
                                        const pdecore::Result<pdecore::Connection> &connection) {
  std::string server = pdecore::ServerName(named);
  if (!server.empty() && server[0] == '/') return std::nullopt;
  std::string unless = "unless its policy asks for a password (see \"Who may make and change a held job\" in the README)";
  if (connection) {
    auto policy = pdecore::CheckServerPolicy(*connection, user);
    if (policy && policy->authenticates()) return std::nullopt;
    if (policy && !policy->trusting.empty())
      unless = "as the policy of " + pdecore::Joined(policy->trusting) +
               " does not ask who sends a request (see \"Who may make and change a held job\" in the README)";
    else if (!policy)
      unless += "; whether it does could not be told: " + policy.error().message();
    else
      unless += "; no queue there holds new jobs, so whether it does could not be told";
  }
  return server + " is reached over TCP, where the print server trusts the user name it is sent (" + user +
         "): another user could change or release your held jobs " + unless;
}

// listen() matches signals on this interface and object path together; no sender is named in the
// match, so these two strings alone decide what reaches the agent.
constexpr char kNotifierInterface[] = "org.cups.cupsd.Notifier";
constexpr char kNotifierPath[] = "/org/cups/cupsd/Notifier";
// A change that came while the window was busy is looked at again this soon.
constexpr guint kBusyRetryMs = 200;

using pdecore::Say;
using pdecore::Sentence;

std::string Called(pdecore::Language language, const pdecore::JobInfo &job) {
  return Say(language, Sentence::Called, {std::to_string(job.id), JobText(job.name), job.queue});
}

// Runs from the main loop, since g_unix_signal_add turns the signal into a source there, so it may
// call GTK. run() then does its ordered shutdown after gtk_main() returns.
gboolean Quit(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

} // namespace

Agent::Agent(Options options)
    : opt_(std::move(options)), trace_(opt_.trace),
      // The agent's words follow the languages the panel's are chosen by.
      lang_(pdecore::LanguageOf(opt_.lang ? pde::Bundle::LanguagesFromLocale(*opt_.lang)
                                          : pde::Bundle::LanguagesFromEnvironment())) {}

Agent::~Agent() {
  alive_.reset();
  if (watch_) watch_->stop();
  if (watcher_.joinable()) watcher_.join();
  window_.reset();
  for (GtkWidget *m : messages_) gtk_widget_destroy(m);
  if (system_) {
    if (signals_) g_dbus_connection_signal_unsubscribe(system_, signals_);
    if (filter_) g_dbus_connection_remove_filter(system_, filter_);
    g_object_unref(system_);
  }
  if (session_) g_object_unref(session_);
  // The subscription goes before the process does.
  watch_.reset();
}

// Brings work from other threads to the main loop, where the windows and the agent's job lists are
// handled. It also serves calls made on the main loop itself that must wait until the current
// handler has returned. The function is moved to the heap, and the destroy notify deletes it once
// the source is gone. Default priority puts it ahead of GTK's redraws, and functions posted one
// after another run in that order.
void Agent::post(std::function<void()> fn) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        (*static_cast<std::function<void()> *>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)), +[](gpointer data) { delete static_cast<std::function<void()> *>(data); });
}

std::optional<pdecore::EventRoad> Agent::forcedRoad() {
  if (const char *forced = std::getenv(kEventsVariable); forced && *forced) {
    if (auto road = pdecore::ParseEventRoad(forced)) return *road;
    std::fprintf(stderr, "pdeagent: %s=%s names no road (dbus, notifications or jobs); the agent chooses one\n",
                 kEventsVariable, forced);
  }
  return std::nullopt;
}

void Agent::listen() {
  if (!system_) {
    GError *error = nullptr;
    system_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!system_) {
      std::string why = error ? error->message : "no system bus";
      if (error) g_error_free(error);
      trace_({{"event", "server"}, {"text", "no system bus (" + why + "); events come by notifications"}});
      watch_->changeRoad(pdecore::EventRoad::Notifications);
      return;
    }
  }
  // The agent lives on when the system bus goes: its events then come by
  // Get-Notifications.
  g_dbus_connection_set_exit_on_close(system_, FALSE);
  // The subscription asks the bus for the notifier's signals; they are
  // taken where they arrive, on GDBus's own thread, and go no further: any
  // user may send such signals by the hundred thousand, and each one
  // handed to the main loop would cost it (measured: 1.4 cores for 48,000
  // a second).
  signals_ = g_dbus_connection_signal_subscribe(
      system_, nullptr, kNotifierInterface, nullptr, kNotifierPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      +[](GDBusConnection *, const gchar *, const gchar *, const gchar *, const gchar *, GVariant *, gpointer) {},
      nullptr, nullptr);
  // A flood of them is not listened to at all: the agent leaves the D-Bus
  // road for Get-Notifications, which no signal reaches.
  struct Listening {
    std::weak_ptr<pdecore::JobWatch> watch;
    pdecore::FloodGauge gauge; ///< only GDBus's thread reads the signals
    Agent *agent;
    std::weak_ptr<void> alive;
  };
  filter_ = g_dbus_connection_add_filter(
      system_,
      +[](GDBusConnection *, GDBusMessage *message, gboolean incoming, gpointer data) -> GDBusMessage * {
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
            g_strcmp0(g_dbus_message_get_interface(message), kNotifierInterface) ||
            g_strcmp0(g_dbus_message_get_path(message), kNotifierPath))
          return message;
        auto *listening = static_cast<Listening *>(data);
        // Job and scheduler events; a printer's are no business of the agent's.
        const gchar *member = g_dbus_message_get_member(message);
        if (member && (g_str_has_prefix(member, "Job") || g_str_has_prefix(member, "Server")))
          if (auto watch = listening->watch.lock()) watch->wake();
        g_object_unref(message);
        if (listening->gauge.crossed(std::chrono::steady_clock::now()))
          listening->agent->post([agent = listening->agent, alive = listening->alive] {
            if (!alive.expired()) agent->flooded();
          });
        return nullptr;
      },
      new Listening{watch_, {}, this, alive_}, +[](gpointer data) { delete static_cast<Listening *>(data); });
  g_signal_connect_swapped(system_, "closed", G_CALLBACK(+[](Agent *a) {
                             a->trace_({{"event", "server"}, {"text", "the system bus closed"}});
                             a->watch_->changeRoad(pdecore::EventRoad::Notifications);
                           }),
                           this);
}

void Agent::flooded() {
  if (signals_) g_dbus_connection_signal_unsubscribe(system_, std::exchange(signals_, 0));
  trace_({{"event", "server"},
          {"text", "the system bus brings more than " + std::to_string(pdecore::kFloodHints) +
                       " of the print server's signals a second (any user may send them): they are not listened to "
                       "any more"}});
  watch_->changeRoad(pdecore::EventRoad::Notifications);
}

pdecore::Result<int> Agent::run() {
  user_ = pdecore::SessionUser();
  using Scope = pdecore::WindowTurns::Scope;
  turns_ = pdecore::WindowTurns(user_,
                                opt_.action == Action::Job    ? Scope::OneJob
                                : opt_.action == Action::Once ? Scope::Once
                                                              : Scope::Every,
                                opt_.job);
  pdecore::SetPasswordAsker(pdegtk::DialogPasswordAsker(
      opt_.passwordFd, [trace = trace_](const std::string &what, const pdecore::PasswordQuestion &q) {
        trace({{"event", "password"}, {"what", what}, {"server", q.server}, {"user", q.user}});
      }));
  pdecore::RefusePasswordPrompts();
  // The agent draws no GL, yet GDK on X11 opens GLX as the display opens
  // to choose its visuals, which keeps Mesa's software driver and libLLVM
  // mapped for the whole session (measured with GTK 3.24 in a desktop
  // session's environment: 86 MB resident, 18 MB private dirty, against
  // 33 MB and 7 MB with GDK_GL=disable; bench/bench_fleet.py). A GDK_GL
  // the user set is left as it is.
  setenv("GDK_GL", "disable", 0);
  if (pdecore::Status opened = pdegtk::OpenDisplay(opt_.display); !opened) return opened.error();
  if (opt_.trace) pde::SetLogToStderr(false);
  GError *error = nullptr;
  session_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (session_) g_dbus_connection_set_exit_on_close(session_, FALSE);
  if (error) g_error_free(error);
  askNotificationCapabilities();
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, Quit, nullptr);
  // What the server says before the watch starts (whether the job of
  // --job waits, whether the server offers D-Bus events) is asked off the
  // main thread too, so that a server that does not answer is told.
  std::optional<pdecore::EventRoad> forced = forcedRoad();
  Ask<Start>(
      alive_,
      [server = opt_.server, user = user_, job = opt_.action == Action::Job ? opt_.job : 0, askRoad = !forced] {
        Start start;
        auto connection = pdecore::Connection::Open(server);
        start.trustWarning = TrustWarning(server, user, connection);
        if (job) {
          if (!connection) return start.refusal = pdecore::Fail(connection.error().message(), kExitRefused), start;
          auto held = pdecore::GetJob(*connection, user, job);
          if (!held) return start.refusal = pdecore::Fail(held.error().message(), kExitRefused), start;
          if (!pdecore::WaitsForRelease(*held))
            return start.refusal = pdecore::Fail("job " + std::to_string(job) +
                                                     " does not wait for its accounting: it is " +
                                                     pdecore::JobStateKeyword(held->state),
                                                 kExitRefused),
                   start;
        }
        start.dbus = askRoad && connection && connection->local() && pdecore::OffersDBusEvents(*connection, user);
        return start;
      },
      [this, forced](Start start) { started(start, forced); }, [this] { silent("the agent starts"); });
  gtk_main();
  // A notification told just before the end (--once) is sent before it.
  if (session_) g_dbus_connection_flush_sync(session_, nullptr, nullptr);
  if (watch_) watch_->stop();
  if (watcher_.joinable()) watcher_.join();
  if (refusal_) return *refusal_;
  trace_({{"event", "end"}, {"status", status_}});
  return status_;
}

void Agent::started(const Start &start, std::optional<pdecore::EventRoad> forced) {
  if (start.trustWarning) std::fprintf(stderr, "pdeagent: warning: %s\n", start.trustWarning->c_str());
  if (start.refusal) {
    refusal_ = start.refusal;
    gtk_main_quit();
    return;
  }
  pdecore::EventRoad road = forced.value_or(pdecore::EventRoad::Notifications);
  if (!forced && start.dbus) {
    GError *error = nullptr;
    system_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (system_) road = pdecore::EventRoad::DBus;
    else g_error_free(error);
  }
  // Whether another process of the user may read this one (main made it
  // so it may not), for a test to see from outside.
  trace_({{"event", "start"},
          {"server", pdecore::ServerName(opt_.server)},
          {"user", user_},
          {"road", pdecore::EventRoadName(road)},
          {"dumpable", prctl(PR_GET_DUMPABLE) != 0}});
  watch_ = std::make_shared<pdecore::JobWatch>(opt_.server, user_, road, [this](const std::string &text) {
    post([this, text] {
      trace_({{"event", "server"}, {"text", text}});
      if (!opt_.trace) std::fprintf(stderr, "pdeagent: %s\n", text.c_str());
    });
  });
  if (road == pdecore::EventRoad::DBus) listen();
  watcher_ = std::thread([this] {
    while (auto jobs = watch_->next()) post([this, jobs = std::move(*jobs)]() mutable { jobsChanged(std::move(jobs)); });
  });
}

void Agent::jobsChanged(std::vector<pdecore::JobInfo> jobs) {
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
  // Of the user's desktops that follow one server, the job's own shows it.
  turns_.desktop(watch_->desktopNames());
  turns_.listed(std::move(jobs));
  if (window_ && !turns_.waits(window_->job().id)) {
    pdecore::JobInfo job = window_->job();
    window_.reset();
    turns_.end(job.id);
    trace_({{"event", "job-window"}, {"job", job.id}, {"open", false}, {"why", "changed elsewhere"}});
    ++asking_;
    Ask<std::string>(
        alive_,
        [server = opt_.server, user = user_, id = job.id, lang = lang_] {
          std::string happened = Say(lang, Sentence::EndedElsewhere);
          if (auto connection = pdecore::Connection::Open(server))
            if (auto now = pdecore::GetJob(*connection, user, id)) {
              // Released or held for a time by someone other than this
              // agent, the job prints without the accounting its queue
              // asks for.
              if (now->state == IPP_JSTATE_CANCELED || now->state == IPP_JSTATE_ABORTED)
                happened = Say(lang, Sentence::CanceledElsewhere);
              else if (now->state == IPP_JSTATE_COMPLETED)
                happened = Say(lang, Sentence::PrintedElsewhere);
              else if (now->state != IPP_JSTATE_HELD)
                happened = Say(lang, Sentence::ReleasedElsewhere);
              else
                happened = Say(lang, Sentence::HeldUntilElsewhere,
                               {now->holdUntil, "cancel" + (server.empty() ? "" : " -h " + pdecore::ShellQuoted(server)) +
                                                    " " + std::to_string(id)});
            }
          return happened;
        },
        [this, job](std::string happened) {
          --asking_;
          const std::string called = Called(lang_, job);
          tell(job.id, Say(lang_, Sentence::ChangedElsewhere, {called, happened}),
               Say(lang_, Sentence::ChangedElsewhereText, {called, happened}));
          quitWhenDone();
        },
        [this, job] { silent("what became of job " + std::to_string(job.id)); });
  }
  showNext();
}

void Agent::showNext() {
  if (std::optional<pdecore::JobInfo> job = turns_.next()) {
    int id = job->id;
    // The job's attributes and its queue's PPD come from the server off
    // the main thread; the session and the window are made on it.
    struct Setup {
      pdecore::Result<pdecore::JobSetup> setup;
      bool away = false; ///< the server could not be reached
      /// Whether the queue asks who changes its jobs (asked only once the
      /// job's queue is set up).
      std::optional<pdecore::Result<pdecore::PolicyCheck>> policy;
    };
    Ask<Setup>(
        alive_,
        [server = opt_.server, user = user_, info = *job]() -> Setup {
          auto connection = pdecore::Connection::Open(server);
          if (!connection) return {connection.error(), true, std::nullopt};
          auto setup = pdecore::SetUpJob(*connection, info, user);
          // A failure for the server's absence is waited out.
          bool away = !setup && setup.error().kind == pdecore::Failure::Kind::Unreachable;
          std::optional<pdecore::Result<pdecore::PolicyCheck>> policy;
          if (setup) policy = pdecore::CheckQueuePolicy(*connection, info.queue, user, info.id);
          return {std::move(setup), away, std::move(policy)};
        },
        [this, id](Setup answer) { opened(id, std::move(answer.setup), answer.away, std::move(answer.policy)); },
        [this, id] { silent("the window of job " + std::to_string(id) + " waits for it"); });
  }
}

void Agent::opened(int id, pdecore::Result<pdecore::JobSetup> setup, bool away,
                   std::optional<pdecore::Result<pdecore::PolicyCheck>> policy) {
  const pdecore::JobInfo *job = turns_.find(id);
  // Meanwhile the job may have gone, or stopped waiting.
  if (!turns_.waits(id)) return turns_.end(id), showNext();
  if (away) {
    turns_.again(id); // once the scheduler is back
    return;
  }
  pdecore::SessionOptions options;
  options.plugin = opt_.plugin;
  options.lang = opt_.lang;
  options.userName = opt_.userName;
  auto opened = setup ? pdecore::OpenJobSession(*std::move(setup), options) : pdecore::Result<pdecore::JobSession>(setup.error());
  if (!opened) {
    const pdecore::Failure &failure = opened.error();
    trace_({{"event", "skip"}, {"job", id}, {"queue", job->queue}, {"why", failure.message()}});
    std::fprintf(stderr, "pdeagent: job %d on %s: %s\n", id, job->queue.c_str(), failure.text().c_str());
    if (failure.status == pdecore::kExitPlugIn) {
      turns_.end(id);
      status_ = pdecore::kExitPlugIn;
      gtk_main_quit();
      return;
    }
    // Its window cannot open (the queue's PPD cannot be read, say): the
    // user is told in its place, once, and the job stays held.
    const std::string called = Called(lang_, *job);
    tell(id, Say(lang_, Sentence::StaysHeld, {called}),
         Say(lang_, Sentence::WindowCannotOpen,
             {called, failure.message(), CommandFor(opt_, "--job " + std::to_string(id))}));
    turns_.refuse(id);
    return showNext();
  }
  if (!opened->session || !opened->session->panel()) {
    // Not a queue of the panel's: the job is left as it is.
    trace_({{"event", "skip"}, {"job", id}, {"queue", job->queue}, {"why", "no panel"}});
    turns_.refuse(id);
    if (opt_.action == Action::Job) {
      std::fprintf(stderr, "pdeagent: job %d: the queue %s offers no Job Accounting panel; the job is left held\n", id,
                   job->queue.c_str());
      status_ = kExitRefused;
      gtk_main_quit();
      return;
    }
    return showNext();
  }
  if (!policy || !policyAsks(*job, *policy)) {
    turns_.refuse(id);
    if (opt_.action == Action::Job) {
      status_ = kExitRefused;
      gtk_main_quit();
      return;
    }
    return showNext();
  }
  turns_.opened(id);
  window_ = std::make_unique<JobWindow>(opt_, trace_, std::move(*opened), user_,
                                        [this](JobWindow::End end, const std::string &why) { windowFinished(end, why); });
}

void Agent::silent(const std::string &what) {
  std::string text = "the print server " + pdecore::ServerName(opt_.server) + " does not answer yet (" + what +
                     "); still waiting for it";
  trace_({{"event", "server"}, {"text", text}});
  if (!opt_.trace) std::fprintf(stderr, "pdeagent: %s\n", text.c_str());
}

// Whether the job's queue asks who changes its jobs. Where it takes the
// name it is sent, the job may be anyone's document sent in the user's
// name, and anyone may change it after Print: the job is left held, and
// the user and the administrator are told once a queue what to add.
bool Agent::policyAsks(const pdecore::JobInfo &job, const pdecore::Result<pdecore::PolicyCheck> &check) {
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
  std::string advice = pdecore::PolicyAdvice(job.queue, *check, lang_);
  std::fprintf(stderr, "pdeagent: %s", advice.c_str());
  tell(job.id, Say(lang_, Sentence::LeftHeldByPolicy, {job.queue}),
       Say(lang_, Sentence::StaysHeldByPolicy, {Called(lang_, job), advice}));
  return false;
}

void Agent::windowFinished(JobWindow::End end, const std::string &why) {
  pdecore::JobInfo job = window_->job();
  std::vector<std::string> exposed = window_->exposed();
  // The window's part is over now: a change to the job seen before the
  // main loop comes back (its cancel, say) is not its to close, and the
  // job's next turn is settled at once. The window is within its own
  // handler, so it goes from the main loop.
  switch (end) {
  case JobWindow::End::Released: turns_.release(job.id); break;
  case JobWindow::End::Moved: turns_.again(job.id, why); break; // its window opens again for its new queue
  case JobWindow::End::Closed: turns_.dismiss(job.id); break;
  case JobWindow::End::Canceled:
  case JobWindow::End::Gone: turns_.end(job.id); break;
  }
  std::shared_ptr<JobWindow> done(std::move(window_));
  post([this, end, why, job, exposed, done]() mutable {
    std::shared_ptr<pdecore::Session> session = done->releaseSession();
    done.reset();
    const std::string called = Called(lang_, job);
    switch (end) {
    case JobWindow::End::Released:
      // Moved between Print's last look and the release (why: "moved from Q").
      if (const std::string moved = "moved from "; why.rfind(moved, 0) == 0)
        tell(job.id, Say(lang_, Sentence::MovedAsReleased, {called}),
             Say(lang_, Sentence::MovedAsReleasedText, {std::to_string(job.id), why.substr(moved.size()), job.queue}));
      follow(job, std::move(session));
      break;
    case JobWindow::End::Moved: {
      // Opened afresh on the queue it is on now: its PPD, its policy.
      tell(job.id, Say(lang_, Sentence::MovedWhileOpen, {called, why}),
           Say(lang_, Sentence::MovedWhileOpenText, {called, why}));
      break;
    }
    case JobWindow::End::Canceled:
      tell(job.id, Say(lang_, Sentence::Canceled, {called}), Say(lang_, Sentence::CanceledText, {called}));
      break;
    case JobWindow::End::Closed: {
      std::string text =
          Say(lang_, Sentence::StaysHeldClosed, {called, CommandFor(opt_, "--job " + std::to_string(job.id))});
      if (!exposed.empty()) text += Say(lang_, Sentence::StillExposed, {pdecore::Joined(exposed)});
      tell(job.id, Say(lang_, Sentence::StaysHeld, {called}), text);
      break;
    }
    case JobWindow::End::Gone:
      tell(job.id, Say(lang_, Sentence::NotReleased, {called}), Say(lang_, Sentence::NotReleasedText, {called, why}));
      break;
    }
    quitWhenDone();
    showNext();
  });
}

void Agent::follow(const pdecore::JobInfo &job, std::shared_ptr<pdecore::Session> session) {
  ++following_;
  trace_({{"event", "follow"}, {"job", job.id}});
  std::string server = opt_.server;
  // Detached: a session that ends while a job is still printing does not
  // wait for it. The job's session goes with the thread, for its bundle's
  // words on the job's accounting, and back to the main loop to be closed.
  std::thread([this, server, job, session] {
    pdecore::SessionUser();
    pdecore::RefusePasswordPrompts();
    pdecore::JobEnd end = pdecore::FollowJob(
        server, job.queue, job.id, std::chrono::seconds(pdecore::kDefaultWaitSeconds),
        [this, id = job.id](const std::string &line) {
          post([this, id, line] { trace_({{"event", "progress"}, {"job", id}, {"line", line}}); });
        },
        session ? &session->bundle() : nullptr);
    std::string said;
    if (auto connection = pdecore::Connection::Open(server))
      if (auto now = pdecore::GetJob(*connection, pdecore::SessionUser(), job.id)) said = now->printerMessage;
    post([this, job, end, said, session]() mutable {
      followed(job, end, said);
      session.reset();
    });
  }).detach();
}

void Agent::followed(const pdecore::JobInfo &job, const pdecore::JobEnd &end, const std::string &printerSaid) {
  --following_;
  turns_.followed(job.id);
  const std::string called = Called(lang_, job);
  std::string why = pdecore::DescribeReasons(end.state, end.reasons, lang_);
  std::string summary, text;
  using How = pdecore::JobEnd::How;
  switch (end.how) {
  case How::Completed:
    summary = Say(lang_, Sentence::Printed, {called}), text = Say(lang_, Sentence::PrintedText, {called});
    break;
  case How::Canceled:
    if (end.state == "aborted") {
      summary = Say(lang_, Sentence::AbortedAtPrinter, {called});
      text = Say(lang_, Sentence::AbortedAtPrinterText, {called, why});
    } else {
      summary = Say(lang_, Sentence::CanceledAtPrinter, {called});
      text = Say(lang_, Sentence::CanceledAtPrinterText, {called, why});
    }
    break;
  case How::Held:
    if (end.state == "held") {
      summary = Say(lang_, Sentence::HeldAgain, {called});
      text = Say(lang_, Sentence::HeldAgainText, {called, why});
      watch_->wake(); // it waits again
      break;
    }
    [[fallthrough]]; // it waits at the printer (for its password there)
  case How::Stopped:
  case How::TimeUp:
  case How::Lost: summary = Say(lang_, Sentence::OnItsWay, {called}), text = end.words + "."; break;
  }
  // What the printer's accounting said, in the panel's words, as every
  // face that follows a job says it.
  for (const std::string &advice : end.advice) text += " " + advice;
  if (!printerSaid.empty() && text.find(printerSaid) == std::string::npos)
    text += Say(lang_, Sentence::PrinterSaid, {JobText(pdecore::TerminalText(printerSaid))});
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

void Agent::askNotificationCapabilities() {
  if (!session_) return;
  g_dbus_connection_call(
      session_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr,
      +[](GObject *source, GAsyncResult *result, gpointer data) {
        GError *error = nullptr;
        GVariant *answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (!answer) return g_error_free(error);
        GVariantIter *capabilities = nullptr;
        const gchar *capability = nullptr;
        bool markup = false;
        g_variant_get(answer, "(as)", &capabilities);
        while (g_variant_iter_loop(capabilities, "&s", &capability)) markup |= !g_strcmp0(capability, "body-markup");
        g_variant_iter_free(capabilities);
        g_variant_unref(answer);
        static_cast<Agent *>(data)->bodyMarkup_ = markup;
      },
      this);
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
  // A service that renders markup in the body (links, say) is given the
  // text escaped, a job's name in it too; until it has answered what it
  // renders, it is taken to render markup. The summary is plain text.
  std::string body = text;
  if (bodyMarkup_.value_or(true)) {
    gchar *escaped = g_markup_escape_text(text.c_str(), -1);
    body = escaped;
    g_free(escaped);
  }
  g_dbus_connection_call(
      session_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify",
      g_variant_new("(susssasa{sv}i)", "pdeagent", 0u, "printer", summary.c_str(), body.c_str(), &actions, &hints, -1),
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
  // The words go through “%s” because they hold job names, in which a percent sign would otherwise
  // be read as a format.
  GtkWidget *m = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                        summary.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(m), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(m), "Job Accounting");
  // A message does not take the keyboard from a window the user types in
  // (the next job's, say) as it opens.
  gtk_window_set_focus_on_map(GTK_WINDOW(m), FALSE);
  g_signal_connect(m, "response", G_CALLBACK(+[](GtkWidget *dialog, gint, gpointer data) {
                     // Taken off the list before it is destroyed, so that the destructor does not
                     // destroy it a second time.
                     std::erase(static_cast<Agent *>(data)->messages_, dialog);
                     gtk_widget_destroy(dialog);
                   }),
                   this);
  messages_.push_back(m);
  gtk_widget_show(m);
}

void Agent::quitWhenDone() {
  if (opt_.action != Action::Once && opt_.action != Action::Job) return;
  if (turns_.openedOne() && !turns_.shown() && turns_.lineEmpty() && following_ == 0 && asking_ == 0) gtk_main_quit();
}

} // namespace pdeagent
