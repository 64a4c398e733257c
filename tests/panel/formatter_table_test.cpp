// SPDX-License-Identifier: Apache-2.0
// Each formatter over every printable ASCII character and a few others,
// against the set it must admit.
#include "Formatters.h"
#include "TestSupport.h"


using namespace test;
using pde::String;

namespace {

// Written out here, not taken from the code, so a character wrongly added
// to or dropped from a class fails.
const String kLettersAndDigits = u"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const String kPasswordSymbols = u" !#$%&'()*+,-./:;=?@[]^_`{|}~";
const String kPINAndIDSymbols = u" !#$%&'()-.\\^_`{}~";

enum class Verdict { Admitted, Beep, Silent };

struct Extra {
  const char *name;
  String text;
};
const Extra kExtras[] = {
    {"e acute", u"\u00e9"}, {"A macron", u"\u0100"}, {"emoji", u"\U0001F600"}, {"lone surrogate", String(1, u'\xD800')}};

class FormatterTable : public PanelTest {
protected:
  // Every one-character text through the formatter: printable ASCII, whose
  // verdict is Admitted exactly for `admitted` and Beep otherwise, then the
  // extras with the verdicts given.
  void check(pde::Formatter &f, const String &admitted, const Verdict (&extras)[4]) {
    for (char16_t c = 32; c <= 126; ++c) {
      Verdict want = admitted.find(c) != String::npos ? Verdict::Admitted : Verdict::Beep;
      expect(f, String(1, c), want, std::string(1, static_cast<char>(c)));
    }
    for (size_t i = 0; i < 4; ++i) expect(f, kExtras[i].text, extras[i], kExtras[i].name);
  }

private:
  void expect(pde::Formatter &f, const String &text, Verdict want, const std::string &what) {
    pde::Journal::shared().clear();
    String out;
    bool ok = f.isPartialStringValid(text, &out, nullptr);
    size_t beeps = events(pde::JournalEvent::Kind::Beep).size();
    Verdict got = ok ? Verdict::Admitted : beeps ? Verdict::Beep : Verdict::Silent;
    EXPECT_EQ(static_cast<int>(got), static_cast<int>(want)) << f.className() << " '" << what << "'";
    EXPECT_LE(beeps, 1u);
  }
};

constexpr Verdict A = Verdict::Admitted, B = Verdict::Beep, S = Verdict::Silent;

} // namespace

TEST_F(FormatterTable, EveryCharacterAgainstTheAdmittedSet) {
  PPD alnum = PPD::FromText(std::string("*APWRange: \"Alphanumeric\"\n*PINCodeRange: \"Alphanumeric only\"\n") + kAccountIDOption);
  externppd = nullptr; // no PPD: symbols admitted
  JAPWFormatter2 pw;
  PINCodePWFormatter pin;
  JAIDFormatter2 id;
  JobNameFormatter2 job;
  {
    SCOPED_TRACE("symbols");
    check(pw, kLettersAndDigits + kPasswordSymbols, {B, B, B, B});
    check(pin, kLettersAndDigits + kPINAndIDSymbols, {B, B, B, B});
    check(id, kLettersAndDigits + kPINAndIDSymbols, {B, S, S, S});
    String jobName;
    for (char16_t c = 32; c <= 126; ++c)
      if (c != u'/' && c != u'\\') jobName.push_back(c);
    check(job, jobName, {A, S, S, S});
  }
  {
    SCOPED_TRACE("Alphanumeric");
    pw.readLimits(alnum);
    pin.readLimits(alnum);
    id.readLimits(alnum); // the account ID admits its symbols whatever the PPD says
    check(pw, kLettersAndDigits, {B, B, B, B});
    check(pin, kLettersAndDigits, {B, B, B, B});
    check(id, kLettersAndDigits + kPINAndIDSymbols, {B, S, S, S});
  }
}

// A driverless queue's PIN code follows the pattern of its *cupsJobPassword:
// one class a position, no more characters than the pattern has and no
// more UTF-8 octets than its length (the queue's job-password-supported).
TEST_F(FormatterTable, EachPatternClassTakesItsCharacters) {
  struct Case {
    const char *pattern;
    String text;
    bool admitted;
  } cases[] = {
      {"1111", u"0907", true},
      {"1111", u"a", false},
      {"1111", u"\u0663", false},        // ARABIC-INDIC DIGIT THREE is no US-ASCII digit
      {"1111", u"12345", false},          // one character more than the pattern
      {"AAAA", u"zZaA", true},
      {"AAAA", u"1", false},
      {"AAAA", u"\u00e9", false},        // e acute is no US-ASCII letter
      {"CCCC", u"a1!~", true},
      {"CCCC", u" ", false},             // the space is no punctuation
      {"CCCC", u"\u00e9", false},
      {"....", u" a~!", true},
      {"....", u"\t", false},             // no control character in any class
      {"....", u"\u00e9", false},
      {"NNNN", u"0\u0663", true},         // digits of Unicode, not only ASCII's
      {"NNNN", u"a", false},
      {"NNNN", u"\u00bd", false},        // VULGAR FRACTION ONE HALF is a number, no decimal digit
      {"UUUU", u"\u00e9z", true},         // two octets and one: within the 4
      {"UUUU", u"\u00e9\u00e9\u00e9", false}, // six octets for a pattern of four
      {"UUUUUUUU", u"\u0436\u4e2d\u01c5", true}, // Cyrillic, CJK (Lo), titlecase (Lt): letters
      {"UUUU", u"1", false},
      {"****", u"\U0001F600", true},       // one character of four octets
      {"****", u"a\U0001F600", false},     // five octets
      {"****", u"\u0085", false},         // a C1 control
      {"****", String(1, u'\xD800'), false}, // a lone surrogate has no UTF-8 form
      {"1A**", u"1b\u00e9", true},        // a class a position
      {"1A**", u"b1", false},
      {"1A**", u"", true},                // a field can always be emptied
  };
  PINCodePWFormatter pin;
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " " + pde::ToUTF8(c.text));
    PPD ppd = PPD::FromText(std::string("*cupsJobPassword: \"") + c.pattern + "\"\n", "ISOLatin1");
    pin.readLimits(ppd);
    ASSERT_EQ(pin.pattern, std::optional<std::string>(c.pattern));
    pde::Journal::shared().clear();
    String out;
    EXPECT_EQ(pin.isPartialStringValid(c.text, &out, nullptr), c.admitted);
    // The secure field's own road judges alike.
    EXPECT_EQ(pin.isPartialSecretValid(c.text, nullptr, nullptr), c.admitted);
    EXPECT_EQ(events(pde::JournalEvent::Kind::Beep).size(), c.admitted ? 0u : 2u);
  }
  // A vendor's PPD keeps its own limits, even with the key.
  PPD vendor = PPD::FromText(std::string(kAccountIDOption) + "*cupsJobPassword: \"1\"\n");
  pin.readLimits(vendor);
  EXPECT_EQ(pin.pattern, std::nullopt);
  EXPECT_TRUE(pin.isPartialStringValid(u"abc", nullptr, nullptr));
}
