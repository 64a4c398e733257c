// SPDX-License-Identifier: Apache-2.0
// What the Job Accounting plug-in and its hosts agree on: the panel type, the
// print-settings keys the panel writes, the PPD options whose marked choices
// travel with a job, and the one table of account types. A vendor's PPD
// selects a row by its "AccountType" keyword; a driverless queue's PPD,
// which has none of the vendor's options, by the attributes CUPS writes for
// the printer's IPP accounting. The panel lays out, checks, commits and
// summarises by a type's row; the hosts send what the row names. Adding an
// account type means adding its row (and the texts its layout shows);
// nothing else branches on a type's keyword or attributes.
#pragma once

#include <cstddef>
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

// The attributes CUPS writes into the PPD of a driverless queue from the
// printer's IPP attributes, and the IPP job attributes they stand for.
inline constexpr char kJobAccountIDAttribute[] = "cupsJobAccountId"; ///< "True": the queue takes job-account-id
inline constexpr char kJobPasswordAttribute[] = "cupsJobPassword";   ///< the pattern a job-password follows
inline constexpr char kMandatoryAttribute[] = "cupsMandatory"; ///< the job attributes the queue asks for with every job
inline constexpr char kIPPAccountID[] = "job-account-id";
inline constexpr char kIPPPassword[] = "job-password";

/// The group of controls a type shows, and so the checks its commit runs.
enum class Layout {
  Account,   ///< the account ID and the password pair
  Pincode,   ///< the PIN code
  NoAccount, ///< nothing to enter (the account group shown disabled)
  /// The account ID and the PIN code together, each shown where the PPD's
  /// attributes say the queue takes it and asked for only where
  /// *cupsMandatory names it; the account ID starts empty and an empty
  /// entry is not sent.
  JobAttributes,
};

/// The PPD attributes that select a row for a PPD without the vendor's
/// "AccountID" option.
struct SelectingAttributes {
  /// Its value "True" (in any case): the type takes an account ID.
  std::string_view accountID;
  /// Present with a value: the type takes a secret, and the value is its
  /// pattern (one character a position, naming the class of the character
  /// allowed there).
  std::string_view secret;
  constexpr bool empty() const { return accountID.empty() && secret.empty(); }
};

struct AccountType {
  /// The "AccountType" choice keyword that selects the row, compared
  /// exactly; empty for a row selected by attributes, and for the row of
  /// every other keyword (and of a PPD without the option).
  std::string_view keyword;
  /// For a PPD without the vendor's options: the attributes that select the
  /// row in place of a keyword; empty for a row selected by keyword.
  SelectingAttributes attributes;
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
  /// The print gate applies: printing is refused while the entries fail
  /// their checks, and the PPD may ask for the confirmation window (which
  /// shows the entries again).
  bool printGate;
};

inline constexpr AccountType kAccountTypes[] = {
    {"Accounting", {}, Layout::Account, kAccountIDSetting, kPasswordSetting, kConfirmPasswordSetting, true, true},
    {"Pincode", {}, Layout::Pincode, {}, kPINCodeSetting, {}, false, false},
    {"None", {}, Layout::NoAccount, {}, {}, {}, false, false},
    // A driverless queue: the IPP accounting CUPS writes into its PPD.
    {{}, {kJobAccountIDAttribute, kJobPasswordAttribute}, Layout::JobAttributes, kAccountIDSetting, kPINCodeSetting,
     {}, false, true},
#ifdef JA_EXTRA_ACCOUNT_TYPES
    JA_EXTRA_ACCOUNT_TYPES
#endif
    // Any other keyword, and a PPD without the option: laid out, checked and
    // sent as an account, without the print gate.
    {{}, {}, Layout::Account, kAccountIDSetting, kPasswordSetting, kConfirmPasswordSetting, true, false},
};

/// The row of an account type keyword (absent: no type is marked or
/// defaulted): the row with that exact keyword, else the last row.
constexpr const AccountType &AccountTypeFor(std::optional<std::string_view> keyword) {
  for (const AccountType &type : kAccountTypes)
    if (keyword && !type.keyword.empty() && type.keyword == *keyword) return type;
  return kAccountTypes[std::size(kAccountTypes) - 1];
}

/// Whether an attribute value is "True", in any letter case (as libcups
/// reads its own boolean keywords).
constexpr bool IsTrue(std::optional<std::string_view> value) {
  constexpr std::string_view kTrue = "true";
  if (!value || value->size() != kTrue.size()) return false;
  for (size_t i = 0; i < kTrue.size(); ++i) {
    char c = (*value)[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kTrue[i]) return false;
  }
  return true;
}

/// What a row's selecting attributes ask for in a PPD.
struct AttributeAccounting {
  bool accountID = false;     ///< the queue takes an account ID
  std::string_view pattern;   ///< its secret's pattern; empty: it takes none
  constexpr bool any() const { return accountID || !pattern.empty(); }
};

/// A row's selecting attributes as `attribute(name)` (a PPD attribute's
/// value, or nothing) answers them.
template <class Attribute>
constexpr AttributeAccounting AttributesOf(const AccountType &type, const Attribute &attribute) {
  AttributeAccounting found;
  if (type.attributes.empty()) return found;
  if (!type.attributes.accountID.empty()) found.accountID = IsTrue(attribute(type.attributes.accountID));
  if (!type.attributes.secret.empty())
    if (std::optional<std::string_view> pattern = attribute(type.attributes.secret)) found.pattern = *pattern;
  return found;
}

/// The row of a PPD: with the vendor's "AccountID" option
/// (`vendorOptions`), the row of its account type keyword; without it, the
/// first row selected by attributes that the PPD has (`attribute(name)`
/// answers a PPD attribute's value, or nothing); none when it has none of
/// them, and then there is no panel.
template <class Attribute>
constexpr const AccountType *AccountTypeForPPD(bool vendorOptions, std::optional<std::string_view> keyword,
                                               const Attribute &attribute) {
  if (vendorOptions) return &AccountTypeFor(keyword);
  for (const AccountType &type : kAccountTypes)
    if (AttributesOf(type, attribute).any()) return &type;
  return nullptr;
}

/// The print gate and its confirmation window work on the account ID with
/// the password pair, or on the account ID with the PIN code of a queue's
/// job attributes: only a type with one of those layouts and its keys has it.
constexpr bool GatedTypesUseTheirLayoutsKeys() {
  for (const AccountType &type : kAccountTypes) {
    if (!type.printGate) continue;
    bool pair = type.layout == Layout::Account && type.secretSetting == kPasswordSetting &&
                type.confirmationSetting == kConfirmPasswordSetting;
    bool job = type.layout == Layout::JobAttributes && type.secretSetting == kPINCodeSetting &&
               type.confirmationSetting.empty();
    if (type.accountIDSetting != kAccountIDSetting || !(pair || job)) return false;
  }
  return true;
}
static_assert(GatedTypesUseTheirLayoutsKeys());

/// A row selected by attributes has no keyword, and the last row (every
/// other keyword's) is selected by none.
constexpr bool RowsSelectOneWay() {
  for (const AccountType &type : kAccountTypes)
    if (!type.attributes.empty() && !type.keyword.empty()) return false;
  return kAccountTypes[std::size(kAccountTypes) - 1].attributes.empty() &&
         kAccountTypes[std::size(kAccountTypes) - 1].keyword.empty();
}
static_assert(RowsSelectOneWay());

/// Whether a key (a print setting, a job option, a job attribute) holds a
/// secret of some account type (a password, its confirmation or a PIN
/// code), in any letter case: libcups finds options and PPD options
/// whatever their case, and sends an option's name in the case it is given,
/// so "accountpassword=..." reaches the printer's AccountPassword as surely
/// as the setting's own spelling.
constexpr bool IsSecretSetting(std::string_view key) {
  auto same = [key](std::string_view name) {
    if (name.empty() || name.size() != key.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
      if (lower(name[i]) != lower(key[i])) return false;
    }
    return true;
  };
  for (const AccountType &type : kAccountTypes)
    if (same(type.secretSetting) || same(type.confirmationSetting)) return true;
  return false;
}

} // namespace ja
