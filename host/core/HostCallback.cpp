// Marking the panel's choices in the dialog's PPD.
#include "core/HostCallback.h"

#include <cups/ppd.h>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdehost {

HostCallback::HostCallback(ppd_file_t *dialogPPD, ppd_file_t *sessionPPD, bool hasSettings, bool constraints)
    : ppd_(dialogPPD), session_(sessionPPD), hasSettings_(hasSettings), constraints_(constraints) {}

bool HostCallback::respondsToSelector(std::string_view selector) const {
  return constraints_ && selector == pde::kWillChangePPDOptionKeyValueSelector;
}

bool HostCallback::willChangePPDOptionKeyValue(const pde::String &option, const pde::OptString &choice) {
  if (!choice) return false;
  std::string opt = pde::ToUTF8(option), ch = pde::ToUTF8(*choice);
  ppd_option_t *o = ppdFindOption(ppd_, opt.c_str());
  if (!o || !ppdFindChoice(o, ch.c_str())) return false;
  ppd_choice_t *old = ppdFindMarkedChoice(ppd_, opt.c_str());
  std::string oldChoice = old ? old->choice : "";
  int before = ppdConflicts(ppd_);
  ppdMarkOption(ppd_, opt.c_str(), ch.c_str());
  if (ppdConflicts(ppd_) > before) {
    if (!oldChoice.empty()) ppdMarkOption(ppd_, opt.c_str(), oldChoice.c_str());
    return false;
  }
  return true;
}

} // namespace pdehost
