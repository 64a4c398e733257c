// SPDX-License-Identifier: Apache-2.0
// Following a job through the scheduler's answers.
#include "core/JobFollower.h"

#include "core/Server.h"
#include "core/Text.h"

#include <pde/Bundle.h>

#include <algorithm>
#include <charconv>
#include <thread>

namespace pdecore {

namespace {

// How often the job is asked about, and how soon a scheduler that went
// away is tried again.
constexpr std::chrono::milliseconds kPollInterval{250};
constexpr std::chrono::milliseconds kReconnectInterval{500};

const char *StateName(int state) {
  switch (state) {
  case IPP_JSTATE_PENDING: return "pending";
  case IPP_JSTATE_HELD: return "held";
  case IPP_JSTATE_PROCESSING: return "processing";
  case IPP_JSTATE_STOPPED: return "stopped";
  case IPP_JSTATE_CANCELED: return "canceled";
  case IPP_JSTATE_ABORTED: return "aborted";
  case IPP_JSTATE_COMPLETED: return "completed";
  default: return "unknown";
  }
}

// Asks for some attributes of the printer (job 0) or of a job.
ipp_t *Query(const Connection &c, const std::string &queue, int jobID, std::initializer_list<const char *> names) {
  // Job 0 stands for the printer throughout, for the operation and the resource path alike. The
  // caller frees the answer with ippDelete.
  ipp_t *q = NewRequest(jobID ? IPP_OP_GET_JOB_ATTRIBUTES : IPP_OP_GET_PRINTER_ATTRIBUTES, c.printerURI(queue),
                        cupsUser(), jobID);
  std::vector<const char *> list(names);
  ippAddStrings(q, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(list.size()), nullptr,
                list.data());
  return DoRequest(c, q, jobID ? "/jobs/" : "/printers/" + queue);
}

} // namespace

JobState JobStateFrom(ipp_t *answer) {
  return {IntegerOf(FindTyped(answer, "job-state", IPP_TAG_ENUM), IPP_TAG_ENUM).value_or(0),
          Keywords(answer, "job-state-reasons")};
}

PrinterState PrinterStateFrom(ipp_t *answer) {
  return {IntegerOf(FindTyped(answer, "printer-state", IPP_TAG_ENUM), IPP_TAG_ENUM).value_or(0),
          StringOf(FindTyped(answer, "printer-state-message", IPP_TAG_TEXT)), Keywords(answer, "printer-state-reasons")};
}

// The whole text must be the number: "300" passes, while "5m", " 5" and "+5" are refused. 86400 is
// the last value taken; a number too large for an int fails through ec.
std::optional<int> ParseWaitSeconds(const std::string &text) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < 1 || n > kLongestWaitSeconds) return std::nullopt;
  return n;
}

std::string ExpectedWaitSeconds() {
  return "expected --wait=SECONDS (1 to " + std::to_string(kLongestWaitSeconds) + ")";
}

std::string DescribeReason(const std::string &keyword) {
  static const struct {
    const char *keyword, *words;
  } kWords[] = {
      {"job-password-wait", "the printer waits for the job's password"},
      {"account-info-needed", "the printer needs account information"},
      {"account-closed", "the account is closed"},
      {"account-limit-reached", "the account's limit is reached"},
      {"account-authorization-failed", "the account was not accepted"},
      {"job-completed-successfully", "the job completed"},
      {"job-canceled-by-user", "the job was canceled by its owner"},
      {"job-hold-until-specified", "the job is held until a set time or a release"},
      // The queue's device (another scheduler's queue, say) asked who sends
      // the job, which the scheduler cannot answer for its owner.
      {"cups-held-for-authentication", "the job waits for a password that the queue's printer or print server asks for"},
      {"job-printing", "the job is printing"},
      {"processing-to-stop-point", "the job is finishing"},
      {"job-incoming", "the job is arriving"},
      {"printer-stopped", "the queue is stopped"},
      {"paused", "the queue is paused"},
      {"none", "no reason given"},
  };
  for (auto &w : kWords)
    if (keyword == w.keyword) return w.words;
  if (keyword.rfind("account-", 0) == 0) return "an account problem (" + keyword + ")";
  return keyword;
}

// Narrower than the "account-" prefix in DescribeReason: an account keyword not listed here gets
// words but neither a place in JobEnd::accounting nor advice.
bool IsAccountingReason(const std::string &keyword) {
  static const char *const kReasons[] = {"account-info-needed", "account-closed", "account-limit-reached",
                                         "account-authorization-failed", "job-password-wait"};
  for (const char *reason : kReasons)
    if (keyword == reason) return true;
  return false;
}

std::string AccountingAdvice(pde::Bundle &bundle, const std::string &keyword) {
  if (!IsAccountingReason(keyword)) return std::string();
  pde::String key = pde::U(keyword);
  pde::String text = bundle.localizedStringForKey(key, std::nullopt, std::nullopt);
  // A lookup that finds nothing gives the key back, so a text equal to the key counts as no advice
  // and the raw keyword is not shown as one.
  return text == key ? std::string() : TerminalText(pde::ToUTF8(text)); // a bundle without the text
}

// For "canceled" with job-printing and job-canceled-by-user, only "the job was canceled by its
// owner" is left. With an empty state, as FollowJob passes for printer reasons, just "none" is
// dropped.
std::string DescribeReasons(const std::string &state, const std::vector<std::string> &reasons) {
  bool ended = state == "completed" || state == "canceled" || state == "aborted";
  std::string out;
  for (auto &k : reasons) {
    // Said by the state already, or of a job still on its way.
    if (k == "none" || (ended && (k == "processing-to-stop-point" || k == "job-printing" || k == "job-incoming")))
      continue;
    if (state == "completed" && k == "job-completed-successfully") continue;
    out += (out.empty() ? "" : ", ") + TerminalText(DescribeReason(k));
  }
  return out;
}

JobEnd FollowJob(const std::string &server, const std::string &queue, int jobID, std::chrono::seconds limit,
                 const std::function<void(const std::string &)> &progress, pde::Bundle *words) {
  const std::string job = "job " + std::to_string(jobID);
  std::string lastJob, lastPrinter;
  auto say = [&](const std::string &line, std::string *last) {
    if (line != *last && progress) progress(line);
    *last = line;
  };
  JobEnd end;
  auto finish = [&](JobEnd::How how, std::string sentence) {
    end.how = how;
    end.words = std::move(sentence);
    if (words)
      for (auto &reason : end.accounting)
        if (std::string advice = AccountingAdvice(*words, reason); !advice.empty()) end.advice.push_back(advice);
    return end;
  };
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::optional<Connection> connection;
  std::string absence; // why the scheduler does not answer, while it does not
  for (;;) {
    if (!connection) {
      auto opened = Connection::Open(server);
      if (opened) connection.emplace(std::move(*opened));
      else absence = opened.error().message();
    }
    ipp_t *answer = connection ? Query(*connection, queue, jobID, {"job-state", "job-state-reasons"}) : nullptr;
    if (!answer && connection) {
      if (!ServerWentAway()) {
        // The scheduler answered, about the job: it is gone from its list.
        std::string why = LastServerError();
        return finish(JobEnd::How::Lost, "following " + job + " stopped: the print server says " + why);
      }
      absence = LastServerError();
      connection.reset(); // a scheduler that restarts drops the connection
    }
    if (!answer) {
      say("the print server " + ServerName(server) +
              " does not answer (" + absence + "); " + job + " was sent and is followed when it is back",
          &lastJob);
      if (std::chrono::steady_clock::now() > deadline)
        return finish(JobEnd::How::Lost, "following " + job + " stopped: the print server did not answer again within " +
                                             std::to_string(limit.count()) + " s; the job was sent and stays queued");
      std::this_thread::sleep_for(kReconnectInterval);
      continue;
    }
    JobState js = JobStateFrom(answer);
    ippDelete(answer);
    int s = js.state;
    end.state = StateName(s);
    end.reasons = js.reasons;
    for (auto &reason : end.reasons)
      if (IsAccountingReason(reason) &&
          std::find(end.accounting.begin(), end.accounting.end(), reason) == end.accounting.end())
        end.accounting.push_back(reason);
    std::string why = DescribeReasons(end.state, end.reasons);
    say(job + ": " + end.state + (why.empty() ? "" : " (" + why + ")"), &lastJob);
    if (s == IPP_JSTATE_COMPLETED) return finish(JobEnd::How::Completed, job + " completed");
    if (s >= IPP_JSTATE_CANCELED)
      return finish(JobEnd::How::Canceled, job + " " + end.state + (why.empty() ? "" : ": " + why));
    if (s == IPP_JSTATE_HELD)
      return finish(JobEnd::How::Held, job + " is held" + (why.empty() ? "" : ": " + why) + "; the wait ends here");
    // Released only by the user at the printer: waiting on is no use.
    if (std::find(end.reasons.begin(), end.reasons.end(), "job-password-wait") != end.reasons.end())
      return finish(JobEnd::How::Held, job + " waits at the printer for its password; the wait ends here");
    if (ipp_t *answer = Query(*connection, queue, 0, {"printer-state", "printer-state-message", "printer-state-reasons"})) {
      PrinterState printer = PrinterStateFrom(answer);
      ippDelete(answer);
      std::string text = TerminalText(printer.message);
      const std::vector<std::string> &preasons = printer.reasons;
      bool stopped = printer.state == IPP_PSTATE_STOPPED;
      if (!text.empty()) say(queue + ": " + text, &lastPrinter);
      if (stopped) {
        std::string because = !text.empty() ? text : DescribeReasons("", preasons);
        return finish(JobEnd::How::Stopped, "the queue " + queue + " is stopped" + (because.empty() ? "" : ": " + because) +
                                                "; " + job + " waits there and the wait ends here");
      }
    }
    if (std::chrono::steady_clock::now() > deadline)
      return finish(JobEnd::How::TimeUp,
                    job + " did not end in " + std::to_string(limit.count()) + " s; it stays queued");
    std::this_thread::sleep_for(kPollInterval);
  }
}

} // namespace pdecore
