// SPDX-License-Identifier: Apache-2.0
// Reading and running script lines, and what a line may reach.
#include "pdehost/Host.h"

#include "core/Files.h"
#include "core/HostCallback.h"
#include "core/Queue.h"
#include "core/Text.h"
#include "pdehost/Commands.h"
#include "pdehost/Script.h"

#include <cups/ppd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdehost {

namespace {


/// A line's failure that has been shown already.
struct Reported {};

/// Wipes the words of a line when it has run, whichever way it ended.
struct WipeWords {
  // Held by reference, so words moved into the vector after the guard is built are wiped too. The
  // vector must be declared before its guard.
  std::vector<std::string> &words;
  ~WipeWords() {
    for (auto &w : words) Wipe(w);
  }
};

// The first match wins, so a derived kind must be tested before its base: a secure text field
// would also answer to the text field test. Null matches nothing and gives "a view", which is why
// notA handles null first.
const char *KindOf(const pde::View *view) {
  if (dynamic_cast<const pde::SecureTextField *>(view)) return "a secure text field";
  if (dynamic_cast<const pde::TextField *>(view)) return "a text field";
  if (dynamic_cast<const pde::PopUpButton *>(view)) return "a pop-up";
  if (dynamic_cast<const pde::Button *>(view)) return "a button";
  if (dynamic_cast<const pde::Window *>(view)) return "a window";
  if (dynamic_cast<const pde::Control *>(view)) return "a control";
  return "a view";
}

} // namespace

Host::Host(Options options, std::FILE *out, std::FILE *err) : opt_(std::move(options)), outFile_(out), errFile_(err) {}

// The listener goes before the session, so nothing logged while the session is torn down calls
// back into this host. The explicit reset also ends the session while out_ and input_ still exist;
// by member order alone, input_ would go first.
Host::~Host() {
  flushOutput();
  pde::Journal::shared().setListener(nullptr);
  session_.reset();
}

std::string Host::notA(const pde::View *view, const std::string &outlet, const char *kind) const {
  if (!view) return "no such control: " + outlet;
  return outlet + " is " + KindOf(view) + ", not " + kind;
}

// The tests run from the outermost cause inwards and the first reason found is the one shown. The
// refusal goes out as an event, so control() returns null rather than a failure, and a command has
// to check for both.
bool Host::reachable(const pde::View &view) {
  const std::string &name = view.outletName();
  std::string why;
  for (const pde::View *v = &view; v && why.empty(); v = v->superview())
    if (auto *w = dynamic_cast<const pde::Window *>(v); w && !w->isVisible())
      why = name + " is in a window that is not open";
  if (pde::Window *running = pde::Application::shared().modalWindow(); why.empty() && running) {
    // The view passes only if the running window is the view itself or one of its ancestors;
    // running off the top of the chain means it belongs elsewhere.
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
  // An empty secret stays empty, so the output still tells an unset value from a set one. The mask
  // is a constant and does not give away the length.
  return secret && !opt_.reveal && !value.empty() ? std::string(kSecretMask) : value;
}

std::string Host::shownSecret(const pde::SecretBytes &secret) const {
  if (secret.empty()) return std::string();
  if (!opt_.reveal) return kSecretMask;
  return std::string(secret.view()); // asked for: --reveal-secrets
}

std::string Host::shownText(const pde::TextField &field) const {
  if (auto *secure = dynamic_cast<const pde::SecureTextField *>(&field))
    return shownSecret(pde::SecretToUTF8(secure->secretValue().view()));
  return pde::ToUTF8(field.stringValue());
}

void Host::flushOutput() {
  if (out_) out_->flush(); // none before the first run
  std::fflush(outFile_);
}

void Host::warn(const std::string &message) {
  // Output goes first, so a message appears after the results that led to it when both streams
  // share a terminal.
  flushOutput();
  std::fprintf(errFile_, "%s\n", TerminalText(message).c_str());
  std::fflush(errFile_);
}

// Each value is folded into the running digest, so order counts as well as content. Digests are
// compared only within one run, and equal digests are taken to mean that nothing changed. Needs an
// open session.
size_t Host::stateDigest() {
  size_t digest = 0;
  auto mix = [&digest](size_t h) { digest ^= h + 0x9e3779b97f4a7c15ULL + (digest << 6) + (digest >> 2); };
  for (auto &nib : pde::Nib::LiveNibs())
    for (pde::View *v : nib->namedObjects()) {
      // The secure test comes first because such a field also passes the text field test and would
      // then be read through stringValue.
      if (auto *secure = dynamic_cast<pde::SecureTextField *>(v))
        mix(std::hash<std::u16string_view>{}(secure->secretValue().view()));
      else if (auto *f = dynamic_cast<pde::TextField *>(v))
        mix(std::hash<std::u16string_view>{}(f->stringValue()));
      else if (auto *p = dynamic_cast<pde::PopUpButton *>(v)) mix(std::hash<std::int64_t>{}(p->indexOfSelectedItem()));
    }
  ppd_file_t *ppd = session_->ppd();
  for (ppd_option_t *o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd))
    if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, o->keyword)) mix(std::hash<std::string_view>{}(c->choice));
  return digest;
}

// Any save, whatever its answer, voids the earlier print, so a job needs a new print after it. A
// save that did not answer YES also clears the saved digest.
void Host::savedValues(bool yes) {
  savedDigest = yes ? std::optional(stateDigest()) : std::nullopt;
  printedDigest.reset();
}

// The digest is taken after the print has answered, so it describes the values as the print left
// them. A print without a preceding good save records nothing.
void Host::printedJob(bool yes, bool unchangedSinceSave) {
  printedDigest = yes && savedDigest && unchangedSinceSave ? std::optional(stateDigest()) : std::nullopt;
  printChangedAfterSave_ = yes && savedDigest && !unchangedSinceSave;
}

// The earliest missing step is named first. The live digest is compared last, when printedDigest
// is known to hold a value.
std::string Host::missingStepBeforeSubmit() {
  std::string missing;
  if (!savedDigest) missing = "save the values first (the last \"save\" did not answer YES)";
  else if (printChangedAfterSave_) missing = "the values changed after the last save: save and print again";
  else if (!printedDigest) missing = "print the job first (no \"print\" answered YES after the last save)";
  else if (stateDigest() != *printedDigest) missing = "a field or a choice changed after the last print: save and print again";
  return missing.empty() ? missing : missing + "; nothing was sent";
}

std::optional<pde::SecretBytes> Host::readSecret(const std::string &field) {
  out_->flush();
  return input_->readSecret(field);
}

// The echo of a line (and its entry in the history): the text typed into a
// secure field, or into a field the panel does not have, is masked.
std::string Host::echoLine(const std::vector<std::string> &words, const std::string &line) const {
  // With fewer than three words there is no typed text to hide: "type Name" is echoed as it
  // stands.
  if (opt_.reveal || words.size() < 3) return line;
  const std::string &cmd = words[0];
  if (cmd != "type" && cmd != "paste") return line;
  // A name that is unknown, or belongs to something other than a text field, gives null and is
  // masked, since a mistyped name may still be followed by a secret. The mask replaces all the
  // remaining words, so their number is hidden too.
  auto *field = dynamic_cast<pde::TextField *>(session_->findControl(words[1]));
  if (field && !field->isSecure()) return line;
  return cmd + " " + words[1] + " " + kSecretMask;
}

bool Host::nextLine(std::string &line) {
  // What the last line printed, and the events it caused (a window that
  // opened), reach the reader before the host waits: one flush a command,
  // not one a printed line.
  flushOutput();
  return input_->next(line, tooLong_, pde::Application::shared().modalDepth() ? "pdehost (window)> " : "pdehost> ");
}

void Host::refuse(const Failure &failure, int line, bool begun) {
  out_->refusedLine(line, failure.message(), begun);
  warn(pde::FormatLoadError({scriptName_, line, failure.message()}));
}

// `begun` is a reference so that execute knows how far the line got, even when the command throws.
// Failures before beginLine leave it false; a missing panel is reported on a line already begun.
Result<Answer> Host::runCommand(const std::string &name, const Args &args, int myLine, const std::string &echo,
                                bool &begun) {
  const Command *cmd = FindCommand(name);
  if (!cmd) return Fail("unknown command \"" + name + "\" (\"commands\" lists them)");
  if (static_cast<int>(args.size()) < cmd->minArgs || static_cast<int>(args.size()) > cmd->maxArgs)
    return Fail(std::string("usage: ") + cmd->usage);
  if (!cmd->inWindow && pde::Application::shared().modalDepth() > 0)
    return Fail("\"" + name + "\" is refused while the confirmation window is open (click OKButton or CancelButton)");
  out_->beginLine(myLine, echo);
  begun = true;
  if (cmd->needsPanel && !session_->panel())
    return Fail("no panel: " + name + " needs a panel (run \"panels\" or \"open\" first)");
  return cmd->run(*this, args);
}

// May be re-entered: a command that opens a modal window runs later lines through windowEvent
// before it returns. The caller wipes `line` on both the normal and the throwing path.
void Host::execute(std::string &line) {
  int myLine = input_->lineNumber(); // later lines may run inside this call (a modal window)
  bool begun = false;
  std::vector<std::string> words;
  WipeWords wipe{words};
  auto refused = [&](const Failure &f) {
    refuse(f, myLine, begun);
    throw Reported{};
  };
  // An overlong line arrives empty, so without this test it would pass for a blank one and be
  // skipped silently.
  if (tooLong_) refused(Fail("the line is longer than 1 MiB"));
  auto split = SplitWords(line);
  if (!split) refused(Fail(split.error().message));
  words = std::move(*split);
  if (words.empty()) return;
  std::string trimmed = line.substr(line.find_first_not_of(" \t"));
  std::string echo = echoLine(words, trimmed);
  Wipe(trimmed);
  // History receives the masked echo, not the line as typed.
  input_->remember(echo);
  const std::string name = words[0];
  Args args(words.begin() + 1, words.end());
  // The arguments are a second copy of the words and need their own guard.
  WipeWords wipeArgs{args};
  Result<Answer> result = Fail("");
  try {
    result = runCommand(name, args, myLine, echo, begun);
    if (pendingStop_) throw Reported{}; // a line inside the window stopped the script
  } catch (const Reported &) {
    // A line of the window this line opened was refused: this line ends
    // unanswered, its own events still shown.
    if (begun) out_->refusedLine(myLine, "ended by the refused line " + std::to_string(input_->lineNumber()), true);
    throw;
  }
  // Stands outside the try block, so this line's own failure is not caught above and reported a
  // second time.
  if (!result) refused(result.error());
  // The last argument is true when the input has moved past this line, meaning other lines ran
  // inside it.
  out_->endLine(myLine, name, *result, input_->lineNumber() != myLine);
}

// Turns Reported into a return value, so the exception does not travel through the modal loop that
// called this.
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

Result<std::unique_ptr<Session>> Host::openSession() {
  if (opt_.printer.empty()) return Session::Open(opt_.session);
  auto connection = Connection::Open(opt_.server);
  if (!connection) return connection.error();
  auto session = OpenQueueSession(*connection, opt_.printer, opt_.session);
  // A successful result may still hold a null session; it becomes a failure here because run
  // dereferences the session at once.
  if (session && !*session) return Fail("the queue " + opt_.printer + " has no PPD");
  return session;
}

Result<int> Host::run() {
  if (opt_.script.empty() || opt_.script == "-") {
    WipingFdBuffer buffer(STDIN_FILENO);
    std::istream in(&buffer);
    // Prompts appear only when no script was named and standard input is a terminal; "-" reads the
    // same input as a script.
    return run(in, "<stdin>", opt_.script.empty() && isatty(STDIN_FILENO));
  }
  auto opened = OpenForReading(opt_.script, FileKind::Script);
  if (!opened) return opened.error();
  WipingFdBuffer buffer(opened->fd());
  std::istream in(&buffer);
  return run(in, opt_.script, false);
}

std::optional<pde::SecretBytes> Host::askPassword(const PasswordQuestion &q) {
  std::fprintf(errFile_, "pdehost: the print server %s asks for %s's password\n", q.server.c_str(), q.user.c_str());
  std::fflush(errFile_);
  if (opt_.passwordFd >= 0) return ReadPasswordFrom(std::exchange(opt_.passwordFd, -1));
  // At the terminal, as the script's own secrets are typed, past any pipe
  // the script comes through.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  std::FILE *terminal = tty >= 0 ? fdopen(tty, "r+") : nullptr;
  if (!terminal) {
    if (tty >= 0) close(tty);
    std::fprintf(errFile_, "pdehost: no terminal to ask at; give the password with --password-fd N\n");
    return std::nullopt;
  }
  auto password = ReadHiddenLine(tty, terminal, "Password for " + q.user + " on " + q.server);
  std::fclose(terminal);
  return password;
}

Result<int> Host::run(std::istream &in, const std::string &name, bool interactive) {
  SetPasswordAsker([this](const PasswordQuestion &q) { return askPassword(q); });
  AnswerPasswordPrompts();
  input_ = std::make_unique<Input>(in, interactive, outFile_);
  scriptName_ = name;
  interactive_ = interactive;
  out_ = opt_.json ? MakeJSONOutput(outFile_) : MakeTextOutput(outFile_, interactive_);
  // The log reaches the user as events, the plug-in's loading included.
  pde::SetLogToStderr(false);
  pde::Journal::shared().setListener([this](const pde::JournalEvent &e) { out_->event(e); });
  auto session = openSession();
  if (!session) return session.error();
  session_ = *std::move(session);
  for (auto &[key, value] : opt_.session.settings) Wipe(value); // the print settings hold them now
  out_->flushPreamble();
  if (auto conflicts = ConflictingChoices(session_->ppd()); !conflicts.empty()) {
    warn("pdehost: warning: the PPD's marked choices conflict: " + Joined(conflicts));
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
        return kExitUsage;
      }
      pendingStop_ = false;
    }
    Wipe(line);
  }
  return jobNotPrinted_ && !interactive_ ? kExitRefused : kExitOK;
}

} // namespace pdehost

#pragma GCC diagnostic pop
