// SPDX-License-Identifier: Apache-2.0
// UTF-8 checking, escaping and wiping.
#include "core/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pdecore {

namespace {

/// The length of the well-formed UTF-8 sequence at `s` (0 when there is none):
/// no overlong forms, no surrogates, nothing above U+10FFFF.
size_t SequenceLength(std::string_view s, size_t i, char32_t *cp) {
  // The cast matters where char is signed: byte 0xE2 would otherwise be negative and fail the
  // range tests below.
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  size_t n;
  char32_t v;
  if (c < 0x80) return *cp = c, 1;
  // C0 and C1 could only start overlong forms, F5 and above lie past U+10FFFF, and 80 to BF only
  // continue a sequence, so none of them can lead.
  if (c >= 0xC2 && c <= 0xDF) n = 2, v = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, v = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, v = c & 0x07;
  else return 0;
  // Tested before the loop, so a sequence cut off by the end of the text is refused without
  // reading past it.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    v = (v << 6) | (b(k) & 0x3F);
  }
  if ((n == 3 && (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF))) || (n == 4 && (v < 0x10000 || v > 0x10FFFF)))
    return 0;
  *cp = v;
  return n;
}

std::string Hex(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\x%02X", c);
  return buf;
}

std::string Convert(std::string_view s, bool terminal) {
  std::string out;
  out.reserve(s.size());
  size_t kept = 0; // the bytes from here up to i stay as they are
  for (size_t i = 0; i < s.size();) {
    // Bytes from 0x80 up fail one of the two tests whether char is signed or not, and so reach the
    // decoder.
    if (s[i] >= 0x20 && s[i] < 0x7F) { // printable ASCII, the common case
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t n = SequenceLength(s, i, &cp);
    bool control = terminal && (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F));
    if (n != 0 && !control) {
      i += n;
      continue;
    }
    out.append(s.substr(kept, i - kept));
    if (n == 0) {
      // Only one byte is consumed, so decoding starts afresh at the next: E2 followed by "A" gives
      // "\xE2A".
      out += Hex(static_cast<unsigned char>(s[i++]));
    } else if (cp < 0x80) {
      out += cp == '\n' ? "\\n" : cp == '\t' ? "\\t" : cp == '\r' ? "\\r" : Hex(static_cast<unsigned char>(cp));
      i += n;
    } else {
      char buf[16];
      // Only C1 controls get here, U+0080 to U+009F.
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(cp));
      out += buf;
      i += n;
    }
    kept = i;
  }
  out.append(s.substr(kept));
  return out;
}

} // namespace

bool IsValidUTF8(std::string_view bytes) {
  char32_t cp = 0;
  for (size_t i = 0, n = 0; i < bytes.size(); i += n)
    if ((n = SequenceLength(bytes, i, &cp)) == 0) return false;
  return true;
}

std::string ValidUTF8(std::string_view bytes) { return Convert(bytes, false); }
std::string TerminalText(std::string_view bytes) { return Convert(bytes, true); }

std::string Isolated(std::string_view text) {
  std::string valid = ValidUTF8(text);
  std::string out = "\u2068";
  int open = 0; // isolates opened inside the text (LRI, RLI, FSI)
  char32_t cp = 0;
  for (size_t i = 0, n = 0; i < valid.size(); i += n) {
    n = SequenceLength(valid, i, &cp);
    if (cp >= 0x2066 && cp <= 0x2068) ++open;
    if (cp == 0x2069 && open-- == 0) {
      open = 0;
      continue;
    }
    out.append(valid, i, n);
  }
  return out + "\u2069";
}

std::string Shortened(std::string_view text, size_t chars) {
  if (chars == 0) return {};
  std::string valid = ValidUTF8(text);
  char32_t cp = 0;
  size_t count = 0, cut = std::string::npos;
  for (size_t i = 0, n = 0; i < valid.size(); i += n, ++count) {
    n = SequenceLength(valid, i, &cp);
    // Room for the ellipsis is kept once the text proves too long.
    if (count + 1 == chars) cut = i;
    if (count == chars) return valid.substr(0, cut) + "\u2026";
  }
  return valid;
}

std::string Joined(const std::vector<std::string> &items) {
  std::string out;
  for (const std::string &item : items) out.append(out.empty() ? "" : ", ").append(item);
  return out;
}

std::string ShellQuoted(std::string_view word) {
  auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c && std::strchr("_./:@%+=,-", c));
  };
  if (!word.empty() && std::all_of(word.begin(), word.end(), plain))
    return std::string(word);
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void Wipe(std::string &text) {
  // The capacity, not the size: an earlier, longer text may have left bytes past the present end.
  if (text.capacity()) explicit_bzero(text.data(), text.capacity());
  text.clear();
}
void Wipe(std::u16string &text) {
  if (text.capacity()) explicit_bzero(text.data(), text.capacity() * sizeof(char16_t));
  text.clear();
}

} // namespace pdecore
