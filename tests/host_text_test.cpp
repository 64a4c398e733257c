// What the host makes of outside bytes before it shows them.
#include "core/Text.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char *name;
  std::string bytes, valid, terminal;
};

TEST(HostText, EscapesWhatIsNotUTF8AndControlsOnATerminal) {
  const Case cases[] = {
      {"plain ASCII", "True", "True", "True"},
      {"two- to four-byte sequences stay", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x96\xA8", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x96\xA8",
       "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x96\xA8"},
      {"a Latin-1 byte", "Tr\xFFue", "Tr\\xFFue", "Tr\\xFFue"},
      {"an overlong slash", "\xC0\xAF", "\\xC0\\xAF", "\\xC0\\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
      {"a sequence cut short at the end", "a\xE2\x82", "a\\xE2\\x82", "a\\xE2\\x82"},
      {"C0 controls, DEL and a C1 control", std::string("a\n\t\x1B[31m\x7F\xC2\x85", 11),
       std::string("a\n\t\x1B[31m\x7F\xC2\x85", 11), "a\\n\\t\\x1B[31m\\x7F\\u0085"},
      {"a NUL byte", std::string("a\0b", 3), std::string("a\0b", 3), "a\\x00b"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pdehost::ValidUTF8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(pdehost::TerminalText(c.bytes), c.terminal) << c.name;
  }
}

} // namespace
