// SPDX-License-Identifier: Apache-2.0
// The suites' shared fixtures.
#include "TestSupport.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace test {

// Opens PPDs through libcups, plays the dialog's host and prepares each panel test. FromText
// writes its text to a temporary file and continues in FromFile; either failure is recorded as a
// test failure and yields a PPD holding null. A FakeHost shares the caller's ppd_file_t, so an
// accepted proposal marks that PPD in place, and the PPD has to stay open as long as the host uses
// it.
PPD PPD::FromFile(const std::string &path, bool markDefaults) {
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  if (!ppd) {
    ADD_FAILURE() << "libcups cannot open " << path;
    return PPD(nullptr);
  }
  if (markDefaults) ppdMarkDefaults(ppd);
  return PPD(ppd);
}

PPD PPD::FromText(const std::string &body, const std::string &encoding, bool markDefaults) {
  TempFile file(PPDHeader(encoding) + body, ".ppd");
  if (!file) {
    ADD_FAILURE() << "cannot write a temporary PPD";
    return PPD(nullptr);
  }
  // ppdOpenFile reads the whole file into memory, so the temporary file may go when this returns.
  return FromFile(file.path(), markDefaults);
}

PPD::~PPD() {
  if (ppd_) ppdClose(ppd_);
}

bool FakeHost::willChangePPDOptionKeyValue(const pde::String &option, const pde::OptString &choice) {
  // Recorded before the answer is decided, so a test also sees refused proposals.
  proposals.push_back(pde::ToUTF8(option) + "=" + pde::ToUTF8(choice));
  if (!accept || !choice) return false;
  ppdMarkOption(ppd_, pde::ToUTF8(option).c_str(), pde::ToUTF8(*choice).c_str());
  return true;
}

void FakeHost::set(const std::string &key, const std::string &value) {
  pde::PMPrintSettingsSetValue(&settings, pde::U(key), pde::U(value), false);
}

std::string FakeHost::get(const std::string &key) const {
  pde::OptString v;
  if (pde::PMPrintSettingsGetValue(&settings, pde::U(key), &v) != 0) return "(none)";
  return pde::ToUTF8(*v);
}

void PanelTest::SetUp() {
  pde::SetLogToStderr(false);
  // The sink captures this fixture, so TearDown must remove it before the fixture is destroyed.
  sink_ = pde::AddLogSink([this](const std::string &line) { logLines.push_back(line); });
  pde::Bundle::SetPreferredLanguages({"en"});
  pde::SetUserFullNameOverride(pde::U("Test User"));
  pde::Journal::shared().clear();
  pluginBundle = &PlugInBundle();
}

void PanelTest::TearDown() {
  pde::RemoveLogSink(sink_);
  pde::ClearUserFullNameOverride();
  // A global that outlives the panel; cleared so that the next test starts without a value.
  ExtendedAcctStr.reset();
}

std::shared_ptr<JobAccountingPDE2> PanelTest::makePanel(ppd_file_t *ppd, std::shared_ptr<FakeHost> *hostOut) {
  auto host = std::make_shared<FakeHost>(ppd);
  if (hostOut) *hostOut = host;
  return JobAccountingPDE2::initWithCallback(host);
}

std::shared_ptr<JobAccountingPDE2> PanelTest::shownPanel(ppd_file_t *ppd, std::shared_ptr<FakeHost> *host) {
  auto panel = makePanel(ppd, host);
  if (panel) ShowPanel(*panel);
  return panel;
}

std::vector<std::string> PanelTest::events(pde::JournalEvent::Kind kind) {
  std::vector<std::string> out;
  for (auto &e : pde::Journal::shared().events())
    if (e.kind == kind) out.push_back(e.text);
  return out;
}

} // namespace test

#pragma GCC diagnostic pop
