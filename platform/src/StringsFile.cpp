// SPDX-License-Identifier: Apache-2.0
// Parser of Localizable.strings files.
#include "pde/StringsFile.h"

#include <unicode/utf16.h>

namespace pde {

namespace {

// Turns the file's bytes into UTF-16 by its byte-order mark (UTF-8 when it
// has none); answers absent for bytes that are not valid in that encoding.
OptString DecodeFile(std::string_view bytes, std::string *why) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The size test must stay first, since b() reads without a bounds check.
  if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
    bool little = b(0) == 0xFF;
    // An odd size means that the last code unit is cut in half.
    if (bytes.size() % 2) {
      *why = "UTF-16 file with an odd number of bytes";
      return std::nullopt;
    }
    String out;
    out.reserve(bytes.size() / 2);
    // Starts after the mark. The bytes FF FE 41 00 give the one unit 0x0041, as do FE FF 00 41.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(little ? (b(i) | b(i + 1) << 8) : (b(i) << 8 | b(i + 1))));
    return out;
  }
  // Removed so that the mark does not become the first character of the text.
  if (bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) bytes.remove_prefix(3);
  OptString text = StringWithBytes(bytes, kUTF8StringEncoding);
  if (!text) *why = "the file is not valid UTF-8 (and has no UTF-16 byte-order mark)";
  return text;
}

class Parser {
public:
  Parser(const String &text, const std::string &file) : s_(text), file_(file) {}

  // Reads entries until the text ends or one is malformed. An error stops the parse but leaves the
  // entries already stored in the table.
  void run(StringsTable &table) {
    for (;;) {
      if (!skipSpace()) return fail(table);
      // The text may end only here, between entries; anywhere later it is an error.
      if (i_ >= s_.size()) return;
      String key, value;
      if (!token(key)) return fail(table);
      if (!skipSpace()) return fail(table);
      if (peek() == u';') { // a lone key stands for itself
        ++i_;
        table.entries[key] = key;
        continue;
      }
      if (peek() != u'=') return fail(table, "expected '=' after the key");
      ++i_;
      if (!skipSpace()) return fail(table);
      if (!token(value)) return fail(table);
      if (!skipSpace()) return fail(table);
      if (peek() != u';') return fail(table, "expected ';' after the value");
      ++i_;
      // Stored only once the semicolon is seen, so a broken entry leaves nothing behind. A
      // repeated key takes the last value.
      table.entries[key] = value;
    }
  }

private:
  // Zero at the end matches none of the punctuation tested in run, so a truncated entry gets the
  // ordinary "expected" messages.
  char16_t peek() const { return i_ < s_.size() ? s_[i_] : 0; }

  void fail(StringsTable &table, const char *message = nullptr) {
    // Without a message of its own, the failure reports what skipSpace or token left in error_.
    table.error = LoadError{file_, line_, message ? message : error_};
  }

  // Skips white space and comments; false for an unterminated comment.
  bool skipSpace() {
    while (i_ < s_.size()) {
      char16_t c = s_[i_];
      if (c == u'\n') {
        // Newlines after // comments are counted here too, because that branch stops in front of
        // the newline.
        ++line_;
        ++i_;
      } else if (c == u' ' || c == u'\t' || c == u'\r' || c == 0xFEFF) {
        ++i_;
      } else if (c == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'/') {
        while (i_ < s_.size() && s_[i_] != u'\n') ++i_;
      } else if (c == u'/' && i_ + 1 < s_.size() && s_[i_ + 1] == u'*') {
        int startLine = line_;
        i_ += 2;
        while (i_ < s_.size() && !(s_[i_] == u'*' && i_ + 1 < s_.size() && s_[i_ + 1] == u'/')) {
          if (s_[i_] == u'\n') ++line_;
          ++i_;
        }
        if (i_ >= s_.size()) {
          // The error names the line where the comment opened, not the end of the file.
          line_ = startLine;
          error_ = "unterminated comment";
          return false;
        }
        i_ += 2;
      } else {
        break;
      }
    }
    return true;
  }

  static bool bareChar(char16_t c) {
    // The slash is a bare character, so a//b is one word; a comment is recognised only where
    // skipSpace runs, before a token or punctuation.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'.' || c == u'$' || c == u'-' || c == u'/' || c == u':';
  }

  static int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  }

  // A quoted string with escapes, or a bare word.
  bool token(String &out) {
    if (i_ >= s_.size()) {
      error_ = "unexpected end of file";
      return false;
    }
    if (s_[i_] != u'"') {
      if (!bareChar(s_[i_])) {
        error_ = "expected a quoted string";
        return false;
      }
      while (i_ < s_.size() && bareChar(s_[i_])) out.push_back(s_[i_++]);
      return true;
    }
    int startLine = line_;
    ++i_;
    while (i_ < s_.size() && s_[i_] != u'"') {
      char16_t c = s_[i_++];
      // Quoted strings may span lines, and those newlines must be counted to keep later error
      // lines right.
      if (c == u'\n') ++line_;
      if (c != u'\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last character falls through to the unterminated-string error.
      if (i_ >= s_.size()) break;
      char16_t e = s_[i_++];
      switch (e) {
      case u'n': out.push_back(u'\n'); break;
      case u't': out.push_back(u'\t'); break;
      case u'r': out.push_back(u'\r'); break;
      case u'a': out.push_back(u'\a'); break;
      case u'b': out.push_back(u'\b'); break;
      case u'f': out.push_back(u'\f'); break;
      case u'v': out.push_back(u'\v'); break;
      case u'"': case u'\\': case u'\'': out.push_back(e); break;
      // The escaped newline is kept in the text. It is counted here because the test above saw
      // only the backslash.
      case u'\n': ++line_; out.push_back(u'\n'); break;
      case u'U':
      case u'u': {
        unsigned value = 0;
        int digits = 0;
        while (digits < 4 && i_ < s_.size() && hexValue(s_[i_]) >= 0) value = value * 16 + hexValue(s_[i_++]), ++digits;
        if (digits != 4) {
          error_ = "\\u escape needs four hexadecimal digits";
          return false;
        }
        out.push_back(static_cast<char16_t>(value));
        break;
      }
      default:
        // Octal escapes take one to three digits: \101 is 1*64 + 0*8 + 1 = 65, the letter A. The
        // largest, \777, is 511 and fits a code unit.
        if (e >= u'0' && e <= u'7') {
          unsigned value = e - u'0';
          for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= u'0' && s_[i_] <= u'7'; ++k)
            value = value * 8 + (s_[i_++] - u'0');
          out.push_back(static_cast<char16_t>(value));
        } else {
          error_ = "unknown escape sequence";
          return false;
        }
      }
    }
    // The loop ends at the closing quote or at the end of the text; only the latter is an error.
    if (i_ >= s_.size()) {
      line_ = startLine;
      error_ = "unterminated quoted string";
      return false;
    }
    ++i_; // closing quote
    return true;
  }

  // Both are references, so the text and the file name must outlive the parser.
  const String &s_;
  const std::string &file_;
  size_t i_ = 0;
  int line_ = 1;
  const char *error_ = "syntax error";
};

} // namespace

StringsTable ParseStringsFile(std::string_view bytes, const std::string &file) {
  StringsTable table;
  std::string why;
  OptString text = DecodeFile(bytes, &why);
  if (!text) {
    table.error = LoadError{file, 1, why};
    return table;
  }
  Parser(*text, file).run(table);
  return table;
}

} // namespace pde
