// SPDX-License-Identifier: Apache-2.0
// Pieces of the small PPDs the tests and benchmarks write.
#pragma once

#include <string>

namespace test {

/// The header of a test PPD, up to its options; `encoding` is the
/// *LanguageEncoding line's value, or empty for none.
std::string PPDHeader(const std::string &encoding = "UTF-8");

/// The option no panel is made without: "AccountID" with its one choice A.
inline constexpr char kAccountIDOption[] =
    "*OpenUI *AccountID: PickOne\n*DefaultAccountID: A\n*AccountID A: \"\"\n*CloseUI: *AccountID\n";
/// "AccountType" with its one choice "Accounting", the default.
inline constexpr char kAccountingTypeOption[] = "*OpenUI *AccountType: PickOne\n*DefaultAccountType: Accounting\n"
                                                "*AccountType Accounting: \"\"\n*CloseUI: *AccountType\n";

} // namespace test
