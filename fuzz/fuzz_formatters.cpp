// SPDX-License-Identifier: Apache-2.0
// Each formatter's partial-string check on arbitrary UTF-16.
#include "FuzzSupport.h"
#include "Formatters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Setup();
  ppd_file_t *ppd = fuzz::SamplePPD();
  if (size < 1) return 0;
  // The first byte's low bit decides whether the formatters run with the sample PPD or with none;
  // the bytes 01 31 00 give the PPD and the text "1".
  externppd = (data[0] & 1) ? ppd : nullptr;
  pde::String text = fuzz::AsUTF16(data + 1, size - 1);
  JAPWFormatter2 pw;
  PINCodePWFormatter pin;
  JAIDFormatter2 id;
  JobNameFormatter2 job;
  for (pde::Formatter *f : std::initializer_list<pde::Formatter *>{&pw, &pin, &id, &job}) {
    pde::String out;
    bool ok = f->isPartialStringValid(text, &out, nullptr);
    if (text.empty() && !ok) __builtin_trap(); // a field can always be emptied
    // An accepted text has to come back in `out` unchanged, so a formatter must fill it even on
    // success.
    if (ok && out != text) __builtin_trap();
  }
  externppd = nullptr;
  pde::Journal::shared().clear();
  return 0;
}
