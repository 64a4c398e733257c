// SPDX-License-Identifier: Apache-2.0
// Reading script lines and the prompt's.
#include "pdehost/Input.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>
#ifdef PDE_HAVE_LIBEDIT
#include <dlfcn.h>
#include <editline/readline.h> // the two calls' types; the library is loaded at run time
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pdehost {

namespace {

// The terminal's settings while a secret is read with echo off, restored
// also when Ctrl-C ends the program then.
struct termios gSavedTerminal;
volatile sig_atomic_t gEchoOff = 0;
volatile sig_atomic_t gEchoFd = STDIN_FILENO;
void RestoreTerminalAndDie(int signal) {
  if (gEchoOff) tcsetattr(gEchoFd, TCSAFLUSH, &gSavedTerminal);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

#ifdef PDE_HAVE_LIBEDIT
// Line editing and history at the interactive prompt. The library is loaded
// the first time a prompt is interactive, so a script never pays for
// loading it; where it cannot be loaded the prompt is a plain one.
struct LineEditor {
  decltype(&::readline) readLine = nullptr;
  decltype(&::add_history) addHistory = nullptr;
};
const LineEditor &Editor() {
  static const LineEditor editor = [] {
    LineEditor e;
    void *library = dlopen(PDE_LIBEDIT_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) return e;
    e.readLine = reinterpret_cast<decltype(e.readLine)>(dlsym(library, "readline"));
    e.addHistory = reinterpret_cast<decltype(e.addHistory)>(dlsym(library, "add_history"));
    if (!e.readLine || !e.addHistory) e = {};
    return e; // stays loaded for the process
  }();
  return editor;
}
#endif

// `skipRest`: a line that is too long is read on to its end (at a
// prompt); otherwise reading stops there.
bool ReadBoundedLine(std::istream &in, std::string &line, bool &tooLong, bool skipRest) {
  std::streambuf *buf = in.rdbuf();
  bool any = false;
  for (;;) {
    int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any;
    }
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxLineBytes) {
      line.push_back(static_cast<char>(c));
    } else {
      tooLong = true;
      if (!skipRest) return true;
    }
  }
}

} // namespace

WipingFdBuffer::~WipingFdBuffer() { explicit_bzero(buffer_, sizeof buffer_); }

WipingFdBuffer::int_type WipingFdBuffer::underflow() {
  // What the reader has taken so far goes before the next read.
  explicit_bzero(buffer_, sizeof buffer_);
  for (;;) {
    ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      setg(buffer_, buffer_, buffer_);
      return traits_type::eof();
    }
    setg(buffer_, buffer_, buffer_ + n);
    return traits_type::to_int_type(buffer_[0]);
  }
}

Input::Input(std::istream &in, bool interactive, std::FILE *out) : in_(in), interactive_(interactive), out_(out) {}

bool Input::next(std::string &line, bool &tooLong, const char *prompt) {
  line.clear();
  tooLong = false;
  if (interactive_) {
#ifdef PDE_HAVE_LIBEDIT
    if (Editor().readLine) {
      char *read = Editor().readLine(prompt);
      if (!read) return false;
      size_t length = std::strlen(read);
      tooLong = length > kMaxLineBytes;
      line.assign(read, tooLong ? 0 : length);
      explicit_bzero(read, length);
      std::free(read);
      ++lineNo_;
      return true;
    }
#endif
    std::fprintf(out_, "%s", prompt);
    std::fflush(out_);
  }
  if (!ReadBoundedLine(in_, line, tooLong, interactive_)) return false;
  if (tooLong) line.clear();
  ++lineNo_;
  return true;
}

void Input::remember(const std::string &shownLine) {
#ifdef PDE_HAVE_LIBEDIT
  if (interactive_ && Editor().addHistory) Editor().addHistory(shownLine.c_str());
#endif
}

std::optional<pde::SecretBytes> ReadHiddenLine(int fd, std::FILE *out, const std::string &prompt) {
  // Echo goes off before the prompt shows, so nothing typed in answer to it
  // can be echoed; what was typed before the prompt is discarded, as a
  // password prompt does.
  bool terminal = tcgetattr(fd, &gSavedTerminal) == 0;
  if (terminal) {
    struct termios off = gSavedTerminal;
    off.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    gEchoFd = fd;
    gEchoOff = 1;
    signal(SIGINT, RestoreTerminalAndDie);
    signal(SIGTERM, RestoreTerminalAndDie);
    tcsetattr(fd, TCSAFLUSH, &off);
  }
  std::fprintf(out, "%s (typing is not shown): ", prompt.c_str());
  std::fflush(out);
  pde::SecretBytes secret;
  bool ended = true;
  char c;
  for (;;) {
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (c == '\n') {
      ended = false;
      break;
    }
    if (secret.size() < kMaxLineBytes) secret.push_back(c);
  }
  c = 0;
  if (terminal) {
    tcsetattr(fd, TCSANOW, &gSavedTerminal); // keeps what is typed after the Enter
    gEchoOff = 0;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
  }
  std::fprintf(out, "\n");
  std::fflush(out);
  if (ended && secret.empty()) return std::nullopt;
  return secret;
}

std::optional<pde::SecretBytes> Input::readSecret(const std::string &field) {
  return ReadHiddenLine(STDIN_FILENO, out_, field);
}

} // namespace pdehost
