// SPDX-License-Identifier: Apache-2.0
// String conversions and comparisons.
#include "pde/String.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>

namespace pde {

namespace {

// Appends code point c as UTF-16.
void AppendCodePoint(String &out, UChar32 c) {
  // Code points above U+FFFF don't fit one unit and are split into a surrogate pair: U+1F600
  // becomes D83D DE00.
  if (c <= 0xFFFF) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    out.push_back(static_cast<char16_t>(U16_LEAD(c)));
    out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
}

// Decodes UTF-8; strict answers absent on an invalid sequence, otherwise the
// sequence becomes U+FFFD.
OptString DecodeUTF8(std::string_view bytes, bool strict) {
  String out;
  // Enough for the whole result: a sequence of four bytes gives two units, and shorter ones give
  // one.
  out.reserve(bytes.size());
  const auto *s = reinterpret_cast<const uint8_t *>(bytes.data());
  int32_t length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // U8_NEXT moves i past at least one byte even when the sequence is ill-formed, so the loop
    // ends on all input; c is then negative.
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      if (strict) return std::nullopt;
      c = 0xFFFD;
    }
    AppendCodePoint(out, c);
  }
  return out;
}

} // namespace

OptString StringWithBytes(std::string_view bytes, StringEncoding encoding) {
  switch (encoding) {
  case kUTF8StringEncoding:
    return DecodeUTF8(bytes, true);
  case kISOLatin1StringEncoding: {
    String out(bytes.size(), u'\0');
    // Latin-1 bytes equal the first 256 code points. The cast keeps 0xE9 from being sign-extended
    // to 0xFFE9 where char is signed.
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    return out;
  }
  case kASCIIStringEncoding: {
    String out(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
      auto b = static_cast<unsigned char>(bytes[i]);
      // One byte outside ASCII refuses the whole text; nothing is replaced.
      if (b > 0x7F) return std::nullopt;
      out[i] = b;
    }
    return out;
  }
  default:
    return std::nullopt;
  }
}

OptString StringWithCharset(std::string_view bytes, const char *charset) {
  if (!charset) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  UConverter *conv = ucnv_open(charset, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // By default ICU substitutes U+FFFD for bad bytes. Stopping instead turns them into a failure
  // status, and so into an absent result.
  ucnv_setToUCallBack(conv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  // Output that does not fit here sets an overflow status, which is answered as absent too, never
  // as a cut text.
  String out(bytes.size() * 2 + 1, u'\0');
  int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  // Closed before the status is looked at, so that neither outcome leaks the converter.
  ucnv_close(conv);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<size_t>(n));
  return out;
}

OptString StringWithCString(const char *bytes, StringEncoding encoding) {
  if (!bytes) return std::nullopt;
  // The text ends at the first zero byte; call StringWithBytes for data that may contain one.
  return StringWithBytes(std::string_view(bytes, std::strlen(bytes)), encoding);
}

std::optional<std::string> CStringUsingEncoding(const String &text, StringEncoding encoding) {
  std::string out;
  switch (encoding) {
  case kUTF8StringEncoding: {
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
      UChar32 c;
      U16_NEXT(text.data(), i, text.size(), c);
      // U16_NEXT joins a proper pair into one code point, so a surrogate seen here is unpaired. It
      // has no UTF-8 form, and the conversion is refused.
      if (U_IS_SURROGATE(c)) return std::nullopt;
      uint8_t buf[4];
      int32_t n = 0;
      U8_APPEND_UNSAFE(buf, n, c);
      out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
    }
    return out;
  }
  case kISOLatin1StringEncoding:
  case kASCIIStringEncoding: {
    // In both encodings the byte is the code unit's value: U+00E9 passes for Latin-1 and fails for
    // ASCII. Surrogates exceed either limit, so characters beyond U+FFFF are refused as well.
    char16_t limit = encoding == kASCIIStringEncoding ? 0x7F : 0xFF;
    out.reserve(text.size());
    for (char16_t c : text) {
      if (c > limit) return std::nullopt;
      out.push_back(static_cast<char>(c));
    }
    return out;
  }
  default:
    return std::nullopt;
  }
}

std::string ToUTF8(const String &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    UChar32 c;
    U16_NEXT(text.data(), i, text.size(), c);
    // Unlike CStringUsingEncoding, this conversion has no failure result, so an unpaired surrogate
    // is replaced.
    if (U_IS_SURROGATE(c)) c = 0xFFFD;
    uint8_t buf[4];
    int32_t n = 0;
    U8_APPEND_UNSAFE(buf, n, c);
    out.append(reinterpret_cast<char *>(buf), static_cast<size_t>(n));
  }
  return out;
}

std::string ToUTF8(const OptString &text, std::string_view absent) {
  // Only an absent text takes the substitute; an empty one stays empty.
  return text ? ToUTF8(*text) : std::string(absent);
}

// The dereference relies on the non-strict decoder, which has no path that answers absent.
String U(std::string_view utf8) { return *DecodeUTF8(utf8, false); }

bool CanonicallyEqual(const String &a, const String &b) {
  if (a == b) return true;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return false;
  icu::UnicodeString ua(a.data(), static_cast<int32_t>(a.size()));
  icu::UnicodeString ub(b.data(), static_cast<int32_t>(b.size()));
  // Decomposing both sides makes U+00E9 and "e" followed by U+0301 the same sequence. Case still
  // counts.
  icu::UnicodeString na = nfd->normalize(ua, status);
  icu::UnicodeString nb = nfd->normalize(ub, status);
  return U_SUCCESS(status) && na == nb;
}

String FormatString(const String &format, std::initializer_list<OptString> args) {
  String out;
  auto next = args.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u'@') {
        if (next != args.end()) {
          // An absent argument prints as "(null)", while a %@ with no argument left prints
          // nothing. Inserted text is not scanned again for markers.
          out += next->value_or(u"(null)");
          ++next;
        }
        ++i;
        continue;
      }
      if (format[i + 1] == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
    }
    // A % before another character, or at the end, is copied as it stands: "50%" is unchanged.
    out.push_back(format[i]);
  }
  return out;
}

bool IsLatin1(const String &text) {
  for (char16_t c : text)
    if (c > 0xFF) return false;
  return true;
}

// The range test comes first, so that the cast to ICU's signed type cannot turn a huge value
// negative.
bool IsUnicodeLetter(char32_t c) { return c <= 0x10FFFF && u_isalpha(static_cast<UChar32>(c)); }

bool IsUnicodeDecimalDigit(char32_t c) { return c <= 0x10FFFF && u_isdigit(static_cast<UChar32>(c)); }

} // namespace pde
