// SPDX-License-Identifier: Apache-2.0
// The print road every face takes.
#include "core/PrintRoad.h"

#include "core/AccountValues.h"
#include "core/Submit.h"
#include "core/Text.h"

#include <pde/PPDEncoding.h>

#include <algorithm>
#include <strings.h>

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

bool PPDTakesAccountID(ppd_file_t *ppd) {
  ppd_attr_t *attr = ppd ? pde::PPDFindAttr(ppd, "cupsJobAccountId") : nullptr;
  return attr && attr->value && !strcasecmp(attr->value, "true");
}

std::optional<std::string> ConflictRefusal(ppd_file_t *ppd) {
  auto conflicts = ConflictingChoices(ppd);
  if (conflicts.empty()) return std::nullopt;
  return "the marked choices conflict (" + Joined(conflicts) + "); nothing was sent";
}

Result<PrintOutcome> Print(Session *session, const PrintRequest &request) {
  bool panel = session && session->panel();
  if (panel)
    if (auto refusal = ConflictRefusal(session->ppd())) return Fail(*refusal);
  AccountValues account =
      panel ? GatherAccountValues(session->ppd(), session->callback().printSettings()) : AccountValues{};
  JobRequest job;
  job.server = request.server;
  job.destination = request.destination;
  job.document = request.document;
  job.fromStandardInput = request.fromStandardInput;
  job.format = request.raw ? kRawFormat : "";
  job.faceOptions = request.faceOptions;
  if (std::none_of(job.faceOptions.begin(), job.faceOptions.end(),
                   [](const auto &o) { return !strcasecmp(o.first.c_str(), kHoldOption); }))
    job.faceOptions.emplace_back(kHoldOption, kNoHold);
  job.account = &account;
  job.ppdTakesAccountID = panel && PPDTakesAccountID(session->ppd());
  job.queueAccounting = panel && !MarkedAccountType(session->ppd()).attributes.empty();
  auto id = SubmitJob(job);
  if (!id) return id.error();
  PrintOutcome outcome;
  outcome.jobID = *id;
  outcome.jobOptions = account.jobOptions;
  outcome.sentSecret = account.secret && !account.secret->empty();
  if (request.waitSeconds)
    outcome.end = FollowJob(request.server, request.destination, *id, std::chrono::seconds(*request.waitSeconds),
                            request.progress, session ? &session->bundle() : nullptr);
  return outcome;
}

} // namespace pdecore

#pragma GCC diagnostic pop
