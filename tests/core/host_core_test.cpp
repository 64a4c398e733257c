// SPDX-License-Identifier: Apache-2.0
// The host core's own rules: one command-line grammar for every program,
// the files a user names opened without blocking and checked by kind, and
// what a server that cannot be reached is told as.
#include "core/CommandLine.h"
#include "core/Files.h"
#include "core/Server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using pdecore::FileKind;

struct Parsed {
  std::string ppd, wait, failure, out;
  bool flag = false, waited = false, exitNow = false;
  std::vector<std::string> operands;
};

Parsed Parse(std::vector<std::string> words) {
  Parsed p;
  const pdecore::OptionSpec options[] = {
      pdecore::ValueOption("--ppd", "FILE", &p.ppd, "the PPD"),
      pdecore::SwitchOption("--json", &p.flag, "JSON"),
      {"--wait", "SECONDS", "wait",
       [&p](const std::string &value, char *) -> pdecore::Status {
         p.waited = true;
         p.wait = value;
         return pdecore::OK();
       },
       true},
      {"--settings-file", "FILE", "a file",
       [](const std::string &value, char *) -> pdecore::Status { return pdecore::FailIn(value, 3, "expected KEY=VALUE"); }},
  };
  const pdecore::ProgramSpec program{"prog", "1.0", "[--] [SCRIPT]", "What prog does.", "SCRIPT", 0, 1, "", options};
  std::vector<char *> argv{const_cast<char *>("prog")};
  for (auto &w : words) argv.push_back(w.data());
  char *text = nullptr;
  size_t length = 0;
  std::FILE *out = open_memstream(&text, &length);
  auto line = pdecore::ParseCommandLine(program, static_cast<int>(argv.size()), argv.data(), out);
  std::fclose(out);
  p.out.assign(text, length);
  std::free(text);
  if (!line) p.failure = line.error().text();
  else p.operands = line->operands, p.exitNow = line->exitNow;
  return p;
}

TEST(CommandLine, OneGrammarForEveryProgram) {
  struct Case {
    std::vector<std::string> args;
    std::string ppd, failure;
    std::vector<std::string> operands;
  } cases[] = {
      {{"--ppd", "a.ppd", "s"}, "a.ppd", "", {"s"}},
      {{"--ppd=a.ppd"}, "a.ppd", "", {}},
      {{"--ppd=a=b"}, "a=b", "", {}},
      {{"--ppd"}, "", "--ppd needs a value", {}},
      {{"--ppd="}, "", "--ppd needs a value", {}},
      {{"--json=yes"}, "", "--json takes no value", {}},
      {{"--pp=x"}, "", "unknown option --pp", {}},
      {{"-x"}, "", "unknown option -x", {}},
      {{"-"}, "", "", {"-"}},
      {{"--", "--ppd"}, "", "", {"--ppd"}},
      {{"a", "b"}, "", "only one SCRIPT", {}},
      {{""}, "", "the SCRIPT name is empty", {}},
      {{"--settings-file", "f"}, "", "f:3: expected KEY=VALUE", {}},
  };
  for (auto &c : cases) {
    std::string trace;
    for (auto &a : c.args) trace += "[" + a + "]";
    SCOPED_TRACE(trace);
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.failure, c.failure);
    EXPECT_EQ(p.ppd, c.ppd);
    if (c.failure.empty()) {
      EXPECT_EQ(p.operands, c.operands);
    }
  }
}

TEST(CommandLine, AnOptionalValueComesOnlyAfterTheEqualsSign) {
  Parsed bare = Parse({"--wait", "script"});
  EXPECT_TRUE(bare.waited);
  EXPECT_EQ(bare.wait, "");
  EXPECT_EQ(bare.operands, std::vector<std::string>{"script"});
  Parsed given = Parse({"--wait=20"});
  EXPECT_EQ(given.wait, "20");
}

TEST(CommandLine, HelpIsMadeFromTheTableAndEndsTheRun) {
  for (const char *help : {"-h", "--help"}) {
    Parsed p = Parse({"--ppd", "x", help, "--nonsense"});
    EXPECT_TRUE(p.exitNow);
    EXPECT_EQ(p.failure, "");
    for (const char *line : {"usage: prog [options] [--] [SCRIPT]", "What prog does.", "  --ppd FILE ", "  --json ",
                             "  --wait[=SECONDS] ", "  -h, --help ", "  --version "})
      EXPECT_NE(p.out.find(line), std::string::npos) << line << " in\n" << p.out;
  }
  EXPECT_EQ(Parse({"--version"}).out, "prog 1.0\n");
}

class Files : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pdefiles-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    dir = pattern;
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    std::ofstream(dir + "/empty");
    std::ofstream(dir + "/text") << "text\n";
    std::ofstream(dir + "/big") << std::string((1 << 20) + 1, 'x');
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(Files, EachKindIsOpenedWithoutBlockingAndChecked) {
  struct Case {
    std::string path;
    FileKind kind;
    std::string failure; // empty: opened
  } cases[] = {
      {dir, FileKind::PPD, dir + ": Is a directory"},
      {dir, FileKind::Script, dir + ": Is a directory"},
      {dir + "/fifo", FileKind::PPD, dir + "/fifo: not a regular file"}, // and no wait for a writer
      {dir + "/fifo", FileKind::SettingsFile, dir + "/fifo: not a regular file"},
      {dir + "/fifo", FileKind::Document, dir + "/fifo: not a regular file"},
      {dir + "/fifo", FileKind::Script, ""}, // a script may come from a pipe
      {"/dev/zero", FileKind::Document, "/dev/zero: not a regular file"},
      {dir + "/empty", FileKind::Document, dir + "/empty: the document is empty"},
      {dir + "/empty", FileKind::PPD, ""},
      {dir + "/big", FileKind::SettingsFile, dir + "/big: longer than 1 MiB"},
      {dir + "/big", FileKind::Document, ""},
      {dir + "/missing", FileKind::PPD, dir + "/missing: No such file or directory"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    auto file = pdecore::OpenForReading(c.path, c.kind);
    EXPECT_EQ(file ? std::string() : file.error().text(), c.failure);
    if (file) {
      int flags = fcntl(file->fd(), F_GETFL);
      EXPECT_FALSE(flags & O_NONBLOCK); // blocking again for the reader
    }
  }
}

TEST_F(Files, AWholeFileIsReadWithItsMode) {
  chmod((dir + "/text").c_str(), 0640);
  unsigned mode = 0;
  auto text = pdecore::ReadWholeFile(dir + "/text", FileKind::SettingsFile, &mode);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "text\n");
  EXPECT_EQ(mode, 0640u);
}

} // namespace

// libcups says "Host is down" for every domain socket it cannot reach; the
// message tells which trouble it is.
TEST_F(Files, ASocketThatCannotBeReachedSaysWhy) {
  const std::string bound = dir + "/bound.sock"; // bound, and no server listens
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", bound.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  struct Case {
    std::string path, reason;
  } cases[] = {
      {dir + "/missing.sock", "No such file or directory"},
      {dir + "/text", "not a socket"},
      {bound, "Connection refused"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    auto connection = pdecore::Connection::Open(c.path);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().message(), "cannot reach the print server " + c.path + ": " + c.reason);
  }
  close(fd);
}
