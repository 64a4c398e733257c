// Shared pieces of the fuzz targets.
#include "FuzzSupport.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace fuzz {

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  pde::SetLogToStderr(false);
  static std::unique_ptr<pde::Bundle> bundle = pde::Bundle::Open(PDE_BUNDLE_DIR);
  if (!bundle) std::abort();
  pluginBundle = bundle.get();
  pde::Bundle::SetPreferredLanguages({"en"});
  pde::SetUserFullNameOverride(pde::U("Fuzz User"));
}

std::string WriteTemp(const uint8_t *data, size_t size, const char *suffix) {
  std::string path = std::string("/tmp/pdefuzz-XXXXXX") + suffix;
  int fd = mkstemps(path.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
  if (fd < 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  return path;
}

ppd_file_t *SamplePPD() {
  // Closed at exit, after the statics a target made with it (made later,
  // so destroyed first).
  static struct Sample {
    ppd_file_t *ppd = ppdOpenFile(PDE_SOURCE_DIR "/samples/ppd/JobAccounting.ppd");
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
