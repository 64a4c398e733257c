// What the Job Accounting plug-in and its hosts agree on: the panel type, the
// print-settings keys the panel writes, the PPD options whose marked choices
// travel with a job, and the one table of account types. The panel lays out,
// checks, commits and summarises by a type's row; the hosts send what the
// row names. Adding an account type means adding its row (and the texts its
// layout shows); nothing else branches on a type's keyword.
#pragma once

#include <iterator>
#include <optional>
#include <string_view>

namespace ja {

/// The panel type (a UUID) under which the factory offers its panel.
inline constexpr char kPanelType[] = "BDB091F4-E57F-11D3-B5CC-0050E4603277";

// Print-settings keys the panel writes and the hosts read.
inline constexpr char kAccountIDSetting[] = "AccountID";
inline constexpr char kPasswordSetting[] = "AccountPassword";
inline constexpr char kConfirmPasswordSetting[] = "ConfirmAcctPassword";
inline constexpr char kPINCodeSetting[] = "PINCode";

// PPD options whose marked choices travel with the job.
inline constexpr char kAccountTypeOption[] = "AccountType";
inline constexpr char kPermissionOption[] = "Permission";

/// The group of controls a type shows, and so the checks its commit runs.
enum class Layout {
  Account,   ///< the account ID and the password pair
  Pincode,   ///< the PIN code
  NoAccount, ///< nothing to enter (the account group shown disabled)
};

struct AccountType {
  /// The "AccountType" choice keyword that selects the row, compared
  /// exactly; empty for the row of every other keyword (and of a PPD
  /// without the option).
  std::string_view keyword;
  Layout layout;
  /// The print-settings key of the account ID the type commits and sends;
  /// empty when it has none.
  std::string_view accountIDSetting;
  /// The print-settings key of the type's secret, sent only as the job's
  /// password; empty when it has none.
  std::string_view secretSetting;
  /// The key of the secret's confirmation: committed beside it, never sent.
  std::string_view confirmationSetting;
  /// The account ID also travels as the job option named like its setting.
  bool accountIDAsJobOption;
  /// The print gate applies: printing is refused while the secret fails its
  /// check, and the PPD may ask for the confirmation window (which shows
  /// the account ID and the secret pair again).
  bool printGate;
};

inline constexpr AccountType kAccountTypes[] = {
    {"Accounting", Layout::Account, kAccountIDSetting, kPasswordSetting, kConfirmPasswordSetting, true, true},
    {"Pincode", Layout::Pincode, {}, kPINCodeSetting, {}, false, false},
    {"None", Layout::NoAccount, {}, {}, {}, false, false},
#ifdef JA_EXTRA_ACCOUNT_TYPES
    JA_EXTRA_ACCOUNT_TYPES
#endif
    // Any other keyword, and a PPD without the option: laid out, checked and
    // sent as an account, without the print gate.
    {{}, Layout::Account, kAccountIDSetting, kPasswordSetting, kConfirmPasswordSetting, true, false},
};

/// The row of an account type keyword (absent: no type is marked or
/// defaulted): the row with that exact keyword, else the last row.
constexpr const AccountType &AccountTypeFor(std::optional<std::string_view> keyword) {
  for (const AccountType &type : kAccountTypes)
    if (keyword && !type.keyword.empty() && type.keyword == *keyword) return type;
  return kAccountTypes[std::size(kAccountTypes) - 1];
}

/// The print gate and its confirmation window work on the account ID and
/// the password pair: only a type with that layout and those keys has it.
constexpr bool GatedTypesUseThePasswordPair() {
  for (const AccountType &type : kAccountTypes)
    if (type.printGate && (type.layout != Layout::Account || type.accountIDSetting != kAccountIDSetting ||
                           type.secretSetting != kPasswordSetting || type.confirmationSetting != kConfirmPasswordSetting))
      return false;
  return true;
}
static_assert(GatedTypesUseThePasswordPair());

/// Whether a print-settings key holds a secret of some account type (a
/// password, its confirmation or a PIN code).
constexpr bool IsSecretSetting(std::string_view key) {
  if (key.empty()) return false;
  for (const AccountType &type : kAccountTypes)
    if (key == type.secretSetting || key == type.confirmationSetting) return true;
  return false;
}

} // namespace ja
