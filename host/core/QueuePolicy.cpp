// SPDX-License-Identifier: Apache-2.0
// Asking a queue's policy who may make and change jobs.
#include "core/QueuePolicy.h"

#include "core/Text.h"

#include <cstring>
#include <iterator>

namespace pdecore {

const char kPolicyLines[] =
    "<Limit Create-Job Print-Job Print-URI Validate-Job>\n"
    "  AuthType Default\n"
    "  Require valid-user\n"
    "  Order deny,allow\n"
    "</Limit>\n"
    "<Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes "
    "Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job "
    "Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document "
    "Cancel-Job CUPS-Authenticate-Job>\n"
    "  AuthType Default\n"
    "  Require user @OWNER @SYSTEM\n"
    "  Order deny,allow\n"
    "</Limit>\n";

namespace {

// A printer subscription of the user's on the queue, made (as the user,
// proved as libcups proves it) for the check and canceled after it.
class CheckSubscription {
public:
  CheckSubscription(const Connection &connection, const std::string &printerURI, const std::string &user)
      : connection_(connection), printerURI_(printerURI), user_(user) {
    ipp_t *request = NewRequest(IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS, printerURI, user);
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-events", nullptr, "job-completed");
    ippAddString(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_KEYWORD, "notify-pull-method", nullptr, "ippget");
    ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", 60);
    if (ipp_t *answer = DoRequest(connection, request, "/")) {
      if (ipp_attribute_t *a = ippFindAttribute(answer, "notify-subscription-id", IPP_TAG_INTEGER))
        id_ = ippGetInteger(a, 0);
      ippDelete(answer);
    }
    if (!id_) why_ = cupsLastError() <= IPP_STATUS_OK_CONFLICTING ? "its answer named no subscription" : LastServerError();
  }
  ~CheckSubscription() {
    // Already gone where the check's own Cancel-Subscription went through.
    if (id_) ippDelete(DoRequest(connection_, request(IPP_OP_CANCEL_SUBSCRIPTION), "/"));
  }
  CheckSubscription(const CheckSubscription &) = delete;
  CheckSubscription &operator=(const CheckSubscription &) = delete;

  int id() const { return id_; }
  const std::string &why() const { return why_; }
  ipp_t *request(ipp_op_t op) const {
    ipp_t *r = NewRequest(op, printerURI_, user_);
    ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "notify-subscription-id", id_);
    return r;
  }

private:
  const Connection &connection_;
  std::string printerURI_, user_, why_;
  int id_ = 0;
};

std::string Indented(const std::string &lines) {
  std::string out;
  for (std::size_t start = 0, end; start < lines.size(); start = end + 1) {
    end = lines.find('\n', start);
    if (end == std::string::npos) end = lines.size();
    out.append("    ").append(lines, start, end - start).append("\n");
  }
  return out;
}

} // namespace

Result<PolicyCheck> CheckQueuePolicy(const Connection &connection, const std::string &queue, const std::string &user,
                                     int heldJob) {
  const std::string uri = connection.printerURI(queue);
  PolicyCheck check;
  // The first request acted on unasked settles it: no more is sent to a
  // scheduler that acts on what anyone sends.
  auto ask = [&](ipp_t *request, const char *resource) -> Status {
    const char *op = ippOpString(ippGetOperation(request));
    auto asked = AsksForProof(connection.server(), request, resource);
    if (!asked) return asked.error();
    if (!*asked) check.trusted.emplace_back(op);
    return OK();
  };
  if (Status s = ask(NewRequest(IPP_OP_VALIDATE_JOB, uri, user), "/"); !s) return s.error();
  if (!check.asksWhoIsThere()) return check;
  {
    CheckSubscription subscription(connection, uri, user);
    if (!subscription.id())
      return Fail("cannot subscribe to the events of " + queue + " to ask its policy: " + subscription.why());
    for (ipp_op_t op : {IPP_OP_RENEW_SUBSCRIPTION, IPP_OP_CANCEL_SUBSCRIPTION}) {
      ipp_t *request = subscription.request(op);
      if (op == IPP_OP_RENEW_SUBSCRIPTION)
        ippAddInteger(request, IPP_TAG_SUBSCRIPTION, IPP_TAG_INTEGER, "notify-lease-duration", 60);
      if (Status s = ask(request, "/"); !s) return s.error();
      if (!check.asksWhoIsThere()) return check;
    }
  }
  if (heldJob)
    for (ipp_op_t op : {IPP_OP_SET_JOB_ATTRIBUTES, IPP_OP_HOLD_JOB, IPP_OP_CUPS_MOVE_JOB}) {
      // Nothing to set; the hold it has; the queue it is on.
      ipp_t *request = NewRequest(op, uri, user, heldJob);
      if (op == IPP_OP_HOLD_JOB)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
      else if (op == IPP_OP_CUPS_MOVE_JOB)
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_URI, "job-printer-uri", nullptr, uri.c_str());
      if (Status s = ask(request, "/jobs/"); !s) return s.error();
      if (!check.asksWhoIsThere()) return check;
    }
  return check;
}

Result<ServerPolicy> CheckServerPolicy(const Connection &connection, const std::string &user) {
  static const char *const kAsked[] = {"printer-name", "job-hold-until-default"};
  ipp_t *request = NewRequest(IPP_OP_CUPS_GET_PRINTERS, kAllPrinters, user);
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kAsked)), nullptr, kAsked);
  ipp_t *answer = DoRequest(connection, request, "/");
  if (!answer) return Fail("cannot list the print server's queues: " + LastServerError());
  ServerPolicy policy;
  std::string name, hold;
  auto flush = [&] {
    if (!name.empty() && hold == "indefinite") policy.holding.push_back(name);
    name.clear(), hold.clear();
  };
  for (ipp_attribute_t *a = ippFirstAttribute(answer); a; a = ippNextAttribute(answer)) {
    const char *what = ippGetName(a);
    if (!what) {
      flush(); // the next printer's group begins
      continue;
    }
    if (!std::strcmp(what, "printer-name") && HasSyntax(a, IPP_TAG_NAME)) name = StringOf(a);
    else if (!std::strcmp(what, "job-hold-until-default")) hold = StringOf(a);
  }
  flush();
  ippDelete(answer);
  for (const std::string &queue : policy.holding) {
    auto check = CheckQueuePolicy(connection, queue, user);
    if (!check) return check.error();
    if (!check->asksWhoIsThere()) policy.trusting.push_back(queue);
  }
  return policy;
}

std::string PolicyAdvice(const std::string &queue, const PolicyCheck &check, Language language) {
  return Say(language, Sentence::PolicyAdvice, {TerminalText(queue), Joined(check.trusted)}) + Indented(kPolicyLines);
}

} // namespace pdecore
