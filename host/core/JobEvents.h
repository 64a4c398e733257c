// SPDX-License-Identifier: Apache-2.0
// Knowing when the user's jobs change without asking for them again and
// again: a subscription to every printer's job events, which the scheduler
// pushes through its D-Bus notifier (the face listens on the system bus
// and wakes the watch) or keeps to be read with Get-Notifications; else the
// job list itself, read at an interval. Whatever the road, a scheduler
// that goes away is waited for, and once it is back the job list is read
// again, so no job that arrived meanwhile is missed.
#pragma once

#include "core/HeldJobs.h"
#include "core/Result.h"
#include "core/Server.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdecore {

/// How the scheduler's events reach a watch.
enum class EventRoad {
  DBus,          ///< a dbus:// subscription; the face hears the notifier's signals and calls JobWatch::wake
  Notifications, ///< a subscription the watch reads with Get-Notifications every kEventPollInterval
  Jobs,          ///< no subscription: the job list every kEventPollInterval
};
/// "dbus", "notifications", "jobs".
std::string_view EventRoadName(EventRoad road);
std::optional<EventRoad> ParseEventRoad(std::string_view name);

/// How often Get-Notifications (or the job list) is asked for: cupsd 2.4.2
/// does not hold a Get-Notifications open (measured: notify-wait answers at
/// once) and suggests 60 s, too slow for a person waiting for a window.
/// Each poll costs the scheduler the same whatever it answers (measured:
/// some 0.3 ms of a core, a third of it compiling the regular expressions
/// that check the request's charset and language), so the interval is the
/// longest that keeps a held job's window within 2 s: the window takes
/// some 0.3 s (0.5 s at the 95th percentile) after the poll that tells of
/// the job (bench/bench_fleet.py).
inline constexpr std::chrono::milliseconds kEventPollInterval{1500};
/// A subscription's lease, renewed when two thirds of it have passed; one
/// left behind by a watch that was killed ends with it.
inline constexpr std::chrono::seconds kSubscriptionLease{600};
/// On the D-Bus road the subscription is looked at this often (one small
/// Get-Notifications): one the scheduler lost (any user may cancel it by
/// its number) is made again, and the job list is read for the events it
/// kept, in case no signal told of them (CUPS's notifier can be
/// stopped by any user's job, and the one restarted sends nothing).
inline constexpr std::chrono::seconds kRoadCheckInterval{5};
/// Events come in bursts (a job is created, then held or started): the
/// first hint of a quiet spell is followed this long by its burst before
/// the job list is read once for all of it.
inline constexpr std::chrono::milliseconds kBurst{50};
/// However many hints come (signals on the system bus, which any user may
/// send), the job list is read for them at most once in this time.
inline constexpr std::chrono::milliseconds kReadSpacing{250};
/// How long a watch waits before it connects again to a scheduler that
/// went away.
inline constexpr std::chrono::milliseconds kReconnectDelay{1000};

/// Whether the scheduler can push events over D-Bus (its queues'
/// notify-schemes-supported lists dbus; without a queue, no).
bool OffersDBusEvents(const Connection &connection, const std::string &user);

/// The notify-subscription-id of a Create-Printer-Subscriptions answer;
/// 0 for none.
int SubscriptionIDFrom(ipp_t *answer);
/// The highest notify-sequence-number of a Get-Notifications answer's
/// events; 0 for none.
int LastEventNumber(ipp_t *answer);

/// What a Get-Notifications answer tells of the jobs. Measured with cupsd
/// 2.4.2: every job event of every user reaches a subscription to every
/// printer, each with its notify-job-id, job-state and job-state-reasons
/// (and the job's name, whoever owns it), but never the job's owner.
struct EventBatch {
  bool any = false;    ///< events came
  bool rescan = false; ///< the job list must be read whole: the scheduler started, or events were lost
  struct Job {
    int id = 0;
    int state = 0; ///< job-state as the event told it
  };
  std::vector<Job> jobs; ///< each job once, with its latest state, in the order first told
  int last = 0;          ///< the highest sequence number read; 0 for none
};
/// The events of a Get-Notifications answer asked from sequence number
/// `from`: a first event above `from` means the scheduler dropped some
/// (it keeps a subscription's last MaxEvents), so the list is read whole.
EventBatch EventsFrom(ipp_t *answer, int from);

/// A subscription to every printer's job-created, job-state-changed and
/// server-started events (the last shows a restart: measured with cupsd
/// 2.4.2, a subscription and its event numbers outlive one).
class Subscription {
public:
  /// Create-Printer-Subscriptions for every printer, pushed to dbus:// or
  /// kept for Get-Notifications.
  static Result<Subscription> Create(const Connection &connection, const std::string &user, bool dbus);
  int id() const { return id_; }
  /// Whether the lease is two thirds through.
  bool renewalDue() const;
  /// Renew-Subscription; fails (gone() true when the scheduler no longer
  /// knows it).
  Status renew(const Connection &connection, const std::string &user);
  /// Get-Notifications since the last read.
  Result<EventBatch> read(const Connection &connection, const std::string &user);
  /// Cancel-Subscription, as a watch ends.
  void cancel(const Connection &connection, const std::string &user);
  /// After a failure: the scheduler answered that it has no such subscription.
  bool gone() const { return gone_; }

private:
  explicit Subscription(int id) : id_(id) {}
  int id_ = 0;
  int next_ = 1; ///< the next event's sequence number
  std::chrono::steady_clock::time_point renewAt_;
  bool gone_ = false;
  void leased();
};

/// When the job list is read for hints that the jobs changed: kBurst after
/// the first hint since the last read (later hints join it), and never
/// sooner than kReadSpacing after the last read.
class HintPacer {
public:
  using Clock = std::chrono::steady_clock;
  void hint(Clock::time_point now);
  /// When the read the hints ask for is due; nothing without a hint since
  /// the last read.
  std::optional<Clock::time_point> due() const;
  /// The job list was read at `now`, for hints or not.
  void read(Clock::time_point now);

private:
  std::optional<Clock::time_point> first_, lastRead_;
};

/// Hints a second beyond which the D-Bus road's signals are a flood (any
/// user may send them, and each costs the listener to read): the scheduler
/// sends one an event.
inline constexpr int kFloodHints = 200;

/// Counts hints by the second: crossed() once, when a second brings more
/// than kFloodHints.
class FloodGauge {
public:
  using Clock = std::chrono::steady_clock;
  bool crossed(Clock::time_point now);

private:
  std::optional<Clock::time_point> second_;
  int count_ = 0;
  bool flooded_ = false;
};

/// Whether the D-Bus road still carries the scheduler's events, judged at
/// each look at the subscription (Get-Notifications, which cupsd answers
/// for a dbus:// subscription as well, measured with 2.4.2) from whether
/// events came since the last look and whether a signal did.
class RoadCheck {
public:
  enum class Verdict {
    Quiet,  ///< no event since the last look, or a signal came with them
    Missed, ///< events, and no signal since the last look
    Silent, ///< missed twice with no signal between: the road carries nothing
  };
  Verdict look(bool events, bool heard);

private:
  bool missed_ = false;
};

/// Follows the user's jobs on a server along one road; next() blocks in
/// the watching thread, wake() and stop() may be called from any other.
/// A server on another machine is followed over TLS or not at all.
class JobWatch {
public:
  /// `notice` is told, in the watching thread, when the scheduler stops
  /// answering, answers again, or the road changes.
  JobWatch(std::string server, std::string user, EventRoad road, std::function<void(const std::string &)> notice);
  ~JobWatch();
  JobWatch(const JobWatch &) = delete;
  JobWatch &operator=(const JobWatch &) = delete;

  /// The user's jobs that have not ended: at once the first time, then
  /// each time they may have changed (an event, a wake, a change in the
  /// list, a scheduler back); nothing once stopped.
  std::optional<std::vector<JobInfo>> next();
  /// An event came by the face's own means (a D-Bus signal).
  void wake();
  /// Makes next() answer nothing.
  void stop();
  /// The road from now on (the D-Bus road falls back when the bus closes).
  void changeRoad(EventRoad road);
  /// The road in use: a scheduler that refuses subscriptions drops the watch
  /// to the Jobs road.
  EventRoad road() const;
  /// The names the server gives this desktop's jobs (DesktopNames), as of
  /// the last connection; none before the first, or where the server is
  /// this machine.
  std::vector<std::string> desktopNames() const;

private:
  enum class Wait { Woken, Timer, Stopped };
  /// One turn of next() on a connection: stopped, or the jobs to answer,
  /// or neither (another turn).
  struct Step {
    bool stopped = false;
    std::optional<std::vector<JobInfo>> jobs;
  };
  Step step();
  /// Until `until`, a stop, or (with `hints`) a wake.
  Wait wait(std::chrono::steady_clock::time_point until, bool hints = true);
  /// On the D-Bus road: the subscription still known, its events told.
  bool checkRoad();
  void forget();
  bool connect();
  bool subscribe();
  std::optional<std::vector<JobInfo>> scan();
  void readJobsInstead();
  /// Reads only the jobs the events name that matter (those the watch
  /// knows, and others held); the user's jobs when they changed.
  std::optional<std::vector<JobInfo>> follow(const EventBatch &events);
  void lost();
  void say(const std::string &text);

  std::string server_, user_;
  std::function<void(const std::string &)> notice_;
  std::string said_;
  std::optional<Connection> connection_;
  std::optional<Subscription> subscription_;
  std::vector<JobInfo> last_;
  /// Held jobs read once and found to be someone else's: their later
  /// events are not read for (ids, forgotten at each whole read).
  std::vector<int> strangers_;
  bool scanDue_ = true, away_ = false, prepared_ = false, dropped_ = false;
  std::chrono::steady_clock::time_point checkAt_, pollAt_;
  HintPacer pacer_;
  RoadCheck roadCheck_;
  bool heard_ = false; ///< a hint came since the last look at the road

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  EventRoad road_, wanted_;
  bool woken_ = false, stopped_ = false;
  std::vector<std::string> names_;
};

} // namespace pdecore
