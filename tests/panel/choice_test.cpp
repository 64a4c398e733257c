// SPDX-License-Identifier: Apache-2.0
// The choice model: titles, lists, lookups and the decoding of PPD texts.
#include "TestSupport.h"
#include "PPDText.h"

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using namespace test;
using pde::OptString;
using pde::String;

class Choices : public PanelTest {};

namespace {
// An accented PPD in each encoding libcups meets: labels, choices and an
// attribute value with "ä"/"ü", written in the file's own bytes.
std::string AccentedBody(bool latin1) {
  std::string ae = latin1 ? "\xe4" : "\xc3\xa4", ue = latin1 ? "\xfc" : "\xc3\xbc";
  return "*APWRange: \"f" + ue + "r Kennw" + ae + "rter\"\n"
         "*OpenUI *AccountID/Konto-ID f" + ue + "r Auftr" + ae + "ge: PickOne\n*DefaultAccountID: A\n"
         "*AccountID A/Gr" + ue + "n: \"\"\n*AccountID B/B" + ae + "r: \"\"\n*CloseUI: *AccountID\n";
}
} // namespace

TEST_F(Choices, TextsDecodeAsLibcupsGivesThem) {
  struct Case {
    const char *name;
    bool latin1Bytes;
    const char *encoding;
    pde::StringEncoding recorded;
  } cases[] = {
      {"Latin-1", true, "ISOLatin1", pde::kUTF8StringEncoding},
      {"UTF-8", false, "UTF-8", pde::kUTF8StringEncoding},
      {"undeclared", true, "", pde::kISOLatin1StringEncoding},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    PPD ppd = PPD::FromText(AccentedBody(c.latin1Bytes), c.encoding);
    ASSERT_TRUE(ppd.get());
    auto panel = makePanel(ppd);
    ASSERT_TRUE(panel);
    EXPECT_EQ(PPDTextEncoding(ppd), c.recorded);
    ppd_option_t *accountID = ppdFindOption(ppd, "AccountID");
    EXPECT_EQ(DecodePPDText(accountID->text), OptString(u"Konto-ID für Aufträge"));
    auto list = ArrayFromPPDOption(accountID);
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0]->userTitle(), OptString(u"Grün"));
    EXPECT_EQ((*list)[1]->userTitle(), OptString(u"Bär"));
    EXPECT_EQ((*list)[1]->ppdTitle(), OptString(u"B"));
    EXPECT_EQ(DecodePPDAttrValue(ppd, GetCFStrFromPPD(ppd, "APWRange")), OptString(u"für Kennwärter"));
  }
}

TEST_F(Choices, TheRecordedEncodingFollowsTheRuleExactly) {
  PPD utf8 = PPD::FromText("", "UTF-8");
  PPD latin = PPD::FromText("", "ISOLatin1");
  PPD none = PPD::FromText("", "");
  EXPECT_EQ(PPDTextEncoding(utf8), pde::kUTF8StringEncoding);
  EXPECT_EQ(PPDTextEncoding(latin), pde::kUTF8StringEncoding); // libcups reports "UTF-8" for any declared one
  EXPECT_EQ(PPDTextEncoding(none), pde::kISOLatin1StringEncoding);
  EXPECT_EQ(PPDTextEncoding(nullptr), pde::kISOLatin1StringEncoding);
  ppd_file_t copy = *utf8.get();
  char odd[] = "utf-8";
  copy.lang_encoding = odd;
  EXPECT_EQ(PPDTextEncoding(&copy), pde::kISOLatin1StringEncoding);
}

TEST_F(Choices, AttributeValuesInOtherDeclaredEncodings) {
  PPD ppd = PPD::FromText("*APWRange: \"\x80 5\"\n*OpenUI *AccountID: PickOne\n*AccountID A: \"\"\n*CloseUI: *AccountID\n",
                          "WindowsANSI");
  EXPECT_EQ(DecodePPDAttrValue(ppd, GetCFStrFromPPD(ppd, "APWRange")), OptString(u"€ 5"));
  PPD bad = PPD::FromText("*APWRange: \"\xff\"\n", "UTF-8");
  EXPECT_EQ(DecodePPDAttrValue(bad, GetCFStrFromPPD(bad, "APWRange")), std::nullopt);
}

TEST_F(Choices, FindChoiceForString) {
  PPD ppd = PPD::FromText("*OpenUI *AccountID: PickOne\n*DefaultAccountID: A\n*AccountID A: \"\"\n"
                          "*AccountID B/First B: \"\"\n*AccountID C: \"\"\n*CloseUI: *AccountID\n");
  auto list = ArrayFromPPDOption(ppdFindOption(ppd, "AccountID"));
  EXPECT_EQ(FindChoiceForString(std::nullopt, list.get()), nullptr);
  EXPECT_EQ(FindChoiceForString(OptString(u"B"), list.get()), (*list)[1].get());
  EXPECT_EQ(FindChoiceForString(OptString(u"b"), list.get()), nullptr); // exact
  EXPECT_EQ(FindChoiceForString(OptString(u"B"), nullptr), nullptr);
  EXPECT_FALSE(ArrayFromPPDOption(nullptr));
}

TEST_F(Choices, IndexOfMarkedOptionPrefersTheMarkedThenTheDefault) {
  PPD ppd = PPD::FromText(std::string(kAccountIDOption) +
                          "*OpenUI *AccountType: PickOne\n*DefaultAccountType: Pincode\n*AccountType Accounting: \"\"\n"
                          "*AccountType Pincode: \"\"\n*AccountType None: \"\"\n*CloseUI: *AccountType\n");
  auto panel = makePanel(ppd);
  ppd_option_t *type = ppdFindOption(ppd, "AccountType");
  EXPECT_EQ(panel->indexOfMarkedOption(type, kJobAccountTypeKey), 1);
  ppd.mark("AccountType", "None");
  EXPECT_EQ(panel->indexOfMarkedOption(type, kJobAccountTypeKey), 2);
  EXPECT_EQ(panel->indexOfMarkedOption(nullptr, kJobAccountTypeKey), -1);

  // Nothing marked (libcups marks nothing before ppdMarkDefaults): the
  // default decides, and without one there is no position.
  PPD raw = PPD::FromText(std::string(kAccountIDOption) +
                          "*OpenUI *AccountType: PickOne\n*DefaultAccountType: Pincode\n*AccountType Accounting: \"\"\n"
                          "*AccountType Pincode: \"\"\n*CloseUI: *AccountType\n",
                          "UTF-8", false);
  auto unmarked = makePanel(raw);
  ppd_option_t *rawType = ppdFindOption(raw, "AccountType");
  EXPECT_EQ(ppdFindMarkedChoice(raw, "AccountType"), nullptr);
  EXPECT_EQ(unmarked->indexOfMarkedOption(rawType, kJobAccountTypeKey), 1);
  std::strcpy(rawType->defchoice, "Missing");
  EXPECT_EQ(unmarked->indexOfMarkedOption(rawType, kJobAccountTypeKey), -1);
}

TEST_F(Choices, DescriptionNamesTitlesMarkAndPosition) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = shownPanel(ppd);
  const auto &items = PopUp(panel, "PermissionPopUp").get()->items();
  ASSERT_EQ(items.size(), 3u);
  JAPDEChoice2 &second = dynamic_cast<JAPDEChoice2 &>(*items[1].representedObject);
  std::string d = pde::ToUTF8(second.description());
  EXPECT_EQ(d.rfind("<JAPDEChoice2 0x", 0), 0u) << d;
  EXPECT_NE(d.find(" userTitle:\"Black Only\" ppdTitle:\"Mono\" marked:NO choice:2 of 3>"), std::string::npos) << d;
  std::string first = pde::ToUTF8(items[0].representedObject->description());
  EXPECT_NE(first.find("marked:YES choice:1 of 3>"), std::string::npos) << first;
}

// Names that differ only in letter case are apart: the exact name wins, and
// libcups's case-insensitive match is the fallback when no attribute has it.
TEST_F(Choices, AttributesAreFoundByTheirExactNameFirst) {
  struct Case {
    const char *lines;
    const char *pin, *id; // the values found for "AccountmaxIDLength" and "AccountMaxIDLength"
  } cases[] = {
      {"*AccountMaxIDLength: \"32\"\n*AccountmaxIDLength: \"8\"\n", "8", "32"},
      {"*AccountmaxIDLength: \"8\"\n*AccountMaxIDLength: \"32\"\n", "8", "32"},
      {"*AccountMaxIDLength: \"32\"\n", "32", "32"},
      {"*AccountmaxIDLength: \"8\"\n", "8", "8"},
      {"*ACCOUNTMAXIDLENGTH: \"5\"\n*AccountMaxIDLength: \"6\"\n*AccountMaxIDLength: \"7\"\n", "5", "6"},
  };
  const std::string kOptions = std::string(kAccountIDOption) +
                          "*OpenUI *AccountType: PickOne\n*DefaultAccountType: Pincode\n*AccountType Pincode: \"\"\n"
                          "*CloseUI: *AccountType\n*OpenUI *PINCode: PickOne\n*DefaultPINCode: A\n*PINCode A: \"\"\n"
                          "*CloseUI: *PINCode\n";
  for (auto &c : cases) {
    SCOPED_TRACE(c.lines);
    PPD ppd = PPD::FromText(std::string(c.lines) + kOptions);
    ASSERT_TRUE(ppd.get());
    EXPECT_STREQ(GetCFStrFromPPD(ppd, "AccountmaxIDLength"), c.pin);
    EXPECT_STREQ(GetCFStrFromPPD(ppd, "AccountMaxIDLength"), c.id);
    // The fields of a shown panel take those limits.
    auto panel = shownPanel(ppd);
    Field(panel, "UserIDBox").get()->setStringValue(pde::String());
    Field(panel, "UserIDBox").get()->userType(pde::String(40, u'u'));
    SecureField(panel, "PINCodePWBox").get()->userType(pde::String(40, u'1'));
    EXPECT_EQ(Field(panel, "UserIDBox").get()->stringValue().size(), std::stoul(c.id));
    EXPECT_EQ(SecureField(panel, "PINCodePWBox").get()->stringValue().size(), std::stoul(c.pin));
  }
  PPD none = PPD::FromText("");
  EXPECT_EQ(GetCFStrFromPPD(none, "AccountMaxIDLength"), nullptr);
  EXPECT_EQ(GetCFStrFromPPD(nullptr, "AccountMaxIDLength"), nullptr);
}

#pragma GCC diagnostic pop
