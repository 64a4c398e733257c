// SPDX-License-Identifier: Apache-2.0
// The printf-style formatting engine: Format and FormatV, with "%@".
#include "pde/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace pde {

namespace {

// One conversion of a format, as parsed: "%" flags width precision length
// conversion. A width or precision of kStar is taken from the arguments.
constexpr int kNone = -1;
constexpr int kStar = -2;

struct Conversion {
  std::string flags;
  int width = kNone;
  int precision = kNone;
  std::string length; // "", "hh", "h", "l", "ll", "j", "z", "t" or "L"
  char conversion = 0;
};

// Literal text followed by at most one conversion.
struct Piece {
  std::string literal;
  std::optional<Conversion> conversion;
};

// The length modifiers each conversion accepts.
bool LengthFits(char conversion, const std::string &length) {
  switch (conversion) {
  case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
    return length != "L";
  case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
    return length.empty() || length == "l" || length == "L";
  case 'c': case 's':
    return length.empty() || length == "l";
  case 'p': case 'C': case 'S': case '@':
    return length.empty();
  default:
    return false; // "%n", "%m", "%5%", letters printf does not know, ...
  }
}

// A field number: digits (at most kMaxFieldWidth) or "*".
bool ParseField(const char *&p, int &field) {
  if (*p == '*') {
    ++p;
    field = kStar;
    return true;
  }
  long value = 0;
  while (*p >= '0' && *p <= '9') {
    value = value * 10 + (*p++ - '0');
    if (value > kMaxFieldWidth) return false;
  }
  field = static_cast<int>(value);
  return true;
}

// Splits a format into pieces; nothing when it holds a conversion that cannot
// be expanded safely (a positional argument such as "%1$d" or "%*1$d" does
// not parse).
std::optional<std::vector<Piece>> Parse(const char *format) {
  std::vector<Piece> pieces(1);
  for (const char *p = format; *p;) {
    if (*p != '%') {
      pieces.back().literal.push_back(*p++);
      continue;
    }
    ++p;
    if (*p == '%') {
      pieces.back().literal.push_back(*p++);
      continue;
    }
    Conversion c;
    while (*p && std::strchr("-+ #0'", *p)) c.flags.push_back(*p++);
    if ((*p >= '1' && *p <= '9') || *p == '*') {
      if (!ParseField(p, c.width)) return std::nullopt;
    }
    if (*p == '.') {
      ++p;
      if (!ParseField(p, c.precision)) return std::nullopt;
    }
    if (*p == 'h' || *p == 'l') {
      c.length.push_back(*p++);
      if (*p == c.length[0]) c.length.push_back(*p++);
    } else if (*p == 'q') {
      c.length = "ll";
      ++p;
    } else if (*p && std::strchr("jztL", *p)) {
      c.length.push_back(*p++);
    }
    c.conversion = *p;
    if (!LengthFits(c.conversion, c.length)) return std::nullopt;
    ++p;
    pieces.back().conversion = std::move(c);
    pieces.emplace_back();
  }
  return pieces;
}

// printf of one conversion with its one argument, appended to `out`.
template <typename T> bool AppendPrintf(std::string &out, const std::string &spec, T value) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, spec.c_str(), value);
  if (n < 0) return false;
  if (static_cast<size_t>(n) < sizeof buf) {
    out.append(buf, static_cast<size_t>(n));
    return true;
  }
  size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, spec.c_str(), value);
  out.resize(at + static_cast<size_t>(n));
  return true;
}

// Text written as "%s" would with these flags, width and precision, except
// that the precision never splits a UTF-8 character.
void AppendText(std::string &out, std::string text, const Conversion &c) {
  if (c.precision >= 0 && text.size() > static_cast<size_t>(c.precision)) {
    size_t cut = static_cast<size_t>(c.precision);
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  size_t pad = c.width > 0 && text.size() < static_cast<size_t>(c.width) ? c.width - text.size() : 0;
  if (c.flags.find('-') != std::string::npos) {
    out += text;
    out.append(pad, ' ');
  } else {
    out.append(pad, ' ');
    out += text;
  }
}

// A wide character as UTF-8 (one that is no character becomes U+FFFD).
void AppendWide(std::string &out, wchar_t wc) {
  auto c = static_cast<uint32_t>(wc);
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// An integer conversion: the argument of the type its length names.
template <typename Signed, typename Unsigned>
bool AppendInteger(std::string &out, const std::string &spec, bool isSigned, va_list &args) {
  if (isSigned) return AppendPrintf(out, spec, va_arg(args, Signed));
  return AppendPrintf(out, spec, va_arg(args, Unsigned));
}

// Expands one conversion, taking its arguments; false when printf fails or
// a width or precision from the arguments is out of bounds.
bool Expand(std::string &out, Conversion c, va_list &args) {
  if (c.width == kStar) {
    long width = va_arg(args, int);
    if (width < 0) {
      c.flags.push_back('-');
      width = -width;
    }
    if (width > kMaxFieldWidth) return false;
    c.width = static_cast<int>(width);
  }
  if (c.precision == kStar) {
    int precision = va_arg(args, int);
    if (precision > kMaxFieldWidth) return false;
    c.precision = precision < 0 ? kNone : precision;
  }
  const bool wide = c.length == "l" || c.conversion == 'C' || c.conversion == 'S';
  switch (c.conversion) {
  case 'c':
  case 'C':
    if (wide) {
      std::string text;
      AppendWide(text, static_cast<wchar_t>(va_arg(args, wint_t)));
      c.precision = kNone; // no precision for a character
      AppendText(out, std::move(text), c);
      return true;
    }
    break;
  case 's':
  case 'S':
    if (wide) {
      const wchar_t *s = va_arg(args, const wchar_t *);
      std::string text;
      if (!s) text = c.precision >= 0 && c.precision < 6 ? "" : "(null)";
      for (; s && *s; ++s) AppendWide(text, *s);
      AppendText(out, std::move(text), c);
      return true;
    }
    break;
  case '@':
    AppendText(out, ToUTF8(DescriptionOf(va_arg(args, const Object *))), c);
    return true;
  default:
    break;
  }
  std::string spec = "%" + c.flags;
  if (c.width >= 0) spec += std::to_string(c.width);
  if (c.precision >= 0) spec += "." + std::to_string(c.precision);
  spec += c.length;
  spec.push_back(c.conversion);
  const bool isSigned = c.conversion == 'd' || c.conversion == 'i';
  switch (c.conversion) {
  case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
    if (c.length == "l") return AppendInteger<long, unsigned long>(out, spec, isSigned, args);
    if (c.length == "ll") return AppendInteger<long long, unsigned long long>(out, spec, isSigned, args);
    if (c.length == "j") return AppendInteger<intmax_t, uintmax_t>(out, spec, isSigned, args);
    if (c.length == "z") return AppendInteger<std::make_signed_t<size_t>, size_t>(out, spec, isSigned, args);
    if (c.length == "t") return AppendInteger<ptrdiff_t, std::make_unsigned_t<ptrdiff_t>>(out, spec, isSigned, args);
    return AppendInteger<int, unsigned>(out, spec, isSigned, args); // "hh" and "h" narrow it themselves
  case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
    if (c.length == "L") return AppendPrintf(out, spec, va_arg(args, long double));
    return AppendPrintf(out, spec, va_arg(args, double));
  case 'c':
    return AppendPrintf(out, spec, va_arg(args, int));
  case 's': {
    const char *s = va_arg(args, const char *);
    if (!s) { // as the C library writes it
      AppendText(out, c.precision >= 0 && c.precision < 6 ? "" : "(null)", c);
      return true;
    }
    return AppendPrintf(out, spec, s);
  }
  case 'p':
    return AppendPrintf(out, spec, va_arg(args, void *));
  default:
    return false;
  }
}

} // namespace

std::string FormatV(const char *format, va_list argsIn) {
  if (!format) return {};
  std::optional<std::vector<Piece>> pieces = Parse(format);
  if (!pieces) return format;
  std::string out;
  va_list args;
  va_copy(args, argsIn);
  bool ok = true;
  for (const Piece &piece : *pieces) {
    out += piece.literal;
    if (piece.conversion && !(ok = Expand(out, *piece.conversion, args))) break;
  }
  va_end(args);
  return ok ? out : std::string(format);
}

std::string Format(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = FormatV(format, args);
  va_end(args);
  return s;
}

} // namespace pde
