// SPDX-License-Identifier: Apache-2.0
// What a keystroke costs a formatter: nothing on the heap. A program of
// its own, since it replaces the global operator new (which would hide
// mismatched allocations from the sanitizers in every other suite).
#include "Formatters.h"
#include "TestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete" // the counting operator new below is malloc-based

using namespace test;
using pde::String;

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
} // namespace

// Counts the allocations made while gCounting is set.
void *operator new(std::size_t n) {
  if (gCounting.load(std::memory_order_relaxed)) gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

class FormatterTable : public PanelTest {};

// A keystroke that is let stand, or refused without a beep, allocates
// nothing in the formatter: the limits were read when the field was made.
TEST_F(FormatterTable, AKeystrokeAllocatesNothing) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  externppd = ppd;
  JAPWFormatter2 pw;
  PINCodePWFormatter pin;
  JAIDFormatter2 id;
  JobNameFormatter2 job;
  externppd = nullptr;
  struct Case {
    pde::Formatter *f;
    String text;
    bool ok;
  } cases[] = {
      {&pw, u"a", true},  {&pw, u"abcd!fgh", true},  {&pin, u"1", true}, {&pin, u"1234 678", true},
      {&id, u"a", true},  {&id, u"dom\\user", true}, {&id, u"\u0100", false}, {&job, u"j", true},
      {&job, u"job name", true}, {&job, u"\u0100", false},
  };
  for (auto &c : cases) {
    String out(c.text.size(), u' '); // as the field passes it: already the proposed size
    gAllocations = 0;
    gCounting = true;
    bool ok = c.f->isPartialStringValid(c.text, &out, nullptr);
    gCounting = false;
    EXPECT_EQ(ok, c.ok) << c.f->className() << " " << pde::ToUTF8(c.text);
    EXPECT_EQ(gAllocations.load(), 0) << c.f->className() << " " << pde::ToUTF8(c.text);
  }
}

// The same through a secure field, whose text and working buffers are
// secrets: once they (and the plain strings the plug-in's formatters judge
// a secret in) have grown to the text, typing and deleting allocate nothing.
TEST_F(FormatterTable, ASecureFieldKeystrokeAllocatesNothingOnceGrown) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  externppd = ppd;
  std::unique_ptr<pde::Formatter> formatters[] = {std::make_unique<JAPWFormatter2>(), std::make_unique<PINCodePWFormatter>()};
  externppd = nullptr;
  for (auto &f : formatters) {
    const char *name = f->className();
    pde::SecureTextField field;
    field.setFormatter(std::move(f));
    ASSERT_TRUE(field.userType(u"abcd1234")); // eight: past a short string's inline buffer
    ASSERT_TRUE(field.userBackspace());
    gAllocations = 0;
    gCounting = true;
    for (int i = 0; i < 100; ++i) {
      field.userType(u"5");
      field.userBackspace();
    }
    gCounting = false;
    EXPECT_EQ(gAllocations.load(), 0) << name;
    EXPECT_EQ(field.secretValue().view(), u"abcd123") << name;
  }
}

} // namespace
