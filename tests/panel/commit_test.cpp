// SPDX-License-Identifier: Apache-2.0
// Restore, save and summary; the commit; the print gate and the
// confirmation window.
#include "TestSupport.h"

using namespace test;
using pde::JournalEvent;
using pde::OptString;
using pde::String;

class Commit : public PanelTest {
protected:
  void SetUp() override {
    PanelTest::SetUp();
    pde::Application::shared().setEventSource([this] { return nextEvent(); });
  }
  void TearDown() override {
    pde::Application::shared().setEventSource(nullptr);
    PanelTest::TearDown();
  }
  std::shared_ptr<JobAccountingPDE2> open(const char *sample, bool show = true) {
    ppd_ = std::make_unique<PPD>(PPD::FromFile(SamplePPD(sample)));
    return openPPD(*ppd_, show);
  }
  std::shared_ptr<JobAccountingPDE2> openPPD(ppd_file_t *ppd, bool show = true) {
    panel = show ? shownPanel(ppd, &host) : makePanel(ppd, &host);
    return panel;
  }
  bool save() {
    std::optional<pde::PDEError> error;
    return panel->saveValuesAndReturnError(&error);
  }
  void enter(const String &id, const String &pw, const String &confirm) {
    Field(panel, "UserIDBox").setStringValue(id);
    SecureField(panel, "EnterPWBox").setStringValue(pw);
    SecureField(panel, "ConfirmPWBox").setStringValue(confirm);
  }
  // The user's answers to a confirmation window, one per event.
  std::vector<std::function<void(JobAccountingPDE2 &)>> answers;
  bool nextEvent() {
    if (answers.empty()) return false;
    auto answer = answers.front();
    answers.erase(answers.begin());
    answer(*panel);
    return true;
  }
  std::vector<std::string> alerts() { return events(JournalEvent::Kind::Alert); }

  std::unique_ptr<PPD> ppd_;
  std::shared_ptr<FakeHost> host;
  std::shared_ptr<JobAccountingPDE2> panel;
};

TEST_F(Commit, RestoreTakesTheSettingsOrTheirDefaults) {
  open("JobAccounting.ppd", false);
  std::optional<pde::PDEError> error;
  EXPECT_TRUE(panel->restoreValuesAndReturnError(&error));
  EXPECT_EQ(State(panel, "UserID"), OptString(u"Test User"));
  EXPECT_FALSE(State(panel, "EnterPW") || State(panel, "ConfirmPW") || State(panel, "PINCodePW"));
  EXPECT_EQ(State(panel, "JobAccountTypeSelection"), OptString(u"Accounting"));

  pde::SetUserFullNameOverride(OptString(u"Jürgen"));
  panel->restoreValuesAndReturnError(&error);
  EXPECT_EQ(State(panel, "UserID"), OptString(u"Unknown"));

  host->set("AccountID", "id");
  host->set("AccountPassword", "pw");
  host->set("ConfirmAcctPassword", "pw2");
  host->set("PINCode", "77");
  panel->restoreValuesAndReturnError(&error);
  EXPECT_EQ(State(panel, "UserID"), OptString(u"id"));
  EXPECT_EQ(State(panel, "ConfirmPW"), OptString(u"pw2"));
  EXPECT_EQ(State(panel, "PINCodePW"), OptString(u"77"));
}

TEST_F(Commit, NoPrintSettingsIsLoggedAndStillRestoresSelections) {
  open("JobAccounting.ppd", false);
  std::optional<pde::PDEError> error;
  host->set("AccountID", "kept");
  panel->restoreValuesAndReturnError(&error);
  host->hasSettings = false;
  EXPECT_TRUE(panel->restoreValuesAndReturnError(&error));
  EXPECT_EQ(logLines, std::vector<std::string>{"## PrinterSetting is not read !!"});
  EXPECT_EQ(State(panel, "UserID"), OptString(u"kept"));
  EXPECT_TRUE(State(panel, "JobAccountTypeSelection"));
  EXPECT_TRUE(panel->writeUserInfo()); // nothing to write into
}

TEST_F(Commit, AccountingRoadWritesTheKeysAndProposesTheChoices) {
  open("JobAccounting.ppd");
  enter(u"alice", u"abcde", u"abcde");
  EXPECT_TRUE(save());
  EXPECT_EQ(host->get("AccountID"), "alice");
  EXPECT_EQ(host->get("AccountPassword"), "abcde");
  EXPECT_EQ(host->get("ConfirmAcctPassword"), "abcde");
  EXPECT_EQ(host->proposals, (std::vector<std::string>{"AccountType=Accounting", "Permission=Color"}));
  EXPECT_TRUE(alerts().empty());

  // An empty pair writes the ID and leaves the stored passwords alone.
  enter(u"bob", u"", u"");
  EXPECT_TRUE(save());
  EXPECT_EQ(host->get("AccountID"), "bob");
  EXPECT_EQ(host->get("AccountPassword"), "abcde");
}

TEST_F(Commit, RefusalsShowThePPDsWarningAndProposeNothing) {
  open("JobAccounting.ppd");
  enter(u"carol", u"abcde", u"abcdf");
  EXPECT_FALSE(save());
  EXPECT_EQ(alerts(), std::vector<std::string>{"The password must have 4 to 8 characters and both entries must match."});
  EXPECT_EQ(pde::Journal::shared().events().back().detail, "OK");
  EXPECT_TRUE(host->proposals.empty());
  EXPECT_EQ(host->get("AccountID"), "carol"); // written before the password check
  EXPECT_EQ(host->get("AccountPassword"), "(none)");
  EXPECT_EQ(SecureField(panel, "EnterPWBox").stringValue(), OptString(u"abcde")); // nothing cleared

  pde::Journal::shared().clear();
  enter(u"", u"abcde", u"abcde");
  EXPECT_FALSE(save());
  EXPECT_EQ(alerts(), std::vector<std::string>{"Enter an account ID of 1 to 32 characters, or a PIN code of 1 to 8 characters."});
}

TEST_F(Commit, AlertTextsFollowTheLocalizationOrFallBack) {
  pde::Bundle::SetPreferredLanguages({"de"});
  open("JobAccounting.ppd");
  enter(u"x", u"ab", u"ab");
  EXPECT_FALSE(save());
  EXPECT_EQ(alerts(), std::vector<std::string>{"Das Kennwort muss 4 bis 8 Zeichen haben; beide Eingaben müssen gleich sein."});

  pde::Bundle::SetPreferredLanguages({"en"});
  PPD bare = PPD::FromFile(SamplePPD("AccountIDOnly.ppd"));
  PPD typed = PPD::FromText(std::string(kAccountIDOption) + kAccountingTypeOption);
  openPPD(typed);
  host->session().setPPD(nullptr);
  pde::Journal::shared().clear();
  enter(u"x", u"a", u"b");
  EXPECT_FALSE(save());
  EXPECT_EQ(alerts(), std::vector<std::string>{"The password is not acceptable. Check its length and that both entries match."});
}

TEST_F(Commit, PincodeAndNoneCommits) {
  open("JobAccounting-Pincode.ppd");
  EXPECT_FALSE(save()); // empty PIN code
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_EQ(host->get("PINCode"), "(none)");
  SecureField(panel, "PINCodePWBox").setStringValue(OptString(u"4711"));
  EXPECT_TRUE(save());
  EXPECT_EQ(host->get("PINCode"), "4711");
  EXPECT_EQ(host->get("AccountID"), "(none)");

  open("JobAccounting-None.ppd");
  enter(u"", u"x", u"y");
  EXPECT_TRUE(save()); // no checks, no writes
  EXPECT_TRUE(host->settings.values().empty() && host->settings.secrets().empty());
}

TEST_F(Commit, SummaryEntries) {
  struct Case {
    const char *extended; // the attribute's value, or nullptr for none
    const char *mark;
    std::vector<std::string> labels;
  } cases[] = {
      {"False", "Accounting", {"Account ID", "Account Type"}},
      {"True", "Accounting", {"Account ID", "Account Type", "Permission"}},
      {"true", "Accounting", {"Account ID", "Account Type"}},
      {"True", "Pincode", {"Account Type", "Permission"}},
      {nullptr, nullptr, {"Account ID", "Account Type"}}, // the default choice is "Accounting"
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.extended ? c.extended : "none");
    std::string body = "*OpenUI *AccountID/Account ID: PickOne\n*DefaultAccountID: A\n*AccountID A: \"\"\n*CloseUI: *AccountID\n"
                       "*OpenUI *AccountType/Account Type: PickOne\n*DefaultAccountType: Accounting\n"
                       "*AccountType Accounting/Account: \"\"\n*AccountType Pincode/PIN: \"\"\n*CloseUI: *AccountType\n"
                       "*OpenUI *Permission/Permission: PickOne\n*DefaultPermission: Color\n*Permission Color/Colour: \"\"\n"
                       "*CloseUI: *Permission\n";
    if (c.extended) body += std::string("*eExtendedAccount: \"") + c.extended + "\"\n";
    PPD ppd = PPD::FromText(body, "UTF-8", c.mark != nullptr);
    if (c.mark) ppd.mark("AccountType", c.mark);
    openPPD(ppd);
    auto summary = panel->summaryInfo();
    std::vector<std::string> labels;
    for (auto &[k, v] : summary) labels.push_back(pde::ToUTF8(k));
    EXPECT_EQ(labels, c.labels);
    if (summary.count(u"Account ID")) {
      EXPECT_EQ(summary[u"Account ID"], u"Test User");
    }
  }
}

TEST_F(Commit, PrintGateWithoutTheWindow) {
  open("JobAccounting-NoPopup.ppd");
  enter(u"alice", u"abc", u"abc");
  EXPECT_FALSE(panel->shouldPrint()); // too short
  EXPECT_EQ(alerts().size(), 1u);
  enter(u"alice", u"abcd", u"abcd");
  EXPECT_TRUE(panel->shouldPrint());
  EXPECT_TRUE(host->settings.values().empty() && host->settings.secrets().empty()); // the gate writes nothing here
  EXPECT_FALSE(Flag(panel, "enableJACPopup"));

  open("JobAccounting-Pincode.ppd"); // not "Accounting": prints at once
  EXPECT_TRUE(panel->shouldPrint());
}

TEST_F(Commit, ConfirmationWindowOK) {
  open("JobAccounting.ppd");
  enter(u"alice", u"abcde", u"abcde");
  answers = {
      [](JobAccountingPDE2 &p) {
        EXPECT_EQ(Field(p, "p_UserIDBox").stringValue(), OptString(u"alice"));
        EXPECT_EQ(Field(p, "p_UserIDTitle").stringValue(), OptString(u"Account ID:"));
        EXPECT_EQ(Field(p, "p_EnterPWRange").stringValue(), OptString(u"(4-8 characters)"));
        EXPECT_TRUE(SecureField(p, "p_EnterPWBox").get()->isSecure());
        SecureField(p, "p_ConfirmPWBox").get()->setStringValue(OptString(u"wrong"));
        ButtonNamed(p, "OKButton").get()->performClick(); // refused: the window stays
      },
      [](JobAccountingPDE2 &p) {
        EXPECT_TRUE(WindowNamed(p, "mywindow").get()->isVisible());
        SecureField(p, "p_ConfirmPWBox").get()->setStringValue(OptString(u"abcde"));
        Field(p, "p_UserIDBox").get()->setStringValue(OptString(u"alice2"));
        ButtonNamed(p, "OKButton").get()->performClick();
      },
  };
  EXPECT_TRUE(panel->shouldPrint());
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_EQ(events(JournalEvent::Kind::WindowOpen), std::vector<std::string>{"Confirm Job Accounting"});
  EXPECT_EQ(host->get("AccountID"), "alice2");
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u"alice2")); // the panel was refreshed
  EXPECT_FALSE(WindowNamed(panel, "mywindow").get()->isVisible());
}

TEST_F(Commit, ConfirmationWindowCancelAndEmptyPassword) {
  open("JobAccounting.ppd", false); // never shown: values from the settings
  pde::SetUserFullNameOverride(OptString(u"Zoë"));
  answers = {[](JobAccountingPDE2 &p) {
    EXPECT_EQ(Field(p, "p_UserIDBox").stringValue(), OptString(u"Unknown"));
    EXPECT_EQ(SecureField(p, "p_EnterPWBox").stringValue(), OptString(u""));
    Field(p, "p_UserIDBox").get()->setStringValue(OptString(u"changed"));
    ButtonNamed(p, "CancelButton").get()->performClick();
  }};
  EXPECT_TRUE(panel->shouldPrint());
  EXPECT_EQ(host->get("AccountID"), "Unknown"); // written before the window
  EXPECT_EQ(host->get("AccountPassword"), "");

  // OK with an empty password still takes the confirmed account ID.
  answers = {[](JobAccountingPDE2 &p) {
    Field(p, "p_UserIDBox").get()->setStringValue(OptString(u"fixed"));
    ButtonNamed(p, "OKButton").get()->performClick();
  }};
  EXPECT_TRUE(panel->shouldPrint());
  EXPECT_EQ(host->get("AccountID"), "fixed");
  EXPECT_EQ(State(panel, "UserID"), OptString(u"fixed"));
}

TEST_F(Commit, EndOfInputInTheWindowActsAsCancel) {
  open("JobAccounting.ppd");
  enter(u"alice", u"", u"");
  answers.clear();
  EXPECT_TRUE(panel->shouldPrint());
  EXPECT_EQ(events(JournalEvent::Kind::WindowClose).size(), 1u);
  EXPECT_EQ(pde::Application::shared().modalDepth(), 0);
}

TEST_F(Commit, AMissingConfirmationFileIsLoggedAndPrintsWithoutIt) {
  open("JobAccounting.ppd");
  auto bundle = pde::Bundle::Open(PDE_SOURCE_DIR "/tests/data/EmptyBundle.plugin");
  pluginBundle = bundle.get();
  enter(u"alice", u"abcd", u"abcd");
  EXPECT_TRUE(panel->shouldPrint());
  EXPECT_TRUE(events(JournalEvent::Kind::WindowOpen).empty());
  EXPECT_EQ(host->get("AccountID"), "alice");
  bool named = false;
  for (auto &l : logLines) named |= l.find("JACPopUp.json: interface file not found") != std::string::npos;
  EXPECT_TRUE(named);
  pluginBundle = &PlugInBundle();
}

TEST_F(Commit, HostileSettingsValuesFollowTheRules) {
  open("JobAccounting.ppd", false);
  host->set("AccountID", std::string(100000, 'x'));
  host->set("AccountPassword", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9");
  host->set("ConfirmAcctPassword", "e\xcc\x81\xc3\xa9\xc3\xa9\xc3\xa9");
  std::optional<pde::PDEError> error;
  panel->restoreValuesAndReturnError(&error);
  EXPECT_FALSE(save()); // the ID is far too long
  EXPECT_EQ(host->get("AccountID").size(), 100000u); // nothing lost
  host->set("AccountID", "");
  panel->restoreValuesAndReturnError(&error);
  EXPECT_FALSE(save()); // empty ID
  host->set("AccountID", "ok");
  panel->restoreValuesAndReturnError(&error);
  EXPECT_TRUE(save()); // the pair is canonically equal and 4 long
}

TEST_F(Commit, ShowingThePanelAgainKeepsWhatWasTyped) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char *sample;
    Entries typed;   // field, text
    Entries written; // print-settings key, value after the save
  } cases[] = {
      {"JobAccounting.ppd",
       {{"UserIDBox", "alice"}, {"EnterPWBox", "s3cr"}, {"ConfirmPWBox", "s3cr"}},
       {{"AccountID", "alice"}, {"AccountPassword", "s3cr"}, {"ConfirmAcctPassword", "s3cr"}}},
      {"JobAccounting-Pincode.ppd", {{"PINCodePWBox", "4711"}}, {{"PINCode", "4711"}}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.sample);
    open(c.sample);
    // Every entry is a text field, the secure ones too.
    auto field = [this](const std::string &name) { return Field(panel, name).get(); };
    for (auto &[name, text] : c.typed) {
      ASSERT_TRUE(field(name)->userClear());
      ASSERT_TRUE(field(name)->userType(pde::U(text)));
    }
    // The user leaves the panel and comes back, twice.
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(panel->shouldHide());
      panel->willShow();
      for (auto &[name, text] : c.typed) EXPECT_EQ(field(name)->stringValue(), OptString(pde::U(text))) << name;
    }
    EXPECT_TRUE(save());
    for (auto &[key, value] : c.written) EXPECT_EQ(host->get(key), value) << key;
    EXPECT_TRUE(alerts().empty());
  }
}

TEST_F(Commit, RestoredAndConfirmedValuesReplaceTheFieldsTexts) {
  open("JobAccounting.ppd");
  enter(u"typed", u"abcde", u"abcde");
  host->set("AccountID", "preset");
  std::optional<pde::PDEError> error;
  panel->restoreValuesAndReturnError(&error);
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u"preset"));
  EXPECT_EQ(SecureField(panel, "EnterPWBox").stringValue(), OptString(u"")); // the settings hold no password
  panel->willShow();
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u"preset"));

  enter(u"typed", u"abcde", u"abcde");
  answers = {[](JobAccountingPDE2 &p) {
    Field(p, "p_UserIDBox").get()->setStringValue(OptString(u"confirmed"));
    ButtonNamed(p, "OKButton").get()->performClick();
  }};
  EXPECT_TRUE(panel->shouldPrint());
  panel->willShow();
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u"confirmed"));
  EXPECT_EQ(SecureField(panel, "EnterPWBox").stringValue(), OptString(u"abcde"));
}

// The commit and the summary follow the layout shown; the print gate and its
// window stay with "Accounting" alone.
TEST_F(Commit, TheAccountLayoutCommitsAsAccountingDoes) {
  using Settings = std::map<std::string, std::string>;
  const std::string other = PDE_SOURCE_DIR "/tests/data/OtherAccountType.ppd";
  const std::string idOnly = SamplePPD("AccountIDOnly.ppd");
  const char *pwAlert = "The password is not acceptable. Check its length and that both entries match.";
  const char *idAlert = "The account ID or PIN code is not acceptable.";
  struct Case {
    std::string file;
    const char *mark; // AccountType choice, or nullptr for the default
    const char16_t *id, *pw, *confirm;
    bool saved;
    Settings written;
    const char *alert; // or nullptr
  } cases[] = {
      {idOnly, nullptr, u"alice", u"abcd", u"abcd", true,
       {{"AccountID", "alice"}, {"AccountPassword", "abcd"}, {"ConfirmAcctPassword", "abcd"}}, nullptr},
      {idOnly, nullptr, u"alice", u"abcd", u"abce", false, {{"AccountID", "alice"}}, pwAlert},
      {other, nullptr, u"bob", u"", u"", true, {{"AccountID", "bob"}}, nullptr},
      {other, nullptr, u"", u"abcd", u"abcd", false, {}, idAlert},
      {other, "pincode", u"carol", u"pw", u"pw", true,
       {{"AccountID", "carol"}, {"AccountPassword", "pw"}, {"ConfirmAcctPassword", "pw"}}, nullptr},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.file + " " + (c.mark ? c.mark : "default") + " " + pde::ToUTF8(String(c.id)));
    pde::Journal::shared().clear();
    ppd_ = std::make_unique<PPD>(PPD::FromFile(c.file));
    if (c.mark) ppd_->mark("AccountType", c.mark);
    openPPD(*ppd_);
    EXPECT_FALSE(ViewNamed(panel, "AccountView").isHidden());
    enter(c.id, c.pw, c.confirm);
    EXPECT_EQ(save(), c.saved);
    Settings written;
    for (auto &[k, v] : host->settings.values()) written[pde::ToUTF8(k)] = pde::ToUTF8(v);
    for (auto &[k, v] : host->settings.secrets()) written[pde::ToUTF8(k)] = pde::ToUTF8(String(v.view()));
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(alerts(), c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
    if (c.saved) {
      EXPECT_EQ(panel->summaryInfo()[u"Account ID"], String(c.id));
    }
    // Not "Accounting": the gate prints at once, with no test and no window.
    pde::Journal::shared().clear();
    EXPECT_TRUE(panel->shouldPrint());
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(events(JournalEvent::Kind::WindowOpen).empty());
  }

  // The no-account layout still writes and describes nothing.
  open("JobAccounting-None.ppd");
  enter(u"dave", u"abcd", u"abcd");
  EXPECT_TRUE(save());
  EXPECT_TRUE(host->settings.values().empty() && host->settings.secrets().empty());
  EXPECT_FALSE(panel->summaryInfo().count(u"Account ID"));
}

TEST_F(Commit, ConfirmationWindowSwitch) {
  struct Case {
    const char *option; // the PPD's lines for the switch, or empty for none
    bool markDefaults;
    bool window;
  } cases[] = {
      {"*OpenUI *JACPopupEnable: Boolean\n*DefaultJACPopupEnable: True\n*JACPopupEnable True: \"\"\n"
       "*JACPopupEnable False: \"\"\n*CloseUI: *JACPopupEnable\n", true, true},
      {"*OpenUI *JACPopupEnable: Boolean\n*DefaultJACPopupEnable: tRUE\n*JACPopupEnable tRUE: \"\"\n"
       "*JACPopupEnable False: \"\"\n*CloseUI: *JACPopupEnable\n", true, true},
      // libcups finds the option whatever the letter case of its keyword.
      {"*OpenUI *jacPOPUPenable: Boolean\n*DefaultjacPOPUPenable: TRUE\n*jacPOPUPenable TRUE: \"\"\n"
       "*jacPOPUPenable False: \"\"\n*CloseUI: *jacPOPUPenable\n", true, true},
      {"*OpenUI *JACPopupEnable: Boolean\n*DefaultJACPopupEnable: False\n*JACPopupEnable True: \"\"\n"
       "*JACPopupEnable False: \"\"\n*CloseUI: *JACPopupEnable\n", true, false},
      {"*OpenUI *JACPopupEnable: PickOne\n*DefaultJACPopupEnable: Yes\n*JACPopupEnable Yes: \"\"\n"
       "*CloseUI: *JACPopupEnable\n", true, false},
      {"", true, false},
      // Nothing marked: the default choice does not count.
      {"*OpenUI *JACPopupEnable: Boolean\n*DefaultJACPopupEnable: True\n*JACPopupEnable True: \"\"\n"
       "*JACPopupEnable False: \"\"\n*CloseUI: *JACPopupEnable\n", false, false},
      // A default naming no choice leaves the option unmarked.
      {"*OpenUI *JACPopupEnable: Boolean\n*DefaultJACPopupEnable: Maybe\n*JACPopupEnable True: \"\"\n"
       "*JACPopupEnable False: \"\"\n*CloseUI: *JACPopupEnable\n", true, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.markDefaults ? "" : "(nothing marked)"));
    pde::Journal::shared().clear();
    ppd_ = std::make_unique<PPD>(PPD::FromText(
        std::string(kAccountIDOption) + kAccountingTypeOption + c.option,
        "UTF-8", c.markDefaults));
    openPPD(*ppd_);
    enter(u"alice", u"abcd", u"abcd");
    answers = {[](JobAccountingPDE2 &p) { ButtonNamed(p, "CancelButton").get()->performClick(); }};
    EXPECT_TRUE(panel->shouldPrint());
    EXPECT_EQ(Flag(panel, "enableJACPopup"), c.window);
    EXPECT_EQ(events(JournalEvent::Kind::WindowOpen).size(), c.window ? 1u : 0u);
    EXPECT_EQ(answers.empty(), c.window);
    answers.clear();
  }
}

TEST_F(Commit, ConfirmationWindowOKRefusals) {
  const char *pwAlert = "The password must have 4 to 8 characters and both entries must match.";
  const char *idAlert = "Enter an account ID of 1 to 32 characters, or a PIN code of 1 to 8 characters.";
  struct Case {
    std::u16string id, pw, confirm;
    const char *alert;
  } cases[] = {
      {u"", u"abcde", u"abcde", idAlert},
      {u"domain\\", u"abcde", u"abcde", idAlert},
      {std::u16string(65, u'a'), u"abcde", u"abcde", idAlert},
      {u"", u"abcde", u"abcdf", pwAlert}, // both bad: the password is named first
      {u"", u"ab", u"ab", pwAlert},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(pde::ToUTF8(c.id) + "/" + pde::ToUTF8(c.pw) + "/" + pde::ToUTF8(c.confirm));
    open("JobAccounting.ppd");
    pde::Journal::shared().clear();
    enter(u"alice", u"abcde", u"abcde");
    answers = {
        [&c](JobAccountingPDE2 &p) {
          Field(p, "p_UserIDBox").get()->setStringValue(OptString(c.id));
          SecureField(p, "p_EnterPWBox").get()->setStringValue(OptString(c.pw));
          SecureField(p, "p_ConfirmPWBox").get()->setStringValue(OptString(c.confirm));
          ButtonNamed(p, "OKButton").get()->performClick();
        },
        [this](JobAccountingPDE2 &p) {
          // Refused: the window is still open and nothing was taken.
          EXPECT_TRUE(WindowNamed(p, "mywindow").get()->isVisible());
          EXPECT_EQ(host->get("AccountID"), "alice");
          EXPECT_EQ(host->get("AccountPassword"), "abcde");
          EXPECT_EQ(State(p, "UserID"), OptString(u"alice"));
          ButtonNamed(p, "CancelButton").get()->performClick();
        },
    };
    EXPECT_TRUE(panel->shouldPrint());
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(alerts(), std::vector<std::string>{c.alert});
    EXPECT_EQ(host->get("ConfirmAcctPassword"), "abcde");
    EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u"alice"));
  }
}
