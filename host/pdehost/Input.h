// SPDX-License-Identifier: Apache-2.0
// Where pdehost's lines come from: a script file, standard input, or the
// interactive prompt (with line editing and history where libedit is
// installed), and secrets read from the terminal with echo off.
#pragma once

#include <pde/Secret.h>

#include <cstddef>
#include <cstdio>
#include <istream>
#include <streambuf>
#include <optional>
#include <string>

namespace pdehost {

/// The longest line the host takes.
inline constexpr size_t kMaxLineBytes = 1 << 20;

/// A stream buffer that reads a file descriptor and wipes what it read
/// once the reader has taken it: script lines may hold secrets, and a
/// standard stream's buffer (std::cin's is stdio's) keeps them until it
/// happens to be overwritten.
class WipingFdBuffer : public std::streambuf {
public:
  explicit WipingFdBuffer(int fd) : fd_(fd) {}
  ~WipingFdBuffer() override;
  WipingFdBuffer(const WipingFdBuffer &) = delete;
  WipingFdBuffer &operator=(const WipingFdBuffer &) = delete;

protected:
  int_type underflow() override;

private:
  int fd_;
  char buffer_[4096];
};

/// Reads a line from `fd` with echo off where it is a terminal, after
/// showing `prompt` on `out`; nothing at the end of input with nothing read.
std::optional<pde::SecretBytes> ReadHiddenLine(int fd, std::FILE *out, const std::string &prompt);

class Input {
public:
  /// `interactive`: `in` is the terminal, and `out` shows the prompts.
  Input(std::istream &in, bool interactive, std::FILE *out);

  /// The next line, after showing `prompt` at the terminal; false at the
  /// end of input. A line longer than kMaxLineBytes comes back empty with
  /// `tooLong` set: a script stops being read there (a file without a
  /// newline never ends), a prompt skips the rest of that line.
  bool next(std::string &line, bool &tooLong, const char *prompt);
  /// The number of the line read last, counting from 1.
  int lineNumber() const { return lineNo_; }
  /// Keeps a line in the prompt's history (as it may be shown).
  void remember(const std::string &shownLine);
  /// Reads a secret with echo off, the prompt naming the field; nothing at
  /// the end of input.
  std::optional<pde::SecretBytes> readSecret(const std::string &field);

private:
  std::istream &in_;
  bool interactive_;
  std::FILE *out_;
  int lineNo_ = 0;
};

} // namespace pdehost
