// What the host makes of outside bytes before it shows them.
#include "core/Server.h"
#include "core/Text.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// One input with its two expected forms: valid from ValidUTF8, which keeps controls, and terminal
// from TerminalText, which escapes them too.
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
    // Input counts as valid exactly when ValidUTF8 has nothing to change in it.
    EXPECT_EQ(pdehost::IsValidUTF8(c.bytes), c.valid == c.bytes) << c.name;
    EXPECT_EQ(pdehost::TerminalText(c.bytes), c.terminal) << c.name;
  }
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
    std::string quoted = pdehost::ShellQuoted(c.word);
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
    // A socket path comes back whole as the host, and an IPv6 address comes back without its
    // brackets.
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
    // 631 is the port used when the text names none. A colon with nothing after it is refused
    // rather than given that default, and so are 0 and 65536, just outside the range 1 to 65535.
    auto address = pdehost::ParseServerAddress(c.text, 631);
    // A mismatch ends the test here, so the lines below never read an address that is absent.
    ASSERT_EQ(address.has_value(), c.host != nullptr) << c.text;
    if (!address) continue;
    EXPECT_EQ(address->host, c.host) << c.text;
    EXPECT_EQ(address->port, c.port) << c.text;
  }
}

} // namespace
