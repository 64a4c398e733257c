// SPDX-License-Identifier: Apache-2.0
// The panel's controls: layouts, labels, pop-ups, the refresh and option
// selection.
#include "TestSupport.h"

using namespace test;
using pde::OptString;
using pde::Point;
using pde::String;

class PanelUI : public PanelTest {
protected:
  static std::string color(const pde::Outlet<pde::TextField> &t) { return t.get()->textColor().name; }
};

TEST_F(PanelUI, EachLayoutShowsItsGroup) {
  struct Case {
    const char *mark;
    bool accountHidden, pinHidden, fieldsEnabled, permissionEnabled;
    const char *titleColor;
  } cases[] = {
      {"Accounting", false, true, true, true, "black"},
      {"Pincode", true, false, true, true, "black"},
      {"None", false, true, false, false, "gray"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.mark);
    PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
    ppd.mark("AccountType", c.mark);
    auto panel = shownPanel(ppd);
    EXPECT_EQ(ViewNamed(panel, "AccountView").isHidden(), c.accountHidden);
    EXPECT_EQ(ViewNamed(panel, "PINCodeView").isHidden(), c.pinHidden);
    EXPECT_EQ(PopUp(panel, "PermissionPopUp").isEnabled(), c.permissionEnabled);
    EXPECT_EQ(color(Field(panel, "SettingsTitle")), c.titleColor);
    EXPECT_EQ(color(Field(panel, "PermissionTitle")), c.titleColor);
    if (!c.accountHidden) {
      EXPECT_EQ(Field(panel, "UserIDBox").isEnabled(), c.fieldsEnabled);
      EXPECT_EQ(color(Field(panel, "UserIDTitle")), c.titleColor);
      EXPECT_EQ(ViewNamed(panel, "AccountView").frameOrigin(), (Point{0, 0}));
    } else {
      EXPECT_EQ(ViewNamed(panel, "PINCodeView").frameOrigin(), (Point{0, 0}));
      EXPECT_EQ(Field(panel, "PINcodeBoxTitle").stringValue(), OptString(u"PIN Code:"));
      EXPECT_EQ(Field(panel, "PINcodePWRange").stringValue(), OptString(u"(up to 8 characters)"));
    }
    // Labels come from the PPD's option texts with one colon.
    EXPECT_EQ(Field(panel, "JobAccountTypeTitle").stringValue(), OptString(u"Account Type:"));
    EXPECT_EQ(Field(panel, "UserIDTitle").stringValue(), OptString(u"Account ID:"));
    EXPECT_EQ(Field(panel, "ConfirmPWTitle").stringValue(), OptString(u"Confirm Password:"));
    EXPECT_EQ(Field(panel, "PermissionTitle").stringValue(), OptString(u"Permission:"));
    EXPECT_EQ(Field(panel, "EnterPWRange").stringValue(), OptString(u"(4-8 characters)"));
  }
}

TEST_F(PanelUI, LayoutKeywordsAreComparedExactly) {
  PPD ppd = PPD::FromText(std::string(kAccountIDOption) +
                          "*OpenUI *AccountType: PickOne\n*DefaultAccountType: pincode\n*AccountType pincode: \"\"\n"
                          "*AccountType NONE: \"\"\n*CloseUI: *AccountType\n");
  for (const char *mark : {"pincode", "NONE"}) {
    ppd.mark("AccountType", mark);
    auto panel = shownPanel(ppd);
    EXPECT_FALSE(ViewNamed(panel, "AccountView").isHidden()) << mark;
    EXPECT_TRUE(Field(panel, "UserIDBox").isEnabled()) << mark;
  }
}

TEST_F(PanelUI, MissingOptionsAndAttributesStillGiveAConsistentPanel) {
  PPD ppd = PPD::FromFile(SamplePPD("AccountIDOnly.ppd"));
  auto panel = shownPanel(ppd);
  EXPECT_FALSE(PopUp(panel, "JobAccountTypePopUp").isEnabled());
  // The layout enables the permission pop-up at every refresh; it stays empty.
  EXPECT_EQ(PopUp(panel, "PermissionPopUp").get()->numberOfItems(), 0);
  EXPECT_FALSE(PopUp(panel, "PermissionPopUp").get()->userSelect(0));
  EXPECT_EQ(PopUp(panel, "JobAccountTypePopUp").get()->numberOfItems(), 0);
  EXPECT_EQ(Field(panel, "JobAccountTypeTitle").stringValue(), OptString(u"Account Type:")); // the interface file's
  // An option the PPD lacks is labelled by its keyword; a missing hint is empty.
  EXPECT_EQ(Field(panel, "EnterPWTitle").stringValue(), OptString(u"AccountPassword:"));
  EXPECT_EQ(Field(panel, "EnterPWRange").stringValue(), OptString(u""));
  EXPECT_FALSE(ViewNamed(panel, "AccountView").isHidden());
  // The account layout is in force, so the summary describes the account ID.
  EXPECT_EQ(panel->summaryInfo(), (std::map<String, String>{{u"Account ID", u"Test User"}}));
}

TEST_F(PanelUI, ExtendedAccountingPlacesTheViewAndTheLogo) {
  struct Case {
    const char *attr; // empty: no attribute
    bool moved;
    const char *recorded;
  } cases[] = {{"\"False\"", true, "False"}, {"", true, "False"}, {"\"True\"", false, "True"},
               {"\"false\"", false, "false"}, {"\"\"", false, ""}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.attr);
    std::string body = kAccountIDOption;
    if (*c.attr) body += std::string("*eExtendedAccount: ") + c.attr + "\n";
    PPD ppd = PPD::FromText(body);
    auto panel = shownPanel(ppd);
    EXPECT_EQ(ViewNamed(panel, "pdeView").frameOrigin(), c.moved ? (Point{0, 20}) : (Point{0, 0}));
    EXPECT_EQ(ViewNamed(panel, "tavrelLogoView").frameOrigin(), c.moved ? (Point{180, 20}) : (Point{0, 0}));
    EXPECT_FALSE(ViewNamed(panel, "tavrelLogoView").isHidden());
    ASSERT_TRUE(ExtendedAcctStr);
    EXPECT_EQ(*ExtendedAcctStr, c.recorded);
  }
}

TEST_F(PanelUI, PopUpsAreFilledOnceAndFollowTheSelection) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  ppd.mark("Permission", "Mono");
  std::shared_ptr<FakeHost> host;
  auto panel = shownPanel(ppd, &host);
  pde::PopUpButton *permission = PopUp(panel, "PermissionPopUp").get();
  ASSERT_EQ(permission->numberOfItems(), 3);
  EXPECT_EQ(permission->items()[2].title, OptString(u"Print Only"));
  auto *print = dynamic_cast<JAPDEChoice2 *>(permission->items()[2].representedObject);
  ASSERT_TRUE(print);
  EXPECT_EQ(print->ppdTitle(), OptString(u"Print"));
  EXPECT_EQ(permission->indexOfSelectedItem(), 1); // restored from the marked choice
  EXPECT_EQ(Number(panel, "PermissionTypeIndex"), 1);

  // A host-side change: recorded at once, shown at the next refresh.
  ppd.mark("Permission", "Print");
  panel->PPDOptionKeyValueDidChange(u"Permission", u"Print");
  EXPECT_EQ(State(panel, "permissionTypeSelection"), OptString(u"Print"));
  EXPECT_EQ(permission->indexOfSelectedItem(), 1);
  panel->willShow();
  EXPECT_EQ(permission->indexOfSelectedItem(), 2);
  EXPECT_EQ(permission->numberOfItems(), 3); // not refilled
  panel->PPDOptionKeyValueDidChange(u"AccountID", u"None");
  EXPECT_EQ(State(panel, "permissionTypeSelection"), OptString(u"Print"));
}

TEST_F(PanelUI, ARefusedProposalSpringsBackAndTypedTextSurvives) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  std::shared_ptr<FakeHost> host;
  auto panel = shownPanel(ppd, &host);
  Field(panel, "UserIDBox").get()->setStringValue(OptString(u"typed"));
  SecureField(panel, "EnterPWBox").get()->setStringValue(OptString(u"secret1"));
  host->accept = false;
  EXPECT_TRUE(PopUp(panel, "PermissionPopUp").get()->userSelect(2));
  EXPECT_EQ(host->proposals, std::vector<std::string>{"Permission=Print"});
  EXPECT_EQ(State(panel, "permissionTypeSelection"), OptString(u"Color"));
  EXPECT_EQ(PopUp(panel, "PermissionPopUp").get()->indexOfSelectedItem(), 0);
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u"typed"));
  EXPECT_EQ(SecureField(panel, "EnterPWBox").stringValue(), OptString(u"secret1"));

  host->accept = true;
  EXPECT_TRUE(PopUp(panel, "JobAccountTypePopUp").get()->userSelect(1));
  EXPECT_EQ(State(panel, "JobAccountTypeSelection"), OptString(u"Pincode"));
  EXPECT_TRUE(ViewNamed(panel, "AccountView").isHidden()); // the host marked "Pincode"
  EXPECT_EQ(State(panel, "UserID"), OptString(u"typed"));
}

TEST_F(PanelUI, AnAbsentCandidateIsNotProposed) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  std::shared_ptr<FakeHost> host;
  auto panel = makePanel(ppd, &host); // never loaded: no pop-ups
  std::optional<pde::PDEError> error;
  panel->restoreValuesAndReturnError(&error);
  OptString before = State(panel, "JobAccountTypeSelection");
  EXPECT_TRUE(panel->saveValuesAndReturnError(&error));
  EXPECT_TRUE(host->proposals.empty());
  EXPECT_EQ(State(panel, "JobAccountTypeSelection"), before);
}

TEST_F(PanelUI, LatinOneLabelsAndALocalizationChoosingOtherAttributes) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting-Latin1.ppd"));
  auto panel = shownPanel(ppd);
  EXPECT_EQ(Field(panel, "ConfirmPWTitle").stringValue(), OptString(u"Kennwort bestätigen:"));
  EXPECT_EQ(Field(panel, "EnterPWRange").stringValue(), OptString(u"(4-8 Zeichen, für Kennwörter)"));
  EXPECT_EQ(PopUp(panel, "PermissionPopUp").get()->items()[0].title, OptString(u"Farbe und Schwarzweiß"));

  pde::Bundle::SetPreferredLanguages({"de_DE", "de"});
  PPD utf8 = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto german = shownPanel(utf8);
  EXPECT_EQ(Field(german, "EnterPWRange").stringValue(), OptString(u"(4-8 Zeichen)")); // from deAPWRange
  EXPECT_EQ(Field(german, "PermissionTitle").stringValue(), OptString(u"Berechtigung:"));
}

TEST_F(PanelUI, ARefreshBeforeTheFirstShowingTouchesNoSelectionOrText) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  std::shared_ptr<FakeHost> host;
  auto panel = makePanel(ppd, &host);
  panel->panelView();
  host->set("AccountID", "stored");
  std::optional<pde::PDEError> error;
  panel->restoreValuesAndReturnError(&error);
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u""));
  EXPECT_EQ(ViewNamed(panel, "pdeView").frameOrigin(), (Point{0, 0})); // "True": not moved
  panel->willShow();
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u"stored"));
}

TEST_F(PanelUI, AHostReportOfAnUnknownKeywordLeavesNoSelection) {
  struct Case {
    const char16_t *option, *keyword;
  } cases[] = {{u"AccountType", u"Bogus"}, {u"AccountType", u""}, {u"Permission", u"Bogus"}, {u"Permission", u"mono"}};
  for (auto &c : cases) {
    SCOPED_TRACE(pde::ToUTF8(String(c.option)) + "=" + pde::ToUTF8(String(c.keyword)));
    PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
    ppd.mark("Permission", "Mono");
    auto panel = shownPanel(ppd);
    bool accountType = String(c.option) == u"AccountType";
    pde::Outlet<pde::PopUpButton> popUp = PopUp(panel, accountType ? "JobAccountTypePopUp" : "PermissionPopUp");
    std::int64_t shown = popUp.get()->indexOfSelectedItem();
    panel->PPDOptionKeyValueDidChange(c.option, c.keyword);
    EXPECT_EQ(State(panel, accountType ? "JobAccountTypeSelection" : "permissionTypeSelection"), std::nullopt);
    // The next refresh leaves the pop-up and its index alone.
    panel->willShow();
    EXPECT_EQ(popUp.get()->indexOfSelectedItem(), shown);
    EXPECT_TRUE(popUp.isEnabled());
    EXPECT_EQ(Number(panel, accountType ? "JobAccountTypeIndex" : "PermissionTypeIndex"), shown);
    EXPECT_EQ(panel->summaryInfo().count(accountType ? u"Account Type" : u"Permission"), 0u);
  }
}
