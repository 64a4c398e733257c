// Shared pieces of the fuzz targets: a host, the bundle, and writing an
// input to a file for the loaders that read files.
#pragma once

#include "JobAccountingPDE2.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

class Host : public pde::PDEPluginCallback {
public:
  explicit Host(ppd_file_t *ppd) : ppd_(ppd), session_(ppd) {}
  bool respondsToSelector(std::string_view s) const override { return s == pde::kWillChangePPDOptionKeyValueSelector; }
  pde::PrintSettings *printSettings() override { return &settings_; }
  pde::PrintSession *printSession() override { return &session_; }
  ppd_file_t *ppdFile() override { return ppd_; }
  bool willChangePPDOptionKeyValue(const pde::String &option, const pde::OptString &choice) override;

private:
  ppd_file_t *ppd_;
  pde::PrintSession session_;
  pde::PrintSettings settings_;
};

/// Quiets the log, opens the bundle into `pluginBundle`; once per process.
void Setup();
/// Writes the bytes to a private temporary file; answers its path.
std::string WriteTemp(const uint8_t *data, size_t size, const char *suffix);
/// The bytes as UTF-16 code units (pairs of bytes, little-endian).
pde::String AsUTF16(const uint8_t *data, size_t size);

} // namespace fuzz
