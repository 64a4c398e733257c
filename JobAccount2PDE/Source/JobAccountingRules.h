// SPDX-License-Identifier: Apache-2.0
// What the formatters and the credential checks rely on, without the panel:
// the constant keys, the PPD the formatters read first, the length limits
// with their readers, and the rules the checks apply.
#pragma once

#include <ja/AccountTypes.h>
#include <pde/Secret.h>
#include <pde/String.h>

#include <cups/ppd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// PPD lookup keys.
inline constexpr auto &kUserIDKey = ja::kAccountIDSetting;
inline constexpr auto &kPermissionTypeKey = ja::kPermissionOption;
inline constexpr auto &kJobAccountTypeKey = ja::kAccountTypeOption;
/// The PIN-code option has the name of the setting its value is written to.
inline constexpr auto &kPincodeOptionsKey = ja::kPINCodeSetting;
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

/// The row of the account type a PPD is laid out by (ja::AccountTypeForPPD):
/// with the vendor's "AccountID" option, the row of `keyword` (the marked,
/// else default, "AccountType" keyword); without it, the row its attributes
/// select; none when it selects none (then there is no panel).
const ja::AccountType *AccountTypeOfPPD(ppd_file_t *ppd, std::optional<std::string_view> keyword);
/// What a row's selecting attributes ask for in the PPD (nothing for a row
/// selected by keyword).
ja::AttributeAccounting AttributesOfPPD(ppd_file_t *ppd, const ja::AccountType &type);
/// Whether the PPD's *cupsMandatory names an IPP job attribute (its names
/// are separated by spaces or commas).
bool MandatoryInPPD(ppd_file_t *ppd, std::string_view ippName);

/// The classes a secret's pattern names, one character a position.
enum class PatternClass {
  ASCIIDigit,   ///< '1': 0 to 9
  ASCIILetter,  ///< 'A': a to z, A to Z
  ASCIIComplex, ///< 'C': US-ASCII letters, digits and punctuation (no space)
  ASCIIAny,     ///< '.': any printable US-ASCII character, the space included
  UTF8Digit,    ///< 'N': a Unicode decimal digit
  UTF8Letter,   ///< 'U': a Unicode letter
  UTF8Any,      ///< '*', and any character the pattern does not know: any
                ///< character but a control character
};
PatternClass PatternClassOf(char patternCharacter);
/// Whether a code point is of a class. No class takes a control character
/// (C0, DEL, C1) or a surrogate.
bool InPatternClass(char32_t c, PatternClass klass);
/// The pattern rule of a secret: at most as many characters as the pattern
/// has, and at most as many UTF-8 octets (a CUPS queue advertises the
/// pattern's length as its job-password-supported), each character of the
/// class its position names; an empty text passes, a lone surrogate fails.
bool PatternRule(std::u16string_view text, std::string_view pattern);
/// The class every position of the pattern names, or none when they differ
/// (or the pattern is empty): what a hint can say of it.
std::optional<PatternClass> CommonPatternClass(std::string_view pattern);
