// SPDX-License-Identifier: Apache-2.0
// Built with three account types more in the table than the plug-in ships
// (see tests/panel/CMakeLists.txt): one laid out as an account, with the print
// gate, one as a PIN code, and one selected by attributes of its own (as a
// driverless queue's IPP accounting is), laid out as job attributes. Their
// rows alone must make the panel lay out, commit, summarise and gate them,
// and the host send their values: nothing outside the table may branch on
// a type's keyword or attributes.
#include "TestSupport.h"

#include "core/AccountValues.h"

using namespace test;
using pde::OptString;

namespace {

// "Department" and "Badge" are the extra rows; "Accounting" is for comparison.
std::string PPDWithTypes(const char *defaultType) {
  return std::string(kAccountIDOption) + "*OpenUI *AccountType: PickOne\n*DefaultAccountType: " + defaultType +
         "\n*AccountType Accounting: \"\"\n*AccountType Department: \"\"\n*AccountType Badge: \"\"\n"
         "*CloseUI: *AccountType\n"
         "*OpenUI *PINCode: PickOne\n*DefaultPINCode: A\n*PINCode A: \"\"\n*CloseUI: *PINCode\n"
         "*OpenUI *JACPopupEnable: PickOne\n*DefaultJACPopupEnable: True\n*JACPopupEnable True: \"\"\n"
         "*CloseUI: *JACPopupEnable\n";
}

class ExtraAccountType : public PanelTest {};

} // namespace

TEST_F(ExtraAccountType, ARowIsAllATypeNeeds) {
  // Without the vendor's options, the extra attributes alone select a row.
  const std::string badge = "*xBadgeAccount: True\n*xBadgeCode: \"1111\"\n" + std::string(
      "*OpenUI *JACPopupEnable: PickOne\n*DefaultJACPopupEnable: True\n*JACPopupEnable True: \"\"\n"
      "*CloseUI: *JACPopupEnable\n");
  struct Case {
    const char *type; ///< the keyword, or empty for the attributes above
    ja::Layout layout;
    bool accountGroupShown, pinShown;
    std::vector<std::string> written; ///< the settings the save writes
    bool windowRuns;                  ///< the print gate runs the confirmation window
    bool idInSummary;
  } cases[] = {
      {"Department", ja::Layout::Account, true, false, {"AccountID", "AccountPassword", "ConfirmAcctPassword"}, true, true},
      {"Badge", ja::Layout::Pincode, false, true, {"PINCode"}, false, false},
      {"Accounting", ja::Layout::Account, true, false, {"AccountID", "AccountPassword", "ConfirmAcctPassword"}, true, true},
      {"", ja::Layout::JobAttributes, true, true, {"AccountID", "PINCode"}, true, true},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.type);
    PPD ppd = PPD::FromText(*c.type ? PPDWithTypes(c.type) : badge);
    if (*c.type) {
      EXPECT_EQ(ja::AccountTypeFor(c.type).layout, c.layout);
    }
    std::shared_ptr<FakeHost> host;
    auto panel = shownPanel(ppd, &host);
    EXPECT_EQ(!ViewNamed(panel, "AccountView").get()->isHiddenOrHasHiddenAncestor(), c.accountGroupShown);
    EXPECT_EQ(!ViewNamed(panel, "PINCodeView").get()->isHiddenOrHasHiddenAncestor(), c.pinShown);
    Field(panel, "UserIDBox").setStringValue(OptString(u"dept7"));
    SecureField(panel, "EnterPWBox").setStringValue(OptString(u"Zq9pw"));
    SecureField(panel, "ConfirmPWBox").setStringValue(OptString(u"Zq9pw"));
    SecureField(panel, "PINCodePWBox").setStringValue(OptString(u"4455"));
    std::optional<pde::PDEError> error;
    ASSERT_TRUE(panel->saveValuesAndReturnError(&error));
    for (const char *key : {"AccountID", "AccountPassword", "ConfirmAcctPassword", "PINCode"}) {
      bool wanted = std::find(c.written.begin(), c.written.end(), key) != c.written.end();
      EXPECT_EQ(host->get(key) != "(none)", wanted) << key;
    }
    auto summary = panel->summaryInfo();
    EXPECT_EQ(summary.count(u"AccountID") + summary.count(u"Account ID"), c.idInSummary ? 1u : 0u);

    // The gate: the window runs (and is cancelled at once by the end of input).
    pde::Application::shared().setEventSource([] { return false; });
    pde::Journal::shared().clear();
    EXPECT_TRUE(panel->shouldPrint());
    EXPECT_EQ(events(pde::JournalEvent::Kind::WindowOpen).size(), c.windowRuns ? 1u : 0u);
    pde::Application::shared().setEventSource(nullptr);

    // What the host sends comes from the same row.
    auto values = pdecore::GatherAccountValues(ppd, &host->settings);
    EXPECT_EQ(values.accountID.has_value(), c.layout != ja::Layout::Pincode);
    ASSERT_TRUE(values.secret);
    EXPECT_EQ(values.secret->view(), c.layout == ja::Layout::Account ? "Zq9pw" : "4455");
  }
}
