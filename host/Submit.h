// Sending a job to a CUPS destination with the panel's account values:
// the marked account choices and the account ID as job options (and the
// account ID as job-account-id where the queue takes it), the password or
// PIN code only as the operation attribute job-password.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdehost {

struct SubmitRequest {
  std::string server; ///< "HOST:PORT", or empty for libcups's usual rule (CUPS_SERVER, client.conf, local)
  std::string destination;
  std::string file;
  std::vector<std::pair<std::string, std::string>> jobOptions; ///< sent as plain job options
  std::optional<std::string> accountID;                      ///< also as job-account-id where supported
  std::optional<std::string> password;                       ///< as job-password only; never shown
  bool wait = false;
  /// Progress while waiting ("processing", reasons), one line each.
  std::function<void(const std::string &)> progress;
};

struct SubmitResult {
  bool ok = false;
  int jobID = 0;
  std::string message;    ///< what went wrong, for the user
  std::string finalState; ///< with wait: "completed", "canceled", "aborted"
  std::vector<std::string> reasons;
};

SubmitResult SubmitJob(const SubmitRequest &request);

/// Words for a job-state-reasons keyword the user should understand.
std::string DescribeReason(const std::string &keyword);

} // namespace pdehost
