// SPDX-License-Identifier: Apache-2.0
// The user's jobs, and setting and releasing a held one.
#include "core/HeldJobs.h"

#include "core/ServerPassword.h"
#include "core/Submit.h"
#include "core/Text.h"

#include <ja/AccountTypes.h>

#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // a job's choices are checked against the PPD already parsed

namespace pdecore {

namespace {

const char *const kJobAttributes[] = {"job-id",         "job-printer-uri",         "job-name",
                                      "job-originating-user-name", "job-state", "job-state-reasons",
                                      "job-hold-until", "job-impressions",         "job-printer-state-message",
                                      "copies",         "job-originating-host-name"};

// The lengths are compared first because a string_view need not end in a null byte and strncasecmp
// would also accept a mere prefix. "accountid" matches "AccountID", "AccountIDs" does not.
bool Same(const std::string &a, std::string_view b) { return a.size() == b.size() && !strncasecmp(a.c_str(), b.data(), b.size()); }

// The account-ID setting of the account types that name this one.
std::optional<std::string_view> AccountIDSetting(const std::string &name) {
  // Answers the table's spelling, not the job's, so a job's "accountid" is restored under the key
  // the table gives.
  for (const ja::AccountType &type : ja::kAccountTypes)
    if (!type.accountIDSetting.empty() && Same(name, type.accountIDSetting)) return type.accountIDSetting;
  return std::nullopt;
}

// The PPD's own spelling of an option's choice, when the value is one.
const ppd_choice_t *PPDChoice(ppd_file_t *ppd, const std::string &option, const std::string &value) {
  // Without a PPD, or without that option in it, no value counts as a choice. Callers then take
  // every value as something the user entered.
  ppd_option_t *o = ppd ? ppdFindOption(ppd, option.c_str()) : nullptr;
  return o ? ppdFindChoice(o, value.c_str()) : nullptr;
}

// The values of a text attribute joined by commas.
std::string Text(ipp_attribute_t *a) {
  std::string out;
  for (int i = 0; i < ippGetCount(a); ++i) out.append(i ? "," : "").append(StringOf(a, i));
  return out;
}

// An out-of-band value such as delete-attribute has none of these tags, so an attribute taken away
// from a job is not read back as text.
bool IsText(ipp_tag_t tag) {
  return tag == IPP_TAG_NAME || tag == IPP_TAG_NAMELANG || tag == IPP_TAG_TEXT || tag == IPP_TAG_TEXTLANG ||
         tag == IPP_TAG_KEYWORD;
}

std::string QueueOf(const std::string &printerURI) {
  auto slash = printerURI.rfind('/');
  return slash == std::string::npos ? printerURI : printerURI.substr(slash + 1);
}

// One job of an answer, from `a` to the next separator; each attribute is
// read only where it has its own syntax.
JobInfo ReadJob(ipp_t *answer, ipp_attribute_t *&a) {
  JobInfo job;
  for (; a && ippGetName(a); a = ippNextAttribute(answer)) {
    std::string name = ippGetName(a);
    ipp_tag_t tag = ippGetValueTag(a);
    if (name == "job-id") job.id = IntegerOf(a).value_or(0);
    else if (name == "job-state") job.state = IntegerOf(a, IPP_TAG_ENUM).value_or(0);
    else if (name == "job-impressions") job.pages = IntegerOf(a);
    else if (name == "copies") job.copies = IntegerOf(a);
    else if (name == "job-printer-uri") job.queue = HasSyntax(a, IPP_TAG_URI) ? QueueOf(StringOf(a)) : "";
    else if (name == "job-state-reasons") {
      job.reasons.clear();
      for (int i = 0; HasSyntax(a, IPP_TAG_KEYWORD) && i < ippGetCount(a); ++i) job.reasons.push_back(StringOf(a, i));
    }
    else if (!IsText(tag)) continue;
    else if (name == "job-name") job.name = Text(a);
    else if (name == "job-originating-user-name") job.owner = Text(a);
    else if (name == "job-hold-until") job.holdUntil = Text(a);
    else if (name == "job-printer-state-message") job.printerMessage = Text(a);
    else if (name == "job-originating-host-name") job.originHost = Text(a);
  }
  return job;
}

Failure JobFailure(int jobID, const std::string &doing) {
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && !ServerWentAway())
    return Fail(Failure::Kind::Refused, "job " + std::to_string(jobID) + " is not known to the print server", kExitUsage);
  return RequestFailure(doing + " job " + std::to_string(jobID) + ": " + LastServerError());
}

} // namespace

std::string SessionUser() {
  struct passwd *pw = getpwuid(getuid());
  // A user id without a passwd entry is used as its number, "1000" for example.
  std::string user = pw && pw->pw_name ? pw->pw_name : std::to_string(getuid());
  cupsSetUser(user.c_str());
  return user;
}

void RefusePasswordPrompts() { AnswerPasswordPrompts(); }

bool WaitsForRelease(const JobInfo &job) {
  // A held job that tells no job-hold-until counts as waiting; one held until "evening" or
  // "18:00:00" does not, since the scheduler will let it go by itself.
  return job.state == IPP_JSTATE_HELD &&
         (job.holdUntil.empty() || job.holdUntil == "indefinite" || job.holdUntil == "no-hold");
}

std::string JobStateKeyword(int state) { return ippEnumString("job-state", state); }

Result<std::vector<JobInfo>> ListJobs(const Connection &connection, const std::string &user) {
  ipp_t *request = NewRequest(IPP_OP_GET_JOBS, kAllPrinters, user);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "not-completed");
  ippAddBoolean(request, IPP_TAG_OPERATION, "my-jobs", 1);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
  ipp_t *answer = DoRequest(connection, request, "/");
  if (!answer) {
    // No job at all is an answer too.
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return std::vector<JobInfo>{};
    return RequestFailure("the print server " + connection.where() + " did not list the jobs: " + LastServerError());
  }
  std::vector<JobInfo> jobs = JobsFrom(answer, user);
  ippDelete(answer);
  return jobs;
}

std::vector<JobInfo> JobsFrom(ipp_t *answer, const std::string &user) {
  std::vector<JobInfo> jobs;
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = a ? ippNextAttribute(answer) : nullptr) {
    if (ippGetGroupTag(a) != IPP_TAG_JOB || !ippGetName(a)) continue;
    JobInfo job = ReadJob(answer, a);
    if (job.id > 0 && job.owner == user) jobs.push_back(std::move(job));
    if (!a) break;
  }
  std::sort(jobs.begin(), jobs.end(), [](const JobInfo &x, const JobInfo &y) { return x.id < y.id; });
  return jobs;
}

JobInfo JobFrom(ipp_t *answer) {
  // The job group starts after the operation attributes.
  ipp_attribute_t *a = ippFirstAttribute(answer);
  while (a && ippGetGroupTag(a) != IPP_TAG_JOB) a = ippNextAttribute(answer);
  return a ? ReadJob(answer, a) : JobInfo{};
}

JobAttributes JobAttributeTextsFrom(ipp_t *answer) {
  JobAttributes out;
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer))
    if (ippGetGroupTag(a) == IPP_TAG_JOB && ippGetName(a) && IsText(ippGetValueTag(a)))
      out.emplace_back(ippGetName(a), Text(a));
  return out;
}

Result<JobInfo> GetJob(const Connection &connection, const std::string &user, int jobID) {
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, kAllPrinters, user, jobID);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
  ipp_t *answer = DoRequest(connection, request, "/jobs/");
  if (!answer) return JobFailure(jobID, "cannot read");
  JobInfo job = JobFrom(answer);
  ippDelete(answer);
  if (job.id != jobID) return Fail("the print server said nothing of job " + std::to_string(jobID));
  if (job.owner != user) return Fail("job " + std::to_string(jobID) + " is not yours");
  return job;
}

Result<std::optional<JobInfo>> FindJob(const Connection &connection, const std::string &user, int jobID) {
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, kAllPrinters, user, jobID);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kJobAttributes)), nullptr, kJobAttributes);
  ipp_t *answer = DoRequest(connection, request, "/jobs/");
  if (!answer) {
    if (ServerWentAway()) return JobFailure(jobID, "cannot read");
    return std::optional<JobInfo>();
  }
  JobInfo job = JobFrom(answer);
  ippDelete(answer);
  if (job.id != jobID || job.owner != user) return std::optional<JobInfo>();
  return std::optional<JobInfo>(std::move(job));
}

Result<JobAttributes> JobAttributeTexts(const Connection &connection, const std::string &user, int jobID) {
  ipp_t *request = NewRequest(IPP_OP_GET_JOB_ATTRIBUTES, kAllPrinters, user, jobID);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ipp_t *answer = DoRequest(connection, request, "/jobs/");
  if (!answer) return JobFailure(jobID, "cannot read");
  JobAttributes out = JobAttributeTextsFrom(answer);
  ippDelete(answer);
  return out;
}

JobRestore RestoreFromJob(ppd_file_t *ppd, const JobAttributes &attributes) {
  JobRestore restore;
  std::optional<std::pair<std::string_view, std::string>> accountID;
  std::optional<std::string> jobAccountID;
  for (const auto &[name, value] : attributes) {
    if (ja::IsSecretSetting(name)) {
      // GTK's dialog sends every PPD option, the secrets' placeholders too.
      if (!PPDChoice(ppd, name, value)) restore.exposedSecrets.push_back(name);
    } else if (Same(name, ja::kAccountTypeOption) || Same(name, ja::kPermissionOption)) {
      if (const ppd_choice_t *c = PPDChoice(ppd, name, value)) restore.marks.emplace_back(c->option->keyword, c->choice);
    } else if (auto setting = AccountIDSetting(name)) {
      if (!value.empty() && !PPDChoice(ppd, name, value)) accountID.emplace(*setting, value);
    } else if (name == ja::kIPPAccountID && !value.empty()) {
      jobAccountID = value;
    }
  }
  if (accountID) restore.settings.emplace_back(std::string(accountID->first), accountID->second);
  else if (jobAccountID) restore.settings.emplace_back(ja::kAccountIDSetting, *jobAccountID);
  return restore;
}

ipp_t *SetJobAccountRequest(const std::string &printerURI, int jobID, const std::string &user,
                            const AccountValues &values, const QueueCapabilities &caps, bool ppdTakesAccountID,
                            ppd_file_t *ppd) {
  ipp_t *request = NewRequest(IPP_OP_SET_JOB_ATTRIBUTES, printerURI, user, jobID);
  if (!AddAccountAttributes(request, IPP_TAG_JOB, values, caps, ppdTakesAccountID)) {
    // This request is never sent, so it is freed here. On success the caller receives it and hands
    // it to SendJobRequest.
    ippDelete(request);
    return nullptr;
  }
  // A value that is one of its PPD option's choices goes as the keyword the
  // PPD defines; free text (the account ID) stays a name. (libcups turns a
  // keyword into a name, not back, so the attribute is made again.)
  std::vector<std::pair<std::string, std::string>> choices;
  for (ipp_attribute_t *a = ippFirstAttribute(request); a;) {
    // Taken before the attribute may be deleted, since nothing can be reached from a freed one.
    // The new keywords are added after the walk, which therefore meets only the attributes
    // AddAccountAttributes made.
    ipp_attribute_t *next = ippNextAttribute(request);
    // An attribute with several values is left as it is: the whole list could not be one choice of
    // the option.
    const char *value = ippGetCount(a) == 1 ? ippGetString(a, 0, nullptr) : nullptr;
    if (ippGetGroupTag(a) == IPP_TAG_JOB && ippGetValueTag(a) == IPP_TAG_NAME && value) {
      if (const ppd_choice_t *c = PPDChoice(ppd, ippGetName(a), value)) {
        // The name belongs to the attribute, so it is copied before the deletion below frees it.
        choices.emplace_back(ippGetName(a), c->choice);
        ippDeleteAttribute(request, a);
      }
    }
    a = next;
  }
  for (const auto &[name, choice] : choices)
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, name.c_str(), nullptr, choice.c_str());
  return request;
}

std::vector<std::string> AttributesToRemove(ppd_file_t *ppd, const JobAttributes &attributes,
                                            const JobRestore &restore, ipp_t *request) {
  std::vector<std::string> remove = restore.exposedSecrets;
  auto sets = [request](const std::string &name) {
    for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request))
      if (ippGetGroupTag(a) == IPP_TAG_JOB && ippGetName(a) && Same(name, ippGetName(a))) return true;
    return false;
  };
  for (const auto &[name, value] : attributes) {
    bool accountID = AccountIDSetting(name) && !PPDChoice(ppd, name, value);
    if ((accountID || name == ja::kIPPAccountID) && !sets(name) &&
        std::find(remove.begin(), remove.end(), name) == remove.end())
      remove.push_back(name);
  }
  return remove;
}

void AddRemovals(ipp_t *request, const std::vector<std::string> &names) {
  for (const std::string &name : names) ippAddOutOfBand(request, IPP_TAG_JOB, IPP_TAG_DELETEATTR, name.c_str());
}

Status SendJobRequest(const Connection &connection, ipp_t *request) {
  int jobID = IntegerOf(FindTyped(request, "job-id", IPP_TAG_INTEGER)).value_or(0);
  ipp_op_t op = ippGetOperation(request);
  if (ipp_t *answer = DoRequest(connection, request, "/jobs/")) {
    ippDelete(answer);
    return OK();
  }
  return JobFailure(jobID, op == IPP_OP_RELEASE_JOB ? "cannot release" : "cannot change");
}

Status ReleaseJob(const Connection &connection, const std::string &queue, int jobID, const std::string &user) {
  return SendJobRequest(connection, NewRequest(IPP_OP_RELEASE_JOB, connection.printerURI(queue), user, jobID));
}

Result<JobSetup> SetUpJob(const Connection &connection, const JobInfo &job, const std::string &user) {
  JobSetup out;
  out.info = job;
  auto attributes = JobAttributeTexts(connection, user, job.id);
  if (!attributes) return attributes.error();
  out.attributes = std::move(*attributes);
  auto snapshot = ReadJobSnapshot(connection, user, job.id);
  if (!snapshot) return snapshot.error();
  out.snapshot = std::move(*snapshot);
  auto queue = SetUpQueue(connection, job.queue);
  if (!queue) return queue.error();
  out.queue = std::move(*queue);
  return out;
}

Result<JobSession> OpenJobSession(JobSetup setup, SessionOptions options) {
  JobSession out;
  out.info = std::move(setup.info);
  out.attributes = std::move(setup.attributes);
  out.snapshot = std::move(setup.snapshot);
  // The choices are read against the queue's PPD, so the session comes
  // first; the account ID goes into its print settings before the panel
  // restores from them.
  auto session = OpenQueueSession(std::move(setup.queue), std::move(options));
  if (!session) return session.error();
  out.session = std::move(*session);
  if (!out.session) return out; // a queue without a PPD: no panel
  out.restore = RestoreFromJob(out.session->ppd(), out.attributes);
  for (const auto &[option, choice] : out.restore.marks) ppdMarkOption(out.session->ppd(), option.c_str(), choice.c_str());
  for (const auto &[key, value] : out.restore.settings) {
    pde::String v = pde::U(value);
    (void)pde::PMPrintSettingsSetValue(&out.session->callback().settings(), pde::U(key), v, false);
  }
  out.session->openPanels(ja::kPanelType);
  return out;
}

Result<JobSession> OpenJobSession(const Connection &connection, const JobInfo &job, const std::string &user,
                                  SessionOptions options) {
  auto setup = SetUpJob(connection, job, user);
  if (!setup) return setup.error();
  return OpenJobSession(*std::move(setup), std::move(options));
}

Result<bool> QueueOffersPanel(const Connection &connection, const std::string &queue, SessionOptions options) {
  // Opens a session just for the question, without a job's values; it ends when the function
  // returns, so only the yes or no outlives it.
  auto session = OpenQueueSession(connection, queue, std::move(options));
  if (!session) return session.error();
  if (!*session) return false; // a queue without a PPD
  (*session)->openPanels(ja::kPanelType);
  return (*session)->panel() != nullptr;
}

Result<std::vector<std::string>> SetHeldJobAccount(Connection &connection, const JobSession &job,
                                                   const std::string &user, const AccountValues &values,
                                                   const QueueAccounting &accounting) {
  const std::string &queue = job.info.queue;
  constexpr char kUndone[] = "nothing was set";
  if (auto refusal = CheckBeforeSending(values, accounting, nullptr, queue, kUndone)) return Fail(*refusal);
  if (values.secret && !values.secret->empty())
    if (Status encrypted = EncryptForSecret(connection); !encrypted) return encrypted.error();
  auto caps = QueryQueue(connection, queue);
  if (!caps) return caps.error();
  if (auto refusal = CheckBeforeSending(values, accounting, &*caps, queue, kUndone)) return Fail(*refusal);
  ppd_file_t *ppd = job.session ? job.session->ppd() : nullptr;
  ipp_t *request = SetJobAccountRequest(connection.printerURI(queue), job.info.id, user, values, *caps,
                                        accounting.ppdTakesAccountID, ppd);
  if (!request) return Fail("cannot hash the password with " + caps->passwordEncryption);
  std::vector<std::string> remove = AttributesToRemove(ppd, job.attributes, job.restore, request);
  AddRemovals(request, remove);
  if (Status sent = SendJobRequest(connection, request); !sent) return sent.error();
  return remove;
}

Status RemoveJobAttributes(const Connection &connection, const JobInfo &job, const std::string &user,
                           const std::vector<std::string> &names) {
  // With nothing to remove there is no request to send, and that counts as success.
  if (names.empty()) return OK();
  ipp_t *request = NewRequest(IPP_OP_SET_JOB_ATTRIBUTES, connection.printerURI(job.queue), user, job.id);
  AddRemovals(request, names);
  return SendJobRequest(connection, request);
}

} // namespace pdecore

#pragma GCC diagnostic pop
