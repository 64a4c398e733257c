// SPDX-License-Identifier: Apache-2.0
// What a job carries from the panel: the marked account choices, and the
// values the account type's row names, read from the print settings.
#pragma once

#include <ja/AccountTypes.h>
#include <pde/Secret.h>

#include <cups/ppd.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pde {
class PrintSettings;
}

namespace pdecore {

struct AccountValues {
  /// Sent as job attributes (names): the marked "AccountType" and
  /// "Permission" choices, and the account ID where its row says so.
  std::vector<std::pair<std::string, std::string>> jobOptions;
  /// Also sent as job-account-id where the queue takes it.
  std::optional<std::string> accountID;
  /// Sent only as the job's password (UTF-8, in secret storage); never shown.
  std::optional<pde::SecretBytes> secret;
  /// Sent as job-accounting-user-id: the user's login name, where the PPD
  /// says the queue takes one (*cupsJobAccountingUserId), as CUPS's own
  /// clients send it.
  std::optional<std::string> accountingUserID;
};

/// The row of the account type marked in `ppd` (none marked: the row of
/// every other type); for a PPD without the vendor's "AccountID" option,
/// the row its attributes select (a driverless queue's IPP accounting).
const ja::AccountType &MarkedAccountType(ppd_file_t *ppd);

/// What a queue's PPD says of its accounting, worked out once for a job:
/// the marked account type's row, whether its attributes chose it (the
/// queue's own IPP accounting, a driverless queue's), and whether the PPD
/// says the queue takes account IDs (*cupsJobAccountId), for a server that
/// does not say so itself.
struct QueueAccounting {
  const ja::AccountType *type = nullptr; ///< null only for no PPD at all
  bool ippAccounting = false;
  bool ppdTakesAccountID = false;
  /// The PPD hands a PDF to the queue's device as it stands (PPDPassesPDF):
  /// where the queue forwards to another scheduler's queue, its IPP backend
  /// then passes the job's options on (see OptionsNotForwarded). Set by the
  /// road (TakeJobValues); true where there is no panel.
  bool ppdPassesPDF = true;
};
QueueAccounting AccountingOf(ppd_file_t *ppd);

/// The account values of the type marked in `ppd`, read from `settings`;
/// nothing a different type left behind goes along.
AccountValues GatherAccountValues(ppd_file_t *ppd, const pde::PrintSettings *settings);
/// The same for the type already found (AccountingOf).
AccountValues GatherAccountValues(ppd_file_t *ppd, const ja::AccountType &type, const pde::PrintSettings *settings);

/// The same for a given type, reading each setting through `setting` and
/// the secret through `secret`.
AccountValues GatherAccountValues(const ja::AccountType &type,
                                  const std::function<std::optional<std::string>(std::string_view key)> &setting,
                                  const std::function<std::optional<pde::SecretBytes>(std::string_view key)> &secret);

} // namespace pdecore
