// SPDX-License-Identifier: Apache-2.0
// What the host makes of outside bytes before it shows them.
#include "core/Server.h"
#include "core/Text.h"

#include <gtest/gtest.h>

#include <cstdio>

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
    EXPECT_EQ(pdecore::ValidUTF8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(pdecore::IsValidUTF8(c.bytes), c.valid == c.bytes) << c.name;
    EXPECT_EQ(pdecore::TerminalText(c.bytes), c.terminal) << c.name;
  }
}

// Job text set apart from the agent's words: whatever the text holds, the
// wrapper's own isolate is the one that closes it.
TEST(HostText, IsolatesJobText) {
  struct {
    const char *name;
    std::string text, isolated;
  } const cases[] = {
      {"plain", "report.pdf", "\u2068report.pdf\u2069"},
      {"empty", "", "\u2068\u2069"},
      {"a right-to-left override is closed by the wrapper", "\u202Efdp.txt", "\u2068\u202Efdp.txt\u2069"},
      {"a closing isolate that opens nothing is dropped", "a\u2069\u202Eb", "\u2068a\u202Eb\u2069"},
      {"an isolate of its own stays", "\u2067x\u2069y", "\u2068\u2067x\u2069y\u2069"},
      {"one closing too many is dropped", "\u2066x\u2069\u2069y", "\u2068\u2066x\u2069y\u2069"},
      {"bytes that are not UTF-8 are shown escaped", "a\xFF", "\u2068a\\xFF\u2069"},
  };
  for (const auto &c : cases) EXPECT_EQ(pdecore::Isolated(c.text), c.isolated) << c.name;
}

TEST(HostText, ShortensBetweenCharacters) {
  struct {
    std::string text;
    size_t chars;
    std::string shortened;
  } const cases[] = {
      {"abcdef", 6, "abcdef"},         {"abcdefg", 6, "abcde\u2026"},
      {"\u00e4\u00f6\u00fc\u00df", 3, "\u00e4\u00f6\u2026"}, {"\u00e4\u00f6\u00fc", 3, "\u00e4\u00f6\u00fc"},
      {"\U0001F5A8\U0001F5A8", 1, "\u2026"}, {"", 4, ""}, {"abc", 0, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(pdecore::Shortened(c.text, c.chars), c.shortened) << c.text;
  // A 252-character name, as a job may carry, fits in 80.
  EXPECT_EQ(pdecore::Shortened(std::string(252, 'x'), 80), std::string(79, 'x') + "\u2026");
}

// A word for a command the user types: a shell reads each back as it was.
TEST(HostText, ShellQuotedWordsReadBackAsTheyWere) {
  const struct {
    const char *word, *quoted;
  } cases[] = {
      {"127.0.0.1:8631", "127.0.0.1:8631"},
      {"/run/cups/cups.sock", "/run/cups/cups.sock"},
      {"[::1]:631", "'[::1]:631'"},
      {"", "''"},
      {"/tmp/a b/cups.sock", "'/tmp/a b/cups.sock'"},
      {"/tmp/it's", "'/tmp/it'\\''s'"},
      {"/tmp/$(reboot)`id`;x|y&z*", "'/tmp/$(reboot)`id`;x|y&z*'"},
      {"/tmp/~\\\"\n", "'/tmp/~\\\"\n'"},
  };
  for (const auto &c : cases) {
    std::string quoted = pdecore::ShellQuoted(c.word);
    EXPECT_EQ(quoted, c.quoted) << c.word;
    // What the shell makes of it.
    std::string command = "printf %s " + quoted;
    std::FILE *shell = popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string read;
    for (int ch; (ch = std::fgetc(shell)) != EOF;) read += static_cast<char>(ch);
    EXPECT_EQ(pclose(shell), 0) << quoted;
    EXPECT_EQ(read, c.word) << quoted;
  }
}

// --server values: what each names, and what is refused (an IPv6 address
// keeps the colons inside its brackets).
TEST(ServerAddress, SplitsHostAndPort) {
  struct {
    const char *text;
    const char *host; // nullptr: refused
    int port;
  } const cases[] = {
      {"localhost", "localhost", 631},     {"print.example:8631", "print.example", 8631},
      {"[::1]", "::1", 631},               {"[::1]:8631", "::1", 8631},
      {"/run/cups/cups.sock", "/run/cups/cups.sock", 631},
      {"", nullptr, 0},                    {"host:", nullptr, 0},
      {"host:0", nullptr, 0},              {"host:65536", nullptr, 0},
      {"[::1", nullptr, 0},                {"[]", nullptr, 0},
      {"[::1]8631", nullptr, 0},           {":631", nullptr, 0},
      {"a b", nullptr, 0},                 {"host:12x", nullptr, 0},
  };
  for (const auto &c : cases) {
    auto address = pdecore::ParseServerAddress(c.text, 631);
    ASSERT_EQ(address.has_value(), c.host != nullptr) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

} // namespace
