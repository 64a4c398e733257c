// SPDX-License-Identifier: Apache-2.0
// The GoogleTest fixtures shared by the suites: PPDs opened with libcups,
// a recording host callback object, and the panel test's set-up.
#pragma once

#include "JobAccountingPDE2.h"
#include "PPDSnippets.h"
#include "PanelControls.h"
#include "PlugIn.h"
#include "TempFile.h"

#include <pde/pde.h>

#include <gtest/gtest.h>

#include <cups/ppd.h>

#include <memory>
#include <string>
#include <vector>

namespace test {

/// A secret the panel holds, as a plain text for comparing in a test.
inline pde::OptString Plain(const OptSecret &secret) {
  return secret ? pde::OptString(pde::String(secret->view())) : std::nullopt;
}
/// A secret for a test to hand the panel.
inline OptSecret Secret(std::u16string_view text) { return pde::SecretString(text); }

/// A PPD opened from a file or from text, defaults marked; closed at the end.
class PPD {
public:
  static PPD FromFile(const std::string &path, bool markDefaults = true);
  /// `body` follows a standard header; `encoding` is the *LanguageEncoding
  /// line's value, or empty for none. The text is written as given (bytes).
  static PPD FromText(const std::string &body, const std::string &encoding = "UTF-8", bool markDefaults = true);
  PPD(PPD &&other) noexcept : ppd_(other.ppd_) { other.ppd_ = nullptr; }
  ~PPD();
  ppd_file_t *get() const { return ppd_; }
  operator ppd_file_t *() const { return ppd_; }
  void mark(const char *option, const char *choice) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated
    ppdMarkOption(ppd_, option, choice);
#pragma GCC diagnostic pop
  }

private:
  explicit PPD(ppd_file_t *ppd) : ppd_(ppd) {}
  ppd_file_t *ppd_;
};

/// The host's side of a dialog, recording proposals.
class FakeHost : public pde::PDEPluginCallback {
public:
  explicit FakeHost(ppd_file_t *ppd, bool constraints = true) : ppd_(ppd), session_(ppd), constraints_(constraints) {}
  bool respondsToSelector(std::string_view selector) const override {
    return constraints_ && selector == pde::kWillChangePPDOptionKeyValueSelector;
  }
  pde::PrintSettings *printSettings() override { return hasSettings ? &settings : nullptr; }
  pde::PrintSession *printSession() override { return &session_; }
  ppd_file_t *ppdFile() override { return ppd_; }
  bool willChangePPDOptionKeyValue(const pde::String &option, const pde::OptString &choice) override;

  pde::PrintSession &session() { return session_; }
  void set(const std::string &key, const std::string &value);
  /// The value under a key, or "(none)".
  std::string get(const std::string &key) const;

  pde::PrintSettings settings;
  bool hasSettings = true;
  bool accept = true;                    ///< the answer to proposals
  std::vector<std::string> proposals;    ///< "Option=Choice" in order

private:
  ppd_file_t *ppd_;
  pde::PrintSession session_;
  bool constraints_;
};

/// Sets `pluginBundle` to the built bundle and quiets the log for a test.
class PanelTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;
  /// A panel for the PPD through a new host.
  std::shared_ptr<JobAccountingPDE2> makePanel(ppd_file_t *ppd, std::shared_ptr<FakeHost> *host = nullptr);
  /// The same, with its view loaded, values restored and shown once.
  std::shared_ptr<JobAccountingPDE2> shownPanel(ppd_file_t *ppd, std::shared_ptr<FakeHost> *host = nullptr);
  /// The journal's events of a kind, as texts.
  static std::vector<std::string> events(pde::JournalEvent::Kind kind);
  std::vector<std::string> logLines;

private:
  int sink_ = 0;
};

} // namespace test
