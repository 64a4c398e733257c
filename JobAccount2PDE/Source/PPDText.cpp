// Reading and decoding the PPD's texts.
#include "PPDText.h"

#include <pde/PPDEncoding.h>

#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

const char *GetCFStrFromPPD(ppd_file_t *ppd, const char *name) {
  if (!ppd || !name) return nullptr;
  ppd_attr_t *attr = pde::PPDFindAttr(ppd, name);
  return attr ? attr->value : nullptr;
}

pde::StringEncoding PPDTextEncoding(const ppd_file_t *ppd) {
  if (ppd && ppd->lang_encoding && std::strcmp(ppd->lang_encoding, "UTF-8") == 0) return pde::kUTF8StringEncoding;
  return pde::kISOLatin1StringEncoding;
}

pde::OptString DecodePPDText(const char *text) { return pde::StringWithCString(text, pde::kUTF8StringEncoding); }

// ASCII other than '\' and '~' reads the same in every character set a PPD
// may declare (Shift_JIS alone reads those two as a yen sign and an
// overline): for such a value the declaration need not be looked up.
static bool ReadsAlikeInEveryEncoding(const char *value) {
  for (; *value; ++value)
    if (static_cast<unsigned char>(*value) >= 0x80 || *value == '\\' || *value == '~') return false;
  return true;
}

pde::OptString DecodePPDAttrValue(ppd_file_t *ppd, const char *value) {
  if (value && ReadsAlikeInEveryEncoding(value)) return pde::StringWithBytes(value, pde::kUTF8StringEncoding);
  return pde::DecodePPDBytes(value, pde::PPDLanguageEncodingName(ppd));
}

pde::OptString ShownPPDText(const char *text) {
  if (!text) return std::nullopt;
  return pde::U(text); // libcups hands these over as UTF-8
}

pde::OptString ShownPPDAttrValue(ppd_file_t *ppd, const char *value) {
  if (!value) return std::nullopt;
  if (ReadsAlikeInEveryEncoding(value)) return pde::U(value);
  return pde::DecodePPDBytesShown(value, pde::PPDLanguageEncodingName(ppd));
}

#pragma GCC diagnostic pop
