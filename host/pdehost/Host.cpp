// Reading and running script lines.
#include "pdehost/Host.h"

#include "pdehost/Commands.h"
#include "pdehost/Script.h"

#include <unistd.h>
#ifdef PDE_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iostream>

namespace pdehost {

namespace {
constexpr char kMask[] = "********";
}

Host::Host(Options options, std::FILE *out) : opt_(std::move(options)), outFile_(out) {}

Host::~Host() {
  pde::Journal::shared().setListener(nullptr);
  session_.reset();
}

pde::PDEPanel &Host::panel() {
  if (!session_->panel()) throw Failure{2, "no panel: open one first (\"panels\" or \"open\")"};
  return *session_->panel();
}

void Host::checkReachable(const pde::View &view) const {
  if (pde::Window *window = pde::Application::shared().modalWindow()) {
    const pde::View *v = &view;
    while (v && v != window) v = v->superview();
    if (!v) throw Failure{2, view.outletName() + " is behind the confirmation window, which is running"};
  }
}

std::string Host::shown(const std::string &value, bool secret) const {
  return secret && !opt_.reveal && !value.empty() ? std::string(kMask) : value;
}

// The echo of a line, with the text typed into a secure field masked.
std::string Host::echoLine(const std::vector<std::string> &words, const std::string &line) const {
  if (opt_.reveal || words.size() < 3) return line;
  const std::string &cmd = words[0];
  if (cmd != "type" && cmd != "paste") return line;
  auto *field = dynamic_cast<pde::TextField *>(session_->findControl(words[1]));
  bool secret = field ? field->isSecure() : words[1].find("PW") != std::string::npos;
  if (!secret) return line;
  return cmd + " " + words[1] + " " + kMask;
}

bool Host::nextLine(std::string &line) {
  if (interactive_) {
    const char *prompt = pde::Application::shared().modalDepth() ? "pdehost (window)> " : "pdehost> ";
#ifdef PDE_HAVE_LIBEDIT
    char *read = readline(prompt);
    if (!read) return false;
    line = read;
    std::free(read);
    // A line that types into a secure field stays out of the history.
    if (!line.empty() && line.find("PW") == std::string::npos) add_history(line.c_str());
    ++lineNo_;
    return true;
#else
    std::printf("%s", prompt);
    std::fflush(stdout);
#endif
  }
  if (!std::getline(*in_, line)) return false;
  ++lineNo_;
  return true;
}

void Host::execute(const std::string &line) {
  std::string error;
  auto words = SplitWords(line, &error);
  if (!words) throw Failure{2, where(lineNo_) + error};
  if (words->empty()) return;
  const std::string &name = (*words)[0];
  const Command *cmd = FindCommand(name);
  if (!cmd) throw Failure{2, where(lineNo_) + "unknown command \"" + name + "\" (\"commands\" lists them)"};
  Args args(words->begin() + 1, words->end());
  if (static_cast<int>(args.size()) < cmd->minArgs || static_cast<int>(args.size()) > cmd->maxArgs)
    throw Failure{2, where(lineNo_) + "usage: " + cmd->usage};
  if (!cmd->inWindow && pde::Application::shared().modalDepth() > 0)
    throw Failure{2, where(lineNo_) + "\"" + name +
                         "\" waits until the confirmation window is closed (click OKButton or CancelButton)"};
  int myLine = lineNo_; // later lines may run inside this call (a modal window)
  out_->beginLine(myLine, echoLine(*words, line.substr(line.find_first_not_of(" \t"))));
  if (cmd->needsPanel && !session_->panel())
    throw Failure{2, where(myLine) + "no panel: " + name + " needs a panel (run \"panels\" or \"open\" first)"};
  Result result;
  try {
    result = cmd->run(*this, args);
  } catch (Failure &f) {
    if (f.message.rfind(scriptName_ + ":", 0) != 0) f.message = where(myLine) + f.message;
    throw;
  }
  if (pendingFailure_) throw *pendingFailure_;
  out_->endLine(myLine, name, result, lineNo_ != myLine);
}

int Host::run() {
  if (opt_.script.empty() || opt_.script == "-")
    return run(std::cin, "<stdin>", opt_.script.empty() && isatty(STDIN_FILENO));
  std::ifstream file(opt_.script);
  if (!file) throw Failure{2, opt_.script + ": cannot read the script"};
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
  out_->flushPreamble();
  // While a window runs modally, the next lines are its user events.
  session_->setEventSource(
      [this] {
        std::string line;
        if (!nextLine(line)) return Session::UserEvent::EndOfInput;
        try {
          execute(line);
        } catch (Failure &f) {
          pendingFailure_ = f; // unwinds the modal run, then the host stops
          return Session::UserEvent::Stop;
        }
        return Session::UserEvent::Delivered;
      },
      [this] { out_->endOfInputInWindow(); });
  if (interactive_)
    std::printf("pdehost %s: commands one per line; \"help\" lists them, end with Ctrl-D.\n", PDE_VERSION);
  std::string line;
  while (nextLine(line)) {
    if (interactive_) {
      try {
        execute(line);
      } catch (Failure &f) {
        std::fprintf(stderr, "%s\n", f.message.c_str());
        pendingFailure_.reset();
      }
    } else {
      execute(line);
    }
  }
  return 0;
}

} // namespace pdehost
