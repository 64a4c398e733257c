// SPDX-License-Identifier: Apache-2.0
// A keystroke: each formatter's check against a bare loop, in this file so
// it can be inlined, that only classifies the same code units by the same
// rule (the true lower bound), at 8 characters, with the floor below beside
// it (a check is that floor, then its loop); at one character, where a
// check costs about as much as any virtual call that copies a text, against
// that floor (the base class's acceptance, a virtual call and the copy of
// the text to the out-parameter), which is already above twice the loop
// there; and the keystroke
// through the text field, the road a host's typing takes (the field
// proposes the new text to its formatter), plain and secure, with its heap
// allocations counted through malloc and operator new.
#include "Formatters.h"
#include "Harness.h"
#include "JobAccountingPDE2.h"
#include "TempFile.h"

#include <cstdio>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace {

// The rules' character classes, written out here so the loop inlines them.
inline bool LetterOrDigit(char16_t c) { return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'z'); }
inline bool PasswordCharacter(char16_t c) {
  return c >= 32 && c <= 126 && c != u'"' && c != u'<' && c != u'>' && c != u'\\';
}
inline bool PINAndIDCharacter(char16_t c) {
  switch (c) {
  case u' ': case u'!': case u'#': case u'$': case u'%': case u'&': case u'\'': case u'(': case u')':
  case u'-': case u'.': case u'\\': case u'^': case u'_': case u'`': case u'{': case u'}': case u'~':
    return true;
  default:
    return LetterOrDigit(c);
  }
}
inline bool JobNameCharacter(char16_t c) { return c <= 0xFF && c != u'/' && c != u'\\'; }

template <bool (*Admit)(char16_t)> inline bool BareLoop(const pde::String &text) {
  for (char16_t c : text)
    if (!Admit(c)) return false;
  return true;
}

// Each case is a template over its formatter and its rule, so the bare
// loop is a direct, inlinable call in the timed body (through a pointer in
// a table it would be an indirect call, and the baseline too slow).
// `goal`: false for a row that only reports.
// A formatter's check of a text of n characters, timed.
template <class F> bench::Batch CheckOf(int n) {
  return [n, formatter = std::shared_ptr<pde::Formatter>(std::make_unique<F>()),
          typed = pde::String(static_cast<size_t>(n), u'a'), out = pde::String()](long runs) mutable {
    out.reserve(64);
    return bench::Loop([&] {
      bench::Keep(typed);
      bench::Keep(formatter->isPartialStringValid(typed, &out, nullptr));
    })(runs);
  };
}

template <class F, bool (*Admit)(char16_t)> void Check(bench::Table &table, const char *name, bool goal = true) {
  for (int n : {1, 8}) {
    pde::String typed(static_cast<size_t>(n), u'a');
    auto bare = [&] {
      bench::Keep(typed);
      bench::Keep(BareLoop<Admit>(typed));
    };
    bench::Spread ns;
    bench::Spread ratio = bench::RatioOf(CheckOf<F>(n), bench::Loop(bare), 15, &ns);
    std::string what = std::string(name) + " check / bare loop, " + std::to_string(n) + " char";
    if (goal && n == 1) {
      // At one character the goal is the floor's.
      bench::Spread floor = bench::RatioOf(CheckOf<F>(n), CheckOf<JAFormatterBase>(n), 15);
      table.atMost(std::string(name) + " check / accept-all floor, 1 char", floor, 1.1);
      table.report("  " + what, ratio);
    } else if (goal) {
      // At eight characters against the floor and the loop together: a
      // check is the floor's virtual call and copy, then the loop, never
      // inlined into its caller. Against the loop alone (at most twice it,
      // once) a rule whose loop costs about the floor (the password's, a
      // range test) could not pass.
      auto floorAndLoop = [floor = CheckOf<JAFormatterBase>(n), loop = bench::Loop(bare)](long runs) mutable {
        return floor(runs) + loop(runs);
      };
      table.atMost(std::string(name) + " check / (floor + bare loop), " + std::to_string(n) + " char",
                   bench::RatioOf(CheckOf<F>(n), floorAndLoop, 15), 1.2);
      table.report("  " + what, ratio);
    } else {
      table.report(what, ratio);
    }
    table.report("  check", ns, "ns");
  }
}

// `Field`: a secure field keeps its text and working buffers as secrets and
// has its formatter judge them through isPartialSecretValid.
template <class F, bool (*Admit)(char16_t), class Field = pde::TextField>
void ThroughField(bench::Table &table, const char *name) {
  for (int n : {1, 8}) {
    // A field holding n - 1 characters; one keystroke types the nth, the
    // next deletes it again.
    Field field;
    field.setFormatter(std::make_unique<F>());
    field.setStringValue(pde::String(static_cast<size_t>(n - 1), u'a'));
    const pde::String key(u"b");
    auto keystrokes = [&] {
      bench::Keep(field.userType(key));
      bench::Keep(field.userBackspace(1));
    };
    for (int i = 0; i < 16; ++i) keystrokes(); // warm
    bench::Allocations a = bench::CountAllocations([&] {
      for (int i = 0; i < 500; ++i) keystrokes();
    });
    std::string what = std::string(name) + " keystroke through the " + (field.isSecure() ? "secure " : "") + "field, " +
                       std::to_string(n) + " char";
    table.atMost(what + ": malloc", bench::Spread{a.mallocs / 1000.0, a.mallocs / 1000.0, a.mallocs / 1000.0}, 0,
                 "per keystroke");
    table.atMost(what + ": operator new", bench::Spread{a.news / 1000.0, a.news / 1000.0, a.news / 1000.0}, 0,
                 "per keystroke");
    pde::String typed(static_cast<size_t>(n), u'a');
    auto bare = [&] {
      bench::Keep(typed);
      bench::Keep(BareLoop<Admit>(typed));
      bench::Keep(typed);
      bench::Keep(BareLoop<Admit>(typed));
    };
    bench::Spread ns;
    bench::Spread ratio = bench::RatioOf(bench::Loop(keystrokes), bench::Loop(bare), 15, &ns);
    table.report("  through the field / bare loop", ratio);
    table.report("  two keystrokes through the field", ns, "ns");
  }
}

} // namespace

int main() {
  int core = bench::PinToOneCore();
  std::printf("pinned to core %d%s\n", core, core < 0 ? " (not allowed here)" : "");
  // Limits high enough that every text is checked character by character.
  const char text[] = "*PPD-Adobe: \"4.3\"\n*% Limits above every text the benchmark types.\n"
                      "*AccountMaxLength: \"128\"\n*AccountmaxIDLength: \"128\"\n"
                      "*AccountMaxIDLength: \"128\"\n*OpenUI *AccountID: PickOne\n*AccountID A: \"\"\n*CloseUI: *AccountID\n";
  ppd_file_t *ppd = nullptr;
  if (test::TempFile file(text, ".ppd"); file) ppd = ppdOpenFile(file.c_str());
  if (!ppd) return 2;
  externppd = ppd;

  bench::Table table("keystroke: a formatter's check at 8 characters / the accept-all floor and an inlined bare loop "
                     "together, at 1 character / the floor (itself above 2 x the loop there); the keystroke through "
                     "the text field");
  Check<JAPWFormatter2, PasswordCharacter>(table, "password");
  Check<PINCodePWFormatter, PINAndIDCharacter>(table, "PIN code");
  Check<JAIDFormatter2, PINAndIDCharacter>(table, "account ID");
  Check<JobNameFormatter2, JobNameCharacter>(table, "job name");
  // The floor of any check: the base class's acceptance, a virtual call
  // that only copies the text to the out-parameter.
  Check<JAFormatterBase, JobNameCharacter>(table, "accept-all base formatter (the floor)", false);
  ThroughField<JAPWFormatter2, PasswordCharacter>(table, "password");
  ThroughField<PINCodePWFormatter, PINAndIDCharacter>(table, "PIN code");
  ThroughField<JAIDFormatter2, PINAndIDCharacter>(table, "account ID");
  ThroughField<JobNameFormatter2, JobNameCharacter>(table, "job name");
  ThroughField<JAPWFormatter2, PasswordCharacter, pde::SecureTextField>(table, "password");
  ThroughField<PINCodePWFormatter, PINAndIDCharacter, pde::SecureTextField>(table, "PIN code");
  int rc = table.print();
  externppd = nullptr;
  ppdClose(ppd);
  return rc;
}

#pragma GCC diagnostic pop
