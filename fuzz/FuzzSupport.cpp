// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the fuzz targets.
#include "FuzzSupport.h"
#include "PlugIn.h"
#include "TempFile.h"

#include <cstdlib>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace fuzz {

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  pde::SetLogToStderr(false);
  pluginBundle = &test::PlugInBundle();
  pde::Bundle::SetPreferredLanguages({"en"});
  pde::SetUserFullNameOverride(pde::U("Fuzz User"));
}

std::string WriteTemp(const uint8_t *data, size_t size, const char *suffix) {
  std::string path = test::WriteTempFile(std::string_view(reinterpret_cast<const char *>(data), size), suffix);
  if (path.empty()) std::abort();
  return path;
}

ppd_file_t *SamplePPD() {
  // Closed at exit, after the statics a target made with it (made later,
  // so destroyed first).
  static struct Sample {
    ppd_file_t *ppd = ppdOpenFile(test::SamplePPD("JobAccounting.ppd").c_str());
    ~Sample() { ppdClose(ppd); }
  } sample;
  if (!sample.ppd) std::abort();
  static bool marked = (ppdMarkDefaults(sample.ppd), true);
  (void)marked;
  return sample.ppd;
}

pde::String AsUTF16(const uint8_t *data, size_t size) {
  pde::String out;
  for (size_t i = 0; i + 1 < size; i += 2) out.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  return out;
}

} // namespace fuzz

#pragma GCC diagnostic pop
