// SPDX-License-Identifier: Apache-2.0
// PPD attribute lookup by exact name and the decoding of PPD texts by the
// PPD's declared language encoding.
#include "pde/PPDEncoding.h"

#include <cups/ppd.h>

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <strings.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pde {

namespace {

// The six names libcups knows, with the iconv converter it hands them to
// (libcups converts through the C library's iconv, so the same converter
// gives the same characters, including the C library's own choices such as
// Mac OS Roman's 0xF0 and Shift_JIS X 0213's combining sequences).
struct KnownEncoding {
  const char *name;
  PPDCharset charset;
  const char *converter;
};
constexpr KnownEncoding kKnownEncodings[] = {
    {"ISOLatin1", PPDCharset::ISOLatin1, "ISO-8859-1"},
    {"ISOLatin2", PPDCharset::ISOLatin2, "ISO-8859-2"},
    {"ISOLatin5", PPDCharset::ISOCyrillic, "ISO-8859-5"},
    {"JIS83-RKSJ", PPDCharset::ShiftJISX0213, "SHIFT_JISX0213"},
    {"MacStandard", PPDCharset::MacStandard, "MACINTOSH"},
    {"WindowsANSI", PPDCharset::WindowsANSI, "WINDOWS-1252"},
};

const char *ConverterFor(PPDCharset charset) {
  for (auto &known : kKnownEncodings)
    if (known.charset == charset) return known.converter;
  return nullptr;
}

// The open converters of this thread, one per character set. Opening one
// costs more than a whole decode; a converter never goes stale, so the
// cache is only emptied when the thread ends.
class Converters {
public:
  ~Converters() {
    for (iconv_t cd : open_)
      if (cd && cd != kFailed) iconv_close(cd);
  }
  /// The converter from `charset` to UTF-8 in its initial state, or kFailed.
  iconv_t get(PPDCharset charset, const char *converter) {
    iconv_t &cd = open_[static_cast<size_t>(charset)];
    if (!cd) cd = iconv_open("UTF-8", converter);
    else if (cd != kFailed) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }
  static inline const iconv_t kFailed = reinterpret_cast<iconv_t>(-1);

private:
  iconv_t open_[static_cast<size_t>(PPDCharset::ShiftJISX0213) + 1] = {};
};

// U+FFFD in UTF-8.
constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Bytes through an iconv converter to UTF-8, then to our strings; absent
// when the converter is missing or (unless `replace`) a byte sequence is
// invalid or cut off. With `replace`, each byte that stops the converter
// becomes U+FFFD and decoding goes on after it.
OptString DecodeWithIconv(std::string_view bytes, PPDCharset charset, bool replace = false) {
  static thread_local Converters converters;
  iconv_t cd = converters.get(charset, ConverterFor(charset));
  if (cd == Converters::kFailed) return std::nullopt;
  std::string utf8(bytes.size() * 4 + 8, '\0');
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  size_t used = 0;
  bool ok = true;
  while (inLeft > 0) {
    char *out = utf8.data() + used;
    size_t outLeft = utf8.size() - used;
    size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
    used = static_cast<size_t>(out - utf8.data());
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) {
      utf8.resize(utf8.size() * 2);
      continue;
    }
    if (!replace) {
      ok = false;
      break;
    }
    if (utf8.size() - used < sizeof kReplacement) utf8.resize(utf8.size() * 2);
    std::memcpy(utf8.data() + used, kReplacement, sizeof kReplacement - 1);
    used += sizeof kReplacement - 1;
    ++in, --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // a shift state starts over
  }
  if (ok) { // a converter may hold back a last character until flushed
    char *out = utf8.data() + used;
    size_t outLeft = utf8.size() - used;
    ok = iconv(cd, nullptr, nullptr, &out, &outLeft) != static_cast<size_t>(-1);
    used = static_cast<size_t>(out - utf8.data());
  }
  if (!ok) return std::nullopt;
  utf8.resize(used);
  return StringWithBytes(utf8, kUTF8StringEncoding);
}

} // namespace

PPDCharset PPDCharsetForEncodingName(const char *name) {
  if (!name) return PPDCharset::ISOLatin1;
  for (auto &known : kKnownEncodings)
    if (strcasecmp(name, known.name) == 0) return known.charset;
  return PPDCharset::UTF8;
}

OptString DecodePPDBytes(std::string_view bytes, const char *encodingName) {
  switch (PPDCharset charset = PPDCharsetForEncodingName(encodingName)) {
  case PPDCharset::UTF8:
    return StringWithBytes(bytes, kUTF8StringEncoding);
  case PPDCharset::ISOLatin1:
    return StringWithBytes(bytes, kISOLatin1StringEncoding);
  default:
    return DecodeWithIconv(bytes, charset);
  }
}

String DecodePPDBytesShown(std::string_view bytes, const char *encodingName) {
  switch (PPDCharset charset = PPDCharsetForEncodingName(encodingName)) {
  case PPDCharset::UTF8:
    return U(bytes);
  case PPDCharset::ISOLatin1:
    return *StringWithBytes(bytes, kISOLatin1StringEncoding);
  default:
    return DecodeWithIconv(bytes, charset, true).value_or(U(bytes));
  }
}

OptString DecodePPDBytes(const char *bytes, const char *encodingName) {
  if (!bytes) return std::nullopt;
  return DecodePPDBytes(std::string_view(bytes), encodingName);
}

const char *PPDLanguageEncodingName(ppd_file_t *ppd) {
  if (!ppd) return nullptr;
  const char *name = nullptr;
  for (ppd_attr_t *a = ppdFindAttr(ppd, "LanguageEncoding", nullptr); a;
       a = ppdFindNextAttr(ppd, "LanguageEncoding", nullptr))
    if (std::strcmp(a->name, "LanguageEncoding") == 0) name = a->value ? a->value : "";
  return name;
}

ppd_attr_t *PPDFindAttr(ppd_file_t *ppd, const char *name) {
  if (!ppd || !name) return nullptr;
  // libcups keeps attributes sorted without regard to case, those of one
  // name in file order: the exact one is among these.
  ppd_attr_t *first = ppdFindAttr(ppd, name, nullptr);
  for (ppd_attr_t *a = first; a; a = ppdFindNextAttr(ppd, name, nullptr))
    if (std::strcmp(a->name, name) == 0) return a;
  return first;
}

} // namespace pde

#pragma GCC diagnostic pop
