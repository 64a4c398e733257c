// SPDX-License-Identifier: Apache-2.0
// pdeagent's run in the desktop session: a watch over the user's jobs (the
// scheduler's events by the road it offers), each held job of a queue with
// the panel shown in a window of its own, one at a time, and what became
// of it told in words: followed to its end once released, canceled, left
// held with the way back, or changed elsewhere while its window was open.
#pragma once

#include "core/JobEvents.h"
#include "core/JobFollower.h"
#include "core/QueuePolicy.h"
#include "core/WindowTurns.h"
#include "gtk/Trace.h"
#include "pdeagent/Asking.h"
#include "pdeagent/JobWindow.h"
#include "pdeagent/Options.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pdeagent {

/// The road events take unless PDEAGENT_EVENTS names one ("dbus",
/// "notifications", "jobs"): the D-Bus notifier where the scheduler is
/// on this machine, offers it and a system bus answers, else Get-Notifications.
inline constexpr char kEventsVariable[] = "PDEAGENT_EVENTS";

class Agent {
public:
  explicit Agent(Options options);
  ~Agent();
  Agent(const Agent &) = delete;
  Agent &operator=(const Agent &) = delete;

  /// Follows the user's held jobs until the session ends (or, with --once
  /// and --job, until one is done): the exit status, or why it could not start.
  pdecore::Result<int> run();
  /// A released job is still being followed (its thread does not hold up
  /// the end of the session).
  bool following() const { return following_ > 0; }
  /// A thread asking the print server is still out (it is not waited for
  /// either).
  bool asking() const { return QuestionsOut() > 0; }

private:
  /// What the server said before the watch starts.
  struct Start {
    std::optional<pdecore::Failure> refusal; ///< the job of --job cannot be served
    bool dbus = false;                       ///< the server offers D-Bus events, and is this machine
    /// Over TCP: why the server may take the user's name at its word
    /// (nothing where its policy asks who sends every job and
    /// subscription request of the queues that hold jobs).
    std::optional<std::string> trustWarning;
  };
  std::optional<pdecore::EventRoad> forcedRoad();
  void started(const Start &start, std::optional<pdecore::EventRoad> forced);
  void listen();
  /// The system bus floods the agent with the notifier's signals.
  void flooded();
  void jobsChanged(std::vector<pdecore::JobInfo> jobs);
  void showNext();
  void opened(int id, pdecore::Result<pdecore::JobSetup> setup, bool away,
              std::optional<pdecore::Result<pdecore::PolicyCheck>> policy);
  /// The print server has not answered `what` asked for a while.
  void silent(const std::string &what);
  bool policyAsks(const pdecore::JobInfo &job, const pdecore::Result<pdecore::PolicyCheck> &check);
  void windowFinished(JobWindow::End end, const std::string &why);
  void follow(const pdecore::JobInfo &job, std::shared_ptr<pdecore::Session> session);
  void followed(const pdecore::JobInfo &job, const pdecore::JobEnd &end, const std::string &printerSaid);
  void askNotificationCapabilities();
  void tell(int job, const std::string &summary, const std::string &text);
  void messageWindow(const std::string &summary, const std::string &text);
  void quitWhenDone();
  void post(std::function<void()> fn);

  Options opt_;
  pdegtk::Trace trace_;
  pdecore::Language lang_; ///< of the agent's sentences
  std::string user_;
  std::shared_ptr<pdecore::JobWatch> watch_; ///< shared with the system bus's filter, on GDBus's thread
  std::thread watcher_;
  GDBusConnection *system_ = nullptr;
  guint signals_ = 0, filter_ = 0;
  GDBusConnection *session_ = nullptr;
  std::optional<bool> bodyMarkup_; ///< the notification service renders markup in a body

  /// Which held job gets the window next (see WindowTurns).
  pdecore::WindowTurns turns_{{}, pdecore::WindowTurns::Scope::Every};
  std::optional<std::vector<pdecore::JobInfo>> pending_; ///< a change that came while the window was busy
  std::set<std::string> policyTold_; ///< queues whose policy was told of once
  std::unique_ptr<JobWindow> window_;
  int asking_ = 0;  ///< the agent's other questions out (what became of a job)
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  int following_ = 0;
  std::vector<GtkWidget *> messages_;
  int status_ = pdecore::kExitOK;
  std::optional<pdecore::Failure> refusal_;
};

} // namespace pdeagent
