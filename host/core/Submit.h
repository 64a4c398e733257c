// Sending a job to a CUPS destination with the panel's account values:
// the marked account choices and the account ID as job attributes (and the
// account ID as job-account-id where the queue takes it), the password or
// PIN code only as the operation attribute job-password. Every attribute
// is built with its IPP type, never parsed from text, so what the user
// typed is what the printer gets.
#pragma once

#include <cups/ppd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pde {
class PrintSettings;
}

namespace pdehost {

/// How long `submit --wait` follows a job unless told otherwise.
inline constexpr int kDefaultWaitSeconds = 300;

struct SubmitRequest {
  std::string server; ///< "HOST:PORT", or empty for libcups's usual rule (CUPS_SERVER, client.conf, local)
  std::string destination;
  std::string file;
  std::vector<std::pair<std::string, std::string>> jobOptions; ///< sent as job attributes (name values)
  /// A dialog's own settings (copies, page ranges, media, its PPD options)
  /// as CUPS option text, encoded by libcups's rules ("none,none" is a set,
  /// "2" an integer). Never a value the user typed into the panel; an option
  /// that `jobOptions` also names goes as `jobOptions` has it.
  std::vector<std::pair<std::string, std::string>> dialogOptions;
  std::optional<std::string> accountID;                      ///< also as job-account-id where supported
  std::optional<std::string> password;                       ///< as job-password only; never shown
  bool wait = false;
  int waitSeconds = kDefaultWaitSeconds; ///< with wait: the limit
  /// Progress while waiting (the job's state and reasons, the printer's
  /// state message), one line each, when they change.
  std::function<void(const std::string &)> progress;
};

struct SubmitResult {
  bool ok = false;
  int jobID = 0;
  std::string message;    ///< what went wrong, for the user
  std::string finalState; ///< with wait: "completed", "canceled", "aborted", or "held"/"stopped" where the wait ended
  std::vector<std::string> reasons;
};

SubmitResult SubmitJob(const SubmitRequest &request);

/// Adds the marked "AccountType" and "Permission" choices of `ppd` as job
/// attributes, then the account values of that type from `settings` (the
/// next call).
void AddAccountValues(SubmitRequest &request, ppd_file_t *ppd, const pde::PrintSettings *settings);

/// Adds the account values that belong to the marked account type, read
/// from the print settings through `setting`: "Pincode" sends the PIN code,
/// "None" nothing, any other type (or none marked) the account ID (as the
/// "AccountID" job attribute too) and the account password. Nothing a
/// different type left behind goes along.
void AddAccountValues(SubmitRequest &request, const std::string &accountType,
                      const std::function<std::optional<std::string>(const char *key)> &setting);

/// The strongest job-password-encryption method among those a queue lists
/// that libcups can compute (SHA-2 512 first, MD5 last); "none" when it
/// lists none of them.
std::string PasswordEncryption(const std::vector<std::string> &supported);

/// "--wait=SECONDS" after the "=": a whole number from 1 to a day.
std::optional<int> ParseWaitSeconds(const std::string &text);

/// Words for a job-state-reasons keyword the user should understand.
std::string DescribeReason(const std::string &keyword);

} // namespace pdehost
