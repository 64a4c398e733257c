// Where pdehost's lines come from: a script file, standard input, or the
// interactive prompt (with line editing and history where libedit is
// installed), and secrets read from the terminal with echo off.
#pragma once

#include <cstddef>
#include <cstdio>
#include <istream>
#include <optional>
#include <string>

namespace pdehost {

/// The longest line the host takes.
inline constexpr size_t kMaxLineBytes = 1 << 20;

class Input {
public:
  /// `interactive`: `in` is the terminal, and `out` shows the prompts.
  Input(std::istream &in, bool interactive, std::FILE *out);

  /// The next line, after showing `prompt` at the terminal; false at the
  /// end of input. A line longer than kMaxLineBytes comes back empty with
  /// `tooLong` set (the rest of it is skipped, never held).
  bool next(std::string &line, bool &tooLong, const char *prompt);
  /// The number of the line read last, counting from 1.
  int lineNumber() const { return lineNo_; }
  /// Keeps a line in the prompt's history (as it may be shown).
  void remember(const std::string &shownLine);
  /// Reads a secret with echo off, the prompt naming the field; nothing at
  /// the end of input.
  std::optional<std::string> readSecret(const std::string &field);

private:
  std::istream &in_;
  bool interactive_;
  std::FILE *out_;
  int lineNo_ = 0;
};

} // namespace pdehost
