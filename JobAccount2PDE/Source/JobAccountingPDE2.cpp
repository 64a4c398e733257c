// SPDX-License-Identifier: Apache-2.0
// The factory and the bundle's entry point; the panel's construction,
// outlets, actions, controls by name and answers to the host; its texts
// from the PPD and the strings file with the warning alert; the marked
// choices; and option selection. The checks, the controls, what each layout
// does, and the commit with the print gate are in the -checks, -ui,
// -layouts and -commit files beside it.
#include "JobAccountingPDE2.h"

#include "Formatters.h"
#include "PPDText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using pde::OptString;
using pde::String;

pde::Bundle *pluginBundle = nullptr;
ppd_file_t *externppd = nullptr;
std::optional<std::string> ExtendedAcctStr;

namespace {

// The live panels, oldest first, so `externppd` can be handed on when the
// panel that set it goes away.
std::vector<JobAccountingPDE2 *> &LivePanels() {
  static std::vector<JobAccountingPDE2 *> panels;
  return panels;
}

template <class T> bool Connect(pde::Outlet<T> &outlet, pde::View *object) {
  auto *typed = dynamic_cast<T *>(object);
  if (!typed) return false;
  outlet = typed;
  return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Factory

bool JobAccountingPDEPlugIn2::initWithBundle(pde::Bundle *bundle) {
  pluginBundle = bundle;
  if (bundle) (void)pde::AHRegisterHelpBook(bundle->bundlePath());
  return true;
}

std::optional<pde::PDEPanelList>
JobAccountingPDEPlugIn2::PDEPanelsForType(const String &type, const std::shared_ptr<pde::PDEPluginCallback> &hostInfo) {
  pde::PDEPanelList panels;
  if (type == kJobAccountingPanelType) {
    auto panel = JobAccountingPDE2::initWithCallback(hostInfo);
    if (!panel) return std::nullopt;
    panels.push_back(std::move(panel));
  }
  return panels;
}

// ---------------------------------------------------------------------------
// Construction and the host's questions

std::shared_ptr<JobAccountingPDE2>
JobAccountingPDE2::initWithCallback(const std::shared_ptr<pde::PDEPluginCallback> &callback) {
  ppd_file_t *previousExternppd = externppd;
  std::shared_ptr<JobAccountingPDE2> panel(new JobAccountingPDE2());
  externppd = nullptr;
  panel->pdePluginCallbackObject = callback;
  panel->useConstraintHandling = callback && callback->respondsToSelector(pde::kWillChangePPDOptionKeyValueSelector);
  if (panel->useConstraintHandling) {
    panel->ppd = callback->ppdFile();
    // Its attributes are read once while the host's callback lives.
    RememberPPDAttributes(panel->ppd, callback);
    externppd = panel->ppd;
  }
  if (panel->ppd) {
    panel->UserIDOptions = ppdFindOption(panel->ppd, kUserIDKey);
    panel->PermissionTypeOptions = ppdFindOption(panel->ppd, kPermissionTypeKey);
    panel->PermissionTypeChoices = ArrayFromPPDOption(panel->PermissionTypeOptions);
    panel->JobAccountTypeOptions = ppdFindOption(panel->ppd, kJobAccountTypeKey);
    panel->JobAccountTypeChoices = ArrayFromPPDOption(panel->JobAccountTypeOptions);
    panel->PincodeOptions = ppdFindOption(panel->ppd, kPincodeOptionsKey);
  }
  // A vendor's PPD has "AccountID"; a driverless queue's may instead carry
  // the IPP accounting CUPS writes for the printer.
  if (!AccountTypeOfPPD(panel->ppd, std::nullopt)) {
    // No panel: the global goes back to what it was, so it never names the
    // PPD of a dialog that has no panel.
    panel->pdePluginCallbackObject.reset();
    externppd = previousExternppd;
    return nullptr;
  }
  LivePanels().push_back(panel.get());
  return panel;
}

JobAccountingPDE2::~JobAccountingPDE2() {
  auto &live = LivePanels();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  if (externppd && externppd == ppd) externppd = live.empty() ? nullptr : live.back()->ppd;
  // Controls may outlive the panel in a host's hands; they must not call it.
  for (auto *nib : {panelNib_.get(), popupNib_.get()})
    if (nib)
      for (pde::View *v : nib->namedObjects())
        if (auto *c = dynamic_cast<pde::Control *>(v)) c->setAction(nullptr);
}

pde::View *JobAccountingPDE2::panelView() {
  if (!pdeView && pluginBundle) {
    if (auto nib = pluginBundle->loadNibNamed("JobAccountingPDE_2", this)) {
      panelNib_ = nib;
      if (pdeView && PINCodeView) pdeView.get()->addSubview(nib->retain(PINCodeView.get()));
    }
  }
  ppd_encoding = PPDTextEncoding(ppd);
  return pdeView.get();
}

OptString JobAccountingPDE2::panelName() {
  if (!thePDEName && pluginBundle) thePDEName = Localized(u"Job Accounting");
  return thePDEName;
}

std::vector<String> JobAccountingPDE2::supportedPPDOptionKeys() {
  return {kNSJobAccountTypeKey, kNSUserIDKey, kNSPermissionTypeKey, kNSEnterPWKey, kNSConfirmPWKey};
}

void JobAccountingPDE2::willShow() {
  initializeUI();
  updateUI();
}

bool JobAccountingPDE2::shouldShowHelp() {
  (void)pde::AHGotoPage(kJobAccountingHelpBook, std::nullopt, std::nullopt);
  return false;
}

std::span<const JobAccountingPDE2::OutletEntry> JobAccountingPDE2::Outlets() {
#define PDE_OUTLET(field)                                                                                            \
  OutletEntry { #field, [](JobAccountingPDE2 &p, pde::View *v) { return Connect(p.field, v); } }
  static const OutletEntry outlets[] = {
      PDE_OUTLET(pdeView),           PDE_OUTLET(tavrelLogoView),   PDE_OUTLET(AccountView),
      PDE_OUTLET(PINCodeView),       PDE_OUTLET(UserIDBox),        PDE_OUTLET(JobNameBox),
      PDE_OUTLET(EnterPWBox),        PDE_OUTLET(ConfirmPWBox),     PDE_OUTLET(UserIDTitle),
      PDE_OUTLET(EnterPWTitle),      PDE_OUTLET(ConfirmPWTitle),   PDE_OUTLET(EnterPWRange),
      PDE_OUTLET(ConfirmPWRange),    PDE_OUTLET(JobAccountTypeTitle), PDE_OUTLET(SettingsTitle),
      PDE_OUTLET(PINCodePWBox),      PDE_OUTLET(PINcodeBoxTitle),  PDE_OUTLET(PINcodePWRange),
      PDE_OUTLET(p_AccountTitle),    PDE_OUTLET(p_UserIDTitle),    PDE_OUTLET(p_EnterPWTitle),
      PDE_OUTLET(p_ConfirmPWTitle),  PDE_OUTLET(p_EnterPWRange),   PDE_OUTLET(p_ConfirmPWRange),
      PDE_OUTLET(p_UserIDBox),       PDE_OUTLET(p_EnterPWBox),     PDE_OUTLET(p_ConfirmPWBox),
      PDE_OUTLET(mywindow),          PDE_OUTLET(OKButton),         PDE_OUTLET(CancelButton),
      PDE_OUTLET(JobAccountTypePopUp), PDE_OUTLET(PermissionTitle), PDE_OUTLET(PermissionPopUp),
      PDE_OUTLET(p_PINcodeBoxTitle), PDE_OUTLET(p_PINCodePWBox), PDE_OUTLET(p_PINcodePWRange),
  };
#undef PDE_OUTLET
  return outlets;
}

bool JobAccountingPDE2::connectOutlet(std::string_view name, pde::View *object) {
  for (auto &entry : Outlets()) {
    if (name != entry.name) continue;
    if (!entry.connect(*this, object)) return false;
    // The field's formatter judges by this panel's PPD, whichever panel of
    // the process was made last.
    if (auto *field = dynamic_cast<pde::TextField *>(object))
      if (auto *formatter = dynamic_cast<JAFormatterBase *>(field->formatter())) formatter->readLimits(ppd);
    return true;
  }
  return false;
}

pde::View *JobAccountingPDE2::controlNamed(std::string_view outlet) const {
  for (const pde::Nib *nib : {panelNib_.get(), popupNib_.get()})
    if (nib)
      for (pde::View *v : nib->namedObjects())
        if (v->outletName() == outlet) return v;
  return nullptr;
}

pde::Action JobAccountingPDE2::actionForSelector(std::string_view selector) {
  if (selector == "changeJobAccountTypeOption:") return [this](pde::Object *s) { changeJobAccountTypeOption(s); };
  if (selector == "changePermissionTypeOption:") return [this](pde::Object *s) { changePermissionTypeOption(s); };
  if (selector == "ok:") return [this](pde::Object *s) { ok(s); };
  if (selector == "cancel:") return [this](pde::Object *s) { cancel(s); };
  return nullptr;
}

// ---------------------------------------------------------------------------
// Texts from the PPD and the strings

String JobAccountingPDE2::Localized(const String &key) {
  return pluginBundle ? pluginBundle->localizedStringForKey(key, std::nullopt, std::nullopt) : key;
}

String JobAccountingPDE2::optionLabel(ppd_option_t *option, const char *keyword) {
  OptString text = option ? ShownPPDText(option->text) : std::nullopt;
  if (!text || text->empty()) text = pde::U(keyword);
  return pde::FormatString(u"%@:", {text});
}

String JobAccountingPDE2::localizedAttributeText(ppd_file_t *fromPPD, const String &key) {
  auto name = pde::CStringUsingEncoding(Localized(key), pde::kUTF8StringEncoding);
  if (!name || !fromPPD) return String();
  return ShownPPDAttrValue(fromPPD, GetCFStrFromPPD(fromPPD, name->c_str())).value_or(String());
}

pde::PrintSettings *JobAccountingPDE2::printSettings() const {
  return pdePluginCallbackObject ? pdePluginCallbackObject->printSettings() : nullptr;
}

ppd_file_t *JobAccountingPDE2::sessionPPD(int *status) {
  ppd_file_t *session = nullptr;
  int s = pde::GetPPDRefFromSession(pdePluginCallbackObject ? pdePluginCallbackObject->printSession() : nullptr,
                                    &session);
  if (status) *status = s;
  return session;
}

void JobAccountingPDE2::showPPDWarningAlert(const String &key, ppd_file_t *session) {
  String title = localizedAttributeText(session, key);
  if (title.empty()) title = Localized(key == kPasswordWarningKey ? kPasswordWarningFallbackKey : kPINCodeWarningFallbackKey);
  showAlert(title);
}

void JobAccountingPDE2::showAlert(const String &title) {
  pde::NSRunAlertPanel(title, String(), String(u"OK"), std::nullopt, std::nullopt);
}

// ---------------------------------------------------------------------------
// Choice model

std::int64_t JobAccountingPDE2::indexOfMarkedOption(ppd_option_t *option, const char *forKey) {
  ppd_choice_t *found = ppd && forKey ? ppdFindMarkedChoice(ppd, forKey) : nullptr;
  if (!found && option) found = ppdFindChoice(option, option->defchoice);
  if (!found || !option || found < option->choices || found >= option->choices + option->num_choices) return -1;
  return found - option->choices;
}

JAPDEChoice2 *JobAccountingPDE2::markedChoice(ppd_option_t *option, const char *key, const JAPDEChoiceList *list) {
  std::int64_t index = indexOfMarkedOption(option, key);
  if (index < 0 || !list || index >= static_cast<std::int64_t>(list->size())) return nullptr;
  return (*list)[static_cast<size_t>(index)].get();
}

OptString JobAccountingPDE2::accountTypeInForce() {
  JAPDEChoice2 *choice = markedChoice(JobAccountTypeOptions, kJobAccountTypeKey, JobAccountTypeChoices.get());
  return choice ? choice->ppdTitle() : std::nullopt;
}

const ja::AccountType &JobAccountingPDE2::accountType() {
  OptString keyword = accountTypeInForce();
  std::optional<std::string> utf8 = keyword ? std::optional(pde::ToUTF8(*keyword)) : std::nullopt;
  const ja::AccountType *type = AccountTypeOfPPD(ppd, utf8);
  // A panel exists only for a PPD that selects a row.
  return type ? *type : ja::AccountTypeFor(utf8);
}

// ---------------------------------------------------------------------------
// Option selection

void JobAccountingPDE2::PPDOptionKeyValueDidChange(const String &option, const String &choice) {
  if (option == kNSPermissionTypeKey) permissionTypeSelection = FindChoiceForString(choice, PermissionTypeChoices.get());
  if (option == kNSJobAccountTypeKey) JobAccountTypeSelection = FindChoiceForString(choice, JobAccountTypeChoices.get());
}

void JobAccountingPDE2::getSelection(JAPDEChoice2 **selection, pde::Outlet<pde::PopUpButton> &fromPopUp,
                                     const String &forKey) {
  const pde::MenuItem *item = fromPopUp.selectedItem();
  auto *candidate = item ? dynamic_cast<JAPDEChoice2 *>(item->representedObject) : nullptr;
  // No candidate (no pop-up, no item, an item for no choice): nothing to
  // propose, and the selection stays.
  if (candidate && pdePluginCallbackObject && useConstraintHandling) {
    const OptString &title = candidate->ppdTitle();
    if (title && pdePluginCallbackObject->willChangePPDOptionKeyValue(forKey, title)) *selection = candidate;
  }
  updateUI();
}

void JobAccountingPDE2::getSelection3(JAPDEChoice2 **selection, pde::Outlet<pde::PopUpButton> &fromPopUp,
                                      const String &forKey) {
  getSelection(selection, fromPopUp, forKey);
}

void JobAccountingPDE2::takeEnteredValues() {
  if (!ClickJACTab) return;
  if (UserIDBox) UserID = UserIDBox.stringValue();
  if (EnterPWBox) EnterPW = FieldSecret(EnterPWBox);
  if (ConfirmPWBox) ConfirmPW = FieldSecret(ConfirmPWBox);
  if (PINCodePWBox) PINCodePW = FieldSecret(PINCodePWBox);
}

void JobAccountingPDE2::changeJobAccountTypeOption(pde::Object *) {
  takeEnteredValues();
  getSelection(&JobAccountTypeSelection, JobAccountTypePopUp, kNSJobAccountTypeKey);
}

void JobAccountingPDE2::changePermissionTypeOption(pde::Object *) {
  takeEnteredValues();
  getSelection3(&permissionTypeSelection, PermissionPopUp, kNSPermissionTypeKey);
}

// The bundle's entry point, named in its info file.
extern "C" PDE_EXPORT pde::PDEPlugIn *JobAccountingPDEPlugIn2_Create() { return new JobAccountingPDEPlugIn2(); }

#pragma GCC diagnostic pop
