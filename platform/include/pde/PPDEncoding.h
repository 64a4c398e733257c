// SPDX-License-Identifier: Apache-2.0
// PPD texts as libcups reads them: attribute lookup by exact name, and the
// character set a PPD's *LanguageEncoding names.
#pragma once

#include "pde/Export.h"
#include "pde/String.h"

#include <string_view>

// libcups's PPD handle and attribute, as <cups/ppd.h> declares them.
struct ppd_file_s;
typedef struct ppd_file_s ppd_file_t;
struct ppd_attr_s;
typedef struct ppd_attr_s ppd_attr_t;

namespace pde {

/// The character sets libcups 2.4 decodes a PPD's texts in.
enum class PPDCharset {
  UTF8,          ///< bytes taken as they stand
  ISOLatin1,     ///< ISO 8859-1
  ISOLatin2,     ///< ISO 8859-2
  ISOCyrillic,   ///< ISO 8859-5, which libcups reads for "ISOLatin5"
  WindowsANSI,   ///< Windows code page 1252
  MacStandard,   ///< Mac OS Roman
  ShiftJISX0213, ///< Shift_JIS with the JIS X 0213 planes
};

/// The character set libcups uses for a *LanguageEncoding value: its six
/// names matched without regard to case, UTF-8 for any other name (also
/// "Unicode", "None" and the empty value), ISO 8859-1 when the PPD declares
/// none (a null name).
PDE_EXPORT PPDCharset PPDCharsetForEncodingName(const char *name);

/// Decodes bytes of a PPD in the character set `encodingName` selects, as
/// libcups decodes option and choice texts; absent for a null pointer or
/// bytes that are not valid in that set (where libcups would cut a text
/// short at the first such byte).
PDE_EXPORT OptString DecodePPDBytes(std::string_view bytes, const char *encodingName);
PDE_EXPORT OptString DecodePPDBytes(const char *bytes, const char *encodingName);

/// What a user is shown of PPD bytes: the same decoding, except that each
/// byte that is not valid in the set becomes U+FFFD (the rest still shows).
PDE_EXPORT String DecodePPDBytesShown(std::string_view bytes, const char *encodingName);

/// The *LanguageEncoding value libcups decodes the PPD with, or null when it
/// declares none. libcups reads only that exact keyword, and a later line
/// overrides an earlier one.
PDE_EXPORT const char *PPDLanguageEncodingName(ppd_file_t *ppd);

/// The first attribute whose name is exactly `name` (any specifier), else
/// the first that matches it without regard to case (what `ppdFindAttr`
/// answers), else null. Names that differ only in case, such as
/// "AccountMaxIDLength" and "AccountmaxIDLength", thus stay apart.
PDE_EXPORT ppd_attr_t *PPDFindAttr(ppd_file_t *ppd, const char *name);

} // namespace pde
