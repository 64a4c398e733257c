// SPDX-License-Identifier: Apache-2.0
// The scheduler's answers as the core reads them: an attribute of another
// syntax than its own (or no value at all) counts as absent, never as a
// crash or a value made up; and a request to a server that never answers
// ends at its deadline, saying so. (What each face says of a broken server
// is tests/core/server_answers_test.py.)
#include "core/HeldJobs.h"
#include "core/JobEvents.h"
#include "core/JobFollower.h"
#include "core/Origin.h"
#include "core/Queue.h"
#include "core/QueueHold.h"
#include "core/Server.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace {

// An answer with one job group, filled by `add`.
struct Answer {
  explicit Answer(const std::function<void(ipp_t *)> &add) : ipp(ippNew()) { add(ipp); }
  ~Answer() { ippDelete(ipp); }
  ipp_t *ipp;
};

void Job(ipp_t *a, int id, const char *user) {
  ippAddInteger(a, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", id);
  ippAddString(a, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr, "ipp://localhost/printers/Q");
  ippAddString(a, IPP_TAG_JOB, IPP_TAG_NAME, "job-originating-user-name", nullptr, user);
  ippAddInteger(a, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_HELD);
}

} // namespace

TEST(Answers, AJobsAttributeOfAnotherSyntaxIsAbsent) {
  struct Case {
    const char *what;
    std::function<void(ipp_t *)> attribute; ///< added after the job's good ones
    size_t jobs;
    std::vector<std::string> reasons;
    int state;
    std::string queue;
  } cases[] = {
      {"reasons as keywords", [](ipp_t *a) { ippAddString(a, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr, "job-hold-until-specified"); },
       1, {"job-hold-until-specified"}, IPP_JSTATE_HELD, "Q"},
      {"reasons as an integer", [](ipp_t *a) { ippAddInteger(a, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-state-reasons", 12); },
       1, {}, IPP_JSTATE_HELD, "Q"},
      {"reasons with no value", [](ipp_t *a) { ippAddOutOfBand(a, IPP_TAG_JOB, IPP_TAG_NOVALUE, "job-state-reasons"); },
       1, {}, IPP_JSTATE_HELD, "Q"},
      {"a state as a keyword", [](ipp_t *a) { ippAddString(a, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state", nullptr, "held"); },
       1, {}, 0, "Q"},
      {"a printer URI as an integer", [](ipp_t *a) { ippAddInteger(a, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-printer-uri", 1); },
       1, {}, IPP_JSTATE_HELD, ""},
      {"an id as a keyword", [](ipp_t *a) { ippAddString(a, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-id", nullptr, "7"); },
       0, {}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer([&](ipp_t *a) {
      Job(a, 7, "ann");
      c.attribute(a);
    });
    auto jobs = pdecore::JobsFrom(answer.ipp, "ann");
    ASSERT_EQ(jobs.size(), c.jobs);
    if (!c.jobs) continue;
    EXPECT_EQ(jobs[0].reasons, c.reasons);
    EXPECT_EQ(jobs[0].state, c.state);
    EXPECT_EQ(jobs[0].queue, c.queue);
  }
}

TEST(Answers, EveryReaderTakesOnlyItsAttributesSyntax) {
  Answer wrong([](ipp_t *a) {
    ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-type", nullptr, "class");
    ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-password-supported", nullptr, "8");
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-account-id-supported", 1);
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-state", IPP_PSTATE_STOPPED);
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-state-message", 3);
    ippAddInteger(a, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-state", IPP_JSTATE_COMPLETED);
    ippAddInteger(a, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-hold-until-default", 5);
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-is-temporary", 1);
    ippAddString(a, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-subscription-id", nullptr, "4");
    ippAddString(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_KEYWORD, "notify-sequence-number", nullptr, "9");
  });
  pdecore::QueueCapabilities caps = pdecore::CapabilitiesFrom(wrong.ipp);
  EXPECT_FALSE(caps.scheduler);
  EXPECT_FALSE(caps.takesAccountID);
  EXPECT_EQ(caps.passwordLimit, -1);
  EXPECT_FALSE(caps.temporary);
  pdecore::PrinterState printer = pdecore::PrinterStateFrom(wrong.ipp);
  EXPECT_EQ(printer.state, 0);
  EXPECT_EQ(printer.message, "");
  EXPECT_EQ(pdecore::JobStateFrom(wrong.ipp).state, 0);
  EXPECT_EQ(pdecore::QueueHoldFrom(wrong.ipp).holdDefault, "no-hold");
  EXPECT_EQ(pdecore::SubscriptionIDFrom(wrong.ipp), 0);
  EXPECT_EQ(pdecore::LastEventNumber(wrong.ipp), 0);

  // Numbers no scheduler sends: a negative octet count or id, an event
  // number after which none can follow.
  Answer odd([](ipp_t *a) {
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-password-supported", -5);
    ippAddInteger(a, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-subscription-id", -4);
    ippAddInteger(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-sequence-number", INT_MAX);
  });
  EXPECT_EQ(pdecore::CapabilitiesFrom(odd.ipp).passwordLimit, -1);
  EXPECT_EQ(pdecore::SubscriptionIDFrom(odd.ipp), 0);
  EXPECT_EQ(pdecore::LastEventNumber(odd.ipp), 0);

  // The same attributes in their own syntax are read.
  Answer right([](ipp_t *a) {
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-type", 0x1004);
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "job-password-supported", 8);
    ippAddInteger(a, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_STOPPED);
    ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_TEXTLANG, "printer-state-message", "en", "paper jam");
    ippAddString(a, IPP_TAG_PRINTER, IPP_TAG_NAME, "job-hold-until-default", nullptr, "evening");
    ippAddBoolean(a, IPP_TAG_PRINTER, "printer-is-temporary", 1);
    ippAddInteger(a, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-subscription-id", 4);
    ippAddInteger(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-sequence-number", 9);
  });
  EXPECT_TRUE(pdecore::CapabilitiesFrom(right.ipp).scheduler);
  EXPECT_EQ(pdecore::CapabilitiesFrom(right.ipp).passwordLimit, 8);
  EXPECT_TRUE(pdecore::CapabilitiesFrom(right.ipp).temporary);
  EXPECT_EQ(pdecore::PrinterStateFrom(right.ipp).message, "paper jam");
  EXPECT_EQ(pdecore::QueueHoldFrom(right.ipp).holdDefault, "evening");
  EXPECT_EQ(pdecore::SubscriptionIDFrom(right.ipp), 4);
  EXPECT_EQ(pdecore::LastEventNumber(right.ipp), 9);
}

// A server on loopback that takes connections and reads, and never answers.
class SilentServer : public ::testing::Test {
protected:
  void SetUp() override {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 8), 0);
    socklen_t size = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size);
    port_ = ntohs(address.sin_port);
    reader_ = std::thread([this] {
      for (int fd; (fd = accept(listener_, nullptr, nullptr)) >= 0;) {
        char buffer[4096];
        while (read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
      }
    });
    setenv("PDE_TEST_REQUEST_SECONDS", "1", 1);
  }
  void TearDown() override {
    unsetenv("PDE_TEST_REQUEST_SECONDS");
    shutdown(listener_, SHUT_RDWR);
    reader_.join();
    close(listener_);
  }
  int listener_ = -1, port_ = 0;
  std::thread reader_;
};

TEST_F(SilentServer, ARequestEndsAtItsDeadlineAndTheNextConnectsAgain) {
  auto connection = pdecore::Connection::Open("127.0.0.1:" + std::to_string(port_));
  ASSERT_TRUE(connection) << connection.error().message();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto caps = pdecore::QueryQueue(*connection, "Q");
    ASSERT_FALSE(caps);
    EXPECT_TRUE(pdecore::ServerWentAway());
    EXPECT_EQ(pdecore::LastServerError(), "no complete answer came within 1 s");
    EXPECT_EQ(caps.error().message(), "the print server 127.0.0.1:" + std::to_string(port_) +
                                          " did not answer for Q: no complete answer came within 1 s");
  }
}

// What a Get-Notifications answer tells the watch of the jobs: each job
// once with its latest state; a restart, a lost event or an event without
// its job asks for the whole list.
TEST(Answers, EventsNameTheirJobs) {
  struct Event {
    int number;
    const char *event;
    int job; ///< 0: none
    int state;
  };
  struct Case {
    const char *what;
    std::vector<Event> events;
    int from;
    bool rescan;
    std::vector<std::pair<int, int>> jobs; ///< id, state
    int last;
  } cases[] = {
      {"none", {}, 5, false, {}, 0},
      {"a held job, another user's started",
       {{5, "job-created", 7, IPP_JSTATE_HELD}, {6, "job-state-changed", 8, IPP_JSTATE_PROCESSING}},
       5, false, {{7, IPP_JSTATE_HELD}, {8, IPP_JSTATE_PROCESSING}}, 6},
      {"one job's burst, told once with its last state",
       {{3, "job-created", 9, IPP_JSTATE_PENDING}, {4, "job-state-changed", 9, IPP_JSTATE_HELD}},
       3, false, {{9, IPP_JSTATE_HELD}}, 4},
      {"the scheduler started", {{3, "server-started", 0, 0}, {4, "job-created", 2, IPP_JSTATE_HELD}}, 3, true,
       {{2, IPP_JSTATE_HELD}}, 4},
      {"events lost before the first", {{9, "job-created", 2, IPP_JSTATE_HELD}}, 4, true, {{2, IPP_JSTATE_HELD}}, 9},
      {"an event without its job", {{4, "printer-stopped", 0, 0}}, 4, true, {}, 4},
      {"a number no event has", {{INT_MAX, "job-created", 2, IPP_JSTATE_HELD}}, 4, false, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Answer answer([&](ipp_t *a) {
      ippAddInteger(a, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-get-interval", 60);
      bool first = true;
      for (const Event &e : c.events) {
        if (!first) ippAddSeparator(a);
        first = false;
        ippAddString(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_CHARSET, "notify-charset", nullptr, "utf-8");
        ippAddInteger(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-sequence-number", e.number);
        ippAddString(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_KEYWORD, "notify-subscribed-event", nullptr, e.event);
        if (e.job) {
          ippAddInteger(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_INTEGER, "notify-job-id", e.job);
          ippAddInteger(a, IPP_TAG_EVENT_NOTIFICATION, IPP_TAG_ENUM, "job-state", e.state);
        }
      }
    });
    pdecore::EventBatch batch = pdecore::EventsFrom(answer.ipp, c.from);
    EXPECT_EQ(batch.rescan, c.rescan);
    EXPECT_EQ(batch.last, c.last);
    std::vector<std::pair<int, int>> jobs;
    for (const auto &j : batch.jobs) jobs.emplace_back(j.id, j.state);
    EXPECT_EQ(jobs, c.jobs);
  }
}

// Whose desktop a job came from, by the name the scheduler recorded.
TEST(Answers, AJobCameFromTheDesktopItsSchedulerNames) {
  const std::vector<std::string> remote = {"192.0.2.2", "desk7", "desk7.example", "fd00::2"};
  const std::vector<std::string> none; // the scheduler is this machine
  struct Case {
    const char *host;
    const std::vector<std::string> &names;
    bool here;
  } cases[] = {
      {"192.0.2.2", remote, true},       {"192.0.2.3", remote, false},   {"DESK7.Example", remote, true},
      {"desk70", remote, false},         {"[fd00::2]", remote, true},    {"::ffff:192.0.2.2", remote, true},
      {"localhost", remote, false},      {"", remote, true},             {"elsewhere.example", none, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(pdecore::CameFromHere(c.host, c.names), c.here);
  }
}
