// SPDX-License-Identifier: Apache-2.0
// Robustness: many panel lives, plug-in load and unload, two dialogs in one
// process, secrets kept out of what the user and the log see, and hostile
// PPDs.
#include "TestSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using namespace test;
using pde::JournalEvent;
using pde::OptString;
using pde::String;

namespace {

// One dialog's life on a panel: view, restore, show, edits, save, print
// (answering the window with OK when it comes), release.
void PanelLife(ppd_file_t *ppd, int cycle) {
  auto host = std::make_shared<FakeHost>(ppd);
  auto panel = JobAccountingPDE2::initWithCallback(host);
  ASSERT_TRUE(panel);
  panel->panelView();
  std::optional<pde::PDEError> error;
  panel->restoreValuesAndReturnError(&error);
  panel->willShow();
  Field(panel, "UserIDBox").get()->userClear();
  Field(panel, "UserIDBox").get()->userType(u"user" + pde::U(std::to_string(cycle % 100)));
  SecureField(panel, "EnterPWBox").get()->userType(u"abcde");
  SecureField(panel, "ConfirmPWBox").get()->userType(cycle % 7 ? u"abcde" : u"abcdX"); // some refusals too
  panel->saveValuesAndReturnError(&error);
  pde::Application::shared().setEventSource([&] {
    ButtonNamed(panel, "OKButton").get()->performClick();
    return true;
  });
  panel->shouldPrint();
  pde::Application::shared().setEventSource(nullptr);
  (void)panel->summaryInfo();
}

} // namespace

class Robust : public PanelTest {};

TEST_F(Robust, TenThousandPanelLives) {
  PPD withWindow = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  PPD withoutWindow = PPD::FromFile(SamplePPD("JobAccounting-NoPopup.ppd"));
  for (int i = 0; i < 10000; ++i) {
    PanelLife(i % 2 ? withWindow : withoutWindow, i);
    if (HasFatalFailure()) return;
    pde::Journal::shared().clear();
    logLines.clear();
  }
  EXPECT_EQ(externppd, nullptr);
  EXPECT_TRUE(pde::Nib::LiveNibs().empty());
}

namespace {
// Whether the bundle's shared object is mapped into this process.
bool BundleObjectMapped() {
  std::unique_ptr<char, decltype(&std::free)> object(realpath(PDE_BUNDLE_DIR "/Contents/Linux/JobAccount2PDE.so", nullptr),
                                                      &std::free);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (object && std::getline(maps, line))
    if (line.size() > std::strlen(object.get()) && line.find(object.get()) != std::string::npos) return true;
  return false;
}
} // namespace

TEST_F(Robust, PlugInLoadsAndUnloadsAHundredTimes) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  ASSERT_FALSE(BundleObjectMapped());
  for (int i = 0; i < 100; ++i) {
    auto loaded = pde::LoadedPlugIn::Load(PDE_BUNDLE_DIR);
    ASSERT_TRUE(loaded) << pde::FormatLoadError(loaded.error());
    std::unique_ptr<pde::LoadedPlugIn> plugin = *std::move(loaded);
    ASSERT_TRUE(plugin->factory().initWithBundle(&plugin->bundle()));
    pde::PDEPanelList panels =
        plugin->factory().PDEPanelsForType(kJobAccountingPanelType, std::make_shared<FakeHost>(ppd)).value_or(pde::PDEPanelList{});
    ASSERT_EQ(panels.size(), 1u);
    ASSERT_TRUE(panels[0]->panelView());
    panels[0]->willShow();
    panels.clear(); // panels go before their code
    EXPECT_TRUE(BundleObjectMapped());
    plugin.reset();
    ASSERT_FALSE(BundleObjectMapped()) << "the bundle stays loaded after its last dlclose (cycle " << i << ")";
  }
  EXPECT_TRUE(pde::IsFormatterClassRegistered("JAPWFormatter2")); // this copy's, still here
  pde::AHResetHelpBooks();
}

TEST_F(Robust, TheLoaderTrustsOnlyTheBundlesOwnObject) {
  // A copy of the bundle's object in a bundle of its own, with info files
  // that name a libc function as the entry point or an executable outside.
  char dir[] = "/tmp/pdebundle-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string d = dir, bundle = d + "/B.plugin";
  std::filesystem::create_directories(bundle + "/Contents/Linux");
  std::filesystem::copy_file(PDE_BUNDLE_DIR "/Contents/Linux/JobAccount2PDE.so", bundle + "/Contents/Linux/Own.so");
  std::filesystem::copy_file(PDE_BUNDLE_DIR "/Contents/Linux/JobAccount2PDE.so", d + "/Outside.so");
  std::filesystem::create_symlink(d + "/Outside.so", bundle + "/Contents/Linux/Link.so");
  struct Case {
    const char *executable, *entry, *error;
  } cases[] = {
      {"Linux/Own.so", "abort", "Own.so: no entry point abort defined in the bundle (only in a library it uses)"},
      {"Linux/Own.so", "getpid", "Own.so: no entry point getpid defined in the bundle (only in a library it uses)"},
      {"Linux/Own.so", "NoSuchEntry", "Own.so: no entry point NoSuchEntry"},
      {"../../Outside.so", "JobAccountingPDEPlugIn2_Create", "B.plugin: the \"Executable\" ../../Outside.so lies outside the bundle"},
      {"Linux/Link.so", "JobAccountingPDEPlugIn2_Create", "B.plugin: the \"Executable\" Linux/Link.so lies outside the bundle"},
      {"Linux/None.so", "JobAccountingPDEPlugIn2_Create", "None.so: No such file or directory"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.entry);
    std::ofstream(bundle + "/Contents/Info.json", std::ios::trunc)
        << R"({"Executable": ")" << c.executable << R"(", "PDEEntryPoint": ")" << c.entry << "\"}";
    auto plugin = pde::LoadedPlugIn::Load(bundle);
    ASSERT_FALSE(plugin);
    std::string error = pde::FormatLoadError(plugin.error());
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::ofstream(bundle + "/Contents/Info.json", std::ios::trunc)
      << R"({"Executable": "Linux/Own.so", "PDEEntryPoint": "JobAccountingPDEPlugIn2_Create"})";
  auto plugin = pde::LoadedPlugIn::Load(bundle);
  EXPECT_TRUE(plugin) << pde::FormatLoadError(plugin.error());
  std::filesystem::remove_all(d);
}

TEST_F(Robust, ADialogOutlivesAnotherDialogsClosedPPD) {
  auto b = std::make_unique<PPD>(PPD::FromFile(SamplePPD("JobAccounting-Pincode.ppd")));
  auto a = std::make_unique<PPD>(PPD::FromFile(SamplePPD("JobAccounting.ppd")));
  auto panelB = makePanel(*b);
  auto panelA = makePanel(*a); // constructed last: externppd is A's
  std::optional<pde::PDEError> error;
  panelB->panelView();
  panelB->restoreValuesAndReturnError(&error);
  panelA->panelView();
  panelA->willShow();
  panelA.reset();
  a.reset(); // the host closes A's PPD
  EXPECT_EQ(externppd, b->get());
  panelB->willShow();
  EXPECT_FALSE(ViewNamed(panelB, "PINCodeView").isHidden());
  EXPECT_TRUE(Field(panelB, "UserIDBox").get()->userType(u"abc")); // the ID formatter reads externppd
  EXPECT_FALSE(panelB->summaryInfo().empty());
  ASSERT_TRUE(ExtendedAcctStr);
  EXPECT_EQ(*ExtendedAcctStr, "False"); // B's own copy of the value
}

TEST_F(Robust, SecretsStayOutOfLogsAlertsAndTheSummary) {
  const std::string password = "Zq9!pw", pin = "8642975";
  for (const char *sample : {"JobAccounting.ppd", "JobAccounting-Pincode.ppd", "JobAccounting-None.ppd"}) {
    PPD ppd = PPD::FromFile(SamplePPD(sample));
    std::shared_ptr<FakeHost> host;
    auto panel = makePanel(ppd, &host);
    host->set("AccountPassword", password);
    host->set("ConfirmAcctPassword", password + "x");
    host->set("PINCode", pin);
    std::optional<pde::PDEError> error;
    panel->restoreValuesAndReturnError(&error);
    panel->saveValuesAndReturnError(&error); // refused: the pair differs
    panel->shouldPrint();
    panel->panelView();
    panel->willShow();
    SecureField(panel, "EnterPWBox").get()->userType(pde::U(password));
    SecureField(panel, "ConfirmPWBox").get()->userType(pde::U(password));
    SecureField(panel, "PINCodePWBox").get()->userType(pde::U(pin));
    panel->saveValuesAndReturnError(&error);
    pde::Application::shared().setEventSource([&] {
      SecureField(panel, "p_ConfirmPWBox").get()->setStringValue(OptString(u"nope"));
      ButtonNamed(panel, "OKButton").get()->performClick();  // refused with an alert
      ButtonNamed(panel, "CancelButton").get()->performClick();
      return true;
    });
    panel->shouldPrint();
    pde::Application::shared().setEventSource(nullptr);
    for (auto &[label, value] : panel->summaryInfo()) {
      EXPECT_EQ(pde::ToUTF8(value).find(password), std::string::npos);
      EXPECT_EQ(pde::ToUTF8(value).find(pin), std::string::npos);
    }
  }
  for (auto &e : pde::Journal::shared().events()) {
    EXPECT_EQ(e.text.find("Zq9!pw"), std::string::npos) << e.text;
    EXPECT_EQ(e.text.find("8642975"), std::string::npos) << e.text;
  }
  for (auto &l : logLines) EXPECT_EQ(l.find("Zq9!pw"), std::string::npos) << l;
  EXPECT_FALSE(events(JournalEvent::Kind::Alert).empty()); // the roads were taken
}

TEST_F(Robust, PPDsLibcupsRefusesAreTheHostsError) {
  // A megabyte value, and binary bytes: libcups declines both, so no panel
  // is asked for; nothing here may crash.
  std::string mega = "*OpenUI *AccountID: PickOne\n*AccountID A: \"\"\n*CloseUI: *AccountID\n*APWRange: \"";
  for (int i = 0; i < 17000; ++i) mega += std::string(60, 'm') + "\n";
  mega += "\"\n";
  std::string binary(4096, '\0');
  for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>((i * 7919) & 0xff);
  for (const std::string *body : {&mega, &binary}) {
    ppd_file_t *ppd = nullptr;
    {
      TempFile file(*body == binary ? binary : "*PPD-Adobe: \"4.3\"\n" + *body, ".ppd");
      ASSERT_TRUE(file);
      ppd = ppdOpenFile(file.c_str());
    }
    if (ppd) { // should libcups take it after all, the panel copes
      ppdMarkDefaults(ppd);
      auto panel = makePanel(ppd);
      if (panel) panel->panelView(), panel->willShow(), (void)panel->summaryInfo();
      panel.reset();
      ppdClose(ppd);
    }
  }
}

TEST_F(Robust, HostilePPDsGiveConsistentPanels) {
  std::string many = "*OpenUI *AccountID: PickOne\n*DefaultAccountID: C0\n";
  for (int i = 0; i < 3000; ++i) many += "*AccountID C" + std::to_string(i) + ": \"\"\n";
  many += "*CloseUI: *AccountID\n*OpenUI *AccountType: PickOne\n*DefaultAccountType: Ghost\n"
          "*AccountType Accounting: \"\"\n*CloseUI: *AccountType\n";
  std::string huge = "*OpenUI *AccountID: PickOne\n*AccountID A: \"\"\n*CloseUI: *AccountID\n*APWRange: \"";
  for (int i = 0; i < 4000; ++i) huge += std::string(60, 'r') + "\n"; // a quoted value over many lines
  huge += "\"\n*AccountMaxLength: \"99999999999999999999\"\n";
  std::string bytes = "*OpenUI *AccountID/\xff\xfe: PickOne\n*AccountID A/\xc3\x28: \"\"\n*CloseUI: *AccountID\n"
                      "*OpenUI *AccountType/\x80: PickOne\n*DefaultAccountType: Pincode\n*AccountType Pincode/\xe9: \"\"\n"
                      "*CloseUI: *AccountType\n*PINCodeRange: \"\xff\"\n*eExtendedAccount: \"\xff\"\n";
  struct Case {
    const char *name;
    std::string body;
    const char *encoding;
  } cases[] = {{"many choices", many, "UTF-8"}, {"huge value", huge, "UTF-8"}, {"truncated", many.substr(0, 517), "UTF-8"},
               {"odd bytes", bytes, "ISOLatin1"}, {"odd bytes, UTF-8", bytes, "UTF-8"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    PPD ppd = PPD::FromText(c.body, c.encoding);
    ASSERT_TRUE(ppd.get());
    std::shared_ptr<FakeHost> host;
    auto panel = makePanel(ppd, &host);
    ASSERT_TRUE(panel);
    panel->panelView();
    std::optional<pde::PDEError> error;
    panel->restoreValuesAndReturnError(&error);
    panel->willShow();
    Field(panel, "UserIDBox").get()->userType(u"id");
    panel->saveValuesAndReturnError(&error);
    panel->shouldPrint();
    (void)panel->summaryInfo();
    if (PopUp(panel, "JobAccountTypePopUp").get()->numberOfItems()) {
      EXPECT_TRUE(PopUp(panel, "JobAccountTypePopUp").get()->items()[0].title); // a keyword stands in
    }
  }
}

#pragma GCC diagnostic pop
