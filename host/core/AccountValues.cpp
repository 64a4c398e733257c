// Gathering a job's account values from the account type's row.
#include "core/AccountValues.h"


#include <pde/PPDEncoding.h>
#include <pde/PrintSettings.h>

#include <cups/cups.h>

#include <strings.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdehost {

const ja::AccountType &MarkedAccountType(ppd_file_t *ppd) {
  ppd_choice_t *c = ppd ? ppdFindMarkedChoice(ppd, ja::kAccountTypeOption) : nullptr;
  return ja::AccountTypeFor(c ? std::optional<std::string_view>(c->choice) : std::nullopt);
}

AccountValues GatherAccountValues(ppd_file_t *ppd, const pde::PrintSettings *settings) {
  AccountValues values = GatherAccountValues(
      MarkedAccountType(ppd),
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
  ppd_attr_t *userID = ppd ? pde::PPDFindAttr(ppd, "cupsJobAccountingUserId") : nullptr;
  if (userID && userID->value && !strcasecmp(userID->value, "true")) values.accountingUserID = cupsUser();
  return values;
}

AccountValues GatherAccountValues(const ja::AccountType &type,
                                  const std::function<std::optional<std::string>(std::string_view key)> &setting,
                                  const std::function<std::optional<pde::SecretBytes>(std::string_view key)> &secret) {
  AccountValues values;
  if (!type.accountIDSetting.empty() && (values.accountID = setting(type.accountIDSetting)) &&
      type.accountIDAsJobOption)
    values.jobOptions.emplace_back(type.accountIDSetting, *values.accountID);
  if (!type.secretSetting.empty()) values.secret = secret(type.secretSetting);
  return values;
}

} // namespace pdehost

#pragma GCC diagnostic pop
