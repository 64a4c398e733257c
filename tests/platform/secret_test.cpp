// SPDX-License-Identifier: Apache-2.0
// Secrets: their storage and conversions, and that nothing the platform
// did with one is left in this process's memory once it is let go.
#include "MemorySearch.h"
#include "SecretForms.h"

#include <pde/pde.h>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>

using namespace pde;
using test::MemorySearch;
using namespace test;

namespace {

// Six and forty characters, each with a precomposed letter, and the same
// with that letter decomposed (a canonically equivalent confirmation).
constexpr auto kSix = Mask(u"Zq7#p\u00e9");
constexpr auto kSixDecomposed = Mask(u"Zq7#pe\u0301");
constexpr auto kForty = Mask(u"Kx9wQ!mR2vT\u00c5bN7cZ4&hLp0sYe3uJaG8dFkMn5Vr");
constexpr auto kFortyDecomposed = Mask(u"Kx9wQ!mR2vTA\u030abN7cZ4&hLp0sYe3uJaG8dFkMn5Vr");

// A stack array, a heap block, static storage and an anonymous mapping
// where the pattern crosses the search's reads (1 MiB each): the search
// finds the pattern where it was put, and nowhere once it is wiped.
unsigned char gStatic[64];

// Leaves the pattern in its frame's lowest bytes as it returns, as a
// function that does not wipe its locals does; `where` tells where.
[[gnu::noinline]] void LeaveInDeadFrame(std::span<const unsigned char> pattern, std::uintptr_t *where) {
  unsigned char frame[4096];
  std::memcpy(frame, pattern.data(), pattern.size());
  __asm__ __volatile__("" : : "r"(frame) : "memory"); // the copy is not optimised away
  *where = reinterpret_cast<std::uintptr_t>(frame);
}

TEST(MemorySearch, FindsAPatternWhereverItIsAndNoCopyOfItsOwn) {
  MemorySearch search;
  std::span<unsigned char> pattern = search.addPattern(24);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(0xA0 + (i * 7) % 31);
  EXPECT_TRUE(search.find()[0].empty());

  unsigned char onStack[64];
  auto onHeap = std::make_unique<unsigned char[]>(64);
  // A mapping of its own (between inaccessible pages, so the kernel merges
  // it with no neighbour), whose first megabyte is read at once.
  const size_t kPage = static_cast<size_t>(sysconf(_SC_PAGESIZE)), kMapped = 3 << 20;
  void *mapped = mmap(nullptr, kMapped, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  unsigned char *inner = static_cast<unsigned char *>(mapped) + kPage;
  ASSERT_EQ(mprotect(inner, kMapped - 2 * kPage, PROT_READ | PROT_WRITE), 0);
  unsigned char *across = inner + (1 << 20) - 10;
  struct Case {
    const char *where;
    unsigned char *at;
  } cases[] = {{"stack", onStack + 8}, {"heap", onHeap.get() + 8}, {"static", gStatic + 8}, {"across reads", across}};
  for (auto &c : cases) {
    std::memcpy(c.at, pattern.data(), pattern.size());
    auto hits = search.find()[0];
    EXPECT_EQ(hits, std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(c.at)}) << c.where;
    explicit_bzero(c.at, pattern.size());
    EXPECT_TRUE(search.find()[0].empty()) << c.where;
  }
  munmap(mapped, kMapped);
  // The search runs on a stack of its own, so it sees a returned frame's
  // locals below the caller's that its own call would otherwise overwrite.
  std::uintptr_t dead = 0;
  LeaveInDeadFrame(pattern, &dead);
  EXPECT_EQ(search.find()[0], std::vector<std::uintptr_t>{dead}) << "dead frame";
}

TEST(Secret, KeepsItsTextOnlyInStorageOfItsOwn) {
  SecretString empty;
  EXPECT_EQ(empty.data(), nullptr);
  EXPECT_EQ(empty.capacity(), 0u);
  SecretString one(u"x");
  auto inside = [](const SecretString &s) {
    auto p = reinterpret_cast<const char *>(s.data()), o = reinterpret_cast<const char *>(&s);
    return p >= o && p < o + sizeof s;
  };
  EXPECT_FALSE(inside(one));
  SecretString copy(one);
  EXPECT_NE(copy.data(), one.data());
  EXPECT_EQ(copy.view(), u"x");
  const char16_t *storage = one.data();
  SecretString moved(std::move(one));
  EXPECT_EQ(moved.data(), storage);
  EXPECT_EQ(one.data(), nullptr); // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_TRUE(one.empty());
}

TEST(Secret, EditsItsTextInPlaceAndFromItself) {
  SecretString s(u"abcdef");
  s.append(s.view()); // grows: the view is of the storage it leaves
  EXPECT_EQ(s.view(), u"abcdefabcdef");
  s.assign(s.view().substr(3, 4));
  EXPECT_EQ(s.view(), u"defa");
  size_t capacity = s.capacity();
  s.truncate(2);
  EXPECT_EQ(s.view(), u"de");
  s.push_back(u'!');
  EXPECT_EQ(s.view(), u"de!");
  s.clear();
  EXPECT_TRUE(s.empty());
  EXPECT_EQ(s.capacity(), capacity); // kept for the next text
  s.resize(3);
  EXPECT_EQ(s.view(), std::u16string_view(u"\0\0\0", 3));
  s.reset();
  EXPECT_EQ(s.data(), nullptr);
}

// Storage the secret grows out of is wiped before it is freed (the
// allocator overwrites only a freed block's first bytes, so the rest of the
// text would still be there).
TEST(Secret, GrowingWipesTheStorageItLeaves) {
  MemorySearch search;
  const size_t tail = AddForms(search, kForty) + 1; // the UTF-16 form past its first 16 bytes
  SecretString s = Unmasked(kForty);
  s.reserve(1000);
  EXPECT_EQ(search.find()[tail], std::vector<std::uintptr_t>{reinterpret_cast<std::uintptr_t>(s.data() + 8)});
  s.clear();
  EXPECT_TRUE(search.find()[tail].empty());
}

TEST(Secret, ConvertsToAndFromUTF8) {
  struct Case {
    std::u16string_view text;
    std::string_view utf8;
  } cases[] = {
      {u"", ""},
      {u"s3cret", "s3cret"},
      {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
      {u"\U0001F511", "\xf0\x9f\x94\x91"},
  };
  for (auto &c : cases) {
    EXPECT_EQ(SecretToUTF8(c.text).view(), c.utf8) << ToUTF8(String(c.text));
    EXPECT_EQ(SecretFromUTF8(c.utf8).view(), c.text) << c.utf8;
  }
  // What has no form becomes U+FFFD, as in ToUTF8 and U.
  const char16_t lone[] = {u'a', 0xD800, u'b'};
  EXPECT_EQ(SecretToUTF8(std::u16string_view(lone, 3)).view(), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(SecretFromUTF8("a\xe9" "b").view(), u"a\ufffdb");
}

TEST(Secret, CanonicalEquivalence) {
  struct Case {
    std::u16string_view a, b;
    bool equal;
  } cases[] = {
      {u"", u"", true},
      {u"\u00e9t\u00e9", u"e\u0301te\u0301", true},
      {u"\u1f82", u"\u03b1\u0313\u0300\u0345", true}, // the longest decomposition
      {u"\ud55c", u"\u1112\u1161\u11ab", true},         // a Hangul syllable and its jamo
      {u"q\u0307\u0323", u"q\u0323\u0307", true},       // marks in canonical order
      {u"abc", u"ABC", false},
      {u"\u00e9", u"e", false},
      {u"e\u0301", u"e\u0301\u0301", false},
  };
  for (auto &c : cases) {
    SecretString a(c.a), b(c.b);
    EXPECT_EQ(CanonicallyEqual(a, b), c.equal) << ToUTF8(String(c.a)) << " / " << ToUTF8(String(c.b));
    EXPECT_EQ(CanonicallyEqual(a, b), CanonicallyEqual(String(c.a), String(c.b)));
  }
}

// A secret copied, moved, grown, converted to UTF-8 and back and compared
// with its decomposed confirmation leaves nothing behind once each is let
// go; while they live the search sees them.
TEST(Secret, NoCopyOutlivesTheSecrets) {
  MemorySearch search;
  size_t six = AddForms(search, kSix), forty = (AddForms(search, kSixDecomposed), AddForms(search, kForty));
  AddForms(search, kFortyDecomposed);
  {
    std::vector<SecretString> kept;
    for (SecretString s : {Unmasked(kSix), Unmasked(kForty)}) {
      SecretString copy = s, moved = std::move(s);
      moved.append(u"tail");
      moved.truncate(copy.size());
      SecretBytes utf8 = SecretToUTF8(moved.view());
      SecretString back = SecretFromUTF8(utf8.view());
      EXPECT_EQ(back.view(), copy.view());
      kept.push_back(std::move(back));
    }
    EXPECT_TRUE(CanonicallyEqual(kept[0], Unmasked(kSixDecomposed)));
    EXPECT_TRUE(CanonicallyEqual(kept[1], Unmasked(kFortyDecomposed)));
    auto alive = search.find();
    EXPECT_FALSE(alive[six].empty()); // the UTF-16 forms, in `kept`
    EXPECT_FALSE(alive[forty].empty());
  }
  auto hits = search.find();
  for (auto &h : hits) EXPECT_TRUE(h.empty()) << Found(hits);
}

// A formatter of plain strings only (as the plug-in's are): refuses any
// text holding "x", beeping, and keeps the rest upper-cased, so the field
// must keep the formatter's text rather than its own proposal.
class PlainUpper : public Formatter {
public:
  bool getObjectValue(ObjectValue *, const String &, OptString *) override { return true; }
  OptString stringForObjectValue(const ObjectValue &) override { return std::nullopt; }
  bool isPartialStringValid(const String &partial, String *newString, OptString *) override {
    if (partial.find(u'x') != String::npos) {
      NSBeep();
      return false;
    }
    if (newString) {
      *newString = partial;
      for (char16_t &c : *newString)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    }
    return true;
  }
};

// The same rule for secrets too, judged in place.
class SecretUpper : public PlainUpper {
public:
  int secretChecks = 0;
  bool isPartialSecretValid(SecretView partial, SecretString *newString, OptString *) override {
    ++secretChecks;
    if (partial.find(u'x') != SecretView::npos) {
      NSBeep();
      return false;
    }
    if (newString) {
      newString->clear();
      for (char16_t c : partial) newString->push_back(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c);
    }
    return true;
  }
};

// A secure field edits as a plain one does, whichever way its formatter
// judges: each edit answers the same and leaves the same text.
TEST(SecureTextField, EditsAsAPlainFieldDoes) {
  struct Edit {
    const char *what;
    std::function<bool(TextField &)> apply;
  } edits[] = {
      {"type", [](TextField &f) { return f.userType(u"ab\U0001F511c"); }},
      {"type a refused x", [](TextField &f) { return f.userType(u"dxe"); }},
      {"paste", [](TextField &f) { return f.userPaste(u"fg"); }},
      {"paste a refused x", [](TextField &f) { return f.userPaste(u"hx"); }},
      {"backspace over the pair", [](TextField &f) { return f.userBackspace(6); }},
      {"edit", [](TextField &f) { return f.userEdit(u"edited"); }},
      {"set", [](TextField &f) { f.setStringValue(OptString(u"set")); return true; }},
      {"disabled", [](TextField &f) { f.setEnabled(false); bool ok = f.userType(u"q"); f.setEnabled(true); return ok; }},
      {"read-only", [](TextField &f) { f.setEditable(false); bool ok = f.userBackspace(); f.setEditable(true); return ok; }},
      {"clear", [](TextField &f) { return f.userClear(); }},
      {"type after clearing", [](TextField &f) { return f.userType(u"z"); }},
  };
  for (bool secretAware : {false, true}) {
    TextField plain;
    SecureTextField secure;
    plain.setFormatter(std::make_unique<PlainUpper>());
    auto formatter = secretAware ? std::make_unique<SecretUpper>() : std::make_unique<PlainUpper>();
    auto *counted = dynamic_cast<SecretUpper *>(formatter.get());
    secure.setFormatter(std::move(formatter));
    for (auto &e : edits) {
      EXPECT_EQ(e.apply(secure), e.apply(plain)) << e.what;
      EXPECT_EQ(secure.secretValue().view(), std::u16string_view(plain.stringValue())) << e.what;
      EXPECT_EQ(secure.stringValue(), plain.stringValue()) << e.what; // the plain copy follows
    }
    EXPECT_EQ(counted != nullptr && counted->secretChecks > 0, secretAware); // judged in place when it can be
  }
}

TEST(SecureTextField, TheTextIsSetAndReadAsASecret) {
  SecureTextField field;
  Outlet<SecureTextField> outlet;
  EXPECT_EQ(outlet.secretValue(), nullptr); // absent
  outlet = &field;
  outlet.setSecretValue(u"s3cret");
  EXPECT_EQ(outlet.secretValue()->view(), u"s3cret");
  EXPECT_EQ(outlet.stringValue(), OptString(u"s3cret"));
  field.setStringValue(std::nullopt);
  EXPECT_TRUE(field.secretValue().empty());
  EXPECT_EQ(field.stringValue(), u"");
}

TEST(PrintSettings, SecretKeysKeepTheirValuesAsSecrets) {
  PrintSettings settings;
  (void)PMPrintSettingsSetValue(&settings, u"AccountID", u"alice", false);
  (void)PMPrintSettingsSetValue(&settings, u"PINCode", u"1234", false);
  (void)PMPrintSettingsSetSecretValue(&settings, u"AccountPassword", u"s3cret");
  settings.markSecretKey(u"PINCode"); // its plain value moves over
  (void)PMPrintSettingsSetValue(&settings, u"ConfirmAcctPassword", u"later", false);
  settings.markSecretKey(u"ConfirmAcctPassword");
  (void)PMPrintSettingsSetValue(&settings, u"ConfirmAcctPassword", u"s3cret", false); // a secret key's, by the plain call
  EXPECT_EQ(settings.values(), (std::map<String, String>{{u"AccountID", u"alice"}}));
  std::map<String, std::u16string_view> secrets;
  for (auto &[key, value] : settings.secrets()) secrets[key] = value.view();
  EXPECT_EQ(secrets, (std::map<String, std::u16string_view>{
                         {u"AccountPassword", u"s3cret"}, {u"ConfirmAcctPassword", u"s3cret"}, {u"PINCode", u"1234"}}));

  struct Read {
    const char16_t *key;
    int status;
    const char16_t *value;
  } reads[] = {
      {u"AccountPassword", kPMNoError, u"s3cret"}, // a secret, also to the plain call as a plain copy
      {u"AccountID", kPMNoError, u"alice"},        // a plain value, also to the secret call
      {u"Nothing", kPMKeyNotFound, u"untouched"},
  };
  for (auto &r : reads) {
    SecretString secret(u"untouched");
    OptString plain = u"untouched";
    EXPECT_EQ(PMPrintSettingsGetSecretValue(&settings, r.key, &secret), r.status) << ToUTF8(String(r.key));
    EXPECT_EQ(PMPrintSettingsGetValue(&settings, r.key, &plain), r.status) << ToUTF8(String(r.key));
    EXPECT_EQ(secret.view(), r.value) << ToUTF8(String(r.key));
    EXPECT_EQ(plain, OptString(r.value)) << ToUTF8(String(r.key));
  }
  SecretString none;
  EXPECT_EQ(PMPrintSettingsGetSecretValue(nullptr, u"PINCode", &none), kPMInvalidParameter);
  EXPECT_EQ(PMPrintSettingsSetSecretValue(nullptr, u"PINCode", u"1"), kPMInvalidParameter);

  settings.removeSecrets();
  EXPECT_TRUE(settings.secrets().empty());
  EXPECT_TRUE(settings.isSecretKey(u"PINCode")); // and stays so
  (void)PMPrintSettingsSetValue(&settings, u"PINCode", u"5678", false);
  EXPECT_EQ(settings.secrets().at(u"PINCode").view(), u"5678");
}

// Accepts every text, copying it to the out-parameter as the plug-in's
// formatters do (a plain string's copy); the secret-aware one judges a
// secure field's text in place.
class Accepting : public Formatter {
public:
  bool getObjectValue(ObjectValue *, const String &, OptString *) override { return true; }
  OptString stringForObjectValue(const ObjectValue &) override { return std::nullopt; }
  bool isPartialStringValid(const String &partial, String *newString, OptString *) override {
    if (newString) *newString = partial;
    return true;
  }
};
class AcceptingSecrets : public Accepting {
public:
  bool isPartialSecretValid(SecretView, SecretString *, OptString *) override { return true; }
};

template <class M> void TypeInto(SecureTextField &field, const M &masked) {
  for (size_t i = 0; i < masked.size(); ++i) {
    char16_t c = masked[i];
    field.userType(std::u16string_view(&c, 1));
  }
}

// The road of a password pair: typed into two secure fields (the
// confirmation with its accented letter decomposed), stored in the print
// settings, read back, compared and turned into UTF-8 for the wire, and
// read once more by a caller of the plain stringValue(). Once the fields,
// the settings and every secret are let go, neither form of the password
// nor of its confirmation is anywhere in this process, in UTF-16 or in
// UTF-8, for six and for forty characters, whichever way the formatter
// judges.
TEST(Secret, NothingIsLeftOnceTheFieldsAndTheSettingsGo) {
  MemorySearch search;
  const size_t six = AddForms(search, kSix);
  AddForms(search, kSixDecomposed);
  const size_t forty = AddForms(search, kForty);
  AddForms(search, kFortyDecomposed);
  struct Case {
    const char *what;
    bool forty;
    bool secretAware;
  } cases[] = {
      {"six characters, a plain formatter", false, false},
      {"six characters, a formatter of secrets", false, true},
      {"forty characters, a plain formatter", true, false},
      {"forty characters, a formatter of secrets", true, true},
  };
  for (auto &c : cases) {
    {
      SecureTextField password, confirmation;
      for (SecureTextField *f : {&password, &confirmation})
        f->setFormatter(c.secretAware ? std::make_unique<AcceptingSecrets>() : std::make_unique<Accepting>());
      if (c.forty) {
        TypeInto(password, kForty);
        TypeInto(confirmation, kFortyDecomposed);
      } else {
        TypeInto(password, kSix);
        TypeInto(confirmation, kSixDecomposed);
      }
      PrintSettings settings;
      (void)PMPrintSettingsSetSecretValue(&settings, u"AccountPassword", password.secretValue().view());
      (void)PMPrintSettingsSetSecretValue(&settings, u"ConfirmAcctPassword", confirmation.secretValue().view());
      SecretString stored, confirmed;
      ASSERT_EQ(PMPrintSettingsGetSecretValue(&settings, u"AccountPassword", &stored), kPMNoError);
      ASSERT_EQ(PMPrintSettingsGetSecretValue(&settings, u"ConfirmAcctPassword", &confirmed), kPMNoError);
      EXPECT_TRUE(CanonicallyEqual(stored, confirmed)) << c.what;
      SecretBytes wire = SecretToUTF8(stored.view());
      EXPECT_EQ(password.stringValue().size(), c.forty ? kForty.size() : kSix.size()) << c.what;
      auto alive = search.find();
      const size_t utf16 = c.forty ? forty : six;
      EXPECT_FALSE(alive[utf16].empty()) << c.what; // the search sees them while they live
      EXPECT_FALSE(alive[utf16 + (c.forty ? 2 : 1)].empty()) << c.what; // the UTF-8 form, on its way to the wire
    }
    auto hits = search.find();
    for (auto &h : hits) EXPECT_TRUE(h.empty()) << c.what << "\n" << Found(hits);
  }
}

} // namespace
