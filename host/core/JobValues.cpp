// The panel's values on a job.
#include "core/JobValues.h"

#include "core/PlugInNames.h"

#include <cstring>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdehost {

// The two options are read before the secret is looked up, because the marked account type decides
// which settings key holds it; with a null PPD or no marked type the password key is used.
void AddAccountValues(ppd_file_t *ppd, const pde::PrintSettings *settings, SubmitRequest &r) {
  std::string accountType;
  for (const char *option : {kAccountTypeOption, kPermissionOption})
    if (ppd_choice_t *c = ppd ? ppdFindMarkedChoice(ppd, option) : nullptr) {
      r.jobOptions.emplace_back(option, c->choice);
      if (!std::strcmp(option, kAccountTypeOption)) accountType = c->choice;
    }
  // A nonzero status and an unset value both come back as nullopt, so a missing account ID adds no
  // job option.
  auto setting = [settings](const char *key) -> std::optional<std::string> {
    pde::OptString v;
    if (pde::PMPrintSettingsGetValue(settings, pde::U(key), &v) != 0 || !v) return std::nullopt;
    return pde::ToUTF8(*v);
  };
  if ((r.accountID = setting(kAccountIDKey))) r.jobOptions.emplace_back(kAccountIDKey, *r.accountID);
  r.password = setting(accountType == kPincodeChoice ? kPINCodeKey : kAccountPasswordKey);
}

} // namespace pdehost
