// SPDX-License-Identifier: Apache-2.0
// The plug-in's factory, the "Job Accounting" panel, its constant keys and
// the process-wide globals.
#pragma once

#include "JAPDEChoice2.h"
#include "JobAccountingRules.h"

#include <pde/pde.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

/// The PPD option whose marked choice, when kJACPopupEnabledChoice (any
/// case), has the print gate run the confirmation window.
inline constexpr char kJACPopupEnableKey[] = "JACPopupEnable";
inline constexpr char kJACPopupEnabledChoice[] = "True";

// Strings-file keys of the warning alerts: the localized text names the PPD
// attribute holding the alert's title; the fallback is the title when the
// session's PPD has no such attribute.
inline const pde::String kPasswordWarningKey = u"AWarningText";
inline const pde::String kPINCodeWarningKey = u"PINcodeWarningText";
inline const pde::String kPasswordWarningFallbackKey = u"AWarningFallback";
inline const pde::String kPINCodeWarningFallbackKey = u"PINcodeWarningFallback";

/// The print-dialog panel type the plug-in answers.
inline const pde::String kJobAccountingPanelType = pde::U(ja::kPanelType);
inline const pde::String kJobAccountingPanelKind = u"com.tavrel.driver.print.pde.JobAccounting2";
inline const pde::String kJobAccountingHelpBook = u"Tavrel Job Accounting page";

// Process-wide state shared by every panel, choice and formatter.
/// The plug-in's bundle, set by the factory's initWithBundle.
extern pde::Bundle *pluginBundle;
// (`externppd`, the PPD the formatters read first, is declared with the rules.)
/// The "eExtendedAccount" value as of the last refresh, as our own copy;
/// absent until the first refresh.
extern std::optional<std::string> ExtendedAcctStr;

class JobAccountingPDE2;

class JobAccountingPDEPlugIn2 : public pde::PDEPlugIn {
public:
  const char *className() const override { return "JobAccountingPDEPlugIn2"; }
  bool initWithBundle(pde::Bundle *bundle) override;
  std::optional<pde::PDEPanelList> PDEPanelsForType(const pde::String &type,
                                                    const std::shared_ptr<pde::PDEPluginCallback> &hostInfo) override;
};

class JobAccountingPDE2 : public pde::PDEPanel, public pde::NibOwner {
public:
  /// initWithCallback: the panel, or nothing when the host's PPD has no
  /// "AccountID" (or the host cannot mark choices and so gives no PPD).
  static std::shared_ptr<JobAccountingPDE2> initWithCallback(const std::shared_ptr<pde::PDEPluginCallback> &callback);
  ~JobAccountingPDE2() override;
  const char *className() const override { return "JobAccountingPDE2"; }

  // Host calls.
  pde::View *panelView() override;
  pde::OptString panelName() override;
  pde::String panelKind() override { return kJobAccountingPanelKind; }
  std::vector<pde::String> supportedPPDOptionKeys() override;
  void willShow() override;
  bool shouldHide() override { return true; }
  bool shouldShowHelp() override;
  bool restoreValuesAndReturnError(std::optional<pde::PDEError> *error) override;
  bool saveValuesAndReturnError(std::optional<pde::PDEError> *error) override;
  std::map<pde::String, pde::String> summaryInfo() override;
  bool shouldPrint() override;
  void PPDOptionKeyValueDidChange(const pde::String &option, const pde::String &choice) override;
  std::vector<pde::PDEDebugField> debugState() const override;

  // Choice model and option selection.
  std::int64_t indexOfMarkedOption(ppd_option_t *option, const char *forKey);
  void getSelection(JAPDEChoice2 **selection, pde::Outlet<pde::PopUpButton> &fromPopUp, const pde::String &forKey);
  void getSelection3(JAPDEChoice2 **selection, pde::Outlet<pde::PopUpButton> &fromPopUp, const pde::String &forKey);
  void changeJobAccountTypeOption(pde::Object *sender);
  void changePermissionTypeOption(pde::Object *sender);

  // Credential checks.
  bool passwordIsValid();
  bool Popup_passwordIsValid();
  bool UserIDValidationCheck();
  bool Popup_UserIDValidationCheck();
  /// Checks the PIN code (the ID rule over it), whatever the name says.
  bool IDOnlyValidationCheck();

  // Controls, commit, print gate and confirmation window.
  void initializeUI();
  void updateUI();
  bool writeUserInfo();
  void ok(pde::Object *sender);
  void cancel(pde::Object *sender);

  // Interface-file loading.
  bool connectOutlet(std::string_view name, pde::View *object) override;
  pde::Action actionForSelector(std::string_view selector) override;
  /// The control of the panel's loaded interface files with this outlet
  /// name, or none before its file is loaded: how a host or a test reaches
  /// a control by the name the files give it, as a user would see it.
  pde::View *controlNamed(std::string_view outlet) const;

private:
  JobAccountingPDE2() = default;

  // The panel's state, under the names the interface files connect its
  // outlets by (connectOutlet) and the host's dump shows its values by
  // (debugState): the only ways in from outside.
  std::shared_ptr<pde::PDEPluginCallback> pdePluginCallbackObject;
  pde::OptString thePDEName;
  pde::OptString UserID;
  OptSecret EnterPW;
  OptSecret ConfirmPW;
  OptSecret PINCodePW;
  std::int64_t PermissionTypeIndex = 0;
  std::int64_t JobAccountTypeIndex = 0;
  std::uint64_t ppd_encoding = 0;
  pde::Outlet<pde::View> pdeView;
  pde::Outlet<pde::View> tavrelLogoView;
  pde::Outlet<pde::View> AccountView;
  pde::Outlet<pde::View> PINCodeView;
  pde::Outlet<pde::TextField> UserIDBox;
  pde::Outlet<pde::TextField> JobNameBox;
  pde::Outlet<pde::SecureTextField> EnterPWBox;
  pde::Outlet<pde::SecureTextField> ConfirmPWBox;
  pde::Outlet<pde::TextField> UserIDTitle;
  pde::Outlet<pde::TextField> EnterPWTitle;
  pde::Outlet<pde::TextField> ConfirmPWTitle;
  pde::Outlet<pde::TextField> EnterPWRange;
  pde::Outlet<pde::TextField> ConfirmPWRange;
  pde::Outlet<pde::TextField> JobAccountTypeTitle;
  pde::Outlet<pde::TextField> SettingsTitle;
  /// A secret like the passwords, so a secure field.
  pde::Outlet<pde::SecureTextField> PINCodePWBox;
  pde::Outlet<pde::TextField> PINcodeBoxTitle;
  pde::Outlet<pde::TextField> PINcodePWRange;
  pde::Outlet<pde::TextField> p_AccountTitle;
  pde::Outlet<pde::TextField> p_UserIDTitle;
  pde::Outlet<pde::TextField> p_EnterPWTitle;
  pde::Outlet<pde::TextField> p_ConfirmPWTitle;
  pde::Outlet<pde::TextField> p_EnterPWRange;
  pde::Outlet<pde::TextField> p_ConfirmPWRange;
  pde::Outlet<pde::TextField> p_UserIDBox;
  pde::Outlet<pde::SecureTextField> p_EnterPWBox;
  pde::Outlet<pde::SecureTextField> p_ConfirmPWBox;
  /// The window's PIN code, for a queue's job attributes.
  pde::Outlet<pde::TextField> p_PINcodeBoxTitle;
  pde::Outlet<pde::SecureTextField> p_PINCodePWBox;
  pde::Outlet<pde::TextField> p_PINcodePWRange;
  OptSecret p_EnterPW;
  OptSecret p_ConfirmPW;
  pde::Outlet<pde::Window> mywindow;
  pde::Outlet<pde::Button> OKButton;
  pde::Outlet<pde::Button> CancelButton;
  pde::Outlet<pde::PopUpButton> JobAccountTypePopUp;
  pde::Outlet<pde::TextField> PermissionTitle;
  pde::Outlet<pde::PopUpButton> PermissionPopUp;
  bool useConstraintHandling = false;
  bool hasInited = false;
  bool CanPrint = false;
  bool CanPrintforUserID = false;
  /// The fields hold the truth: YES from the first showing on (never
  /// cleared), so the entries are read from the fields and no longer from
  /// the print settings.
  bool ClickJACTab = false;
  bool enableJACPopup = false;
  ppd_file_t *ppd = nullptr;
  std::unique_ptr<JAPDEChoiceList> PermissionTypeChoices;
  std::unique_ptr<JAPDEChoiceList> JobAccountTypeChoices;
  ppd_option_t *UserIDOptions = nullptr;
  ppd_option_t *PermissionTypeOptions = nullptr;
  ppd_option_t *JobAccountTypeOptions = nullptr;
  ppd_option_t *PincodeOptions = nullptr;
  JAPDEChoice2 *permissionTypeSelection = nullptr;
  JAPDEChoice2 *JobAccountTypeSelection = nullptr;

  /// The outlets an interface file may connect, by name; a member, so its
  /// entries reach the private outlets.
  struct OutletEntry {
    std::string_view name; // its length known: a lookup measures no name again
    bool (*connect)(JobAccountingPDE2 &, pde::View *);
  };
  static std::span<const OutletEntry> Outlets();

  /// The element of `list` for the option's marked (else default) choice,
  /// or none.
  JAPDEChoice2 *markedChoice(ppd_option_t *option, const char *key, const JAPDEChoiceList *list);
  /// The PPD title of the account type in force (marked, else default).
  pde::OptString accountTypeInForce();
  /// The row of the account type in force: what it lays out, commits and
  /// gates.
  const ja::AccountType &accountType();
  /// The host's print settings, or none.
  pde::PrintSettings *printSettings() const;

  /// What one layout does. Every step of the panel that differs by layout
  /// asks the layout's row (JobAccountingPDE2-layouts.cpp); nothing else
  /// branches on a layout.
  struct LayoutRole {
    ja::Layout layout;
    /// Shows, enables, colours and places the layout's controls; at every
    /// refresh and when the controls are first built.
    void (JobAccountingPDE2::*show)();
    /// Puts the layout's own labels and hints on its controls after `show`
    /// at every refresh; none where the layout has none.
    void (JobAccountingPDE2::*texts)();
    /// `texts` also runs when the controls are first built, before `show`.
    bool textsFirst;
    /// The commit's checks and writes, with the alert of a refusal; none:
    /// nothing to check or write.
    bool (JobAccountingPDE2::*store)(pde::PrintSettings *settings);
    /// The print gate, for an account type that has one (its checks and
    /// the confirmation window); none: print at once.
    bool (JobAccountingPDE2::*gate)(pde::PrintSettings *settings);
    /// The confirmation window's OK.
    void (JobAccountingPDE2::*confirm)();
    /// Adds the summary's entry of the account ID, where there is one.
    void (JobAccountingPDE2::*describe)(std::map<pde::String, pde::String> &summary);
    /// Where no account ID is stored, it starts empty (the user's to give,
    /// or to leave out) rather than as the user's name.
    bool accountIDStartsEmpty;
  };
  static const LayoutRole &RoleOf(ja::Layout layout);
  /// The row of the layout in force.
  const LayoutRole &layoutRole() { return RoleOf(accountType().layout); }

  // The layouts' steps, named in their rows.
  void showAccount();
  void showNoAccount();
  /// The account group, enabled and black where `on`, else disabled and gray.
  void showAccountGroup(bool on);
  /// The account group (else the PIN code's view) in place of the other,
  /// and the permission and the section title enabled and black where
  /// `on`, else disabled and gray.
  void showGroupOf(bool account, bool on);
  void showPincode();
  /// Only what the queue takes, where the pop-ups stand in the other
  /// layouts.
  void showJobAttributes();
  void pincodeTexts();
  /// The labels and hints of a queue's job attributes, in the panel (and
  /// in the confirmation window's fields while it is loaded).
  void setJobAttributeTexts();
  bool storeAccount(pde::PrintSettings *settings);
  bool storePincode(pde::PrintSettings *settings);
  bool storeJobAttributes(pde::PrintSettings *settings);
  /// The password pair's gate and its confirmation window.
  bool gateAccount(pde::PrintSettings *settings);
  /// The print gate and the confirmation window of a queue's job
  /// attributes: the account ID and the PIN code where the queue takes them.
  bool gateJobAttributes(pde::PrintSettings *settings);
  void okAccount();
  void okJobAttributes();
  /// The account ID under the PPD's label, for a type that commits one.
  void describeAccountID(std::map<pde::String, pde::String> &summary);
  /// The account ID where the queue takes one; a note where none is given.
  void describeJobAccountID(std::map<pde::String, pde::String> &summary);
  /// What the PIN code of a queue's job attributes may be ("up to 4
  /// digits"), with whether the queue asks for it where `withMandatory`.
  pde::String jobPINHint(bool withMandatory);
  /// The localized text of a key from the plug-in's strings.
  static pde::String Localized(const pde::String &key);
  /// An option's text as a label with a colon; the option's keyword where
  /// the PPD cannot give a text.
  pde::String optionLabel(ppd_option_t *option, const char *keyword);
  /// The value of the attribute the localized key names, in `fromPPD`;
  /// empty where the PPD has none (bytes that do not decode show as U+FFFD).
  pde::String localizedAttributeText(ppd_file_t *fromPPD, const pde::String &key);
  void showPPDWarningAlert(const pde::String &key, ppd_file_t *sessionPPD);
  /// A warning alert with that title and the one button "OK".
  static void showAlert(const pde::String &title);
  /// Writes the account ID and the PIN code where the queue takes them.
  void writeJobAttributes(pde::PrintSettings *settings);
  ppd_file_t *sessionPPD(int *status);
  /// A secure field's text as the panel keeps it (absent for no field).
  static OptSecret FieldSecret(const pde::Outlet<pde::SecureTextField> &field);
  static void ShowSecret(pde::Outlet<pde::SecureTextField> &field, const OptSecret &text);
  /// The print settings' secret under `key`, or absent.
  static OptSecret StoredSecret(const pde::PrintSettings *settings, const pde::String &key);
  static void StoreSecret(pde::PrintSettings *settings, const pde::String &key, const OptSecret &value);
  /// The check of a queue's job attributes: the account ID and the PIN
  /// code may each be empty unless *cupsMandatory names it; a non-empty
  /// account ID follows the ID rule, a PIN code the queue's pattern. Sets
  /// CanPrintforUserID and CanPrint; answers the alert's text for a
  /// refusal, or nothing.
  pde::OptString JobAttributesRefusal(const pde::OptString &accountID, const OptSecret &pinCode);
  /// The password pair rule over two texts.
  bool passwordRule(const OptSecret &password, const OptSecret &confirmation);
  /// The checks over the values the panel holds, for a host call that has
  /// taken the entries already (takeEnteredValues): the password pair
  /// (before the first showing, an absent one is the stored one), and the ID
  /// rule over an account ID or a PIN code, with the print settings' value
  /// where `text` is absent.
  bool passwordPairCheck();
  bool accountIDCheck(pde::OptString text);
  bool pinCodeCheck(OptSecret text);
  /// The ID rule over the confirmation window's account ID; no fallback.
  bool windowAccountIDCheck(const pde::OptString &id);
  /// Writes the account ID, and the password pair, under the keys of the
  /// account type in force.
  void writeAccountID(pde::PrintSettings *settings);
  void writePasswordPair(pde::PrintSettings *settings, const OptSecret &password, const OptSecret &confirmation);
  /// The account ID used where none is stored: the user's full name when
  /// it is plain ASCII, else "Unknown". Restore, the checks and the print
  /// gate all take it from here.
  static pde::String DefaultAccountID();
  /// The account ID where none is stored, for the layout in force: the
  /// default above, but empty for a queue's job attributes, whose account
  /// ID is the user's to give (or to leave out).
  pde::String accountIDDefault();
  /// The print settings' account ID, else the default.
  pde::OptString storedUserID();
  /// Keeps what the user typed in the four entry fields (once shown): the
  /// one read of the fields in a host call, whether it stores, gates or
  /// refreshes.
  void takeEnteredValues();
  /// The refresh without its taking of the entries, for a host call that
  /// took them already.
  void refreshControls();

  std::shared_ptr<pde::Nib> panelNib_;
  std::shared_ptr<pde::Nib> popupNib_;
  /// The entry fields hold the panel's values or what the user typed since;
  /// NO until the first refresh after the first showing fills them, and
  /// while newly restored or confirmed values wait to be shown.
  bool entriesCurrent_ = false;
};
