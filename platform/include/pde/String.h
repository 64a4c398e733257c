// SPDX-License-Identifier: Apache-2.0
// Strings: UTF-16 text with an optional "absent" state, and the encodings
// the panel converts between.
#pragma once

#include "pde/Export.h"
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace pde {

/// Text measured in UTF-16 code units, as the toolkit measures it.
using String = std::u16string;
/// A string that may be absent, which is not the same as empty.
using OptString = std::optional<String>;

/// Text-encoding codes (kept in 64-bit fields such as a panel's PPD encoding).
using StringEncoding = std::uint64_t;
inline constexpr StringEncoding kASCIIStringEncoding = 1;
inline constexpr StringEncoding kUTF8StringEncoding = 4;
inline constexpr StringEncoding kISOLatin1StringEncoding = 5;

/// Decodes bytes in the given encoding; absent for a null pointer, an unknown
/// encoding, or bytes that are not valid in it.
PDE_EXPORT OptString StringWithCString(const char *bytes, StringEncoding encoding);
PDE_EXPORT OptString StringWithBytes(std::string_view bytes, StringEncoding encoding);

/// Decodes bytes in a charset ICU knows by name ("windows-1252",
/// "Shift_JIS", ...); absent for an unknown charset or invalid bytes.
PDE_EXPORT OptString StringWithCharset(std::string_view bytes, const char *charset);

/// Encodes text; absent when a character has no form in the encoding (a lone
/// surrogate has none in UTF-8).
PDE_EXPORT std::optional<std::string> CStringUsingEncoding(const String &text, StringEncoding encoding);

/// UTF-8 form for logs and output; a lone surrogate becomes U+FFFD.
PDE_EXPORT std::string ToUTF8(const String &text);
PDE_EXPORT std::string ToUTF8(const OptString &text, std::string_view absent = "(null)");

/// Text from UTF-8 source literals and program input; invalid bytes become U+FFFD.
PDE_EXPORT String U(std::string_view utf8);

/// Equality that counts canonically equivalent sequences (a precomposed letter
/// and its decomposed form) as equal; otherwise code unit for code unit.
PDE_EXPORT bool CanonicallyEqual(const String &a, const String &b);

/// Fills each "%@" of the format with the next argument in order ("%%" is a
/// percent sign); an absent argument is written as "(null)".
PDE_EXPORT String FormatString(const String &format, std::initializer_list<OptString> args);

/// Whether every code unit is in ISO Latin-1 (U+0000..U+00FF).
PDE_EXPORT bool IsLatin1(const String &text);

/// Unicode's general category of a code point, as the fields' rules ask
/// about it: a letter (L, any of its five kinds), a decimal digit (Nd).
PDE_EXPORT bool IsUnicodeLetter(char32_t c);
PDE_EXPORT bool IsUnicodeDecimalDigit(char32_t c);

} // namespace pde
