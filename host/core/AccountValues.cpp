// SPDX-License-Identifier: Apache-2.0
// Gathering a job's account values from the account type's row.
#include "core/AccountValues.h"


#include <pde/PPDEncoding.h>
#include <pde/PrintSettings.h>

#include <cups/cups.h>

#include <strings.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdecore {

namespace {

// A PPD attribute's value, as the table's selectors read it.
auto AttributeReader(ppd_file_t *ppd) {
  return [ppd](std::string_view name) {
    ppd_attr_t *attr = ppd ? pde::PPDFindAttr(ppd, std::string(name).c_str()) : nullptr;
    return attr && attr->value ? std::optional<std::string_view>(attr->value) : std::nullopt;
  };
}

} // namespace

const ja::AccountType &MarkedAccountType(ppd_file_t *ppd) {
  ppd_choice_t *c = ppd ? ppdFindMarkedChoice(ppd, ja::kAccountTypeOption) : nullptr;
  std::optional<std::string_view> keyword = c ? std::optional<std::string_view>(c->choice) : std::nullopt;
  bool vendor = ppd && ppdFindOption(ppd, ja::kAccountIDSetting);
  const ja::AccountType *type = ja::AccountTypeForPPD(vendor, keyword, AttributeReader(ppd));
  return type ? *type : ja::AccountTypeFor(keyword);
}

AccountValues GatherAccountValues(ppd_file_t *ppd, const pde::PrintSettings *settings) {
  const ja::AccountType &type = MarkedAccountType(ppd);
  AccountValues values = GatherAccountValues(
      type,
      [settings](std::string_view key) {
        pde::OptString v;
        if (pde::PMPrintSettingsGetValue(settings, pde::U(key), &v) != 0 || !v) return std::optional<std::string>();
        return std::optional<std::string>(pde::ToUTF8(*v));
      },
      [settings](std::string_view key) {
        pde::SecretString v;
        if (pde::PMPrintSettingsGetSecretValue(settings, pde::U(key), &v) != 0) return std::optional<pde::SecretBytes>();
        return std::optional<pde::SecretBytes>(pde::SecretToUTF8(v.view()));
      });
  std::vector<std::pair<std::string, std::string>> marked;
  for (const char *option : {ja::kAccountTypeOption, ja::kPermissionOption})
    if (ppd_choice_t *c = ppd ? ppdFindMarkedChoice(ppd, option) : nullptr) marked.emplace_back(option, c->choice);
  values.jobOptions.insert(values.jobOptions.begin(), marked.begin(), marked.end());
  // A type selected by attributes sends only what they say the queue takes:
  // an account ID another queue's panel left in the settings does not go.
  if (!type.attributes.empty()) {
    ja::AttributeAccounting taken = ja::AttributesOf(type, AttributeReader(ppd));
    if (!taken.accountID) values.accountID.reset();
    if (taken.pattern.empty()) values.secret.reset();
  }
  ppd_attr_t *userID = ppd ? pde::PPDFindAttr(ppd, "cupsJobAccountingUserId") : nullptr;
  if (userID && userID->value && !strcasecmp(userID->value, "true")) values.accountingUserID = cupsUser();
  return values;
}

AccountValues GatherAccountValues(const ja::AccountType &type,
                                  const std::function<std::optional<std::string>(std::string_view key)> &setting,
                                  const std::function<std::optional<pde::SecretBytes>(std::string_view key)> &secret) {
  AccountValues values;
  if (!type.accountIDSetting.empty()) values.accountID = setting(type.accountIDSetting);
  // An account ID left empty (a queue's job attributes allow that) is not sent.
  if (values.accountID && values.accountID->empty()) values.accountID.reset();
  if (values.accountID && type.accountIDAsJobOption) values.jobOptions.emplace_back(type.accountIDSetting, *values.accountID);
  if (!type.secretSetting.empty()) values.secret = secret(type.secretSetting);
  return values;
}

} // namespace pdecore

#pragma GCC diagnostic pop
