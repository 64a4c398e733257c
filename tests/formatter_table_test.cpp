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
