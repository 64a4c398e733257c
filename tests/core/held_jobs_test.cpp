// SPDX-License-Identifier: Apache-2.0
// What pdeagent does with a held job, short of a scheduler: which jobs wait
// for it, what a panel is restored from (never a placeholder, never a
// secret), the one Set-Job-Attributes it sends and what that takes away,
// and the names of the event roads. (The scheduler's side is
// tests/core/scheduler_test.py; the agent's whole road tests/gtk/agent/.)
#include "core/HeldJobs.h"
#include "core/JobEvents.h"
#include "core/Submit.h"

#include <gtest/gtest.h>

#include <cups/ppd.h>

#include <algorithm>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // the test opens a PPD with libcups

namespace {

using pdecore::JobAttributes;

class QueuePPD : public ::testing::Test {
protected:
  void SetUp() override {
    ppd_ = ppdOpenFile(PDE_SOURCE_DIR "/tests/data/cups-queue.ppd");
    ASSERT_TRUE(ppd_);
  }
  void TearDown() override { ppdClose(ppd_); }
  ppd_file_t *ppd_ = nullptr;
};

// The job attributes of the request (group "job"), as NAME=VALUE.
std::vector<std::string> JobGroup(ipp_t *request, bool *operationSecret) {
  std::vector<std::string> out;
  for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
    if (!ippGetName(a)) continue;
    std::string name = ippGetName(a);
    if (ippGetGroupTag(a) == IPP_TAG_OPERATION) {
      if (name.rfind("job-password", 0) == 0) *operationSecret = true;
      continue;
    }
    char value[256];
    ippAttributeString(a, value, sizeof value);
    ipp_tag_t tag = ippGetValueTag(a);
    out.push_back(name + "=" + value + (tag == IPP_TAG_STRING ? " (octets)" : tag == IPP_TAG_KEYWORD ? " (keyword)" : ""));
  }
  return out;
}

bool Has(const std::vector<std::string> &list, const std::string &item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TEST(HeldJobs, OnlyAJobHeldWithoutATimeWaitsForRelease) {
  struct Case {
    int state;
    const char *holdUntil;
    bool waits;
  } cases[] = {
      {IPP_JSTATE_HELD, "indefinite", true},        // a queue's hold default, lp -H hold
      {IPP_JSTATE_HELD, "no-hold", true},           // held again by the printer (a backend's hold)
      {IPP_JSTATE_HELD, "", true},                  // the scheduler named no hold
      {IPP_JSTATE_HELD, "evening", false},          // the user's own time
      {IPP_JSTATE_HELD, "23:00:00", false},         // GTK's "Print at" a time
      {IPP_JSTATE_HELD, "auth-info-required", false}, // waits for a password to the printer
      {IPP_JSTATE_PENDING, "indefinite", false},
      {IPP_JSTATE_PROCESSING, "no-hold", false},
  };
  for (auto &c : cases) {
    pdecore::JobInfo job;
    job.state = c.state;
    job.holdUntil = c.holdUntil;
    EXPECT_EQ(pdecore::WaitsForRelease(job), c.waits) << c.state << " " << c.holdUntil;
  }
  EXPECT_EQ(pdecore::JobStateKeyword(IPP_JSTATE_HELD), "pending-held");
}

TEST_F(QueuePPD, TheJobRestoresThePanelButNeverAPlaceholderOrASecret) {
  struct Case {
    const char *what;
    JobAttributes job;
    std::vector<std::pair<std::string, std::string>> settings, marks;
    std::vector<std::string> exposed;
  } cases[] = {
      {"lp -o AccountID=bob -o AccountType=Pincode",
       {{"AccountID", "bob"}, {"AccountType", "Pincode"}},
       {{"AccountID", "bob"}},
       {{"AccountType", "Pincode"}},
       {}},
      {"GTK's dialog: every PPD option, the entries' placeholders among them",
       {{"AccountType", "Accounting"}, {"Permission", "Mono"}, {"AccountID", "None"}, {"AccountPassword", "None"},
        {"ConfirmAcctPassword", "None"}, {"PINCode", "None"}},
       {},
       {{"AccountType", "Accounting"}, {"Permission", "Mono"}},
       {}},
      {"job-account-id stands in for a placeholder",
       {{"AccountID", "None"}, {"job-account-id", "ann"}},
       {{"AccountID", "ann"}},
       {},
       {}},
      {"the PPD option's own account ID goes first",
       {{"job-account-id", "ann"}, {"AccountID", "bob"}},
       {{"AccountID", "bob"}},
       {},
       {}},
      {"secrets under PPD option names, in any case, are exposed and not restored",
       {{"AccountPassword", "Lp9secret"}, {"accountpassword", "x"}, {"PINCode", "4455"}, {"ConfirmAcctPassword", "y"}},
       {},
       {},
       {"AccountPassword", "accountpassword", "PINCode", "ConfirmAcctPassword"}},
      {"a choice the PPD does not have is not marked; names are matched in any case",
       {{"AccountType", "Ghost"}, {"permission", "Print"}, {"accountid", "cy"}},
       {{"AccountID", "cy"}},
       {{"Permission", "Print"}},
       {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    pdecore::JobRestore r = pdecore::RestoreFromJob(ppd_, c.job);
    EXPECT_EQ(r.settings, c.settings);
    EXPECT_EQ(r.marks, c.marks);
    EXPECT_EQ(r.exposedSecrets, c.exposed);
  }
}

// The request: every value in the job group, the PPD's choices as its
// keywords and the account ID as a name, the secret as octets with its
// method, none of it among the operation attributes; and what it takes
// away: the exposed secret and an account ID the new values do not send.
TEST_F(QueuePPD, OneSetJobAttributesSetsTheValuesAndTakesAwayWhatMustGo) {
  JobAttributes job = {{"AccountID", "stale"}, {"job-account-id", "stale"}, {"AccountPassword", "Lp9secret"},
                       {"PINCode", "None"}, {"AccountType", "Accounting"}};
  pdecore::JobRestore restore = pdecore::RestoreFromJob(ppd_, job);
  struct Case {
    const char *what;
    pdecore::AccountValues values;
    bool takesAccountID;
    std::vector<std::string> set, removed;
  };
  pdecore::AccountValues account;
  account.jobOptions = {{"AccountType", "Accounting"}, {"AccountID", "bob"}};
  account.accountID = "bob";
  account.secret = pde::SecretBytes("Zq9pw");
  pdecore::AccountValues pincode;
  pincode.jobOptions = {{"AccountType", "Pincode"}};
  pincode.secret = pde::SecretBytes("8642");
  Case cases[] = {
      {"an account ID and password to a queue that takes job-account-id",
       account,
       true,
       {"AccountType=Accounting (keyword)", "AccountID=bob", "job-account-id=bob", "job-password=Zq9pw (octets)",
        "job-password-encryption=none (keyword)"},
       {"AccountPassword"}},
      {"the same to a queue that does not take it: the job's stale one goes",
       account,
       false,
       {"AccountType=Accounting (keyword)", "AccountID=bob", "job-password=Zq9pw (octets)"},
       {"AccountPassword", "job-account-id"}},
      {"a PIN code: no account ID is left behind",
       pincode,
       true,
       {"AccountType=Pincode (keyword)", "job-password=8642 (octets)"},
       {"AccountPassword", "AccountID", "job-account-id"}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    pdecore::QueueCapabilities caps;
    caps.takesAccountID = c.takesAccountID;
    ipp_t *request = pdecore::SetJobAccountRequest("ipp://localhost/printers/Q", 7, "ann", c.values, caps, false, ppd_);
    ASSERT_TRUE(request);
    EXPECT_EQ(ippGetOperation(request), IPP_OP_SET_JOB_ATTRIBUTES);
    std::vector<std::string> removed = pdecore::AttributesToRemove(ppd_, job, restore, request);
    EXPECT_EQ(removed, c.removed);
    pdecore::AddRemovals(request, removed);
    bool operationSecret = false;
    std::vector<std::string> group = JobGroup(request, &operationSecret);
    EXPECT_FALSE(operationSecret);
    for (auto &item : c.set) EXPECT_TRUE(Has(group, item)) << item;
    for (auto &name : removed) EXPECT_TRUE(Has(group, name + "=delete-attribute")) << name;
    EXPECT_FALSE(Has(group, "PINCode=delete-attribute")); // a placeholder stays
    pdecore::DeleteRequest(request);
  }
}

TEST(JobEvents, EachRoadHasAName) {
  for (auto road : {pdecore::EventRoad::DBus, pdecore::EventRoad::Notifications, pdecore::EventRoad::Jobs})
    EXPECT_EQ(pdecore::ParseEventRoad(pdecore::EventRoadName(road)), road);
  EXPECT_EQ(pdecore::ParseEventRoad("push"), std::nullopt);
}

// Hints that the jobs changed (signals any user may send): a burst is one
// read, a flood is read for no more often than the spacing allows, and a
// hint after a quiet spell is read for after the burst alone.
TEST(JobEvents, HintsAreMergedAndTheirReadsBounded) {
  using namespace std::chrono_literals;
  pdecore::HintPacer pacer;
  const auto t0 = pdecore::HintPacer::Clock::now();
  EXPECT_EQ(pacer.due(), std::nullopt);
  for (auto at = t0; at < t0 + pdecore::kBurst; at += 1ms) pacer.hint(at);
  EXPECT_EQ(pacer.due(), t0 + pdecore::kBurst);
  pacer.read(t0 + pdecore::kBurst);
  EXPECT_EQ(pacer.due(), std::nullopt);

  // A flood of 20 s, a hint every 100 µs, read for whenever a read is due.
  const auto start = t0 + 10s;
  const auto flood = 20s;
  int reads = 0;
  for (auto now = start; now < start + flood; now += 100us) {
    pacer.hint(now);
    if (now >= *pacer.due()) pacer.read(now), ++reads;
  }
  const int bound = static_cast<int>(flood / pdecore::kReadSpacing);
  EXPECT_LE(reads, bound + 1);
  EXPECT_GE(reads, bound - 1); // the flood does not starve the reads either

  if (auto left = pacer.due()) pacer.read(*left); // the flood's last hints

  const auto quiet = start + flood + 1min;
  pacer.hint(quiet);
  EXPECT_EQ(pacer.due(), quiet + pdecore::kBurst);
}

// The D-Bus road looked at: events a signal came with are quiet; events no
// signal told of are read for, and twice with no signal between make the
// road silent.
TEST(JobEvents, ARoadThatCarriesNothingIsNoticed) {
  using V = pdecore::RoadCheck::Verdict;
  struct Look {
    bool events, heard;
    V verdict;
  };
  const struct {
    const char *name;
    std::vector<Look> looks;
  } cases[] = {
      {"nothing happens", {{false, false, V::Quiet}, {false, false, V::Quiet}}},
      {"events with signals", {{true, true, V::Quiet}, {true, true, V::Quiet}}},
      {"a signal without events (any user may send one)", {{false, true, V::Quiet}}},
      {"one miss is read for", {{true, false, V::Missed}, {true, true, V::Quiet}, {true, false, V::Missed}}},
      {"a miss, a signal, a miss", {{true, false, V::Missed}, {false, true, V::Quiet}, {true, false, V::Missed}}},
      {"two misses in a row", {{false, false, V::Quiet}, {true, false, V::Missed}, {true, false, V::Silent}}},
      {"two misses with nothing between", {{true, false, V::Missed}, {false, false, V::Quiet}, {true, false, V::Silent}}},
  };
  for (const auto &c : cases) {
    pdecore::RoadCheck check;
    for (size_t i = 0; i < c.looks.size(); ++i)
      EXPECT_EQ(check.look(c.looks[i].events, c.looks[i].heard), c.looks[i].verdict) << c.name << ", look " << i;
  }
}

// Signals by the second: the scheduler's own pace never counts as a flood,
// more than kFloodHints in one second does, and is told once.
TEST(JobEvents, AFloodOfSignalsIsToldOnce) {
  using namespace std::chrono_literals;
  const auto t0 = pdecore::FloodGauge::Clock::now();
  const struct {
    const char *name;
    int perSecond, seconds;
    int crossedAt; // the hint that crosses, or -1
  } cases[] = {
      {"a burst at the scheduler's pace", pdecore::kFloodHints, 10, -1},
      {"one more than the limit in a second", pdecore::kFloodHints + 1, 1, pdecore::kFloodHints},
      {"a flood", 50000, 3, pdecore::kFloodHints},
  };
  for (const auto &c : cases) {
    pdecore::FloodGauge gauge;
    std::vector<int> crossed;
    for (int i = 0; i < c.perSecond * c.seconds; ++i)
      if (gauge.crossed(t0 + std::chrono::microseconds(1000000LL * i / c.perSecond))) crossed.push_back(i);
    EXPECT_EQ(crossed, c.crossedAt < 0 ? std::vector<int>{} : std::vector<int>{c.crossedAt}) << c.name;
  }
}
