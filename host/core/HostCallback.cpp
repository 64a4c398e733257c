// SPDX-License-Identifier: Apache-2.0
// Marking the panel's choices in the dialog's PPD.
#include "core/HostCallback.h"

#include <ja/AccountTypes.h>
#include "core/Text.h"

#include <cups/ppd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdecore {

// Gives the panel its print settings, session and PPD, and tries out the choices it wants marked.
// willChangePPDOptionKeyValue marks a choice, compares the number of conflicts with the number
// before, and on a rise has ConflictingChoices name the partners before the former choice is
// marked again. The secret keys are registered at construction, so wipeSecrets can later find what
// was stored under them.
HostCallback::HostCallback(ppd_file_t *dialogPPD, ppd_file_t *sessionPPD, bool hasSettings, bool constraints)
    : ppd_(dialogPPD), session_(sessionPPD), hasSettings_(hasSettings), constraints_(constraints) {
  // Whatever call stores a password or PIN code, the settings keep it as a
  // secret.
  for (const ja::AccountType &type : ja::kAccountTypes)
    for (std::string_view key : {type.secretSetting, type.confirmationSetting})
      if (!key.empty()) settings_.markSecretKey(pde::U(key));
}

bool HostCallback::respondsToSelector(std::string_view selector) const {
  return constraints_ && selector == pde::kWillChangePPDOptionKeyValueSelector;
}

bool HostCallback::willChangePPDOptionKeyValue(const pde::String &option, const pde::OptString &choice) {
  if (!choice) return false;
  std::string opt = pde::ToUTF8(option), ch = pde::ToUTF8(*choice);
  ppd_option_t *o = ppdFindOption(ppd_, opt.c_str());
  if (!o || !ppdFindChoice(o, ch.c_str())) return false;
  ppd_choice_t *old = ppdFindMarkedChoice(ppd_, opt.c_str());
  // Copied before marking, which changes what is marked.
  std::string oldChoice = old ? old->choice : "";
  int before = ppdConflicts(ppd_);
  ppdMarkOption(ppd_, opt.c_str(), ch.c_str());
  // Only a rise refuses the choice. In a PPD that already has 2 conflicts, a choice that leaves 2
  // is accepted and one that makes 3 is not.
  if (ppdConflicts(ppd_) > before) {
    std::string with;
    // The flags still describe the refused choice here, so this must run before the old one is
    // restored. The "=" in the prefix keeps options whose names merely begin alike in the message.
    for (const std::string &c : ConflictingChoices(ppd_))
      if (c.rfind(std::string(o->keyword) + "=", 0) != 0) with += (with.empty() ? "" : ", ") + c;
    lastConflict_ = opt + "=" + ch + " conflicts with " + (with.empty() ? "a marked choice" : with);
    if (!oldChoice.empty()) ppdMarkOption(ppd_, opt.c_str(), oldChoice.c_str());
    return false;
  }
  return true;
}

void HostCallback::wipeSecrets() { settings_.removeSecrets(); }

std::vector<std::string> ConflictingChoices(ppd_file_t *ppd) {
  std::vector<std::string> out;
  if (!ppd || ppdConflicts(ppd) == 0) return out; // ppdConflicts sets each option's flag
  for (ppd_option_t *o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd))
    if (o->conflicted)
      if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, o->keyword)) out.push_back(std::string(o->keyword) + "=" + c->choice);
  return out;
}

} // namespace pdecore

#pragma GCC diagnostic pop
