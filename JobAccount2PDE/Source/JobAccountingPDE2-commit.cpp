// SPDX-License-Identifier: Apache-2.0
// Restore, save and summary; the commit of the entries; the print gate and
// its confirmation window.
#include "JobAccountingPDE2.h"

#include "PPDText.h"

#include <strings.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using pde::OptString;
using pde::String;

namespace {

// Moves the entries between the print settings, the panel and the confirmation window, and refuses
// to save or print when they fail their checks. Restoring loads the settings into the members, and
// saving commits them through writeUserInfo. Before printing, shouldPrint checks again and, where
// the PPD enables it, runs a modal window whose ok stores the confirmed values and whose cancel
// just closes it. The layout in the account type's row selects the branch taken at commit, at the
// gate and in the window. Where the members are to replace the fields' texts, entriesCurrent_ is
// cleared before updateUI runs.
void Write(pde::PrintSettings *settings, const String &key, const OptString &value) {
  (void)pde::PMPrintSettingsSetValue(settings, key, value.value_or(String()), false);
}

// Absent and empty count alike here, unlike in the checks, where only an absent value is looked up
// in the settings.
bool HasCharacters(const OptSecret &s) { return s && !s->empty(); }

// A second entry under the same label replaces the first; an absent label
// or value leaves the entry out.
void AddEntry(std::map<String, String> &summary, const OptString &label, const OptString &value) {
  if (label && value) summary[*label] = *value;
}

} // namespace

// ---------------------------------------------------------------------------
// Restore, save, summary

bool JobAccountingPDE2::restoreValuesAndReturnError(std::optional<pde::PDEError> *) {
  pde::PrintSettings *settings = printSettings();
  if (!settings) {
    pde::NSLog("## PrinterSetting is not read !!");
  } else {
    // Dropped before the read, so an ID from an earlier restore cannot pass for the settings'
    // value.
    UserID.reset();
    if (pde::PMPrintSettingsGetValue(settings, kNSUserIDKey, &UserID) != pde::kPMNoError) {
      UserID = accountIDDefault();
      p_UserIDBox.setStringValue(UserID);
    }
    // The assignment is the test: the stored password is taken, and the window's field is emptied
    // only when there is none. The confirmation follows the same pattern.
    if (!(EnterPW = StoredSecret(settings, kNSEnterPWKey))) p_EnterPWBox.setSecretValue(pde::SecretView());
    if (!(ConfirmPW = StoredSecret(settings, kNSConfirmPWKey))) p_ConfirmPWBox.setSecretValue(pde::SecretView());
    PINCodePW = StoredSecret(settings, kNSPINCodeKey);
    entriesCurrent_ = false; // the settings' values replace the fields' texts
  }
  if (PermissionTypeOptions)
    permissionTypeSelection = markedChoice(PermissionTypeOptions, kPermissionTypeKey, PermissionTypeChoices.get());
  if (JobAccountTypeOptions)
    JobAccountTypeSelection = markedChoice(JobAccountTypeOptions, kJobAccountTypeKey, JobAccountTypeChoices.get());
  // Runs after the values and both selections are in place, and also when there were no settings
  // to read.
  updateUI();
  return true;
}

bool JobAccountingPDE2::saveValuesAndReturnError(std::optional<pde::PDEError> *) {
  // The entries go first: a refusal ends the save before either pop-up's selection is taken.
  if (!writeUserInfo()) return false;
  getSelection(&JobAccountTypeSelection, JobAccountTypePopUp, kNSJobAccountTypeKey);
  getSelection3(&permissionTypeSelection, PermissionPopUp, kNSPermissionTypeKey);
  return true;
}

std::map<String, String> JobAccountingPDE2::summaryInfo() {
  std::map<String, String> summary;
  if (JobAccountTypeSelection && JobAccountTypeOptions)
    AddEntry(summary, ShownPPDText(JobAccountTypeOptions->text), JobAccountTypeSelection->userTitle());
  if (ExtendedAcctStr && *ExtendedAcctStr == "True" && permissionTypeSelection && PermissionTypeOptions)
    AddEntry(summary, ShownPPDText(PermissionTypeOptions->text), permissionTypeSelection->userTitle());
  // The account ID is described wherever the panel asks for one; a secret
  // never is.
  (this->*layoutRole().describe)(summary);
  return summary;
}

void JobAccountingPDE2::describeAccountID(std::map<String, String> &summary) {
  if (!accountType().accountIDSetting.empty() && UserIDOptions)
    AddEntry(summary, ShownPPDText(UserIDOptions->text), UserID);
}

void JobAccountingPDE2::describeJobAccountID(std::map<String, String> &summary) {
  if (AttributesOfPPD(ppd, accountType()).accountID)
    AddEntry(summary, Localized(u"IPPAccountID"),
             UserID && !UserID->empty() ? *UserID : Localized(u"SummaryNoAccountID"));
}

// ---------------------------------------------------------------------------
// Commit

bool JobAccountingPDE2::writeUserInfo() {
  pde::PrintSettings *settings = printSettings();
  if (!settings) return true;
  takeEnteredValues();
  // The commit follows the layout the user sees, and writes the keys the
  // account type's row names.
  const LayoutRole &role = layoutRole();
  if (role.store && !(this->*role.store)(settings)) return false;
  refreshControls(); // the entries were taken above
  return true;
}

bool JobAccountingPDE2::storeAccount(pde::PrintSettings *settings) {
  if (!accountIDCheck(UserID)) {
    showPPDWarningAlert(kPINCodeWarningKey, sessionPPD(nullptr));
    return false;
  }
  writeAccountID(settings);
  if (!passwordPairCheck()) {
    showPPDWarningAlert(kPasswordWarningKey, sessionPPD(nullptr));
    return false;
  }
  // An empty pair leaves the stored one as it is.
  if (HasCharacters(EnterPW)) writePasswordPair(settings, EnterPW, ConfirmPW);
  return true;
}

void JobAccountingPDE2::writeAccountID(pde::PrintSettings *settings) {
  Write(settings, pde::U(accountType().accountIDSetting), UserID);
}

void JobAccountingPDE2::writePasswordPair(pde::PrintSettings *settings, const OptSecret &password,
                                          const OptSecret &confirmation) {
  const ja::AccountType &type = accountType();
  StoreSecret(settings, pde::U(type.secretSetting), password);
  StoreSecret(settings, pde::U(type.confirmationSetting), confirmation);
}

bool JobAccountingPDE2::storeJobAttributes(pde::PrintSettings *settings) {
  if (!UserID) UserID = storedUserID();
  if (!PINCodePW) PINCodePW = StoredSecret(settings, pde::U(accountType().secretSetting));
  if (OptString refusal = JobAttributesRefusal(UserID, PINCodePW)) {
    showAlert(*refusal);
    return false;
  }
  writeJobAttributes(settings);
  return true;
}

bool JobAccountingPDE2::storePincode(pde::PrintSettings *settings) {
  if (!HasCharacters(PINCodePW) || !pinCodeCheck(PINCodePW)) {
    showPPDWarningAlert(kPINCodeWarningKey, sessionPPD(nullptr));
    return false;
  }
  StoreSecret(settings, pde::U(accountType().secretSetting), PINCodePW);
  return true;
}

// ---------------------------------------------------------------------------
// Print gate and confirmation window

bool JobAccountingPDE2::shouldPrint() {
  pde::PrintSettings *settings = printSettings();
  ppd_encoding = PPDTextEncoding(ppd);
  ppd_choice_t *popup = ppd ? ppdFindMarkedChoice(ppd, kJACPopupEnableKey) : nullptr;
  enableJACPopup = popup && strcasecmp(popup->choice, kJACPopupEnabledChoice) == 0;
  if (!accountType().printGate) return true;
  const LayoutRole &role = layoutRole();
  return role.gate ? (this->*role.gate)(settings) : true;
}

bool JobAccountingPDE2::gateAccount(pde::PrintSettings *settings) {
  takeEnteredValues();
  if (!passwordPairCheck()) {
    showPPDWarningAlert(kPasswordWarningKey, sessionPPD(nullptr));
    return false;
  }
  if (!enableJACPopup) return true;

  std::shared_ptr<pde::Nib> nib = pluginBundle ? pluginBundle->loadNibNamed("JACPopUp", this) : nullptr;
  if (!nib) {
    // The password has passed its check: print without the window.
    pde::NSLog("JACPopUp could not be loaded; printing without the confirmation window");
  } else {
    popupNib_ = nib;
    mywindow.setTitle(Localized(u"ConfirmationTitle"));
    p_AccountTitle.setStringValue(Localized(u"AccountTilte"));
    p_UserIDTitle.setStringValue(optionLabel(ppdFindOption(ppd, kUserIDKey), kUserIDKey));
    p_EnterPWTitle.setStringValue(optionLabel(ppdFindOption(ppd, kEnterPWKey), kEnterPWKey));
    p_ConfirmPWTitle.setStringValue(optionLabel(ppdFindOption(ppd, kConfirmPWKey), kConfirmPWKey));
    p_EnterPWRange.setStringValue(localizedAttributeText(ppd, pde::U(kPasswordRangeKey)));
    p_ConfirmPWRange.setStringValue(localizedAttributeText(ppd, pde::U(kConfirmRangeKey)));
    OKButton.setTitle(Localized(u"OK"));
    CancelButton.setTitle(Localized(u"Cancel"));
  }
  if (ClickJACTab) {
    if (!EnterPW) EnterPW.emplace();
    if (!ConfirmPW) ConfirmPW.emplace();
    refreshControls(); // the entries were taken above
  } else {
    // Not shown yet: the values the commit wrote, else the defaults.
    UserID = storedUserID();
    EnterPW = StoredSecret(settings, kNSEnterPWKey).value_or(pde::SecretString());
    ConfirmPW = StoredSecret(settings, kNSConfirmPWKey).value_or(pde::SecretString());
  }
  p_UserIDBox.setStringValue(UserID);
  ShowSecret(p_EnterPWBox, EnterPW);
  ShowSecret(p_ConfirmPWBox, ConfirmPW);
  writeAccountID(settings);
  writePasswordPair(settings, EnterPW, ConfirmPW);
  if (nib) (void)pde::Application::shared().runModalForWindow(mywindow.get());
  return true;
}

void JobAccountingPDE2::writeJobAttributes(pde::PrintSettings *settings) {
  // Each entry the queue takes is written, an empty one too: an entry the
  // user cleared is not sent, and no value stored before takes its place.
  const ja::AccountType &type = accountType();
  ja::AttributeAccounting taken = AttributesOfPPD(ppd, type);
  // An entry the queue does not take is skipped, and its key keeps whatever it held.
  if (taken.accountID) Write(settings, pde::U(type.accountIDSetting), UserID);
  if (!taken.pattern.empty()) StoreSecret(settings, pde::U(type.secretSetting), PINCodePW.value_or(pde::SecretString()));
}

bool JobAccountingPDE2::gateJobAttributes(pde::PrintSettings *settings) {
  if (ClickJACTab) {
    takeEnteredValues();
  } else {
    // Not shown yet: the values the commit wrote, else the defaults.
    UserID = storedUserID();
    PINCodePW = StoredSecret(settings, pde::U(accountType().secretSetting)).value_or(pde::SecretString());
  }
  if (OptString refusal = JobAttributesRefusal(UserID, PINCodePW)) {
    showAlert(*refusal);
    return false;
  }
  if (!enableJACPopup) return true;
  std::shared_ptr<pde::Nib> nib = pluginBundle ? pluginBundle->loadNibNamed("JACPopUp", this) : nullptr;
  if (!nib) {
    pde::NSLog("JACPopUp could not be loaded; printing without the confirmation window");
    return true;
  }
  popupNib_ = nib;
  // The window asks for what the queue takes: the account ID and the PIN
  // code in place of the password pair.
  ja::AttributeAccounting taken = AttributesOfPPD(ppd, accountType());
  mywindow.setTitle(Localized(u"ConfirmationTitle"));
  p_AccountTitle.setStringValue(Localized(u"AccountTilte"));
  setJobAttributeTexts();
  for (auto *field : {&p_EnterPWTitle, &p_EnterPWRange, &p_ConfirmPWTitle, &p_ConfirmPWRange}) field->setHidden(true);
  p_EnterPWBox.setHidden(true);
  p_ConfirmPWBox.setHidden(true);
  p_UserIDTitle.setHidden(!taken.accountID);
  p_UserIDBox.setHidden(!taken.accountID);
  for (auto *field : {&p_PINcodeBoxTitle, &p_PINcodePWRange}) field->setHidden(taken.pattern.empty());
  p_PINCodePWBox.setHidden(taken.pattern.empty());
  OKButton.setTitle(Localized(u"OK"));
  CancelButton.setTitle(Localized(u"Cancel"));
  p_UserIDBox.setStringValue(UserID);
  ShowSecret(p_PINCodePWBox, PINCodePW);
  writeJobAttributes(settings);
  (void)pde::Application::shared().runModalForWindow(mywindow.get());
  return true;
}

void JobAccountingPDE2::okJobAttributes() {
  ja::AttributeAccounting taken = AttributesOfPPD(ppd, accountType());
  // An entry the queue does not take has a hidden field, so its member's value is carried through
  // unchanged.
  OptString id = taken.accountID ? p_UserIDBox.stringValue() : UserID;
  OptSecret pin = !taken.pattern.empty() ? FieldSecret(p_PINCodePWBox) : PINCodePW;
  // Judged in local copies: a refusal changes neither the members nor the settings, and the window
  // stays open for another try.
  if (OptString refusal = JobAttributesRefusal(id, pin)) {
    showAlert(*refusal);
    return;
  }
  UserID = id;
  PINCodePW = std::move(pin);
  entriesCurrent_ = false; // the confirmed values replace the panel's fields
  writeJobAttributes(printSettings());
  // The panel is refreshed only if it has been shown.
  if (ClickJACTab) updateUI();
  pde::Application &app = pde::Application::shared();
  app.stopModalWithCode(1);
  app.stopModal();
  mywindow.close();
}

void JobAccountingPDE2::ok(pde::Object *) { (this->*layoutRole().confirm)(); }

void JobAccountingPDE2::okAccount() {
  pde::PrintSettings *settings = printSettings();
  ppd_file_t *session = sessionPPD(nullptr);
  if (!Popup_passwordIsValid()) {
    showPPDWarningAlert(kPasswordWarningKey, session);
    return;
  }
  // The window's fields are read once: the pair by its check, the account
  // ID here.
  OptString id = p_UserIDBox.stringValue();
  if (!windowAccountIDCheck(id)) {
    showPPDWarningAlert(kPINCodeWarningKey, session);
    return;
  }
  // The account ID the user confirmed is taken even without a password.
  UserID = std::move(id);
  entriesCurrent_ = false; // the confirmed values replace the panel's fields
  writeAccountID(settings);
  if (HasCharacters(p_EnterPW)) {
    EnterPW = p_EnterPW;
    ConfirmPW = p_ConfirmPW;
    writePasswordPair(settings, EnterPW, ConfirmPW);
  }
  if (ClickJACTab) updateUI();
  pde::Application &app = pde::Application::shared();
  app.stopModalWithCode(1);
  app.stopModal();
  mywindow.close();
}

// Writes nothing: what was typed in the window is dropped, and the values shouldPrint stored
// before opening it remain.
void JobAccountingPDE2::cancel(pde::Object *) {
  pde::Application &app = pde::Application::shared();
  app.stopModalWithCode(0);
  app.stopModal();
  mywindow.close();
}

// ---------------------------------------------------------------------------
// State for the host's dumps

std::vector<pde::PDEDebugField> JobAccountingPDE2::debugState() const {
  auto str = [](const OptString &s) { return pde::ToUTF8(s); };
  // A secret's dump: "(null)" for none, else its text in secret storage.
  auto secret = [](const char *name, const OptSecret &s) {
    // The plain text tells only whether there is a secret, "(null)" or empty; the secret itself
    // goes into secretValue alone.
    pde::PDEDebugField field{name, s ? std::string() : std::string("(null)"), true};
    if (s) field.secretValue = pde::SecretToUTF8(s->view());
    return field;
  };
  auto flag = [](bool b) { return std::string(b ? "YES" : "NO"); };
  // The global keeps the attribute's raw bytes; shown decoded as the PPD's
  // texts are, or left raw (for the host to escape) when they do not decode.
  auto extended = [this] {
    if (!ExtendedAcctStr) return std::string("(null)");
    OptString decoded = DecodePPDAttrValue(ppd, ExtendedAcctStr->c_str());
    return decoded ? pde::ToUTF8(*decoded) : *ExtendedAcctStr;
  };
  auto choice = [](JAPDEChoice2 *c) {
    if (!c) return std::string("(null)");
    // Asking for the title may decode and keep it in the element, and updates the element's
    // encoding, although this method is const.
    return pde::ToUTF8(c->ppdTitle());
  };
  return {
      {"UserID", str(UserID)},
      secret("EnterPW", EnterPW),
      secret("ConfirmPW", ConfirmPW),
      secret("PINCodePW", PINCodePW),
      secret("p_EnterPW", p_EnterPW),
      secret("p_ConfirmPW", p_ConfirmPW),
      {"JobAccountTypeSelection", choice(JobAccountTypeSelection)},
      {"permissionTypeSelection", choice(permissionTypeSelection)},
      {"JobAccountTypeIndex", std::to_string(JobAccountTypeIndex)},
      {"PermissionTypeIndex", std::to_string(PermissionTypeIndex)},
      {"ppd_encoding", std::to_string(ppd_encoding)},
      {"useConstraintHandling", flag(useConstraintHandling)},
      {"hasInited", flag(hasInited)},
      {"ClickJACTab", flag(ClickJACTab)},
      {"CanPrint", flag(CanPrint)},
      {"CanPrintforUserID", flag(CanPrintforUserID)},
      {"enableJACPopup", flag(enableJACPopup)},
      {"ExtendedAcctStr", extended()},
  };
}

#pragma GCC diagnostic pop
