// SPDX-License-Identifier: Apache-2.0
// PPD texts decoded by the declared *LanguageEncoding, held against what
// libcups itself makes of the same bytes, and the exact-name attribute lookup.
#include "TestSupport.h"
#include "PPDText.h"

#include <pde/PPDEncoding.h>

#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using namespace test;
using pde::OptString;
using pde::PPDCharset;
using pde::String;

namespace {

// A PPD whose option "Opt" has one choice per sample, its text "a" + the
// sample's bytes + "z", keyword "C<index>".
PPD SamplesPPD(const std::vector<std::string> &samples, const std::string &encoding) {
  std::string body = "*OpenUI *Opt: PickOne\n*DefaultOpt: C0\n";
  for (size_t i = 0; i < samples.size(); ++i) body += "*Opt C" + std::to_string(i) + "/a" + samples[i] + "z: \"\"\n";
  body += "*CloseUI: *Opt\n";
  return PPD::FromText(body, encoding);
}

// Every byte from 0x80 up, alone.
std::vector<std::string> HighBytes() {
  std::vector<std::string> out;
  for (int b = 0x80; b <= 0xFF; ++b) out.push_back(std::string(1, static_cast<char>(b)));
  return out;
}

// Two-byte sequences of the Shift_JIS planes: every lead byte with trail
// bytes across the ranges (valid, invalid, and the single-byte katakana).
std::vector<std::string> ShiftJISPairs() {
  std::vector<std::string> out;
  for (int lead = 0x80; lead <= 0xFF; ++lead)
    for (int trail : {0x20, 0x3F, 0x40, 0x5C, 0x7A, 0x7E, 0x80, 0x9E, 0x9F, 0xA0, 0xDF, 0xE0, 0xFC, 0xFD, 0xFF})
      out.push_back({static_cast<char>(lead), static_cast<char>(trail)});
  return out;
}

} // namespace

TEST(PPDEncoding, NamesAsLibcupsMatchesThem) {
  struct Case {
    const char *name;
    PPDCharset charset;
  } cases[] = {
      {"ISOLatin1", PPDCharset::ISOLatin1},     {"isolatin1", PPDCharset::ISOLatin1},
      {"ISOLatin2", PPDCharset::ISOLatin2},     {"ISOLATIN2", PPDCharset::ISOLatin2},
      {"ISOLatin5", PPDCharset::ISOCyrillic},   {"WindowsANSI", PPDCharset::WindowsANSI},
      {"windowsansi", PPDCharset::WindowsANSI}, {"MacStandard", PPDCharset::MacStandard},
      {"JIS83-RKSJ", PPDCharset::ShiftJISX0213}, {"UTF-8", PPDCharset::UTF8},
      {"Unicode", PPDCharset::UTF8},            {"None", PPDCharset::UTF8},
      {"ISOLatin9", PPDCharset::UTF8},          {"ISO-8859-2", PPDCharset::UTF8},
      {"Shift_JIS", PPDCharset::UTF8},          {"Bogus", PPDCharset::UTF8},
      {"", PPDCharset::UTF8},                   {nullptr, PPDCharset::ISOLatin1}, // no declaration
  };
  for (auto &c : cases) EXPECT_EQ(pde::PPDCharsetForEncodingName(c.name), c.charset) << (c.name ? c.name : "(none)");
}

// For every name, the decoding of raw bytes gives exactly the option texts
// libcups makes of the same bytes; where ours refuses, libcups cuts the
// text short (or, for UTF-8, leaves bytes that are not UTF-8).
TEST(PPDEncoding, AttributeBytesDecodeAsLibcupsDecodesLabels) {
  struct Case {
    const char *encoding;
    bool pairs;
    size_t refused; // samples that do not decode
  } cases[] = {
      {"ISOLatin1", false, 0},  {"isolatin1", false, 0},  {"ISOLatin2", false, 0},  {"ISOLatin5", false, 0},
      {"WindowsANSI", false, 5}, {"MacStandard", false, 0}, {"JIS83-RKSJ", true, 573}, {"UTF-8", false, 128},
      {"Unicode", false, 128},  {"None", false, 128},     {"Bogus", false, 128},    {"", false, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.encoding);
    std::vector<std::string> samples = c.pairs ? ShiftJISPairs() : HighBytes();
    PPD ppd = SamplesPPD(samples, c.encoding);
    ASSERT_TRUE(ppd.get());
    const char *declared = pde::PPDLanguageEncodingName(ppd);
    EXPECT_STREQ(declared, *c.encoding ? c.encoding : nullptr);
    ppd_option_t *option = ppdFindOption(ppd, "Opt");
    ASSERT_EQ(option->num_choices, static_cast<int>(samples.size()));
    size_t refused = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
      std::string bytes = "a" + samples[i] + "z";
      std::string cups = option->choices[i].text;
      OptString mine = pde::DecodePPDBytes(bytes, declared);
      if (mine) {
        EXPECT_EQ(pde::ToUTF8(*mine), cups) << "sample " << i;
      } else {
        ++refused;
        bool cutShort = cups.rfind("a", 0) == 0 && cups.back() != 'z'; // stopped before the end
        EXPECT_TRUE(cutShort || cups == bytes) << "sample " << i;
      }
    }
    EXPECT_EQ(refused, c.refused);
  }
}

TEST(PPDEncoding, CharacteristicCharacters) {
  struct Case {
    const char *encoding, *bytes;
    OptString text;
  } cases[] = {
      {"ISOLatin1", "f\xfcr", u"für"},
      {"isolatin1", "\xe9", u"é"},
      {"ISOLatin2", "\xb1", u"ą"},
      {"ISOLatin5", "\xb1", u"Б"}, // libcups reads ISO 8859-5 for this name
      {"WindowsANSI", "\x80 5", u"€ 5"},
      {"WindowsANSI", "\x81", std::nullopt},
      {"MacStandard", "\x8a\xdb", u"ä€"},
      {"JIS83-RKSJ", "\x82\xa0", u"あ"},
      {"JIS83-RKSJ", "\x82", std::nullopt}, // cut off
      {"Unicode", "\xc3\xa9", u"é"},
      {"None", "\xe9", std::nullopt},
      {nullptr, "\xe9", u"é"},
  };
  for (auto &c : cases)
    EXPECT_EQ(pde::DecodePPDBytes(c.bytes, c.encoding), c.text) << (c.encoding ? c.encoding : "(none)") << " " << c.bytes;
  EXPECT_EQ(pde::DecodePPDBytes(static_cast<const char *>(nullptr), "UTF-8"), std::nullopt);
}

// ASCII reads alike under every declaration but for Shift_JIS's yen sign
// and overline, so an attribute value of other ASCII is taken as it stands
// (the declaration is not looked up for it).
TEST(PPDEncoding, ASCIIReadsAlikeButBackslashAndTilde) {
  std::string ascii;
  String same;
  for (char c = 1; c < 0x7F; ++c)
    if (c != '\\' && c != '~') ascii += c, same += static_cast<char16_t>(c);
  for (const char *name : {"ISOLatin1", "ISOLatin2", "ISOLatin5", "WindowsANSI", "MacStandard", "JIS83-RKSJ", "UTF-8",
                           static_cast<const char *>(nullptr)}) {
    EXPECT_EQ(pde::DecodePPDBytes(ascii, name), same) << (name ? name : "(none)");
    EXPECT_EQ(pde::DecodePPDBytes("\\~", name), name && std::string(name) == "JIS83-RKSJ" ? u"\u00A5\u203E" : u"\\~")
        << (name ? name : "(none)");
  }
  PPD ppd = PPD::FromText("*APWRange: \"(4-8) \\ ~\"\n", "JIS83-RKSJ");
  ASSERT_TRUE(ppd.get());
  EXPECT_EQ(DecodePPDAttrValue(ppd, GetCFStrFromPPD(ppd, "APWRange")), OptString(u"(4-8) \u00A5 \u203E"));
}

// libcups honours only the exact keyword, and the last such line.
TEST(PPDEncoding, TheDeclarationLibcupsHonours) {
  struct Case {
    const char *lines;
    const char *name;
  };
  std::vector<Case> cases = {
      {"*languageencoding: ISOLatin2\n", nullptr},
      {"*LanguageEncoding: \"WindowsANSI\"\n", "WindowsANSI"},
  };
  // libcups 2.4.2 leaks its copy of the first line's name here, which the
  // leak checker of the sanitizer builds (GCC's and clang's) would report.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PDE_TEST_UNDER_ASAN 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(PDE_TEST_UNDER_ASAN)
  cases.push_back({"*LanguageEncoding: ISOLatin2\n*LanguageEncoding: ISOLatin5\n", "ISOLatin5"});
#endif
  for (auto &c : cases) {
    SCOPED_TRACE(c.lines);
    PPD ppd = PPD::FromText(std::string(c.lines) + "*OpenUI *Opt: PickOne\n*DefaultOpt: A\n*Opt A/\xb1: \"\"\n*CloseUI: *Opt\n",
                            "");
    ASSERT_TRUE(ppd.get());
    EXPECT_STREQ(pde::PPDLanguageEncodingName(ppd), c.name);
    EXPECT_EQ(pde::DecodePPDBytes("\xb1", c.name), DecodePPDText(ppdFindOption(ppd, "Opt")->choices[0].text));
  }
  EXPECT_EQ(pde::PPDLanguageEncodingName(nullptr), nullptr);
}

// Each sample file's attribute values decode, and by the same rule as its labels.
TEST(PPDEncoding, SampleFilesAndFixtures) {
  struct Case {
    std::string path;
    const char *attribute;
    OptString value;
  } cases[] = {
      {SamplePPD("JobAccounting-Latin1.ppd"), "APWRange", u"(4-8 Zeichen, für Kennwörter)"},
      {SamplePPD("JobAccounting.ppd"), "APWRange", u"(4-8 characters)"},
      {std::string(PDE_SOURCE_DIR) + "/tests/data/unicode-encoding.ppd", "APWRange", u"(4–8 Zeichen, für Kennwörter)"},
      {std::string(PDE_SOURCE_DIR) + "/tests/data/cyrillic-encoding.ppd", "APWRange", u"(4-8 символов)"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    PPD ppd = PPD::FromFile(c.path);
    ASSERT_TRUE(ppd.get());
    EXPECT_EQ(DecodePPDAttrValue(ppd, GetCFStrFromPPD(ppd, c.attribute)), c.value);
    for (int i = 0; i < ppd.get()->num_attrs; ++i) {
      ppd_attr_t *a = ppd.get()->attrs[i];
      EXPECT_TRUE(DecodePPDAttrValue(ppd, a->value)) << a->name;
    }
  }
}

class EncodedPanels : public PanelTest {};

// The panel's labels (libcups's decoding) and its hints and alert (ours)
// come out alike for names libcups reads in its own way.
TEST_F(EncodedPanels, LabelsHintsAndAlertsAgree) {
  struct Case {
    const char *file;
    const char *label, *hint;
  } cases[] = {
      {"unicode-encoding.ppd", "Konto-ID für Aufträge:", "(4–8 Zeichen, für Kennwörter)"},
      {"cyrillic-encoding.ppd", "Номер счёта:", "(4-8 символов)"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    PPD ppd = PPD::FromFile(std::string(PDE_SOURCE_DIR) + "/tests/data/" + c.file);
    auto panel = shownPanel(ppd);
    ASSERT_TRUE(panel);
    EXPECT_EQ(pde::ToUTF8(Field(panel, "UserIDTitle").stringValue()), c.label);
    EXPECT_EQ(pde::ToUTF8(Field(panel, "EnterPWRange").stringValue()), c.hint);
  }
  PPD unicode = PPD::FromFile(std::string(PDE_SOURCE_DIR) + "/tests/data/unicode-encoding.ppd");
  auto panel = shownPanel(unicode);
  SecureField(panel, "EnterPWBox").setStringValue(u"ab");
  SecureField(panel, "ConfirmPWBox").setStringValue(u"ab");
  pde::Journal::shared().clear();
  std::optional<pde::PDEError> error;
  EXPECT_FALSE(panel->saveValuesAndReturnError(&error));
  auto alerts = events(pde::JournalEvent::Kind::Alert);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_NE(alerts[0].find("Das Kennwort ist ungültig."), std::string::npos) << alerts[0];
}

// A panel reads each attribute once while the host's callback lives; a new
// callback on a PPD at the same address (one opened where a closed one was,
// stood for here by a value changed in place) reads it afresh, as does a
// PPD without a live one.
TEST(PPDAttributes, ReadOncePerOwnerAndAfreshForANewOne) {
  PPD ppd = PPD::FromText("*APWRange: \"(4-8)\"\n", "UTF-8");
  ASSERT_TRUE(ppd.get());
  ppd_attr_t *attr = ppdFindAttr(ppd.get(), "APWRange", nullptr);
  ASSERT_TRUE(attr);
  char *original = attr->value;
  char first[] = "(1-2)", second[] = "(3-3)";
  auto read = [&] { return std::string(GetCFStrFromPPD(ppd, "APWRange")); };

  auto owner = std::make_shared<int>(1);
  RememberPPDAttributes(ppd, owner);
  EXPECT_EQ(read(), "(4-8)");
  attr->value = first;
  EXPECT_EQ(read(), "(4-8)") << "read again while its owner lives";
  auto next = std::make_shared<int>(2);
  RememberPPDAttributes(ppd, next);
  EXPECT_EQ(read(), "(1-2)") << "a new owner reads afresh";
  next.reset();
  owner.reset();
  attr->value = second;
  EXPECT_EQ(read(), "(3-3)") << "without a live owner every read is fresh";
  attr->value = original;
}

#pragma GCC diagnostic pop

TEST(PPDEncoding, WhatIsShownKeepsWhatDecodes) {
  struct Case {
    const char *encoding;
    std::string bytes;
    std::u16string shown;
  } cases[] = {
      {"UTF-8", "Tr\xFFue", u"Tr\uFFFDue"},
      {"UTF-8", "cut \xE2\x82", u"cut \uFFFD"}, // a sequence cut short is one replacement
      {nullptr, "caf\xE9", u"caf\u00E9"},              // ISO Latin-1 has no invalid byte
      {"WindowsANSI", "a\x81z\x80", u"a\uFFFDz\u20AC"}, // 0x81 is not in code page 1252
      {"JIS83-RKSJ", "a\x81 b", u"a\uFFFD b"},          // a lead byte without its trail
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(pde::DecodePPDBytesShown(c.bytes, c.encoding), c.shown);
  }
}

// A PPD text that does not decode still shows, with U+FFFD for its bad
// bytes: the label, the pop-up's item, the range hint and the summary.
TEST_F(EncodedPanels, BytesThatDoNotDecodeShowAsReplacements) {
  PPD ppd = PPD::FromText(std::string(kAccountIDOption) +
                          "*OpenUI *AccountType/Konto\xFFtyp: PickOne\n*DefaultAccountType: Accounting\n"
                          "*AccountType Accounting/Abr\xFF" "chnung: \"\"\n*CloseUI: *AccountType\n"
                          "*APWRange: \"(4-8 \xFF)\"\n",
                          "UTF-8");
  auto panel = shownPanel(ppd);
  ASSERT_TRUE(panel);
  EXPECT_EQ(Field(panel, "JobAccountTypeTitle").stringValue(), u"Konto\uFFFDtyp:");
  ASSERT_EQ(PopUp(panel, "JobAccountTypePopUp").get()->numberOfItems(), 1);
  EXPECT_EQ(PopUp(panel, "JobAccountTypePopUp").get()->items()[0].title, pde::OptString(u"Abr\uFFFDchnung"));
  EXPECT_EQ(Field(panel, "EnterPWRange").stringValue(), u"(4-8 \uFFFD)");
  auto summary = panel->summaryInfo();
  ASSERT_EQ(summary.count(u"Konto\uFFFDtyp"), 1u);
  EXPECT_EQ(summary[u"Konto\uFFFDtyp"], u"Abr\uFFFDchnung");
}
