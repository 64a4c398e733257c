// SPDX-License-Identifier: Apache-2.0
// Subscriptions, notifications and the watch over a user's jobs.
#include "core/JobEvents.h"

#include "core/Origin.h"
#include "core/ServerPassword.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pdecore {

namespace {

const char *const kEvents[] = {"job-created", "job-state-changed", "server-started"};

} // namespace

std::string_view EventRoadName(EventRoad road) {
  switch (road) {
  case EventRoad::DBus: return "dbus";
  case EventRoad::Notifications: return "notifications";
  case EventRoad::Jobs: return "jobs";
  }
  return "jobs";
}

std::optional<EventRoad> ParseEventRoad(std::string_view name) {
  // Names are compared through EventRoadName, so the two directions cannot drift apart; a new road
  // must be added to this list as well.
  for (EventRoad road : {EventRoad::DBus, EventRoad::Notifications, EventRoad::Jobs})
    if (EventRoadName(road) == name) return road;
  return std::nullopt;
}

bool OffersDBusEvents(const Connection &connection, const std::string &user) {
  // Any queue says: the notifiers are the scheduler's (a Get-Printer-Attributes
  // of the scheduler's own URI answers only where there is a default queue).
  ipp_t *request = NewRequest(IPP_OP_CUPS_GET_PRINTERS, kAllPrinters, user);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "limit", 1);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "notify-schemes-supported");
  ipp_t *answer = DoRequest(connection, request, "/");
  if (!answer) return false;
  auto schemes = Keywords(answer, "notify-schemes-supported");
  ippDelete(answer);
  return std::find(schemes.begin(), schemes.end(), "dbus") != schemes.end();
}

// ---------------------------------------------------------------------------
// Pacing hints, checking the road

void HintPacer::hint(Clock::time_point now) {
  if (!first_) first_ = now;
}

std::optional<HintPacer::Clock::time_point> HintPacer::due() const {
  if (!first_) return std::nullopt;
  Clock::time_point at = *first_ + kBurst;
  if (lastRead_) at = std::max(at, *lastRead_ + kReadSpacing);
  return at;
}

void HintPacer::read(Clock::time_point now) {
  first_.reset();
  lastRead_ = now;
}

bool FloodGauge::crossed(Clock::time_point now) {
  if (flooded_) return false;
  if (!second_ || now - *second_ >= std::chrono::seconds(1)) second_ = now, count_ = 0;
  return flooded_ = ++count_ > kFloodHints;
}

RoadCheck::Verdict RoadCheck::look(bool events, bool heard) {
  if (heard) missed_ = false;
  if (!events || heard) return Verdict::Quiet;
  // A signal may be on its way as the events are read: one miss is read
  // for, a second with no signal since is a road that carries nothing.
  if (missed_) return Verdict::Silent;
  missed_ = true;
  return Verdict::Missed;
}

// ---------------------------------------------------------------------------
// Subscription

int SubscriptionIDFrom(ipp_t *answer) {
  return std::max(0, IntegerOf(FindTyped(answer, "notify-subscription-id", IPP_TAG_INTEGER)).value_or(0));
}

int LastEventNumber(ipp_t *answer) {
  int last = 0;
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer))
    if (ippGetGroupTag(a) == IPP_TAG_EVENT_NOTIFICATION && ippGetName(a) &&
        !strcmp(ippGetName(a), "notify-sequence-number"))
      // The next number asked for is one more: a number at INT_MAX is no
      // event's (the scheduler counts from 1, one each event).
      if (auto n = IntegerOf(a); n && *n < INT_MAX) last = std::max(last, *n);
  return last;
}

EventBatch EventsFrom(ipp_t *answer, int from) {
  EventBatch batch;
  // Each event is its own group; a group starts at its charset.
  std::optional<int> number, job, state;
  std::string event;
  int first = INT_MAX;
  auto close = [&] {
    if (number) {
      batch.any = true;
      first = std::min(first, *number);
      batch.last = std::max(batch.last, *number);
      if (event == "server-started") batch.rescan = true;
      if (job && *job > 0) {
        auto it = std::find_if(batch.jobs.begin(), batch.jobs.end(), [&](const EventBatch::Job &j) { return j.id == *job; });
        if (it == batch.jobs.end()) batch.jobs.push_back({*job, state.value_or(0)});
        else if (state) it->state = *state;
      } else if (event != "server-started") {
        // An event this watch did not ask for, or one without its job: the
        // list tells what it changed.
        batch.rescan = true;
      }
    }
    number.reset(), job.reset(), state.reset(), event.clear();
  };
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
    const char *name = ippGetName(a);
    if (!name) { // the separator between two events
      close();
      continue;
    }
    if (ippGetGroupTag(a) != IPP_TAG_EVENT_NOTIFICATION) continue;
    std::string_view n = name;
    if (n == "notify-sequence-number") {
      if (number) close();
      // A number at INT_MAX is no event's (the scheduler counts from 1).
      if (auto v = IntegerOf(a); v && *v > 0 && *v < INT_MAX) number = *v;
    } else if (n == "notify-job-id") {
      job = IntegerOf(a);
    } else if (n == "job-state" && ippGetValueTag(a) == IPP_TAG_ENUM) {
      state = ippGetInteger(a, 0);
    } else if (n == "notify-subscribed-event" && ippGetValueTag(a) == IPP_TAG_KEYWORD) {
      event = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
    }
  }
  close();
  if (batch.any && first > from) batch.rescan = true;
  return batch;
}

Result<Subscription> Subscription::Create(const Connection &connection, const std::string &user, bool dbus) {
  ipp_t *request = NewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, kAllPrinters, user);
  ippAddStrings(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", static_cast<int>(std::size(kEvents)),
                nullptr, kEvents);
  if (dbus) ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_URI, "notify-recipient-uri", nullptr, "dbus://");
  else ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                static_cast<int>(kSubscriptionLease.count()));
  ipp_t *answer = DoRequest(connection, request, "/");
  if (!answer) return Fail("the print server refused a subscription to its events: " + LastServerError());
  int number = SubscriptionIDFrom(answer);
  ippDelete(answer);
  if (number <= 0) return Fail("the print server gave the subscription no id");
  Subscription subscription(number);
  subscription.leased();
  return subscription;
}

// With a 600 s lease renewal falls due after 400 s, which leaves 200 s to get it through before
// the scheduler drops the subscription.
void Subscription::leased() { renewAt_ = std::chrono::steady_clock::now() + kSubscriptionLease * 2 / 3; }

bool Subscription::renewalDue() const { return std::chrono::steady_clock::now() >= renewAt_; }

Status Subscription::renew(const Connection &connection, const std::string &user) {
  ipp_t *request = NewRequest(IPP_OP_RENEW_SUBSCRIPTION, kAllPrinters, user);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id_);
  ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration",
                static_cast<int>(kSubscriptionLease.count()));
  if (ipp_t *answer = DoRequest(connection, request, "/")) {
    ippDelete(answer);
    leased();
    return OK();
  }
  // next() acts on this: not-found means the subscription must be made anew, while another failure
  // keeps it and only reconnects.
  gone_ = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
  return Fail("the print server did not renew the subscription: " + LastServerError());
}

Result<EventBatch> Subscription::read(const Connection &connection, const std::string &user) {
  ipp_t *request = NewRequest(IPP_OP_GET_NOTIFICATIONS, kAllPrinters, user);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-ids", id_);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-sequence-numbers", next_);
  ipp_t *answer = DoRequest(connection, request, "/");
  if (!answer) {
    gone_ = cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    return Fail("the print server did not answer for its events: " + LastServerError());
  }
  EventBatch batch = EventsFrom(answer, next_);
  ippDelete(answer);
  if (batch.last < next_) return EventBatch{};
  next_ = batch.last + 1;
  return batch;
}

void Subscription::cancel(const Connection &connection, const std::string &user) {
  ipp_t *request = NewRequest(IPP_OP_CANCEL_SUBSCRIPTION, kAllPrinters, user);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id_);
  // The outcome is ignored: a subscription that could not be canceled ends with its lease.
  ippDelete(DoRequest(connection, request, "/"));
}

// ---------------------------------------------------------------------------
// JobWatch

JobWatch::JobWatch(std::string server, std::string user, EventRoad road,
                   std::function<void(const std::string &)> notice)
    : server_(std::move(server)), user_(std::move(user)), notice_(std::move(notice)), road_(road), wanted_(road) {}

// notice_ is called in place, and subscribe() calls this with mutex_ held, so the callback must
// not call wake, stop, changeRoad or road on the same watch.
void JobWatch::say(const std::string &text) {
  // A failure that lasts is told once.
  if (text == said_ || !notice_) return;
  said_ = text;
  notice_(text);
}

// Uses the connection without a lock, so the watching thread must have left next() before the
// watch is destroyed.
JobWatch::~JobWatch() {
  if (connection_ && subscription_) subscription_->cancel(*connection_, user_);
}

void JobWatch::wake() {
  // A flood of hints wakes the watching thread once: woken_ stays set
  // until the read they ask for.
  std::lock_guard<std::mutex> lock(mutex_);
  if (woken_) return;
  woken_ = true;
  changed_.notify_all();
}

void JobWatch::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Not cleared again: once stopped, the next wait ends next().
  stopped_ = true;
  changed_.notify_all();
}

// Only notes the wish. The subscription and connection belong to the watching thread, which makes
// the change in subscribe() after this wakes it.
void JobWatch::changeRoad(EventRoad road) {
  std::lock_guard<std::mutex> lock(mutex_);
  wanted_ = road;
  woken_ = true;
  changed_.notify_all();
}

std::vector<std::string> JobWatch::desktopNames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return names_;
}

EventRoad JobWatch::road() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return road_;
}

JobWatch::Wait JobWatch::wait(std::chrono::steady_clock::time_point until, bool hints) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_until(lock, until, [&] { return (hints && woken_) || stopped_; });
  if (stopped_) return Wait::Stopped;
  return hints && woken_ ? Wait::Woken : Wait::Timer;
}

void JobWatch::forget() {
  say("the print server no longer knows the agent's subscription to its events (it was canceled elsewhere); "
      "subscribing again");
  subscription_.reset();
}

bool JobWatch::checkRoad() {
  auto events = subscription_->read(*connection_, user_);
  if (!events) {
    if (subscription_->gone()) forget();
    else lost();
    return false;
  }
  bool heard;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    heard = heard_ || woken_;
    heard_ = false;
  }
  // A signal heard since the last look need not have told of these
  // events: the job list is read for them whatever the verdict.
  if (events->any) scanDue_ = true;
  switch (roadCheck_.look(events->any, heard)) {
  case RoadCheck::Verdict::Quiet:
  case RoadCheck::Verdict::Missed: return true;
  case RoadCheck::Verdict::Silent:
    // CUPS's notifier went away (it can be made to, by any user's job) and
    // its restart sends nothing until the scheduler restarts.
    say("the print server's D-Bus notifier sends nothing");
    changeRoad(EventRoad::Notifications);
    return false;
  }
  return true;
}

void JobWatch::readJobsInstead() {
  // The server wants the user's password for the events, and was given
  // none (or refused it): the job list, which the README's policy lets
  // anyone read, is read instead, without asking again.
  say(LastServerError() + "; its job list is read every second instead");
  subscription_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  road_ = wanted_ = EventRoad::Jobs;
  scanDue_ = true;
}

void JobWatch::lost() {
  // What broke off (a restart, a deadline passed) is told; the connection
  // goes at the start of the next turn.
  say("the print server " + connection_->where() + " broke off: " + LastServerError() + "; connecting again");
  dropped_ = true;
  scanDue_ = true;
}

bool JobWatch::connect() {
  if (connection_) return true;
  auto opened = Connection::Open(server_);
  if (!opened) {
    if (!away_)
      say("the print server does not answer (" + opened.error().message() + "); waiting for it");
    away_ = true;
    return false;
  }
  // A server elsewhere is followed over TLS only: its events name
  // everyone's jobs, and the polls carry the user's name.
  if (!opened->local()) {
    if (Status encrypted = opened->requireEncryption(); !encrypted) {
      if (!away_)
        say("the print server " + opened->where() + " does not encrypt the connection (" +
            encrypted.error().message() + "); waiting for it");
      away_ = true;
      return false;
    }
  }
  connection_.emplace(std::move(*opened));
  {
    std::vector<std::string> names = DesktopNames(*connection_);
    std::lock_guard<std::mutex> lock(mutex_);
    names_ = std::move(names);
  }
  if (away_) say("the print server answers again");
  away_ = false;
  scanDue_ = true;
  return true;
}

bool JobWatch::subscribe() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (wanted_ != road_) {
      road_ = wanted_;
      if (subscription_) subscription_->cancel(*connection_, user_);
      subscription_.reset();
      scanDue_ = true;
      say("events now come by " + std::string(EventRoadName(road_)));
    }
  }
  if (road_ == EventRoad::Jobs || subscription_) return true;
  auto created = Subscription::Create(*connection_, user_, road_ == EventRoad::DBus);
  if (!created) {
    // A success without a subscription's id is an answer too.
    if (ServerWentAway() && cupsLastError() > IPP_STATUS_OK_CONFLICTING) return false;
    // The scheduler answered no: its job list is read instead.
    say(created.error().message() + "; its job list is read every second instead");
    std::lock_guard<std::mutex> lock(mutex_);
    road_ = wanted_ = EventRoad::Jobs;
    return true;
  }
  subscription_.emplace(std::move(*created));
  scanDue_ = true; // what came before the subscription
  return true;
}

std::optional<std::vector<JobInfo>> JobWatch::scan() {
  auto jobs = ListJobs(*connection_, user_);
  if (!jobs) {
    if (ServerWentAway()) lost();
    else say(jobs.error().message());
    return std::nullopt;
  }
  scanDue_ = false;
  last_ = *jobs;
  strangers_.clear();
  return std::move(*jobs);
}

std::optional<std::vector<JobInfo>> JobWatch::follow(const EventBatch &events) {
  bool changed = false;
  for (const EventBatch::Job &event : events.jobs) {
    auto known = std::find_if(last_.begin(), last_.end(), [&](const JobInfo &j) { return j.id == event.id; });
    auto stranger = std::find(strangers_.begin(), strangers_.end(), event.id);
    if (stranger != strangers_.end()) {
      // Someone else's job, read once; an ended one is heard of no more.
      if (event.state >= IPP_JSTATE_CANCELED) strangers_.erase(stranger);
      continue;
    }
    // A job the watch does not know matters once it is held (the state of
    // the jobs an agent serves); the others, anyone's, cost nothing.
    if (known == last_.end() && event.state != IPP_JSTATE_HELD) continue;
    auto job = FindJob(*connection_, user_, event.id);
    if (!job) {
      lost();
      return std::nullopt;
    }
    if (*job && (*job)->state < IPP_JSTATE_CANCELED) {
      if (known == last_.end()) last_.insert(std::upper_bound(last_.begin(), last_.end(), (*job)->id,
                                                              [](int id, const JobInfo &j) { return id < j.id; }),
                                             std::move(**job)), changed = true;
      else if (*known != **job) *known = std::move(**job), changed = true;
    } else if (known != last_.end()) {
      last_.erase(known), changed = true; // ended, or gone
    } else if (!*job) {
      strangers_.push_back(event.id);
    }
  }
  if (!changed) return std::nullopt;
  return last_;
}

std::optional<std::vector<JobInfo>> JobWatch::next() {
  using Clock = std::chrono::steady_clock;
  if (!prepared_) {
    // libcups keeps its user and password callback per thread; the watch
    // asks as the user it was made for (the agent's: the session's user).
    cupsSetUser(user_.c_str());
    RefusePasswordPrompts();
    prepared_ = true;
    checkAt_ = Clock::now() + kRoadCheckInterval;
    pollAt_ = Clock::now() + kEventPollInterval;
  }
  for (;;) {
    if (dropped_) connection_.reset(), dropped_ = false;
    if (!connect()) {
      if (wait(Clock::now() + kReconnectDelay) == Wait::Stopped) return std::nullopt;
      continue;
    }
    // Each request has its deadline (DoRequest's): a server that stalls
    // or drips is given up and connected to again.
    Step step = this->step();
    if (step.stopped) return std::nullopt;
    if (step.jobs) return step.jobs;
  }
}

JobWatch::Step JobWatch::step() {
  using Clock = std::chrono::steady_clock;
  const Step again, stopped{true, std::nullopt};
  if (!subscribe()) {
    lost();
    return wait(Clock::now() + kReconnectDelay) == Wait::Stopped ? stopped : again;
  }
  if (scanDue_) {
    {
      // Hints that came before this read are answered by it.
      std::lock_guard<std::mutex> lock(mutex_);
      woken_ = false;
    }
    pacer_.read(Clock::now());
    if (auto jobs = scan()) return {false, std::move(jobs)};
    if (wait(Clock::now() + kReconnectDelay, false) == Wait::Stopped) return stopped;
    return again;
  }
  Clock::time_point timer = road_ == EventRoad::DBus ? checkAt_ : pollAt_;
  if (auto due = pacer_.due()) {
    // A hint is taken: the rest of its burst, and any flood, join its read.
    Wait woke = wait(std::min(*due, timer), false);
    if (woke == Wait::Stopped) return stopped;
    if (Clock::now() >= *due) {
      scanDue_ = true;
      return again;
    }
  } else {
    Wait woke = wait(timer);
    if (woke == Wait::Stopped) return stopped;
    if (woke == Wait::Woken) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_ = true;
      }
      pacer_.hint(Clock::now());
      return again;
    }
  }
  if (Clock::now() < timer) return again;
  if (road_ != EventRoad::DBus) pollAt_ = Clock::now() + kEventPollInterval;
  // A subscription the scheduler no longer knows is made again (and the
  // job list read); one it did not answer for stays: a scheduler that
  // restarts keeps it, and its event numbers.
  if (subscription_ && subscription_->renewalDue() && !subscription_->renew(*connection_, user_)) {
    if (subscription_->gone()) subscription_.reset();
    else lost();
    return again;
  }
  switch (road_) {
  case EventRoad::Notifications:
    // Only what the events name is read: the cost of a poll is flat in
    // the user's jobs and in everyone else's events.
    if (auto events = subscription_->read(*connection_, user_)) {
      if (events->rescan) scanDue_ = true;
      else if (auto jobs = follow(*events)) return {false, std::move(jobs)};
    } else if (subscription_->gone()) forget();
    else if (PasswordWithheld()) readJobsInstead();
    else lost();
    break;
  case EventRoad::DBus:
    checkAt_ = Clock::now() + kRoadCheckInterval;
    if (subscription_) (void)checkRoad();
    break;
  case EventRoad::Jobs: {
    std::vector<JobInfo> before = last_;
    if (auto jobs = scan(); jobs && *jobs != before) return {false, std::move(jobs)};
    break;
  }
  }
  return again;
}

} // namespace pdecore
