// SPDX-License-Identifier: Apache-2.0
// The credential checks and the field formatters.
#include "Formatters.h"
#include "TestSupport.h"

using namespace test;
using pde::OptString;
using pde::String;

namespace {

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
  EXPECT_FALSE(AccountIDRule(OptString()));
  EXPECT_FALSE(AccountIDRule(OptSecret()));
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
    SecureField(panel, "EnterPWBox").setStringValue(pw);
    SecureField(panel, "ConfirmPWBox").setStringValue(confirm);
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
    EXPECT_EQ(Flag(panel, "CanPrint"), c.ok);
    EXPECT_EQ(State(panel, "EnterPW"), OptString(c.pw));
  }
}

TEST_F(Checks, WithoutASessionPPDOnlyThePairCounts) {
  host->session().setPPD(nullptr);
  EXPECT_TRUE(pair(u"a", u"a"));
  EXPECT_TRUE(pair(Repeat(u'a', 40), Repeat(u'a', 40)));
  EXPECT_FALSE(pair(u"a", u"b"));
  EXPECT_EQ(State(panel, "EnterPW"), OptString(u"a")); // the fields were read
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
      {"*AccountMaxLength: \"9\xfc\"\n", 0, 1},                          // does not decode: 0
      {"*AccountMaxLength: \"8 Zeichen f\xc3\xbcr Kennw\xc3\xb6rter\"\n", 8, 9}, // decodes: its digits count
      {"*AccountMaxLength: \"99999999999\"\n", 100, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.attrs);
    PPD session = PPD::FromText(std::string(c.attrs) + kAccountIDOption);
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
  Field(panel, "UserIDBox").setStringValue(Repeat(u'u', 64));
  EXPECT_TRUE(panel->UserIDValidationCheck());
  Field(panel, "UserIDBox").setStringValue(String());
  EXPECT_FALSE(panel->UserIDValidationCheck()); // empty is not absent: no fallback
  SecureField(panel, "PINCodePWBox").setStringValue(Repeat(u'1', 65));
  EXPECT_FALSE(panel->IDOnlyValidationCheck());
  EXPECT_FALSE(Flag(panel, "CanPrintforUserID"));
  SecureField(panel, "PINCodePWBox").setStringValue(u"12\\34");
  EXPECT_TRUE(panel->IDOnlyValidationCheck());
}

// The password formatter and the password check read a limit text by one
// rule: the longest text the field takes is the longest the check passes.
TEST_F(Checks, FormatterAndCheckAgreeOnEveryLimitText) {
  const char *texts[] = {"8", "  6 chars", "8 Zeichen f\xc3\xbcr", "9\xfc", "none", "-3", "+5", "99999999999", ""};
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    PPD session = PPD::FromText("*AccountMaxLength: \"" + std::string(text) + "\"\n" + kAccountIDOption);
    host->session().setPPD(session);
    JAPWFormatter2 f;
    f.readLimits(session);
    std::int32_t longest = f.maxPasswordLength;
    EXPECT_EQ(longest, LengthLimitFromPPD(session, kMaxLengthKey, 32, kLongestPassword));
    if (longest > 0) {
      EXPECT_TRUE(f.isPartialStringValid(Repeat(u'p', static_cast<size_t>(longest)), nullptr, nullptr));
      EXPECT_TRUE(pair(Repeat(u'p', static_cast<size_t>(longest)), Repeat(u'p', static_cast<size_t>(longest))));
    }
    EXPECT_FALSE(f.isPartialStringValid(Repeat(u'p', static_cast<size_t>(longest) + 1), nullptr, nullptr));
    EXPECT_FALSE(pair(Repeat(u'p', static_cast<size_t>(longest) + 1), Repeat(u'p', static_cast<size_t>(longest) + 1)));
  }
  host->session().setPPD(*ppd_);
}

class UnshownChecks : public PanelTest {};

// A panel loaded but never shown: the boxes are not the source. An absent
// account ID is the stored one, else the user's name, else "Unknown".
TEST_F(UnshownChecks, JudgeTheStoredValuesAndTheirFallbacks) {
  struct Case {
    const char *stored; // the settings' account ID, or none
    bool userName;
    const char *taken;
  } cases[] = {{"fromSettings", true, "fromSettings"}, {nullptr, true, "Test User"}, {nullptr, false, "Unknown"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.taken);
    PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
    std::shared_ptr<FakeHost> host;
    auto panel = makePanel(ppd, &host);
    panel->panelView();
    if (c.stored) host->set("AccountID", c.stored);
    if (!c.userName) pde::SetUserFullNameOverride(std::nullopt);
    EXPECT_TRUE(panel->UserIDValidationCheck());
    EXPECT_EQ(State(panel, "UserID"), OptString(pde::U(c.taken)));
  }

  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  std::shared_ptr<FakeHost> host;
  auto panel = makePanel(ppd, &host);
  panel->panelView();
  EXPECT_FALSE(panel->IDOnlyValidationCheck()); // no PIN anywhere
  host->set("PINCode", "4711");
  EXPECT_TRUE(panel->IDOnlyValidationCheck());
  EXPECT_EQ(State(panel, "PINCodePW"), OptString(u"4711"));

  // A stored password that breaks the limits is caught before printing.
  host->set("AccountPassword", "ab");
  host->set("ConfirmAcctPassword", "ab");
  EXPECT_FALSE(panel->passwordIsValid());
  // A pair the panel holds (here restored) is judged, not the stored one.
  host->set("AccountPassword", "abcdef");
  host->set("ConfirmAcctPassword", "abcdef");
  std::optional<pde::PDEError> error;
  panel->restoreValuesAndReturnError(&error);
  host->set("AccountPassword", "ab");
  host->set("ConfirmAcctPassword", "ab");
  EXPECT_TRUE(panel->passwordIsValid());
}

// Without a stored account ID every road takes the same default, by the
// ASCII rule: a full name the account-ID field could not hold gives "Unknown".
TEST_F(UnshownChecks, OneDefaultAccountIDOnEveryRoad) {
  struct Case {
    const char *fullName, *expected;
  } cases[] = {{"J\u00fcrgen Gro\u00df", "Unknown"}, {"Jane Roe", "Jane Roe"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.fullName);
    pde::SetUserFullNameOverride(pde::U(c.fullName));
    for (bool shown : {false, true}) {
      SCOPED_TRACE(shown ? "open, save" : "save before show");
      PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
      std::shared_ptr<FakeHost> host;
      auto panel = shown ? shownPanel(ppd, &host) : makePanel(ppd, &host);
      if (shown) {
        EXPECT_EQ(pde::ToUTF8(Field(panel, "UserIDBox").stringValue()), c.expected);
      }
      std::optional<pde::PDEError> error;
      EXPECT_TRUE(panel->saveValuesAndReturnError(&error));
      EXPECT_EQ(host->get("AccountID"), c.expected);
      EXPECT_EQ(pde::ToUTF8(State(panel, "UserID")), c.expected);
    }
  }
}

TEST_F(UnshownChecks, ConfirmationWindowChecksHaveNoFallback) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = makePanel(ppd);
  EXPECT_FALSE(panel->Popup_UserIDValidationCheck()); // no window loaded
  EXPECT_TRUE(panel->Popup_passwordIsValid());         // absent fields count as empty
  EXPECT_EQ(State(panel, "p_EnterPW"), OptString(u""));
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
                          kAccountIDOption);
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

TEST_F(Formatters, AccountIDFormatterTakesItsLimitOnceNotAtEachEdit) {
  PPD three = PPD::FromText(std::string("*AccountMaxIDLength: \"3\"\n*APWRange: \"Alphanumeric\"\n") + kAccountIDOption);
  PPD five = PPD::FromText(std::string("*AccountMaxIDLength: \"5\"\n") + kAccountIDOption);
  externppd = three;
  JAIDFormatter2 f;
  externppd = five; // a later panel's PPD does not change it
  run(f, {{u"a\\b", true, false}, {u"abcd", false, true}, {u"a#b", true, false}, {u"a/b", false, true},
          {u"\u00e9", false, true}, {u"\u20ac", false, false}, {u"", true, false}});
  f.readLimits(five); // what the panel does when it connects the field
  run(f, {{u"abcd", true, false}, {u"abcdef", false, true}});
  f.readLimits(nullptr);
  run(f, {{Repeat(u'x', 32), true, false}, {Repeat(u'x', 33), false, true}});
  externppd = nullptr;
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
  PPD negative = PPD::FromText(std::string("*AccountMaxLength: \"-1\"\n*AccountmaxIDLength: \"x\"\n") + kAccountIDOption);
  externppd = negative;
  JAPWFormatter2 pw;
  PINCodePWFormatter pin;
  externppd = nullptr;
  run(pw, {{u"", true, false}, {u"a", false, true}});
  run(pin, {{u"", true, false}, {u"1", false, true}});

  // Values that do not decode in the PPD's encoding: no digits (maximum 0),
  // and letters and digits only. In a Latin-1 PPD the same bytes decode.
  const std::string body = std::string("*AccountMaxLength: \"9\xff\"\n*APWRange: \"\xff\"\n"
                                       "*AccountmaxIDLength: \"7\"\n*PINCodeRange: \"\xfe\"\n") + kAccountIDOption;
  PPD bytes = PPD::FromText(body, "UTF-8");
  externppd = bytes;
  JAPWFormatter2 pwBytes;
  PINCodePWFormatter pinBytes;
  externppd = nullptr;
  EXPECT_EQ(pwBytes.maxPasswordLength, 0);
  EXPECT_EQ(std::u16string_view(pwBytes.characterSet), u"Alphanumeric");
  run(pinBytes, {{u"1a", true, false}, {u"1 ", false, true}});
  PPD latin1 = PPD::FromText(body, "ISOLatin1");
  pwBytes.readLimits(latin1);
  EXPECT_EQ(pwBytes.maxPasswordLength, 9);
  EXPECT_EQ(std::u16string_view(pwBytes.characterSet), u"characters");
}

TEST_F(Formatters, InterfaceFilesAttachThemAndEachPanelKeepsItsOwnLimits) {
  PPD a = PPD::FromText(kAccountIDOption); // 32 for everything
  PPD b = PPD::FromText(std::string("*AccountMaxIDLength: \"4\"\n*AccountmaxIDLength: \"2\"\n"
                                    "*AccountMaxLength: \"3\"\n*APWRange: \"Alphanumeric\"\n") + kAccountIDOption);
  auto older = makePanel(a);
  auto newer = makePanel(b); // externppd now names b
  for (auto *p : {older.get(), newer.get()}) {
    p->panelView();
    p->willShow();
  }
  ASSERT_TRUE(Field(older, "UserIDBox").get()->formatter() && SecureField(older, "PINCodePWBox").get()->formatter());
  EXPECT_STREQ(Field(older, "UserIDBox").get()->formatter()->className(), "JAIDFormatter2");
  EXPECT_STREQ(SecureField(older, "PINCodePWBox").get()->formatter()->className(), "PINCodePWFormatter");
  EXPECT_EQ(externppd, b.get());
  // Typed into in turn: each field keeps its own panel's limits.
  for (auto *p : {older.get(), newer.get(), older.get()}) {
    for (auto *field : {Field(p, "UserIDBox").get(),
                        static_cast<pde::TextField *>(SecureField(p, "PINCodePWBox").get()),
                        static_cast<pde::TextField *>(SecureField(p, "EnterPWBox").get())})
      field->setStringValue(String());
    Field(p, "UserIDBox").get()->userType(u"alice123");
    SecureField(p, "PINCodePWBox").get()->userType(u"12345");
    SecureField(p, "EnterPWBox").get()->userType(u"pw!x");
  }
  EXPECT_EQ(Field(older, "UserIDBox").get()->stringValue(), u"alice123");
  EXPECT_EQ(SecureField(older, "PINCodePWBox").get()->stringValue(), u"12345");
  EXPECT_EQ(SecureField(older, "EnterPWBox").get()->stringValue(), u"pw!x");
  EXPECT_EQ(Field(newer, "UserIDBox").get()->stringValue(), u"alic");
  EXPECT_EQ(SecureField(newer, "PINCodePWBox").get()->stringValue(), u"12");
  EXPECT_EQ(SecureField(newer, "EnterPWBox").get()->stringValue(), u"pwx"); // 3, letters and digits
}

// Limits are taken from the PPD itself, never remembered by its address: a
// PPD opened after another was closed may sit at the same address.
TEST_F(Formatters, TwoPPDsOpenedInTurnGiveTheirOwnLimits) {
  for (const char *limit : {"3", "6", "3"}) {
    SCOPED_TRACE(limit);
    PPD ppd = PPD::FromText("*AccountMaxIDLength: \"" + std::string(limit) + "\"\n*AccountmaxIDLength: \"" + limit +
                            "\"\n" + kAccountIDOption);
    auto panel = shownPanel(ppd);
    Field(panel, "UserIDBox").get()->setStringValue(String());
    Field(panel, "UserIDBox").get()->userType(u"abcdefgh");
    SecureField(panel, "PINCodePWBox").get()->userType(u"12345678");
    size_t n = static_cast<size_t>(std::atoi(limit));
    EXPECT_EQ(Field(panel, "UserIDBox").get()->stringValue(), String(u"abcdefgh").substr(0, n));
    EXPECT_EQ(SecureField(panel, "PINCodePWBox").get()->stringValue(), String(u"12345678").substr(0, n));
  }
}

// A limit above what the rules can accept is cut where it is read, so a
// long paste or a long run of typing stays cheap and the check agrees.
TEST_F(Formatters, HugeLimitsAreCutToWhatTheRulesAccept) {
  PPD huge = PPD::FromText(std::string("*AccountMaxIDLength: \"99999999999\"\n*AccountmaxIDLength: \"1000000\"\n"
                                       "*AccountMaxLength: \"2147483647\"\n") + kAccountIDOption);
  std::shared_ptr<FakeHost> host;
  auto panel = makePanel(huge, &host);
  panel->panelView();
  panel->willShow();
  auto *id = dynamic_cast<JAIDFormatter2 *>(Field(panel, "UserIDBox").get()->formatter());
  auto *pin = dynamic_cast<PINCodePWFormatter *>(SecureField(panel, "PINCodePWBox").get()->formatter());
  auto *pw = dynamic_cast<JAPWFormatter2 *>(SecureField(panel, "EnterPWBox").get()->formatter());
  ASSERT_TRUE(id && pin && pw);
  EXPECT_EQ(id->maxIDLength, kLongestAccountID);
  EXPECT_EQ(pin->maxIDLength, kLongestAccountID);
  EXPECT_EQ(pw->maxPasswordLength, kLongestPassword);
  Field(panel, "UserIDBox").get()->userType(Repeat(u'a', 80000)); // linear: each refused keystroke is judged by length
  EXPECT_EQ(Field(panel, "UserIDBox").get()->stringValue(), Repeat(u'a', kLongestAccountID));
  // The check holds the password to the same cut maximum.
  SecureField(panel, "EnterPWBox").setStringValue(Repeat(u'p', kLongestPassword));
  SecureField(panel, "ConfirmPWBox").setStringValue(Repeat(u'p', kLongestPassword));
  EXPECT_TRUE(panel->passwordIsValid());
  SecureField(panel, "EnterPWBox").setStringValue(Repeat(u'p', kLongestPassword + 1));
  SecureField(panel, "ConfirmPWBox").setStringValue(Repeat(u'p', kLongestPassword + 1));
  EXPECT_FALSE(panel->passwordIsValid());
}

// The marker is looked for in the hint as the panel shows it: the Latin-1
// sample's "(4-8 Zeichen, für Kennwörter)" is not UTF-8 but decodes, and
// holds no "Alphanumeric", so the password fields admit symbols.
TEST_F(Formatters, TheMarkerIsReadFromTheDecodedHint) {
  PPD latin1 = PPD::FromFile(SamplePPD("JobAccounting-Latin1.ppd"));
  auto panel = shownPanel(latin1);
  auto *pw = dynamic_cast<JAPWFormatter2 *>(SecureField(panel, "EnterPWBox").get()->formatter());
  ASSERT_TRUE(pw);
  EXPECT_EQ(std::u16string_view(pw->characterSet), u"characters");
  SecureField(panel, "EnterPWBox").get()->setStringValue(String());
  EXPECT_TRUE(SecureField(panel, "EnterPWBox").get()->userType(u"a!b#"));
  PPD marked = PPD::FromText(std::string("*APWRange: \"(4-8 Zeichen, nur Alphanumeric, f\xfcr Kennw\xf6rter)\"\n") + kAccountIDOption,
                             "ISOLatin1");
  pw->readLimits(marked);
  EXPECT_EQ(std::u16string_view(pw->characterSet), u"Alphanumeric");
}
