// SPDX-License-Identifier: Apache-2.0
// The print road every face takes.
#include "core/PrintRoad.h"

#include "core/AccountValues.h"
#include "core/Submit.h"
#include "core/Text.h"

#include <pde/PPDEncoding.h>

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

bool PPDTakesAccountID(ppd_file_t *ppd) {
  ppd_attr_t *attr = ppd ? pde::PPDFindAttr(ppd, "cupsJobAccountId") : nullptr;
  return attr && attr->value && !strcasecmp(attr->value, "true");
}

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
  job.ppdPassesPDF = !panel || PPDPassesPDF(session->ppd());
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
