// SPDX-License-Identifier: Apache-2.0
// A plain host callback object for benchmarks and fuzz targets: print
// settings, a session reporting the dialog's PPD, and choices marked with
// libcups as they are proposed.
#pragma once

#include <pde/HostInterface.h>

#include <cups/ppd.h>

namespace test {

class MarkingHost : public pde::PDEPluginCallback {
public:
  explicit MarkingHost(ppd_file_t *ppd) : ppd_(ppd), session_(ppd) {}
  bool respondsToSelector(std::string_view s) const override { return s == pde::kWillChangePPDOptionKeyValueSelector; }
  pde::PrintSettings *printSettings() override { return &settings_; }
  pde::PrintSession *printSession() override { return &session_; }
  ppd_file_t *ppdFile() override { return ppd_; }
  bool willChangePPDOptionKeyValue(const pde::String &option, const pde::OptString &choice) override {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return choice && ppdMarkOption(ppd_, pde::ToUTF8(option).c_str(), pde::ToUTF8(*choice).c_str()) == 0;
#pragma GCC diagnostic pop
  }

private:
  ppd_file_t *ppd_;
  pde::PrintSession session_;
  pde::PrintSettings settings_;
};

} // namespace test
