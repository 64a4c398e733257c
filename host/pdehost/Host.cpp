// Reading and running script lines, and what a line may reach.
#include "pdehost/Host.h"

#include "core/HostCallback.h"
#include "core/Text.h"
#include "pdehost/Commands.h"
#include "pdehost/Script.h"

#include <cups/ppd.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef PDE_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdehost {

namespace {

constexpr char kMask[] = "********";

/// A line's failure that has been shown already.
struct Reported {};

/// Wipes the words of a line when it has run, whichever way it ended.
struct WipeWords {
  std::vector<std::string> &words;
  ~WipeWords() {
    for (auto &w : words) Wipe(w);
  }
};

const char *KindOf(const pde::View *view) {
  if (dynamic_cast<const pde::SecureTextField *>(view)) return "a secure text field";
  if (dynamic_cast<const pde::TextField *>(view)) return "a text field";
  if (dynamic_cast<const pde::PopUpButton *>(view)) return "a pop-up";
  if (dynamic_cast<const pde::Button *>(view)) return "a button";
  if (dynamic_cast<const pde::Window *>(view)) return "a window";
  if (dynamic_cast<const pde::Control *>(view)) return "a control";
  return "a view";
}

// The terminal's settings while a secret is read with echo off, restored
// also when Ctrl-C ends the program then.
struct termios gSavedTerminal;
volatile sig_atomic_t gEchoOff = 0;
void RestoreTerminalAndDie(int signal) {
  if (gEchoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
  ::signal(signal, SIG_DFL);
  raise(signal);
}

/// Reads one line of at most kMaxLineBytes (the rest of a longer line is
/// skipped, and `tooLong` set); false at the end of input.
bool ReadBoundedLine(std::istream &in, std::string &line, bool &tooLong) {
  line.clear();
  tooLong = false;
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
    if (line.size() < kMaxLineBytes) line.push_back(static_cast<char>(c));
    else tooLong = true;
  }
}

} // namespace

Host::Host(Options options, std::FILE *out, std::FILE *err) : opt_(std::move(options)), outFile_(out), errFile_(err) {}

Host::~Host() {
  if (out_) out_->flush();
  pde::Journal::shared().setListener(nullptr);
  session_.reset();
}

pde::PDEPanel &Host::panel() {
  if (!session_->panel()) throw Failure{2, "no panel: open one first (\"panels\" or \"open\")"};
  return *session_->panel();
}

std::string Host::notA(const pde::View *view, const std::string &outlet, const char *kind) const {
  if (!view) return "no such control: " + outlet;
  return outlet + " is " + KindOf(view) + ", not " + kind;
}

bool Host::reachable(const pde::View &view) {
  const std::string &name = view.outletName();
  std::string why;
  for (const pde::View *v = &view; v && why.empty(); v = v->superview())
    if (auto *w = dynamic_cast<const pde::Window *>(v); w && !w->isVisible())
      why = name + " is in a window that is not open";
  if (pde::Window *running = pde::Application::shared().modalWindow(); why.empty() && running) {
    const pde::View *v = &view;
    while (v && v != running) v = v->superview();
    if (!v) why = name + " is behind the confirmation window, which is open";
  }
  if (why.empty() && view.isHiddenOrHasHiddenAncestor()) why = name + " is hidden";
  if (auto *c = dynamic_cast<const pde::Control *>(&view); why.empty() && c && !c->isEnabled())
    why = name + " is disabled";
  if (why.empty()) return true;
  out_->hostEvent("refused", why);
  return false;
}

std::string Host::shown(const std::string &value, bool secret) const {
  return secret && !opt_.reveal && !value.empty() ? std::string(kMask) : value;
}

void Host::warn(const std::string &message) {
  out_->flush();
  std::fflush(outFile_);
  std::fprintf(errFile_, "%s\n", TerminalText(message).c_str());
  std::fflush(errFile_);
}

size_t Host::stateDigest() {
  size_t digest = 0;
  auto mix = [&digest](size_t h) { digest ^= h + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2); };
  for (auto &nib : pde::Nib::LiveNibs())
    for (pde::View *v : nib->namedObjects()) {
      if (auto *f = dynamic_cast<pde::TextField *>(v)) mix(std::hash<std::u16string_view>{}(f->stringValue()));
      else if (auto *p = dynamic_cast<pde::PopUpButton *>(v)) mix(std::hash<std::int64_t>{}(p->indexOfSelectedItem()));
    }
  ppd_file_t *ppd = session_->ppd();
  for (ppd_option_t *o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd))
    if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, o->keyword)) mix(std::hash<std::string_view>{}(c->choice));
  return digest;
}

void Host::savedValues(bool yes) {
  savedDigest = yes ? std::optional(stateDigest()) : std::nullopt;
  printedDigest.reset();
}

void Host::printedJob(bool yes, bool unchangedSinceSave) {
  printedDigest = yes && savedDigest && unchangedSinceSave ? std::optional(stateDigest()) : std::nullopt;
  printChangedAfterSave_ = yes && savedDigest && !unchangedSinceSave;
}

std::string Host::missingStepBeforeSubmit() {
  std::string missing;
  if (!savedDigest) missing = "save the values first (the last \"save\" did not answer YES)";
  else if (printChangedAfterSave_) missing = "the values changed after the last save: save and print again";
  else if (!printedDigest) missing = "print the job first (no \"print\" answered YES after the last save)";
  else if (stateDigest() != *printedDigest) missing = "a field or a choice changed after the last print: save and print again";
  return missing.empty() ? missing : missing + "; nothing was sent";
}

std::optional<std::string> Host::readSecret(const std::string &field) {
  out_->flush();
  std::fprintf(outFile_, "%s (typing is not shown): ", field.c_str());
  std::fflush(outFile_);
  struct termios off {};
  bool terminal = tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0;
  if (terminal) {
    off = gSavedTerminal;
    off.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    gEchoOff = 1;
    signal(SIGINT, RestoreTerminalAndDie);
    signal(SIGTERM, RestoreTerminalAndDie);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &off);
  }
  std::string secret;
  bool ended = true;
  char c;
  for (;;) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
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
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &gSavedTerminal);
    gEchoOff = 0;
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
  }
  std::fprintf(outFile_, "\n");
  std::fflush(outFile_);
  if (ended && secret.empty()) return std::nullopt;
  return secret;
}

// The echo of a line (and its entry in the history): the text typed into a
// secure field, or into a field the panel does not have, is masked.
std::string Host::echoLine(const std::vector<std::string> &words, const std::string &line) const {
  if (opt_.reveal || words.size() < 3) return line;
  const std::string &cmd = words[0];
  if (cmd != "type" && cmd != "paste") return line;
  auto *field = dynamic_cast<pde::TextField *>(session_->findControl(words[1]));
  if (field && !field->isSecure()) return line;
  return cmd + " " + words[1] + " " + kMask;
}

bool Host::nextLine(std::string &line) {
  tooLong_ = false;
  if (interactive_) {
    const char *prompt = pde::Application::shared().modalDepth() ? "pdehost (window)> " : "pdehost> ";
#ifdef PDE_HAVE_LIBEDIT
    char *read = readline(prompt);
    if (!read) return false;
    size_t length = std::strlen(read);
    tooLong_ = length > kMaxLineBytes;
    line.assign(read, tooLong_ ? 0 : length);
    explicit_bzero(read, length);
    std::free(read);
    ++lineNo_;
    return true;
#else
    std::fprintf(outFile_, "%s", prompt);
    std::fflush(outFile_);
#endif
  }
  if (!ReadBoundedLine(*in_, line, tooLong_)) return false;
  ++lineNo_;
  return true;
}

void Host::refuse(const Failure &failure, int line, bool begun) {
  out_->refusedLine(line, failure.message, begun);
  warn(where(line) + failure.message);
}

void Host::execute(std::string &line) {
  int myLine = lineNo_; // later lines may run inside this call (a modal window)
  bool begun = false;
  std::vector<std::string> words;
  WipeWords wipe{words};
  try {
    if (tooLong_) throw Failure{2, "the line is longer than 1 MiB"};
    std::string error;
    auto split = SplitWords(line, &error);
    if (!split) throw Failure{2, error};
    words = std::move(*split);
    if (words.empty()) return;
    std::string trimmed = line.substr(line.find_first_not_of(" \t"));
    std::string echo = echoLine(words, trimmed);
    Wipe(trimmed);
#ifdef PDE_HAVE_LIBEDIT
    if (interactive_) add_history(echo.c_str());
#endif
    const std::string name = words[0];
    const Command *cmd = FindCommand(name);
    if (!cmd) throw Failure{2, "unknown command \"" + name + "\" (\"commands\" lists them)"};
    Args args(words.begin() + 1, words.end());
    WipeWords wipeArgs{args};
    if (static_cast<int>(args.size()) < cmd->minArgs || static_cast<int>(args.size()) > cmd->maxArgs)
      throw Failure{2, std::string("usage: ") + cmd->usage};
    if (!cmd->inWindow && pde::Application::shared().modalDepth() > 0)
      throw Failure{2, "\"" + name +
                           "\" is refused while the confirmation window is open (click OKButton or CancelButton)"};
    out_->beginLine(myLine, echo);
    begun = true;
    if (cmd->needsPanel && !session_->panel())
      throw Failure{2, "no panel: " + name + " needs a panel (run \"panels\" or \"open\" first)"};
    Result result = cmd->run(*this, args);
    if (pendingStop_) throw Reported{}; // a line inside the window stopped the script
    out_->endLine(myLine, name, result, lineNo_ != myLine);
  } catch (const Failure &f) {
    refuse(f, myLine, begun);
    throw Reported{};
  }
}

Session::UserEvent Host::windowEvent() {
  std::string line;
  if (!nextLine(line)) return Session::UserEvent::EndOfInput;
  try {
    execute(line);
  } catch (Reported &) {
    Wipe(line);
    if (interactive_) return Session::UserEvent::Delivered; // a mistake at the prompt keeps the window
    pendingStop_ = true;
    return Session::UserEvent::Stop;
  }
  Wipe(line);
  return Session::UserEvent::Delivered;
}

int Host::run() {
  if (opt_.script.empty() || opt_.script == "-")
    return run(std::cin, "<stdin>", opt_.script.empty() && isatty(STDIN_FILENO));
  struct stat st {};
  if (stat(opt_.script.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw Failure{2, opt_.script + ": " + std::strerror(EISDIR)};
  std::ifstream file(opt_.script);
  if (!file) throw Failure{2, opt_.script + ": " + std::strerror(errno)};
  return run(file, opt_.script, false);
}

int Host::run(std::istream &in, const std::string &name, bool interactive) {
  in_ = &in;
  scriptName_ = name;
  interactive_ = interactive;
  out_ = opt_.json ? MakeJSONOutput(outFile_) : MakeTextOutput(outFile_, interactive_);
  // The log reaches the user as events, the plug-in's loading included.
  pde::SetLogToStderr(false);
  pde::Journal::shared().setListener([this](const pde::JournalEvent &e) { out_->event(e); });
  session_ = std::make_unique<Session>(opt_.session);
  for (auto &[key, value] : opt_.session.settings) Wipe(value); // the print settings hold them now
  out_->flushPreamble();
  if (auto conflicts = ConflictingChoices(session_->ppd()); !conflicts.empty()) {
    std::string list;
    for (auto &c : conflicts) list += (list.empty() ? "" : ", ") + c;
    warn("pdehost: warning: the PPD's marked choices conflict: " + list);
  }
  // While a window runs modally, the next lines are its user events.
  session_->setEventSource([this] { return windowEvent(); }, [this] { out_->endOfInputInWindow(); });
  if (interactive_) {
    std::fprintf(outFile_, "pdehost %s: commands one per line; \"help\" lists them, end with Ctrl-D.\n", PDE_VERSION);
    std::fflush(outFile_);
  }
  std::string line;
  while (nextLine(line)) {
    try {
      execute(line);
    } catch (Reported &) {
      if (!interactive_) {
        Wipe(line);
        return 2;
      }
      pendingStop_ = false;
    }
    Wipe(line);
  }
  return 0;
}

} // namespace pdehost
