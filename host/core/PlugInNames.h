// The names of the Job Accounting plug-in that a host relies on: the panel
// type it asks the factory for, the print-settings keys the panel writes and
// the host submits, the PPD options and the confirmation window's buttons.
#pragma once

#include <string_view>

namespace pdehost {

/// The panel type (a UUID) under which the factory offers its panel.
inline constexpr char kPanelType[] = "BDB091F4-E57F-11D3-B5CC-0050E4603277";

// Print-settings keys the panel writes.
inline constexpr char kAccountIDKey[] = "AccountID";
inline constexpr char kAccountPasswordKey[] = "AccountPassword";
inline constexpr char kConfirmPasswordKey[] = "ConfirmAcctPassword";
inline constexpr char kPINCodeKey[] = "PINCode";

// PPD options whose marked choices travel with the job.
inline constexpr char kAccountTypeOption[] = "AccountType";
inline constexpr char kPermissionOption[] = "Permission";
/// The account type choice under which the PIN code is the job's secret.
inline constexpr char kPincodeChoice[] = "Pincode";
/// The account type choice under which no account value travels. Any other
/// type (or none) sends the account ID and the password, as the panel's
/// account layout commits them.
inline constexpr char kNoAccountChoice[] = "None";

// The confirmation window's buttons.
inline constexpr char kOKButton[] = "OKButton";
inline constexpr char kCancelButton[] = "CancelButton";

/// Whether a print-settings key holds a secret (a password or PIN code).
constexpr bool IsSecretKey(std::string_view key) {
  return key == kAccountPasswordKey || key == kConfirmPasswordKey || key == kPINCodeKey;
}

} // namespace pdehost
