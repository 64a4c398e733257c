// SPDX-License-Identifier: Apache-2.0
// The print road every face takes.
#include "core/PrintRoad.h"

#include "core/Text.h"

#include <algorithm>
#include <string>
#include <strings.h>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // the PPD already parsed is read with libcups's PPD calls

namespace pdecore {

namespace {

// What a job of a face asks when the user set no hold of their own: to be
// printed now, whatever the queue's hold default. A queue holds jobs so
// that pdeagent can collect their accounting, which the face has done.
constexpr char kHoldOption[] = "job-hold-until";
constexpr char kNoHold[] = "no-hold";

} // namespace

bool PPDPassesPDF(ppd_file_t *ppd) {
  if (!ppd) return false;
  // "SOURCE DESTINATION COST PROGRAM" (cupsFilter2) or "SOURCE COST PROGRAM".
  auto passes = [](const char *value, std::size_t fields) {
    std::vector<std::string> words;
    for (const char *p = value ? value : ""; *p;) {
      while (*p == ' ' || *p == '\t') ++p;
      const char *start = p;
      while (*p && *p != ' ' && *p != '\t') ++p;
      if (p > start) words.emplace_back(start, p);
    }
    return words.size() == fields && !strcasecmp(words[0].c_str(), "application/pdf") && words.back() == "-";
  };
  bool filter2 = false;
  for (ppd_attr_t *a = ppdFindAttr(ppd, "cupsFilter2", nullptr); a; a = ppdFindNextAttr(ppd, "cupsFilter2", nullptr)) {
    filter2 = true;
    if (passes(a->value, 4)) return true;
  }
  if (filter2) return false; // the scheduler then reads no cupsFilter line
  for (ppd_attr_t *a = ppdFindAttr(ppd, "cupsFilter", nullptr); a; a = ppdFindNextAttr(ppd, "cupsFilter", nullptr))
    if (passes(a->value, 3)) return true;
  return false;
}

namespace {

std::optional<std::string> ConflictRefusal(ppd_file_t *ppd) {
  auto conflicts = ConflictingChoices(ppd);
  if (conflicts.empty()) return std::nullopt;
  return "the marked choices conflict (" + Joined(conflicts) + "); nothing was sent";
}

} // namespace

Result<JobValues> TakeJobValues(Session *session) {
  JobValues values;
  if (!session || !session->panel()) return values;
  ppd_file_t *ppd = session->ppd();
  if (auto refusal = ConflictRefusal(ppd)) return Fail(*refusal);
  values.accounting = AccountingOf(ppd);
  values.accounting.ppdPassesPDF = PPDPassesPDF(ppd);
  values.account = GatherAccountValues(ppd, *values.accounting.type, session->callback().printSettings());
  return values;
}

Result<PrintOutcome> Print(Session *session, const PrintRequest &request) {
  auto values = TakeJobValues(session);
  if (!values) return values.error();
  const AccountValues &account = values->account;
  JobRequest job;
  job.server = request.server;
  job.destination = request.destination;
  job.document = request.document;
  job.fromStandardInput = request.fromStandardInput;
  job.format = request.raw ? kRawFormat : "";
  job.faceOptions = request.faceOptions;
  std::erase_if(job.faceOptions, [](const auto &o) { return IsSecretOption(o.first); });
  std::vector<std::pair<std::string, std::string>> faceOptions = job.faceOptions;
  if (std::none_of(job.faceOptions.begin(), job.faceOptions.end(),
                   [](const auto &o) { return !strcasecmp(o.first.c_str(), kHoldOption); }))
    job.faceOptions.emplace_back(kHoldOption, kNoHold);
  job.account = &account;
  job.accounting = values->accounting;
  auto id = SubmitJob(job);
  if (!id) return id.error();
  PrintOutcome outcome;
  outcome.jobID = *id;
  outcome.faceOptions = std::move(faceOptions);
  outcome.jobOptions = account.jobOptions;
  outcome.sentSecret = account.secret && !account.secret->empty();
  if (request.waitSeconds)
    outcome.end = FollowJob(request.server, request.destination, *id, std::chrono::seconds(*request.waitSeconds),
                            request.progress, session ? &session->bundle() : nullptr);
  return outcome;
}

HeldPrint PrintHeldJob(const std::string &server, const JobSession &job, const std::string &user,
                       const JobValues &values) {
  HeldPrint p;
  const int id = job.info.id;
  auto connection = Connection::Open(server);
  if (!connection) return p.notOpened = connection.error().message(), p;
  // Set on a job that is still held, or not at all.
  auto now = GetJob(*connection, user, id);
  if (!now || !WaitsForRelease(*now)) {
    p.gone = now ? "it is " + JobStateKeyword(now->state) + " now" : now.error().message();
    return p;
  }
  // The job as it is now, not as it was when the window opened: on
  // another queue it is another queue's job (its PPD, its policy); any
  // other change is the user's to see before the accounting goes on it.
  if (now->queue != job.info.queue) return p.movedTo = now->queue, p;
  auto snapshot = ReadJobSnapshot(*connection, user, id);
  if (!snapshot) return p.notRead = snapshot.error().message(), p;
  if (auto changes = ChangedSince(job.snapshot, *snapshot); !changes.empty()) {
    p.changes = std::move(changes);
    p.snapshot = std::move(*snapshot);
    p.now = std::move(*now);
    return p;
  }
  auto removed = SetHeldJobAccount(*connection, job, user, values.account, values.accounting);
  if (!removed) return p.notSet = removed.error().message(), p;
  p.removed = std::move(*removed);
  if (Status released = ReleaseJob(*connection, job.info.queue, id, user); !released)
    return p.notReleased = released.error().message(), p;
  // Moved between the last look and the release, it prints on the queue
  // it is on now, with the values set for this one.
  if (auto after = GetJob(*connection, user, id); after && after->queue != job.info.queue)
    p.movedAfter = after->queue;
  return p;
}

} // namespace pdecore

#pragma GCC diagnostic pop
