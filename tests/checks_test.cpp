// The credential checks and the field formatters.
#include "Formatters.h"
#include "TestSupport.h"

using namespace test;
using pde::OptString;
using pde::String;

namespace {

const char kIDOption[] = "*OpenUI *AccountID: PickOne\n*DefaultAccountID: A\n*AccountID A: \"\"\n*CloseUI: *AccountID\n";

String Repeat(char16_t c, size_t n) { return String(n, c); }

} // namespace

TEST(Limits, IntegerConversionOfLimitTexts) {
  struct Case {
    const char *text;
    std::int32_t value;
  } cases[] = {{"8", 8},          {"  12abc", 12},        {"+7", 7},           {"-5", -5},
               {"abc", 0},        {"", 0},                {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
               {"\t 3 4", 3},     {"0x10", 0}};
  for (auto &c : cases) EXPECT_EQ(LimitFromText(c.text), c.value) << c.text;
  EXPECT_EQ(LimitFromText(nullptr), 0);
}

TEST(Limits, TheAccountIDRule) {
  struct Case {
    String id;
    bool ok;
  } cases[] = {
      {Repeat(u'a', 64), true},
      {Repeat(u'a', 65), false},
      {u"", false},
      {u"\\" + Repeat(u'a', 64), true},            // empty first part
      {Repeat(u'a', 64) + u"\\", false},           // empty second part
      {Repeat(u'a', 65) + u"\\b", false},
      {u"a\\" + Repeat(u'b', 65), false},
      {u"dom\\" + Repeat(u'b', 62) + u"\\c", true}, // the second backslash belongs to the second part
      {u"dom\\" + Repeat(u'b', 63) + u"\\c", false},
  };
  for (auto &c : cases) EXPECT_EQ(AccountIDRule(c.id), c.ok) << pde::ToUTF8(c.id);
  EXPECT_FALSE(AccountIDRule(std::nullopt));
}

class Checks : public PanelTest {
protected:
  // A shown panel on the full sample (password 4 to 8 characters).
  void SetUp() override {
    PanelTest::SetUp();
    ppd_ = std::make_unique<PPD>(PPD::FromFile(SamplePPD("JobAccounting.ppd")));
    panel = makePanel(*ppd_, &host);
    panel->panelView();
    panel->willShow();
  }
  bool pair(const String &pw, const String &confirm) {
    panel->EnterPWBox.setStringValue(pw);
    panel->ConfirmPWBox.setStringValue(confirm);
    return panel->passwordIsValid();
  }
  std::unique_ptr<PPD> ppd_;
  std::shared_ptr<FakeHost> host;
  std::shared_ptr<JobAccountingPDE2> panel;
};

TEST_F(Checks, PasswordPairAgainstTheSessionLimits) {
  struct Case {
    String pw, confirm;
    bool ok;
  } cases[] = {
      {u"", u"", true},              // no limits for the empty password
      {u"", u"x", false},            // the pair still counts
      {u"abcd", u"abcd", true},      // the minimum
      {u"abc", u"abc", false},       // one below
      {u"abcdefgh", u"abcdefgh", true},
      {u"abcdefghi", u"abcdefghi", false},
      {u"Abcd", u"abcd", false},     // case counts
      {u"caf\u00e9", u"cafe\u0301", true}, // canonically equivalent
      {u"a\U0001F600", u"a\U0001F600", false}, // 3 code units: below the minimum
      {u"abcdef\U0001F600", u"abcdef\U0001F600", true}, // 8 code units
      {u"abcdefg\U0001F600", u"abcdefg\U0001F600", false},
  };
  for (auto &c : cases) {
    EXPECT_EQ(pair(c.pw, c.confirm), c.ok) << pde::ToUTF8(c.pw) << " / " << pde::ToUTF8(c.confirm);
    EXPECT_EQ(panel->CanPrint, c.ok);
    EXPECT_EQ(panel->EnterPW, OptString(c.pw));
  }
}

TEST_F(Checks, WithoutASessionPPDOnlyThePairCounts) {
  host->session().setPPD(nullptr);
  EXPECT_TRUE(pair(u"a", u"a"));
  EXPECT_TRUE(pair(Repeat(u'a', 40), Repeat(u'a', 40)));
  EXPECT_FALSE(pair(u"a", u"b"));
  EXPECT_EQ(panel->EnterPW, OptString(u"a")); // the fields were read
}

TEST_F(Checks, LimitsComeFromTheSessionsPPDAtEveryCheck) {
  struct Case {
    const char *attrs;
    size_t okLength, badLength; // 0: none
  } cases[] = {
      {"", 32, 33},                                                  // defaults: 32 and no minimum
      {"*AccountMaxLength: \"  6 chars\"\n*AccountMinLength: \"2\"\n", 6, 7},
      {"*AccountMaxLength: \"none\"\n", 0, 1},                          // no digits: 0
      {"*AccountMaxLength: \"-3\"\n", 0, 1},                            // negative: 0
      {"*AccountMaxLength: \"10\"\n*AccountMinLength: \"-3\"\n", 1, 11},  // negative minimum: none
      {"*AccountMaxLength: \"9\xfc\"\n", 0, 1},                          // not ASCII: 0
      {"*AccountMaxLength: \"99999999999\"\n", 100, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.attrs);
    PPD session = PPD::FromText(std::string(c.attrs) + kIDOption);
    host->session().setPPD(session);
    if (c.okLength) {
      EXPECT_TRUE(pair(Repeat(u'p', c.okLength), Repeat(u'p', c.okLength)));
    }
    if (c.badLength) {
      EXPECT_FALSE(pair(Repeat(u'p', c.badLength), Repeat(u'p', c.badLength)));
    }
    EXPECT_TRUE(pair(u"", u""));
    host->session().setPPD(*ppd_);
  }
}

TEST_F(Checks, AccountIDAndPINCodeChecksReadTheFields) {
  panel->UserIDBox.setStringValue(Repeat(u'u', 64));
  EXPECT_TRUE(panel->UserIDValidationCheck());
  panel->UserIDBox.setStringValue(String());
  EXPECT_FALSE(panel->UserIDValidationCheck()); // empty is not absent: no fallback
  panel->PINCodePWBox.setStringValue(Repeat(u'1', 65));
  EXPECT_FALSE(panel->IDOnlyValidationCheck());
  EXPECT_FALSE(panel->CanPrintforUserID);
  panel->PINCodePWBox.setStringValue(u"12\\34");
  EXPECT_TRUE(panel->IDOnlyValidationCheck());
}

class UnshownChecks : public PanelTest {};

TEST_F(UnshownChecks, JudgeTheStoredValuesAndTheirFallbacks) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  std::shared_ptr<FakeHost> host;
  auto panel = makePanel(ppd, &host);
  panel->panelView(); // loaded but never shown: the boxes are not the source

  host->set("AccountID", "fromSettings");
  EXPECT_TRUE(panel->UserIDValidationCheck());
  EXPECT_EQ(panel->UserID, OptString(u"fromSettings"));
  panel->UserID.reset();
  host->settings.values().clear();
  EXPECT_TRUE(panel->UserIDValidationCheck());
  EXPECT_EQ(panel->UserID, OptString(u"Test User"));
  panel->UserID.reset();
  pde::SetUserFullNameOverride(std::nullopt);
  EXPECT_TRUE(panel->UserIDValidationCheck());
  EXPECT_EQ(panel->UserID, OptString(u"Unknown"));

  EXPECT_FALSE(panel->IDOnlyValidationCheck()); // no PIN anywhere
  host->set("PINCode", "4711");
  EXPECT_TRUE(panel->IDOnlyValidationCheck());
  EXPECT_EQ(panel->PINCodePW, OptString(u"4711"));

  // A stored password that breaks the limits is caught before printing.
  host->set("AccountPassword", "ab");
  host->set("ConfirmAcctPassword", "ab");
  EXPECT_FALSE(panel->passwordIsValid());
  panel->EnterPW = u"abcdef";
  panel->ConfirmPW = u"abcdef";
  EXPECT_TRUE(panel->passwordIsValid());
}

TEST_F(UnshownChecks, ConfirmationWindowChecksHaveNoFallback) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = makePanel(ppd);
  EXPECT_FALSE(panel->Popup_UserIDValidationCheck()); // no window loaded
  EXPECT_TRUE(panel->Popup_passwordIsValid());         // absent fields count as empty
  EXPECT_EQ(panel->p_EnterPW, OptString(u""));
}

// ---------------------------------------------------------------------------
// Formatters

class Formatters : public PanelTest {
protected:
  int beeps() { return static_cast<int>(events(pde::JournalEvent::Kind::Beep).size()); }
  struct Case {
    String text;
    bool ok;
    bool beep;
  };
  void run(pde::Formatter &f, const std::vector<Case> &cases) {
    for (auto &c : cases) {
      pde::Journal::shared().clear();
      String out = u"untouched";
      EXPECT_EQ(f.isPartialStringValid(c.text, &out, nullptr), c.ok) << f.className() << " " << pde::ToUTF8(c.text);
      EXPECT_EQ(beeps(), c.beep ? 1 : 0) << f.className() << " " << pde::ToUTF8(c.text);
      EXPECT_EQ(out, c.ok ? c.text : String(u"untouched"));
    }
  }
};

TEST_F(Formatters, PasswordFormatterDefaultsAndSymbols) {
  externppd = nullptr; // no PPD: maximum 32, symbols admitted
  JAPWFormatter2 f;
  EXPECT_EQ(f.maxPasswordLength, 32);
  run(f, {{Repeat(u'a', 32), true, false},
          {Repeat(u'a', 33), false, true},
          {u"", true, false},
          {u"a b!#$%&'()*+,-./:;=?@[]^_`{|}~", true, false},
          {u"\"", false, true},
          {u"<", false, true},
          {u">", false, true},
          {u"\\", false, true},
          {u"\u00e9", false, true},   // Latin-1 but not admitted
          {u"\u20ac", false, true}}); // outside Latin-1: beep too
}

TEST_F(Formatters, LimitsAndMarkersAreReadFromExternppdAtCreation) {
  PPD ppd = PPD::FromText(std::string("*AccountMaxLength: \"4\"\n*APWRange: \"Alphanumeric, 4\"\n"
                                      "*AccountmaxIDLength: \"3\"\n*PINCodeRange: \"alphanumeric\"\n") +
                          kIDOption);
  externppd = ppd;
  JAPWFormatter2 pw;
  PINCodePWFormatter pin;
  externppd = nullptr; // read once: later changes do not matter
  EXPECT_EQ(pw.maxPasswordLength, 4);
  EXPECT_EQ(std::u16string_view(pw.characterSet), u"Alphanumeric");
  EXPECT_EQ(std::u16string_view(pin.characterSet), u"characters"); // lower case does not count
  run(pw, {{u"ab12", true, false}, {u"ab 1", false, true}, {u"abcde", false, true}});
  run(pin, {{u"1\\ ", true, false}, {u"1234", false, true}, {u"/", false, true}, {u",", false, true},
            {u":", false, true}});
}

TEST_F(Formatters, AccountIDFormatterFollowsThePPDAtEachEdit) {
  PPD three = PPD::FromText(std::string("*AccountMaxIDLength: \"3\"\n*APWRange: \"Alphanumeric\"\n") + kIDOption);
  PPD five = PPD::FromText(std::string("*AccountMaxIDLength: \"5\"\n") + kIDOption);
  JAIDFormatter2 f;
  externppd = three;
  run(f, {{u"a\\b", true, false}, {u"abcd", false, true}, {u"a#b", true, false}, {u"a/b", false, true},
          {u"\u00e9", false, true}, {u"\u20ac", false, false}, {u"", true, false}});
  externppd = five;
  run(f, {{u"abcd", true, false}, {u"abcdef", false, true}});
  externppd = nullptr;
  run(f, {{Repeat(u'x', 32), true, false}, {Repeat(u'x', 33), false, true}});
}

TEST_F(Formatters, JobNameFormatter) {
  JobNameFormatter2 f;
  run(f, {{u"", true, false},
          {u"a/b", false, true},
          {Repeat(u'a', 30) + u"\\", false, true}, // tested at every length up to 64
          {Repeat(u'a', 64), true, false},
          {Repeat(u'a', 65), false, true},
          {u"caf\u00e9 *?", true, false},
          {u"\u20ac", false, false}});
}

TEST_F(Formatters, NegativeAndGarbageMaximaRefuseAllButTheEmptyText) {
  PPD negative = PPD::FromText(std::string("*AccountMaxLength: \"-1\"\n*AccountmaxIDLength: \"x\"\n") + kIDOption);
  externppd = negative;
  JAPWFormatter2 pw;
  PINCodePWFormatter pin;
  externppd = nullptr;
  run(pw, {{u"", true, false}, {u"a", false, true}});
  run(pin, {{u"", true, false}, {u"1", false, true}});

  // Values that are not UTF-8: no digits (maximum 0), and letters and digits only.
  PPD bytes = PPD::FromText(std::string("*AccountMaxLength: \"9\xff\"\n*APWRange: \"\xff\"\n"
                                        "*AccountmaxIDLength: \"7\"\n*PINCodeRange: \"\xfe\"\n") + kIDOption,
                            "ISOLatin1");
  externppd = bytes;
  JAPWFormatter2 pwBytes;
  PINCodePWFormatter pinBytes;
  externppd = nullptr;
  EXPECT_EQ(pwBytes.maxPasswordLength, 0);
  EXPECT_EQ(std::u16string_view(pwBytes.characterSet), u"Alphanumeric");
  run(pinBytes, {{u"1a", true, false}, {u"1 ", false, true}});
}

TEST_F(Formatters, InterfaceFilesAttachThemAndTwoPanelsShareExternppd) {
  PPD a = PPD::FromText(std::string("*AccountMaxIDLength: \"2\"\n") + kIDOption);
  PPD b = PPD::FromText(std::string("*AccountMaxIDLength: \"4\"\n") + kIDOption);
  auto first = makePanel(a);
  first->panelView();
  first->willShow();
  ASSERT_TRUE(first->UserIDBox.get()->formatter() && first->PINCodePWBox.get()->formatter());
  EXPECT_STREQ(first->UserIDBox.get()->formatter()->className(), "JAIDFormatter2");
  EXPECT_STREQ(first->PINCodePWBox.get()->formatter()->className(), "PINCodePWFormatter");
  EXPECT_FALSE(first->UserIDBox.get()->userType(u"abc"));
  EXPECT_EQ(first->UserIDBox.get()->stringValue(), u"ab");
  auto second = makePanel(b); // the panel made last decides for both
  EXPECT_TRUE(first->UserIDBox.get()->userType(u"cd"));
  EXPECT_EQ(first->UserIDBox.get()->stringValue(), u"abcd");
}
