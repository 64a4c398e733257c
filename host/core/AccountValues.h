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

/// The account values of the type marked in `ppd`, read from `settings`;
/// nothing a different type left behind goes along.
AccountValues GatherAccountValues(ppd_file_t *ppd, const pde::PrintSettings *settings);

/// The same for a given type, reading each setting through `setting` and
/// the secret through `secret`.
AccountValues GatherAccountValues(const ja::AccountType &type,
                                  const std::function<std::optional<std::string>(std::string_view key)> &setting,
                                  const std::function<std::optional<pde::SecretBytes>(std::string_view key)> &secret);

} // namespace pdecore
