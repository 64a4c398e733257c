// SPDX-License-Identifier: Apache-2.0
// A driverless queue's PPD, which has none of the vendor's options but the
// IPP accounting CUPS writes for the printer: the panel shows the account
// ID and the PIN code where the queue takes them, asks for them where
// *cupsMandatory names them, and the host sends them as job-account-id and
// job-password (an empty one not at all); the *cupsMandatory line CUPS
// writes broken is mended in the host's copy before libcups reads it.
#include "TestSupport.h"

#include "core/AccountValues.h"
#include "core/Files.h"
#include "core/MendPPD.h"
#include "core/Submit.h"

#include <algorithm>

using namespace test;
using pde::JournalEvent;
using pde::OptString;
using pde::String;

namespace {

// The keys CUPS 2.4.2 writes for a printer that takes an account ID, an
// accounting user ID and a job password of 4 characters.
constexpr char kIPPKeys[] = "*cupsJobAccountId: True\n*cupsJobAccountingUserId: True\n*cupsJobPassword: \"1111\"\n";
constexpr char kWindowOn[] = "*OpenUI *JACPopupEnable: PickOne\n*DefaultJACPopupEnable: True\n"
                             "*JACPopupEnable True: \"\"\n*CloseUI: *JACPopupEnable\n";

class Driverless : public PanelTest {
protected:
  void SetUp() override {
    PanelTest::SetUp();
    pde::Application::shared().setEventSource([this] {
      if (answers.empty()) return false;
      auto answer = answers.front();
      answers.erase(answers.begin());
      answer(*panel);
      return true;
    });
  }
  void TearDown() override {
    pde::Application::shared().setEventSource(nullptr);
    PanelTest::TearDown();
  }
  void open(const std::string &keys) {
    ppd_ = std::make_unique<PPD>(PPD::FromText(keys, "ISOLatin1"));
    panel = shownPanel(*ppd_, &host);
  }
  bool save() {
    std::optional<pde::PDEError> error;
    return panel->saveValuesAndReturnError(&error);
  }
  // The job the host makes of what the panel stored.
  ipp_t *job() {
    values = pdecore::GatherAccountValues(*ppd_, &host->settings);
    pdecore::JobRequest request;
    request.destination = "Q";
    request.document = "doc";
    request.account = &values;
    request.ppdTakesAccountID = true;
    return pdecore::CreateJobRequest(request, pdecore::QueueCapabilities{}, "ipp://localhost/printers/Q");
  }
  std::vector<std::string> alerts() { return events(JournalEvent::Kind::Alert); }

  std::vector<std::function<void(JobAccountingPDE2 &)>> answers;
  std::unique_ptr<PPD> ppd_;
  std::shared_ptr<FakeHost> host;
  std::shared_ptr<JobAccountingPDE2> panel;
  pdecore::AccountValues values;
};

} // namespace

TEST_F(Driverless, ThePanelShowsWhatTheQueueTakes) {
  struct Case {
    const char *keys;
    bool panel, idShown, pinShown;
  } cases[] = {
      {kIPPKeys, true, true, true},
      {"*cupsJobAccountId: true\n", true, true, false}, // libcups reads its booleans in any case
      {"*cupsJobPassword: \"AAAA\"\n", true, false, true},
      {"*cupsJobAccountId: False\n*cupsJobAccountingUserId: True\n", false, false, false},
      {"*cupsJobPassword: \"\"\n", false, false, false}, // no position: no PIN code
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.keys);
    PPD ppd = PPD::FromText(c.keys, "ISOLatin1");
    if (!c.panel) {
      EXPECT_EQ(makePanel(ppd), nullptr);
      continue;
    }
    auto shown = shownPanel(ppd);
    EXPECT_EQ(ViewNamed(shown, "AccountView").isHidden(), !c.idShown);
    EXPECT_EQ(ViewNamed(shown, "PINCodeView").isHidden(), !c.pinShown);
    EXPECT_TRUE(SecureField(shown, "EnterPWBox").isHidden() && SecureField(shown, "ConfirmPWBox").isHidden());
    EXPECT_TRUE(PopUp(shown, "JobAccountTypePopUp").isHidden() && PopUp(shown, "PermissionPopUp").isHidden());
    // The first field shown stands where the account type's pop-up does.
    EXPECT_EQ(ViewNamed(shown, c.idShown ? "AccountView" : "PINCodeView").frameOrigin(), (pde::Point{0, 98}));
    EXPECT_EQ(State(shown, "UserID"), OptString(u"")); // not the user's name: it is the user's to give
  }
  // The vendor's options win over the IPP keys a vendor's PPD carries too.
  PPD vendor = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  EXPECT_FALSE(SecureField(shownPanel(vendor), "EnterPWBox").isHidden());
}

TEST_F(Driverless, EachEntryIsAskedForOnlyWhereTheQueueNamesIt) {
  struct Case {
    const char *mandatory;
    const char16_t *id, *pin;
    const char *alert; ///< empty: saved
  } cases[] = {
      {"", u"", u"", ""},
      {"job-account-id job-password", u"dept7", u"4455", ""},
      {"job-password", u"", u"4455", ""},
      {"job-account-id,job-password", u"", u"4455", "This printer asks for an account ID with every job."},
      {"job-account-id job-password", u"dept7", u"", "This printer asks for a PIN with every job."},
      {"", u"a\\", u"", "The account ID is not acceptable"},
      {"", u"", u"12345", "The PIN is not acceptable: the printer takes up to 4 digits."},
      {"", u"", u"12a", "The PIN is not acceptable"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.mandatory) + " " + pde::ToUTF8(String(c.id)) + " " + pde::ToUTF8(String(c.pin)));
    open(std::string(kIPPKeys) + (*c.mandatory ? std::string("*cupsMandatory: \"") + c.mandatory + "\"\n" : ""));
    Field(panel, "UserIDBox").setStringValue(String(c.id));
    SecureField(panel, "PINCodePWBox").setStringValue(String(c.pin));
    pde::Journal::shared().clear();
    bool saved = save();
    EXPECT_EQ(saved, !*c.alert);
    if (*c.alert) {
      ASSERT_EQ(alerts().size(), 1u);
      EXPECT_NE(alerts()[0].find(c.alert), std::string::npos) << alerts()[0];
      continue;
    }
    // Both are stored, empty ones too; an empty one is not sent.
    EXPECT_EQ(host->get("AccountID"), pde::ToUTF8(String(c.id)));
    EXPECT_EQ(host->get("PINCode"), pde::ToUTF8(String(c.pin)));
    ipp_t *request = job();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(ippFindAttribute(request, "job-account-id", IPP_TAG_NAME) != nullptr, *c.id != 0);
    EXPECT_EQ(ippFindAttribute(request, "job-password", IPP_TAG_STRING) != nullptr, *c.pin != 0);
    EXPECT_EQ(ippFindAttribute(request, "AccountID", IPP_TAG_ZERO), nullptr); // only the IPP attribute
    ipp_attribute_t *user = ippFindAttribute(request, "job-accounting-user-id", IPP_TAG_NAME);
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(ippGetString(user, 0, nullptr), cupsUser());
    ippDelete(request);
  }
}

TEST_F(Driverless, OnlyWhatTheQueueTakesIsSent) {
  // An account ID the previous printer's panel left in the dialog's
  // settings does not go to a queue that takes a PIN code alone.
  open("*cupsJobPassword: \"1111\"\n");
  host->set("AccountID", "carried");
  SecureField(panel, "PINCodePWBox").setStringValue(OptString(u"4455"));
  ASSERT_TRUE(save());
  values = pdecore::GatherAccountValues(*ppd_, &host->settings);
  EXPECT_EQ(values.accountID, std::nullopt);
  ASSERT_TRUE(values.secret);
  EXPECT_EQ(values.secret->view(), "4455");
}

TEST_F(Driverless, TheSummaryListsTheAccountIDAndNeverThePIN) {
  open(kIPPKeys);
  EXPECT_EQ(panel->summaryInfo(), (std::map<String, String>{{u"Account ID", u"none"}}));
  Field(panel, "UserIDBox").setStringValue(OptString(u"dept7"));
  SecureField(panel, "PINCodePWBox").setStringValue(OptString(u"4455"));
  ASSERT_TRUE(save());
  EXPECT_EQ(panel->summaryInfo(), (std::map<String, String>{{u"Account ID", u"dept7"}}));
  open("*cupsJobPassword: \"1111\"\n");
  EXPECT_TRUE(panel->summaryInfo().empty());
}

TEST_F(Driverless, TheWindowAsksForTheAccountIDAndThePIN) {
  open(std::string(kIPPKeys) + "*cupsMandatory: \"job-password\"\n" + kWindowOn);
  Field(panel, "UserIDBox").setStringValue(OptString(u"dept7"));
  SecureField(panel, "PINCodePWBox").setStringValue(OptString(u"4455"));
  ASSERT_TRUE(save());
  answers = {
      [](JobAccountingPDE2 &p) {
        EXPECT_EQ(Field(p, "p_UserIDBox").stringValue(), OptString(u"dept7"));
        EXPECT_EQ(SecureField(p, "p_PINCodePWBox").stringValue(), OptString(u"4455"));
        EXPECT_FALSE(SecureField(p, "p_PINCodePWBox").isHidden());
        EXPECT_TRUE(SecureField(p, "p_EnterPWBox").isHidden() && SecureField(p, "p_ConfirmPWBox").isHidden());
        EXPECT_EQ(Field(p, "p_PINcodePWRange").stringValue(), OptString(u"(up to 4 digits, required)"));
        SecureField(p, "p_PINCodePWBox").setStringValue(OptString(u""));
        ButtonNamed(p, "OKButton").get()->performClick(); // refused: the queue asks for a PIN
      },
      [](JobAccountingPDE2 &p) {
        EXPECT_TRUE(WindowNamed(p, "mywindow").get()->isVisible());
        Field(p, "p_UserIDBox").setStringValue(OptString(u""));
        SecureField(p, "p_PINCodePWBox").setStringValue(OptString(u"9876"));
        ButtonNamed(p, "OKButton").get()->performClick();
      },
  };
  pde::Journal::shared().clear();
  EXPECT_TRUE(panel->shouldPrint());
  EXPECT_EQ(alerts().size(), 1u);
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(host->get("AccountID"), "");
  EXPECT_EQ(host->get("PINCode"), "9876");
  EXPECT_EQ(Field(panel, "UserIDBox").stringValue(), OptString(u""));

  // Printing is refused while an entry fails, as a save refuses it.
  SecureField(panel, "PINCodePWBox").setStringValue(OptString(u""));
  pde::Journal::shared().clear();
  EXPECT_FALSE(panel->shouldPrint());
  EXPECT_EQ(alerts().size(), 1u);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace {

// libcups's reading of a text, from memory as the host gives it a copy.
ppd_file_t *OpenText(const std::string &text) {
  auto file = pdecore::MemoryFile(text);
  return file ? ppdOpenFd(file->fd()) : nullptr;
}

} // namespace

TEST(QueuePPD, TheBrokenMandatoryLineIsMendedBeforeLibcupsReadsIt) {
  struct Case {
    const char *fixture;
    bool refused; ///< libcups refuses the text as CUPS wrote it, else it swallows the rest
  } cases[] = {{"mandatory-refused.ppd", true}, {"mandatory-swallowed.ppd", false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.fixture);
    auto text = pdecore::ReadWholeFile(std::string(PDE_SOURCE_DIR) + "/tests/data/" + c.fixture, pdecore::FileKind::PPD);
    ASSERT_TRUE(text);
    ppd_file_t *raw = OpenText(*text);
    if (c.refused) {
      int line = 0;
      EXPECT_EQ(raw, nullptr);
      EXPECT_EQ(ppdLastError(&line), PPD_MISSING_ASTERISK);
    } else {
      // Opened without a word, the lines after the broken one in its value.
      ASSERT_NE(raw, nullptr);
      EXPECT_EQ(ppdFindAttr(raw, "cupsJobPassword", nullptr), nullptr);
      EXPECT_EQ(ppdFindOption(raw, "PageSize"), nullptr);
      ppd_attr_t *swallowing = ppdFindAttr(raw, "cupsMandatory", nullptr);
      ASSERT_NE(swallowing, nullptr);
      EXPECT_NE(std::string(swallowing->value).find("\n*cupsJobPassword: "), std::string::npos);
      ppdClose(raw);
    }
    std::optional<std::string> mended = pdecore::MendMandatoryLine(*text);
    ASSERT_TRUE(mended);
    EXPECT_EQ(std::count(mended->begin(), mended->end(), '\n'), std::count(text->begin(), text->end(), '\n'));
    ppd_file_t *ppd = OpenText(*mended);
    ASSERT_NE(ppd, nullptr);
    EXPECT_STREQ(ppdFindAttr(ppd, "cupsMandatory", nullptr)->value, "job-account-id job-password");
    EXPECT_STREQ(ppdFindAttr(ppd, "cupsJobPassword", nullptr)->value, "1111");
    EXPECT_NE(ppdFindOption(ppd, "PageSize"), nullptr);
    ppdClose(ppd);
  }
}

TEST(QueuePPD, EveryOtherMandatoryLineIsLeftAsItStands) {
  const std::string next = "*cupsJobPassword: \"1111\"\n";
  for (std::string line : {
           "*cupsMandatory: \"job-account-id job-password\"\n",
           "*cupsMandatory: job-account-id job-password\n", // the scheduler's own rewrite
           "*cupsMandatory: \"job-account-id\n  job-password\"\n", // over two lines, taking in no key
           "*cupsJobAccountId: True\n",
       }) {
    SCOPED_TRACE(line);
    EXPECT_EQ(pdecore::MendMandatoryLine(line + next), std::nullopt);
  }
}

#pragma GCC diagnostic pop
