// SPDX-License-Identifier: Apache-2.0
// What changed on a held job.
#include "core/JobChanges.h"

#include "core/Text.h"

#include <algorithm>
#include <string_view>

namespace pdecore {

namespace {

// What the scheduler keeps up to date itself while a job waits or runs.
bool KeptByTheScheduler(std::string_view name) {
  static constexpr std::string_view kPrefixes[] = {"time-at-", "date-time-at-"};
  static constexpr std::string_view kNames[] = {
      "job-printer-up-time",       "job-state",
      "job-state-reasons",         "job-state-message",
      "job-printer-state-message", "job-printer-state-reasons",
      "job-media-progress",        "job-impressions-completed",
      "job-k-octets-processed",    "job-media-sheets-completed",
      "number-of-intervening-jobs", "job-preserved"};
  for (std::string_view prefix : kPrefixes)
    if (name.substr(0, prefix.size()) == prefix) return true;
  return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

const std::string *Find(const JobSnapshot &snapshot, const std::string &name) {
  for (const auto &[n, v] : snapshot)
    if (n == name) return &v;
  return nullptr;
}

} // namespace

Result<JobSnapshot> ReadJobSnapshot(const Connection &connection, const std::string &user, int jobID) {
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, kAllPrinters, user, jobID);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t *answer = DoRequest(connection, request, "/jobs/");
  if (!answer) return Fail("cannot read job " + std::to_string(jobID) + ": " + LastServerError());
  JobSnapshot out;
  std::string value(1024, '\0');
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
    if (ippGetGroupTag(a) != IPP_TAG_JOB || !ippGetName(a)) continue;
    std::size_t needed = ippAttributeString(a, nullptr, 0) + 1;
    if (needed > value.size()) value.resize(needed);
    std::size_t length = ippAttributeString(a, value.data(), value.size());
    out.emplace_back(ippGetName(a), value.substr(0, length));
  }
  ippDelete(answer);
  return out;
}

std::vector<JobChange> ChangedSince(const JobSnapshot &before, const JobSnapshot &after) {
  std::vector<JobChange> out;
  for (const auto &[name, value] : after) {
    if (KeptByTheScheduler(name)) continue;
    const std::string *was = Find(before, name);
    if (!was || *was != value) out.push_back({name, was ? *was : std::string(), value});
  }
  for (const auto &[name, value] : before)
    if (!KeptByTheScheduler(name) && !Find(after, name)) out.push_back({name, value, std::string()});
  return out;
}

std::string DescribeChange(const JobChange &change) {
  auto shown = [](const std::string &v) { return v.empty() ? std::string("(none)") : TerminalText(v); };
  return TerminalText(change.name) + " " + shown(change.before) + " → " + shown(change.after);
}

} // namespace pdecore
