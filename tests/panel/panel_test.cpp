// SPDX-License-Identifier: Apache-2.0
// The factory, panel construction, the shared PPD, the view, name and keys,
// and the exported log functions.
#include "JAPDELogging2.h"
#include "TestSupport.h"

#include <dlfcn.h>

#include <filesystem>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using namespace test;
using pde::OptString;
using pde::String;

class Factory : public PanelTest {};

TEST_F(Factory, AnswersAPanelForItsTypeOnly) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  JobAccountingPDEPlugIn2 factory;
  ASSERT_TRUE(factory.initWithBundle(&PlugInBundle()));
  auto host = std::make_shared<FakeHost>(ppd);
  auto panels = factory.PDEPanelsForType(kJobAccountingPanelType, host);
  ASSERT_TRUE(panels);
  EXPECT_EQ(panels->size(), 1u);
  auto other = factory.PDEPanelsForType(u"bdb091f4-e57f-11d3-b5cc-0050e4603277", host);
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->empty());
}

TEST_F(Factory, AnswersNoListWhenThePanelCannotBeMade) {
  PPD noID = PPD::FromFile(SamplePPD("NoAccountID.ppd"));
  PPD full = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  JobAccountingPDEPlugIn2 factory;
  EXPECT_FALSE(factory.PDEPanelsForType(kJobAccountingPanelType, std::make_shared<FakeHost>(noID)));
  // A host that cannot mark choices gives no PPD, so no "AccountID".
  EXPECT_FALSE(factory.PDEPanelsForType(kJobAccountingPanelType, std::make_shared<FakeHost>(full, false)));
}

TEST_F(Factory, HelpBookIsRegisteredAndOpened) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  JobAccountingPDEPlugIn2 factory;
  factory.initWithBundle(&PlugInBundle());
  auto panel = makePanel(ppd);
  EXPECT_FALSE(panel->shouldShowHelp());
  // A German user gets the German copy of the book.
  pde::Bundle::SetPreferredLanguages({"de_DE", "de"});
  EXPECT_FALSE(panel->shouldShowHelp());
  auto pages = events(pde::JournalEvent::Kind::Help);
  ASSERT_EQ(pages.size(), 2u);
  const std::string resources = std::string(PDE_BUNDLE_DIR) + "/Contents/Resources/";
  EXPECT_EQ(pages[0], resources + "JobAccountingHelp/index.html");
  EXPECT_EQ(pages[1], resources + "de.lproj/JobAccountingHelp/index.html");
  EXPECT_TRUE(panel->shouldHide());
}

// The development language's help book is the bundle's own folder; every
// other localization brings its own copy.
TEST(Resources, EveryLocalizationHasAHelpPage) {
  namespace fs = std::filesystem;
  const fs::path resources = PDE_SOURCE_DIR "/JobAccount2PDE/Resources";
  EXPECT_TRUE(fs::is_regular_file(resources / "JobAccountingHelp/index.html"));
  int localizations = 0;
  for (auto &entry : fs::directory_iterator(resources)) {
    if (entry.path().extension() != ".lproj" || entry.path().stem() == "en") continue;
    ++localizations;
    EXPECT_TRUE(fs::is_regular_file(entry.path() / "JobAccountingHelp/index.html")) << entry.path();
  }
  EXPECT_GE(localizations, 1);
}

TEST(Samples, EveryPPDOpensWithoutConflicts) {
  std::vector<std::string> files = {"JobAccounting.ppd", "JobAccounting-Latin1.ppd", "JobAccounting-Pincode.ppd",
                                    "JobAccounting-None.ppd", "JobAccounting-NoPopup.ppd", "AccountIDOnly.ppd",
                                    "NoAccountID.ppd"};
  for (auto &f : files) {
    PPD ppd = PPD::FromFile(SamplePPD(f));
    ASSERT_TRUE(ppd.get()) << f;
    EXPECT_EQ(ppdConflicts(ppd), 0) << f;
  }
  PPD queue = PPD::FromFile(PDE_SOURCE_DIR "/tests/data/cups-queue.ppd");
  EXPECT_EQ(ppdConflicts(queue), 0);
}

class Construction : public PanelTest {};

// The panel reads the host's PPD: its pop-ups offer the PPD's choices in
// its order, each item standing for its choice, and its summary labels the
// account ID with the option's text. Nothing is chosen or shown before the
// host asks.
TEST_F(Construction, OffersThePPDsOptionsAndChoices) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = makePanel(ppd);
  ASSERT_TRUE(panel);
  EXPECT_TRUE(Flag(panel, "useConstraintHandling"));
  EXPECT_EQ(State(panel, "JobAccountTypeSelection"), std::nullopt);
  EXPECT_FALSE(Flag(panel, "hasInited") || Flag(panel, "ClickJACTab") || Flag(panel, "enableJACPopup"));
  ShowPanel(*panel);
  pde::PopUpButton *type = PopUp(panel, "JobAccountTypePopUp").get();
  ASSERT_TRUE(type);
  ASSERT_EQ(type->numberOfItems(), 3);
  auto *pincode = dynamic_cast<JAPDEChoice2 *>(type->items()[1].representedObject);
  ASSERT_TRUE(pincode);
  EXPECT_EQ(pincode->ppdTitle(), OptString(u"Pincode"));
  EXPECT_EQ(PopUp(panel, "PermissionPopUp").get()->numberOfItems(), 3);
  EXPECT_EQ(panel->summaryInfo().count(u"Account ID"), 1u);
}

TEST_F(Construction, APPDWithOnlyAccountIDGivesAPanelWithoutTheOthers) {
  PPD ppd = PPD::FromFile(SamplePPD("AccountIDOnly.ppd"));
  auto panel = makePanel(ppd);
  ASSERT_TRUE(panel);
  ShowPanel(*panel);
  EXPECT_EQ(PopUp(panel, "JobAccountTypePopUp").get()->numberOfItems(), 0);
  EXPECT_EQ(PopUp(panel, "PermissionPopUp").get()->numberOfItems(), 0);
  EXPECT_EQ(State(panel, "JobAccountTypeSelection"), std::nullopt);
  EXPECT_EQ(State(panel, "permissionTypeSelection"), std::nullopt);
  // No account type or permission to describe.
  auto summary = panel->summaryInfo();
  EXPECT_EQ(summary.size(), 1u);
  EXPECT_EQ(summary.count(u"Account ID"), 1u);

  // Without the "PINCode" option the PIN code is labelled by its keyword.
  PPD noPIN = PPD::FromText(std::string(kAccountIDOption) +
                            "*OpenUI *AccountType: PickOne\n*DefaultAccountType: Pincode\n*AccountType Pincode: \"\"\n"
                            "*CloseUI: *AccountType\n");
  auto pinPanel = shownPanel(noPIN);
  ASSERT_TRUE(pinPanel);
  EXPECT_EQ(Field(pinPanel, "PINcodeBoxTitle").stringValue(), OptString(u"PINCode:"));
}

TEST_F(Construction, ExternppdFollowsTheLivePanelConstructedLast) {
  PPD a = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  PPD b = PPD::FromFile(SamplePPD("JobAccounting-Latin1.ppd"));
  PPD none = PPD::FromFile(SamplePPD("NoAccountID.ppd"));
  auto first = makePanel(a);
  EXPECT_EQ(externppd, a.get());
  auto second = makePanel(b);
  EXPECT_EQ(externppd, b.get());
  // A failed construction leaves it as it was.
  EXPECT_FALSE(makePanel(none));
  EXPECT_EQ(externppd, b.get());
  // The panel that set it goes away: the live panel's PPD takes over.
  second.reset();
  EXPECT_EQ(externppd, a.get());
  first.reset();
  EXPECT_EQ(externppd, nullptr);
}

TEST_F(Construction, ViewLoadsOnceAndNameIsCached) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = makePanel(ppd);
  auto loads = [] {
    int n = 0;
    for (auto &nib : pde::Nib::LiveNibs()) n += nib->path().ends_with("/JobAccountingPDE_2.json");
    return n;
  };
  const int before = loads();
  pde::View *view = panel->panelView();
  ASSERT_TRUE(view);
  EXPECT_EQ(panel->panelView(), view);
  EXPECT_EQ(loads() - before, 1);
  int pinViews = 0;
  for (auto &sub : view->subviews()) pinViews += sub.get() == ViewNamed(panel, "PINCodeView").get();
  EXPECT_EQ(pinViews, 1);
  EXPECT_EQ(static_cast<std::uint64_t>(Number(panel, "ppd_encoding")), pde::kUTF8StringEncoding);
  EXPECT_TRUE(Field(panel, "UserIDBox") && SecureField(panel, "EnterPWBox") && SecureField(panel, "PINCodePWBox") &&
              PopUp(panel, "JobAccountTypePopUp"));
  EXPECT_TRUE(SecureField(panel, "PINCodePWBox").get()->isSecure());
  EXPECT_TRUE(Field(panel, "UserIDBox").get()->formatter());

  OptString name = panel->panelName();
  EXPECT_EQ(name, OptString(u"Job Accounting"));
  pde::Bundle::SetPreferredLanguages({"de"});
  EXPECT_EQ(panel->panelName(), name); // cached
  EXPECT_EQ(panel->panelKind(), u"com.tavrel.driver.print.pde.JobAccounting2");
  EXPECT_EQ(panel->supportedPPDOptionKeys(),
            (std::vector<String>{u"AccountType", u"AccountID", u"Permission", u"AccountPassword",
                                 u"ConfirmAcctPassword"}));
}

// The debug state is UTF-8 for the host: the raw "eExtendedAccount" bytes
// are decoded by the PPD's encoding, and left raw only when they do not decode.
TEST_F(Construction, DebugStateShowsExtendedAccountDecoded) {
  struct {
    const char *encoding;
    const char *shown;
  } const cases[] = {{"ISOLatin1", "Tr\xC3\xBCue"}, {"UTF-8", "Tr\xFCue"}};
  for (const auto &c : cases) {
    PPD ppd = PPD::FromText("*eExtendedAccount: \"Tr\xFCue\"\n*OpenUI *AccountID: PickOne\n*DefaultAccountID: A\n"
                            "*AccountID A: \"\"\n*CloseUI: *AccountID\n",
                            c.encoding);
    auto panel = shownPanel(ppd);
    std::string shown;
    for (auto &f : panel->debugState())
      if (f.name == "ExtendedAcctStr") shown = f.value;
    EXPECT_EQ(shown, c.shown) << c.encoding;
  }
}

TEST_F(Construction, AMissingInterfaceFileLeavesNoViewAndIsLogged) {
  PPD ppd = PPD::FromFile(SamplePPD("JobAccounting.ppd"));
  auto panel = makePanel(ppd);
  pde::Bundle *saved = pluginBundle;
  auto empty = pde::Bundle::Open(PDE_SOURCE_DIR "/tests/data/EmptyBundle.plugin");
  ASSERT_TRUE(empty);
  pluginBundle = empty.get();
  EXPECT_EQ(panel->panelView(), nullptr);
  bool logged = false;
  for (auto &l : logLines) logged |= l.find("JobAccountingPDE_2.json: interface file not found") != std::string::npos;
  EXPECT_TRUE(logged);
  EXPECT_EQ(panel->panelName(), OptString(u"Job Accounting")); // the key itself
  pluginBundle = saved;
  EXPECT_TRUE(panel->panelView()); // the next call tries again
}

TEST(LogFunctions, AreExportedAndWriteTheirTaggedLines) {
  void *handle = dlopen(PDE_BUNDLE_DIR "/Contents/Linux/JobAccount2PDE.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(handle) << dlerror();
  for (const char *name : {"_PDEProlog", "_PDEEpilog", "_PDELog", "JobAccountingPDEPlugIn2_Create"})
    EXPECT_TRUE(dlsym(handle, name)) << name;
  EXPECT_FALSE(dlsym(handle, "externppd")); // internals stay hidden
  dlclose(handle);
  // Unloading a second copy leaves this copy's formatter classes in place.
  EXPECT_TRUE(pde::IsFormatterClassRegistered("JAIDFormatter2"));

  struct PercentObject : pde::Object {
    String description() const override { return u"obj%s%d"; }
  } object;
  std::vector<std::string> lines;
  pde::SetLogToStderr(false);
  int sink = pde::AddLogSink([&](const std::string &l) { lines.push_back(l); });
  _PDEProlog(&object, "step %d of %s", 1, "two");
  _PDEEpilog(&object, "plain");
  _PDELog(&object, "step %d of %s", 1, "two");
  pde::RemoveLogSink(sink);
  EXPECT_EQ(lines, (std::vector<std::string>{"BEGIN self(obj%s%d) step 1 of two", "END self(obj%s%d) plain",
                                             "LOG self(obj%s%d): step 1 of two"}));
}

#pragma GCC diagnostic pop
