// SPDX-License-Identifier: Apache-2.0
// Reading and setting a queue's hold default.
#include "core/QueueHold.h"

#include "core/HeldJobs.h"

namespace pdecore {

Result<QueueHold> QueryQueueHold(const Connection &connection, const std::string &queue) {
  static const char *const kNames[] = {"job-hold-until-default", "printer-mandatory-job-attributes"};
  ipp_t *request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, connection.printerURI(queue), cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(std::size(kNames)),
                nullptr, kNames);
  ipp_t *answer = DoRequest(connection, request, "/printers/" + queue);
  if (!answer) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND && !ServerWentAway()) return Fail("unknown destination " + queue);
    return Fail("the print server did not answer for " + queue + ": " + LastServerError());
  }
  QueueHold hold = QueueHoldFrom(answer);
  ippDelete(answer);
  return hold;
}

QueueHold QueueHoldFrom(ipp_t *answer) {
  QueueHold hold;
  // A keyword, or a name where the administrator set a time of day.
  ipp_attribute_t *a = FindTyped(answer, "job-hold-until-default", IPP_TAG_KEYWORD);
  if (!a) a = FindTyped(answer, "job-hold-until-default", IPP_TAG_NAME);
  std::string value = StringOf(a);
  hold.holdDefault = value.empty() ? "no-hold" : value;
  hold.mandatory = Keywords(answer, "printer-mandatory-job-attributes");
  return hold;
}

Status SetQueueHold(const Connection &connection, const std::string &queue, bool hold) {
  ipp_t *request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, connection.printerURI(queue), cupsUser());
  ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "job-hold-until-default", nullptr,
               hold ? "indefinite" : "no-hold");
  if (ipp_t *answer = DoRequest(connection, request, "/admin/")) {
    ippDelete(answer);
    return OK();
  }
  int status = cupsLastError(); // any number a server sends, not only those ipp_status_t names
  if (status == IPP_STATUS_ERROR_FORBIDDEN || status == IPP_STATUS_ERROR_NOT_AUTHORIZED ||
      status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED)
    return Fail("changing the hold default of " + queue +
                " needs the print server's administrator (root, or a member of the group its cups-files.conf "
                "names as SystemGroup, lpadmin on Debian); the print server said: " + LastServerError());
  return Fail("the print server did not change the hold default of " + queue + ": " + LastServerError());
}

} // namespace pdecore
