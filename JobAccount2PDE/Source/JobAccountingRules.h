// What the formatters and the credential checks rely on, without the panel:
// the constant keys, the PPD the formatters read first, the length limits
// with their readers, and the rules the checks apply.
#pragma once

#include <ja/AccountTypes.h>
#include <pde/Secret.h>
#include <pde/String.h>

#include <cups/ppd.h>

#include <cstdint>
#include <cstddef>
#include <optional>

// PPD lookup keys.
inline constexpr auto &kUserIDKey = ja::kAccountIDSetting;
inline constexpr char kPermissionTypeKey[] = "Permission";
inline constexpr char kJobAccountTypeKey[] = "AccountType";
inline constexpr char kPincodeOptionsKey[] = "PINCode";
inline constexpr auto &kEnterPWKey = ja::kPasswordSetting;
inline constexpr auto &kConfirmPWKey = ja::kConfirmPasswordSetting;
inline constexpr char kExtendedAccountKey[] = "eExtendedAccount";
inline constexpr char kMaxLengthKey[] = "AccountMaxLength";
inline constexpr char kMinLengthKey[] = "AccountMinLength";

// The same texts as keys of the host and the print settings.
inline const pde::String kNSUserIDKey = pde::U(ja::kAccountIDSetting);
inline const pde::String kNSPermissionTypeKey = pde::U(ja::kPermissionOption);
inline const pde::String kNSJobAccountTypeKey = pde::U(ja::kAccountTypeOption);
inline const pde::String kNSEnterPWKey = pde::U(ja::kPasswordSetting);
inline const pde::String kNSConfirmPWKey = pde::U(ja::kConfirmPasswordSetting);
inline const pde::String kNSPINCodeKey = pde::U(ja::kPINCodeSetting);

// Range texts: PPD attributes read by the formatters under these names, and
// strings-file keys whose localized texts name the attributes shown beside
// the entries.
inline constexpr char kPasswordRangeKey[] = "APWRange";
inline constexpr char kConfirmRangeKey[] = "AConfirmRange";
inline constexpr char kPINCodeRangeKey[] = "PINCodeRange";

/// The PPD of the live panel constructed last, or none. It never refers to
/// the PPD of a panel that is gone, so nothing reads a PPD its host closed.
extern ppd_file_t *externppd;

/// The longest part of an account ID (or PIN code) on either side of the
/// first backslash.
inline constexpr size_t kIDPartLimit = 64;
/// The longest account ID or PIN code the ID rule can accept: two parts and
/// the backslash between them. A larger limit from a PPD is cut to this.
inline constexpr std::int32_t kLongestAccountID = static_cast<std::int32_t>(2 * kIDPartLimit + 1);
/// The longest password: a job password travels as an IPP octet string of
/// at most 255 octets, and the password field admits ASCII only. A larger
/// maximum from a PPD is cut to this.
inline constexpr std::int32_t kLongestPassword = 255;
/// The longest password, PIN code or account ID where the PPD names no
/// limit, for the formatters and the password check alike.
inline constexpr std::int32_t kDefaultLengthLimit = 32;

/// A password or PIN code the panel holds, absent until it has one: kept in
/// secret storage, so no copy of it outlives the panel.
using OptSecret = std::optional<pde::SecretString>;

/// The ID rule: one part of 1 to 64 characters, or two parts split at the
/// first backslash, the first of at most 64 and the second of 1 to 64.
bool AccountIDRule(const pde::OptString &text);
/// The same for a PIN code, read in place.
bool AccountIDRule(const OptSecret &text);
/// The password pair rule: the password within the session PPD's
/// "AccountMinLength" and "AccountMaxLength" (when there is a session PPD
/// and the password is not empty) and canonically equal to its confirmation
/// (an absent text counts as empty).
bool PasswordPairRule(const OptSecret &password, const OptSecret &confirmation, bool hasSessionPPD,
                      ppd_file_t *sessionPPD);
/// A limit text as an integer: leading white space, a sign and decimal
/// digits; 0 without digits; clamped to the signed 32-bit range.
std::int32_t LimitFromText(const char *text);
/// A length limit from a PPD attribute, the one rule of the formatters and
/// the checks: `fallback` when the PPD has no such attribute; else its value
/// decoded by the PPD's encoding (0 when it does not decode) and read as
/// LimitFromText reads a text, then held to 0 .. `longest` (a negative
/// maximum thus refuses every non-empty text, a negative minimum asks for
/// nothing).
std::int32_t LengthLimitFromPPD(ppd_file_t *ppd, const char *name, std::int32_t fallback, std::int32_t longest);
