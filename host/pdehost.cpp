// pdehost: a print-dialog host for the terminal. It opens a printer's PPD
// with libcups, loads a plug-in bundle, and drives its panel from a script
// or a prompt, printing what the user would see.
#include "Render.h"
#include "Script.h"
#include "Submit.h"

#include <pde/pde.h>

#include <nlohmann/json.hpp>

#include <cups/ppd.h>
#include <unistd.h>
#ifdef PDE_HAVE_LIBEDIT
#include <editline/readline.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

using json = nlohmann::ordered_json;
using pde::String;

namespace {

// Each input line goes through Host::execute, which finds the command in kCommands, checks its
// argument count and calls a handler whose JSON result is printed as text or as one object. The
// handlers share state through Host: the PPD's marks, the print settings in HostCallback, the
// panel made by "open" or "panels", and the answer of the last "print", which "submit" needs.
// While a window runs modally, an event source feeds further lines into execute, so calls nest. A
// Fatal from a command ends a script, but at a prompt it ends just that command.
constexpr char kPanelType[] = "BDB091F4-E57F-11D3-B5CC-0050E4603277";
// Eight stars whatever the value is, so the output does not show its length either.
constexpr char kMask[] = "********";
// Print-settings keys whose values are secrets.
const char *const kSecretKeys[] = {"AccountPassword", "ConfirmAcctPassword", "PINCode"};

// Filled by main, then moved into Host, which only reads it. An empty string means "not given":
// plugin falls back to DefaultPluginPath and sessionPPD to the dialog's PPD. lang and userName are
// optionals, so even an empty value on the command line counts as given.
struct Options {
  std::string ppd = PDE_DEFAULT_PPD;
  std::string sessionPPD;
  std::string plugin;
  std::optional<std::string> lang;
  std::vector<std::pair<std::string, std::string>> settings;
  bool noSettings = false;
  std::vector<std::pair<std::string, std::string>> marks;
  std::optional<std::string> userName;
  bool noConstraints = false;
  bool reveal = false;
  bool json = false;
  std::string server; // --server HOST:PORT
  bool wait = false;  // --wait: submit follows its jobs
  int waitSeconds = pdehost::kDefaultWaitSeconds; // --wait=SECONDS: for at most this long
  std::string script; // empty or "-": standard input
};

/// A failure that ends the run with exit status 2 (or 1 for the plug-in).
struct Fatal {
  int status;
  std::string message;
};

// The match is exact, case included. A new secret setting must be added to kSecretKeys for
// "settings" to mask it.
bool IsSecretKey(const std::string &key) {
  for (const char *k : kSecretKeys)
    if (key == k) return true;
  return false;
}

/// The host's callback object: print settings, session, PPD and marking.
class HostCallback : public pde::PDEPluginCallback {
public:
  // Neither PPD is owned here: Host closes them after it has dropped this object. Both pointers
  // are the same when --session-ppd is absent.
  HostCallback(ppd_file_t *dialogPPD, ppd_file_t *sessionPPD, bool hasSettings, bool constraints)
      : ppd_(dialogPPD), session_(sessionPPD), hasSettings_(hasSettings), constraints_(constraints) {}
  const char *className() const override { return "HostCallback"; }
  // Says yes to one selector, and under --no-constraints to none, so a plug-in that asks first
  // finds a host that cannot mark choices.
  bool respondsToSelector(std::string_view selector) const override {
    return constraints_ && selector == pde::kWillChangePPDOptionKeyValueSelector;
  }
  // Null plays a host that has no print settings. settings() still reaches the object, so --set
  // values are stored under --no-settings but not handed out here.
  pde::PrintSettings *printSettings() override { return hasSettings_ ? &settings_ : nullptr; }
  pde::PrintSession *printSession() override { return &session_; }
  ppd_file_t *ppdFile() override { return ppd_; }

  // Marks the choice unless it does not exist or makes a new conflict.
  bool willChangePPDOptionKeyValue(const String &option, const pde::OptString &choice) override {
    if (!choice) return false;
    std::string opt = pde::ToUTF8(option), ch = pde::ToUTF8(*choice);
    ppd_option_t *o = ppdFindOption(ppd_, opt.c_str());
    // Both lookups come before any change, so an unknown option or choice leaves the marks as they
    // were.
    if (!o || !ppdFindChoice(o, ch.c_str())) return false;
    ppd_choice_t *old = ppdFindMarkedChoice(ppd_, opt.c_str());
    // The old choice's name is taken before marking, because the new mark can clear the old one
    // and it could then no longer be looked up.
    std::string oldChoice = old ? old->choice : "";
    int before = ppdConflicts(ppd_);
    ppdMarkOption(ppd_, opt.c_str(), ch.c_str());
    // Only an increase counts, so conflicts that were already there do not block a change: 2
    // before and 2 after is accepted, 0 before and 1 after is refused.
    if (ppdConflicts(ppd_) > before) {
      if (!oldChoice.empty()) ppdMarkOption(ppd_, opt.c_str(), oldChoice.c_str());
      return false;
    }
    return true;
  }
  pde::PrintSettings &settings() { return settings_; }

private:
  ppd_file_t *ppd_;
  pde::PrintSession session_;
  pde::PrintSettings settings_;
  bool hasSettings_;
  bool constraints_;
};

class Host;
using Args = std::vector<std::string>;
using Handler = json (*)(Host &, const Args &);

// One row of the command table. minArgs and maxArgs count the words after the command's name;
// execute tests them first, so a handler may index its arguments up to minArgs without a check of
// its own.
struct Command {
  const char *name;
  int minArgs, maxArgs;
  const char *usage;
  Handler handler;
  /// Whether it is a user event the confirmation window can take while it
  /// runs; the host's own calls wait until the window is closed.
  bool inWindow = false;
};

// Declared ahead of its contents: Host::execute searches the table, while the handlers it names
// need the complete Host class and so come after it.
extern const Command kCommands[];
extern const size_t kCommandCount;

// Owns the PPDs, the plug-in, the callback and the panel for one run. The constructor only stores
// the options; run() opens the rest, and the destructor closes whatever was open when a Fatal cut
// the run short.
class Host {
public:
  Host(Options options) : opt_(std::move(options)) {}
  ~Host() { shutdown(); }

  int run();

  // Used by the command handlers.
  const Options &opt() const { return opt_; }
  ppd_file_t *ppd() const { return ppd_; }
  HostCallback &callback() { return *callback_; }
  // Turns a missing panel into a Fatal that names the command, so handlers can use the reference
  // without a test. Don't keep it across "open", "panels" or "close", which drop the panel.
  pde::PDEPanel &panel(const char *call) {
    if (!panel_) throw Fatal{2, std::string("no panel: ") + call + " needs a panel (run \"panels\" or \"open\" first)"};
    return *panel_;
  }
  json panels(const std::string &type);
  // The list and panel_ both hold the selected panel, so both must let go before it can be
  // released.
  void closePanel() {
    panels_.reset();
    panel_.reset();
  }
  pde::View *findControl(const std::string &outlet);
  /// A control the user can reach now: while the confirmation window runs,
  /// only the window's own controls answer.
  template <class T> T &control(const std::string &outlet) {
    // The cast checks the kind as well as the name: "click" on a text field's outlet is answered
    // with "no such control".
    auto *typed = dynamic_cast<T *>(findControl(outlet));
    if (!typed) throw Fatal{2, "no such control: " + outlet};
    if (pde::Window *window = pde::Application::shared().modalWindow()) {
      // Climbs the superviews until it meets the window or runs out of parents; ending on null
      // means the control lies outside the running window.
      const pde::View *v = typed;
      while (v && v != window) v = v->superview();
      if (!v) throw Fatal{2, outlet + " is behind the confirmation window, which is running"};
    }
    return *typed;
  }
  // An empty secret stays empty, so a script can tell an unset password from a filled one without
  // --reveal-secrets.
  std::string shown(const std::string &value, bool secret) const {
    return secret && !opt_.reveal && !value.empty() ? std::string(kMask) : value;
  }
  json controlsDump();
  bool interactive() const { return interactive_; }
  /// Whether the last "print" answered YES (only then may a job be sent).
  bool printed = false;
  // In JSON mode the line waits in events_ and comes out with the command's object. In text mode
  // it is flushed at once, so a long wait shows its progress as it happens.
  void say(const std::string &line) {
    if (opt_.json) events_.push_back({{"job", line}});
    else std::printf("! %s\n", line.c_str()), std::fflush(stdout);
  }

private:
  void open();
  void shutdown();
  bool nextLine(std::string &line);
  /// Runs one script line; false when the run must stop.
  void execute(const std::string &line);
  void printResult(const json &result);
  void emitEvent(const pde::JournalEvent &event);
  std::string echoLine(const std::vector<std::string> &words, const std::string &line);

  Options opt_;
  ppd_file_t *ppd_ = nullptr;
  ppd_file_t *sessionPPD_ = nullptr;
  std::unique_ptr<pde::LoadedPlugIn> plugin_;
  std::shared_ptr<HostCallback> callback_;
  std::optional<pde::PDEPanelList> panels_;
  std::shared_ptr<pde::PDEPanel> panel_;
  // Points at std::cin or at file_, so it is not owned; run() sets it before the first read.
  std::istream *in_ = nullptr;
  std::ifstream file_;
  std::string scriptName_;
  // Counts every line read, including those a modal window takes in the middle of another command,
  // so it can move on while a handler runs.
  int lineNo_ = 0;
  bool interactive_ = false;
  // What happened since the current command began, collected in JSON mode. execute swaps it around
  // each command to keep nested ones apart.
  json events_ = json::array();
  // A failure from a line run inside a modal window. It is parked here so that the window's run
  // can end in the ordinary way, and the outer execute then throws it.
  std::optional<Fatal> pendingFatal_;
};

// The caller owns the result and must ppdClose it. The defaults are marked here because a freshly
// opened PPD has no marked choices, and the marks are what "marks", "submit" and the conflict test
// read. A failure names the file and the line where libcups stopped, in the form "x.ppd:12:
// reason".
ppd_file_t *OpenPPD(const std::string &path) {
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  if (!ppd) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    throw Fatal{2, path + ":" + std::to_string(line) + ": " + ppdErrorString(status)};
  }
  ppdMarkDefaults(ppd);
  return ppd;
}

std::string DefaultPluginPath() {
  char exe[PATH_MAX];
  // readlink does not end the string with a zero, so one byte is held back for the line that adds
  // it. If the link can't be read, the bundle's bare name is used, relative to the working
  // directory.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "JobAccount2PDE.plugin";
  exe[n] = 0;
  std::string dir(exe);
  dir = dir.substr(0, dir.rfind('/'));
  // Two levels are cut, the program's name and then its directory: /opt/build/host/pdehost gives
  // /opt/build/host, then /opt/build/JobAccount2PDE.plugin.
  return dir.substr(0, dir.rfind('/')) + "/JobAccount2PDE.plugin";
}

// Builds the run in order of need: the PPDs with their marks, the language and user name, the
// callback with its settings, then the plug-in. If a step throws, shutdown() copes with the
// members still null.
void Host::open() {
  ppd_ = OpenPPD(opt_.ppd);
  // With one shared PPD, a mark made in the dialog also shows in the session's PPD. A separate
  // session PPD keeps its own marks, which start as the defaults and don't receive --mark.
  sessionPPD_ = opt_.sessionPPD.empty() ? ppd_ : OpenPPD(opt_.sessionPPD);
  // These go over the defaults in the order given. An unknown name is fatal, but the conflict test
  // of willChangePPDOptionKeyValue is not made, so a script can start from a conflicting state.
  for (auto &[option, choice] : opt_.marks) {
    ppd_option_t *o = ppdFindOption(ppd_, option.c_str());
    if (!o) throw Fatal{2, "--mark " + option + "=" + choice + ": the PPD has no option " + option};
    if (!ppdFindChoice(o, choice.c_str()))
      throw Fatal{2, "--mark " + option + "=" + choice + ": option " + option + " has no choice " + choice};
    ppdMarkOption(ppd_, option.c_str(), choice.c_str());
  }
  // Language and name are set before the bundle loads, so code that runs during loading already
  // finds them.
  if (opt_.lang) pde::Bundle::SetPreferredLanguages(pde::Bundle::LanguagesFromLocale(*opt_.lang));
  if (opt_.userName) pde::SetUserFullNameOverride(pde::U(*opt_.userName));
  callback_ = std::make_shared<HostCallback>(ppd_, sessionPPD_, !opt_.noSettings, !opt_.noConstraints);
  for (auto &[key, value] : opt_.settings)
    pde::PMPrintSettingsSetValue(&callback_->settings(), pde::U(key), pde::U(value), false);

  std::string error;
  plugin_ = pde::LoadedPlugIn::Load(opt_.plugin.empty() ? DefaultPluginPath() : opt_.plugin, &error);
  // Status 1 tells a plug-in that failed to load from the host's own failures, which use 2.
  if (!plugin_) throw Fatal{1, error};
  plugin_->factory().initWithBundle(&plugin_->bundle());
}

// The order matters. The listener goes first because it captures this Host. Panel and callback go
// before the plug-in, since the panel's code comes from the bundle, and the PPDs close last
// because the callback holds plain pointers to them. A shared PPD is closed once, and the pointers
// end null, so a second call finds nothing to close.
void Host::shutdown() {
  pde::Journal::shared().setListener(nullptr);
  closePanel();
  callback_.reset();
  plugin_.reset();
  if (sessionPPD_ && sessionPPD_ != ppd_) ppdClose(sessionPPD_);
  if (ppd_) ppdClose(ppd_);
  ppd_ = sessionPPD_ = nullptr;
}

// Drops the old panel before asking for new ones. Null means the factory gave no list, an empty
// array a list without panels; either way panel() then throws. Otherwise the first panel becomes
// the current one, and a panel without a name is listed as "".
json Host::panels(const std::string &type) {
  closePanel();
  panels_ = plugin_->factory().PDEPanelsForType(pde::U(type), callback_);
  if (!panels_) return nullptr;
  json list = json::array();
  for (auto &p : *panels_) list.push_back(pde::ToUTF8(p->panelName().value_or(String())));
  if (!panels_->empty()) panel_ = panels_->front();
  return list;
}

// Searches the live nibs from the last back to the first, so when two nibs use the same outlet
// name, the one later in the list wins. Null means no live nib has it.
pde::View *Host::findControl(const std::string &outlet) {
  auto nibs = pde::Nib::LiveNibs();
  for (auto it = nibs.rbegin(); it != nibs.rend(); ++it)
    for (pde::View *v : (*it)->namedObjects())
      if (v->outletName() == outlet) return v;
  return nullptr;
}

std::string ColorName(const pde::TextField *t) { return t ? t->textColor().name : std::string(); }

// Keyed by outlet name; for a name used in two nibs the later nib's entry replaces the earlier,
// matching findControl. The common keys are there for each control, null where its kind has no
// such property, while "visible" is added for windows, and "items" and "selected" for pop-ups.
json Host::controlsDump() {
  json out = json::object();
  for (auto &nib : pde::Nib::LiveNibs()) {
    for (pde::View *v : nib->namedObjects()) {
      json c;
      c["class"] = v->nibClass();
      auto *field = dynamic_cast<pde::TextField *>(v);
      auto *button = dynamic_cast<pde::Button *>(v);
      auto *window = dynamic_cast<pde::Window *>(v);
      auto *popup = dynamic_cast<pde::PopUpButton *>(v);
      auto *control = dynamic_cast<pde::Control *>(v);
      if (field) c["text"] = shown(pde::ToUTF8(field->stringValue()), field->isSecure());
      else if (button) c["text"] = pde::ToUTF8(button->title());
      else if (window) c["text"] = pde::ToUTF8(window->title());
      else c["text"] = nullptr;
      c["hidden"] = v->isHiddenOrHasHiddenAncestor();
      c["enabled"] = control ? json(control->isEnabled()) : json(nullptr);
      c["color"] = field ? json(ColorName(field)) : json(nullptr);
      c["origin"] = {v->frame().origin.x, v->frame().origin.y};
      if (window) c["visible"] = window->isVisible();
      if (popup) {
        json items = json::array();
        // An untitled item is listed as null instead of being skipped, so places in the list keep
        // matching the index in "selected".
        for (auto &item : popup->items()) items.push_back(item.title ? json(pde::ToUTF8(*item.title)) : json(nullptr));
        c["items"] = items;
        c["selected"] = popup->indexOfSelectedItem();
      }
      out[v->outletName()] = c;
    }
  }
  return out;
}

// The echo of a line, with the text typed into a secure field masked.
std::string Host::echoLine(const std::vector<std::string> &words, const std::string &line) {
  // Only "type" and "paste" with both arguments carry text that may be secret; other lines are
  // echoed as written.
  if (opt_.reveal || words.size() < 3) return line;
  const std::string &cmd = words[0];
  if (cmd != "type" && cmd != "paste") return line;
  auto *field = dynamic_cast<pde::TextField *>(findControl(words[1]));
  // Without a live field to ask, as before the panel exists, the name decides: one containing "PW"
  // is treated as secure. The command that follows will fail, but its text has been masked by
  // then.
  bool secret = field ? field->isSecure() : words[1].find("PW") != std::string::npos;
  if (!secret) return line;
  return cmd + " " + words[1] + " " + kMask;
}

// Called by the journal while a handler is still running. JSON mode stores the event for the
// command's object; text mode prints it at once, so it appears between the command's echo and its
// result.
void Host::emitEvent(const pde::JournalEvent &e) {
  using K = pde::JournalEvent::Kind;
  if (opt_.json) {
    json ev;
    switch (e.kind) {
    case K::Alert: ev = {{"alert", e.text}, {"buttons", e.detail}}; break;
    case K::Beep: ev = {{"beep", e.text}}; break;
    case K::WindowOpen: ev = {{"window", "open"}, {"title", e.text}}; break;
    case K::WindowClose: ev = {{"window", "close"}, {"title", e.text}}; break;
    case K::Help: ev = {{"help", e.text}}; break;
    case K::Log: ev = {{"log", e.text}}; break;
    }
    events_.push_back(ev);
    return;
  }
  switch (e.kind) {
  // Dumping the text as JSON puts it in quotes and escapes line breaks, so an alert of several
  // lines still takes one line of output.
  case K::Alert: std::printf("! alert %s\n", json(e.text).dump().c_str()); break;
  case K::Beep: std::printf("! beep %s\n", e.text.c_str()); break;
  case K::WindowOpen: std::printf("! window open %s\n", json(e.text).dump().c_str()); break;
  case K::WindowClose: std::printf("! window close\n"); break;
  case K::Help: std::printf("! help %s\n", e.text.c_str()); break;
  case K::Log: std::printf("! log %s\n", e.text.c_str()); break;
  }
  std::fflush(stdout);
}

// The text form of a single value: booleans read YES or NO, strings go without quotes, and numbers
// and nested values as JSON.
std::string TextOf(const json &v) {
  if (v.is_null()) return "(null)";
  if (v.is_boolean()) return v.get<bool>() ? "YES" : "NO";
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// Text mode only. A discarded value is the handlers' sign for a call with no answer, and it prints
// nothing, whereas null prints "(null)".
void Host::printResult(const json &result) {
  if (opt_.json) return; // printed with the events after the command
  if (result.is_object()) {
    if (result.empty()) std::printf("  (empty)\n");
    for (auto &[k, v] : result.items()) {
      if (v.is_object()) {
        std::string line = "  " + k;
        // Strings inside a nested object are quoted because several pairs share the line, and a
        // text with spaces would otherwise run into the next pair.
        for (auto &[ck, cv] : v.items()) line += " " + ck + "=" + (cv.is_string() ? json(cv).dump() : TextOf(cv));
        std::printf("%s\n", line.c_str());
      } else {
        std::printf("  %s = %s\n", k.c_str(), TextOf(v).c_str());
      }
    }
  } else if (result.is_array()) {
    if (result.empty()) std::printf("  (empty list)\n");
    for (auto &v : result) std::printf("  %s\n", TextOf(v).c_str());
  } else if (!result.is_discarded()) {
    std::printf("  %s\n", TextOf(result).c_str());
  }
  std::fflush(stdout);
}

// Serves both the main loop and the modal event source, so the two take lines from one stream and
// share one count. False means the input has ended; lineNo_ moves only when a line was read.
bool Host::nextLine(std::string &line) {
  if (interactive_) {
    // The prompt changes while a window runs modally, because most commands are then refused until
    // it closes.
    const char *prompt = pde::Application::shared().modalDepth() ? "pdehost (window)> " : "pdehost> ";
#ifdef PDE_HAVE_LIBEDIT
    char *read = readline(prompt);
    if (!read) return false;
    line = read;
    // readline hands over a malloc'd buffer, so it is copied into line and freed here.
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

// Runs one line: split, look up, check, echo, call, print. It can be entered again from inside a
// handler that opens a modal window, so anything needed after the call is kept in locals. Blank
// lines do nothing.
void Host::execute(const std::string &line) {
  std::string error;
  auto words = pdehost::SplitWords(line, &error);
  if (!words) throw Fatal{2, scriptName_ + ":" + std::to_string(lineNo_) + ": " + error};
  if (words->empty()) return;
  const std::string &name = (*words)[0];
  const Command *cmd = nullptr;
  for (size_t i = 0; i < kCommandCount; ++i)
    if (name == kCommands[i].name) cmd = &kCommands[i];
  auto lineError = [&](const std::string &message) {
    return Fatal{2, scriptName_ + ":" + std::to_string(lineNo_) + ": " + message};
  };
  if (!cmd) throw lineError("unknown command \"" + name + "\" (\"commands\" lists them)");
  Args args(words->begin() + 1, words->end());
  if (static_cast<int>(args.size()) < cmd->minArgs || static_cast<int>(args.size()) > cmd->maxArgs)
    throw lineError(std::string("usage: ") + cmd->usage);
  // Checked before the echo and the call, so a refused command leaves the panel untouched.
  if (!cmd->inWindow && pde::Application::shared().modalDepth() > 0)
    throw lineError("\"" + name + "\" waits until the confirmation window is closed (click OKButton or CancelButton)");
  int myLine = lineNo_; // later lines may run inside this call (a modal window)
  if (!opt_.json && !interactive_) { // at a prompt the user's own line is on screen
    std::printf("> %s\n", echoLine(*words, line.substr(line.find_first_not_of(" \t"))).c_str());
    std::fflush(stdout);
  }
  // The outer command's events so far are put aside, so this command starts with an empty list and
  // prints only its own.
  json outerEvents = std::exchange(events_, json::array());
  json result;
  try {
    result = cmd->handler(*this, args);
  } catch (Fatal &f) {
    // Handlers throw without a position, so it is added here, from myLine; a message that already
    // starts with the script's name is left alone.
    if (f.message.rfind(scriptName_ + ":", 0) != 0)
      f.message = scriptName_ + ":" + std::to_string(myLine) + ": " + f.message;
    throw;
  }
  // Thrown outside the try block, so the failure keeps the number of the line inside the window
  // that caused it and not that of the command that opened the window.
  if (pendingFatal_) throw *pendingFatal_;
  // A call that ran a modal window answers after the window's own lines.
  if (!opt_.json && lineNo_ != myLine && !result.is_discarded()) std::printf("< %s\n", name.c_str());
  printResult(result);
  if (opt_.json) {
    // A command run inside a window prints its object before the one that opened the window, so
    // readers should match on "line" and not on position.
    json out = {{"line", myLine}, {"call", name}, {"result", result}, {"events", events_}};
    std::printf("%s\n", out.dump().c_str());
    std::fflush(stdout);
  }
  // Events of a line run inside a modal run belong to that line only.
  events_ = std::move(outerEvents);
}

int Host::run() {
  if (opt_.script.empty() || opt_.script == "-") {
    in_ = &std::cin;
    scriptName_ = "<stdin>";
    // A prompt needs both no SCRIPT argument and a terminal. With "-" even a terminal is read like
    // a script, without a prompt and stopping at the first failure.
    interactive_ = opt_.script.empty() && isatty(STDIN_FILENO);
  } else {
    file_.open(opt_.script);
    if (!file_) throw Fatal{2, opt_.script + ": cannot read the script"};
    in_ = &file_;
    scriptName_ = opt_.script;
  }
  // The log reaches the user as events, the plug-in's loading included.
  pde::SetLogToStderr(false);
  pde::Journal::shared().setListener([this](const pde::JournalEvent &e) { emitEvent(e); });
  open();
  if (opt_.json && !events_.empty()) { // what loading the plug-in said, before any command
    std::printf("%s\n", json({{"line", 0}, {"call", nullptr}, {"result", nullptr}, {"events", events_}}).dump().c_str());
    events_ = json::array();
  }
  // While a window runs modally, the next lines are its user events.
  pde::Application::shared().setEventSource([this]() -> bool {
    std::string line;
    if (!nextLine(line)) {
      pde::Window *w = pde::Application::shared().modalWindow();
      if (!opt_.json) std::printf("! end of input: Cancel\n");
      // Input ran out with a window open. Clicking its own Cancel button lets the plug-in close it
      // as it would for a user.
      if (auto *cancel = dynamic_cast<pde::Button *>(findControl("CancelButton")); cancel && w) cancel->performClick();
      // True if the window has gone, false if it is still visible, which ends the modal run
      // instead of asking again for input that won't come.
      return w && w->isVisible() ? false : true;
    }
    try {
      execute(line);
    } catch (Fatal &f) {
      pendingFatal_ = f; // unwinds the modal run, then the host stops
      return false;
    }
    return true;
  });
  if (interactive_)
    std::printf("pdehost %s: commands one per line; \"help\" lists them, end with Ctrl-D.\n", PDE_VERSION);
  std::string line;
  // In a script the first Fatal leaves this loop and reaches main, which turns it into the exit
  // status. At a prompt it is printed and the loop goes on.
  while (nextLine(line)) {
    if (interactive_) {
      try {
        execute(line);
      } catch (Fatal &f) {
        std::fprintf(stderr, "%s\n", f.message.c_str());
        // A failure parked by a modal window would otherwise be thrown again by the next command.
        pendingFatal_.reset();
      }
    } else {
      execute(line);
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Commands

json Bool(bool b) { return json(b); }
// Keeps "no string" (null) apart from an empty one.
json Str(const pde::OptString &s) { return s ? json(pde::ToUTF8(*s)) : json(nullptr); }

// Takes the steps of opening a dialog in one go: make the panels, build the view, restore the
// saved values, then announce the showing. Without a panel the list alone is returned and no step
// follows.
json CmdOpen(Host &h, const Args &) {
  json list = h.panels(kPanelType);
  if (list.is_null() || list.empty()) return list;
  pde::PDEPanel &p = h.panel("open");
  json result = {{"panels", list}, {"view", p.panelView() != nullptr}};
  std::optional<pde::PDEError> error;
  result["restore"] = p.restoreValuesAndReturnError(&error);
  p.willShow();
  result["show"] = true;
  return result;
}
// Makes the panels but, unlike "open", calls nothing on them, so a script can drive view, restore
// and show one by one.
json CmdPanels(Host &h, const Args &a) { return h.panels(a.empty() ? kPanelType : a[0]); }
json CmdView(Host &h, const Args &) { return Bool(h.panel("view").panelView() != nullptr); }
json CmdName(Host &h, const Args &) { return Str(h.panel("name").panelName()); }
json CmdKind(Host &h, const Args &) { return Str(h.panel("kind").panelKind()); }
json CmdKeys(Host &h, const Args &) {
  json list = json::array();
  for (auto &k : h.panel("keys").supportedPPDOptionKeys()) list.push_back(pde::ToUTF8(k));
  return list;
}
json CmdRestore(Host &h, const Args &) {
  std::optional<pde::PDEError> e;
  return Bool(h.panel("restore").restoreValuesAndReturnError(&e));
}
json CmdShow(Host &h, const Args &) {
  h.panel("show").willShow();
  return json::value_t::discarded;
}
json CmdSave(Host &h, const Args &) {
  std::optional<pde::PDEError> e;
  return Bool(h.panel("save").saveValuesAndReturnError(&e));
}
json CmdPrint(Host &h, const Args &) {
  // The latest answer counts: a NO after an earlier YES makes "submit" refuse again.
  h.printed = h.panel("print").shouldPrint();
  return Bool(h.printed);
}
// Sends a file with the account data the panel left in the PPD's marks and the print settings. A
// refusal or failed submission answers false and the script goes on; wrong usage throws.
json CmdSubmit(Host &h, const Args &a) {
  bool wait = h.opt().wait;
  int waitSeconds = h.opt().waitSeconds;
  // --wait may stand anywhere among the words, so it is sorted out before DEST and FILE are
  // counted. "submit q --wait" passes the table's minimum of two arguments but leaves one word
  // here and is refused.
  Args words;
  for (auto &w : a) {
    if (w == "--wait") wait = true;
    else if (w.rfind("--wait=", 0) == 0) {
      auto s = pdehost::ParseWaitSeconds(w.substr(7));
      if (!s) throw Fatal{2, "submit: " + w + ": expected --wait=SECONDS (1 to 86400)"};
      wait = true, waitSeconds = *s;
    } else words.push_back(w);
  }
  if (words.size() != 2) throw Fatal{2, "usage: submit DEST FILE [--wait[=SECONDS]]"};
  auto refuse = [](const std::string &why) {
    // Standard output is flushed first so that, with both streams going to one place, the refusal
    // follows what was printed before it.
    std::fflush(stdout);
    std::fprintf(stderr, "pdehost: submit: %s\n", why.c_str());
    return json(false);
  };
  if (!h.printed) return refuse("print the job first (\"print\" must answer YES); nothing was sent");
  pdehost::SubmitRequest r;
  r.server = h.opt().server;
  r.destination = words[0];
  r.file = words[1];
  r.wait = wait;
  r.waitSeconds = waitSeconds;
  // The lambda refers to h, which is fine because r is a local and lives no longer than this call.
  r.progress = [&h](const std::string &line) { h.say(line); };
  std::string accountType;
  // These two come from the PPD's marks, not from the print settings. An option that the PPD lacks
  // or that has no marked choice is left out of the job.
  for (const char *option : {"AccountType", "Permission"})
    if (ppd_choice_t *c = ppdFindMarkedChoice(h.ppd(), option)) {
      r.jobOptions.emplace_back(option, c->choice);
      if (!std::strcmp(option, "AccountType")) accountType = c->choice;
    }
  // A failed lookup and a missing value both come back as nullopt, so AddAccountValues has one
  // case of absence to handle.
  auto setting = [&h](const char *key) -> std::optional<std::string> {
    pde::OptString v;
    if (pde::PMPrintSettingsGetValue(h.callback().printSettings(), pde::U(key), &v) != 0 || !v) return std::nullopt;
    return pde::ToUTF8(*v);
  };
  pdehost::AddAccountValues(r, accountType, setting);
  pdehost::SubmitResult result = pdehost::SubmitJob(r);
  if (!result.ok) return refuse(result.message);
  // The state is reported only when there is one; the command's answer is the job's number either
  // way.
  if (!result.finalState.empty()) h.say("job " + std::to_string(result.jobID) + " " + result.finalState);
  return result.jobID;
}
json CmdSummary(Host &h, const Args &) {
  json out = json::object();
  for (auto &[k, v] : h.panel("summary").summaryInfo()) out[pde::ToUTF8(k)] = pde::ToUTF8(v);
  return out;
}
json CmdHide(Host &h, const Args &) { return Bool(h.panel("hide").shouldHide()); }
json CmdCommands(Host &, const Args &);
// In a script "help" is the host's help call; at a prompt it lists the
// commands, and "help panel" makes the call.
json CmdHelp(Host &h, const Args &a) {
  if (a.empty() && h.interactive()) return CmdCommands(h, a);
  if (!a.empty() && a[0] != "panel") throw Fatal{2, "usage: help [panel]"};
  return Bool(h.panel("help").shouldShowHelp());
}
json CmdClose(Host &h, const Args &) {
  h.closePanel();
  return json::value_t::discarded;
}
json CmdHostChange(Host &h, const Args &a) {
  ppd_option_t *o = ppdFindOption(h.ppd(), a[0].c_str());
  ppd_choice_t *c = o ? ppdFindChoice(o, a[1].c_str()) : nullptr;
  if (!c) throw Fatal{2, "host-change: the PPD has no choice " + a[0] + " " + a[1]};
  // Marked before the panel is told, so a panel that looks at the PPD during the call finds the
  // new choice. The keyword and choice passed on are the PPD's own spelling, not the script's.
  ppdMarkOption(h.ppd(), o->keyword, c->choice);
  h.panel("host-change").PPDOptionKeyValueDidChange(pde::U(o->keyword), pde::U(c->choice));
  return json::value_t::discarded;
}
json CmdType(Host &h, const Args &a) { return Bool(h.control<pde::TextField>(a[0]).userType(pde::U(a[1]))); }
json CmdPaste(Host &h, const Args &a) { return Bool(h.control<pde::TextField>(a[0]).userPaste(pde::U(a[1]))); }
json CmdBackspace(Host &h, const Args &a) {
  int n = 1;
  if (a.size() > 1) {
    char *end = nullptr;
    long v = std::strtol(a[1].c_str(), &end, 10);
    // *end rejects trailing text such as "3x", and the upper bound keeps the value well within an
    // int.
    if (!end || *end || v < 0 || v > 100000) throw Fatal{2, "usage: backspace FIELD [N] (N a count)"};
    n = static_cast<int>(v);
  }
  return Bool(h.control<pde::TextField>(a[0]).userBackspace(n));
}
json CmdClear(Host &h, const Args &a) { return Bool(h.control<pde::TextField>(a[0]).userClear()); }
// Takes a title or, written #N, a place counted from 1: "#2" selects index 1. A lone "#" is looked
// up as a title.
json CmdPick(Host &h, const Args &a) {
  auto &popup = h.control<pde::PopUpButton>(a[0]);
  std::int64_t index = pde::NSNotFound;
  if (a[1].size() > 1 && a[1][0] == '#') {
    char *end = nullptr;
    long v = std::strtol(a[1].c_str() + 1, &end, 10);
    if (end && !*end) index = v - 1;
  } else {
    index = popup.indexOfItemWithTitle(pde::U(a[1]));
  }
  // One range check catches both forms: "#0" becomes -1, and a number past the end is refused too.
  if (index < 0 || index >= popup.numberOfItems()) throw Fatal{2, "pick: " + a[0] + " has no item " + a[1]};
  return Bool(popup.userSelect(index));
}
json CmdClick(Host &h, const Args &a) { return Bool(h.control<pde::Button>(a[0]).performClick()); }
json CmdState(Host &h, const Args &) {
  json out = json::object();
  // "(null)" is tested before masking, so a secret that was never set shows as null and not as
  // stars.
  for (auto &f : h.panel("state").debugState()) out[f.name] = f.value == "(null)" ? json(nullptr) : json(h.shown(f.value, f.secret));
  return out;
}
json CmdControls(Host &h, const Args &) { return h.controlsDump(); }
json CmdSettings(Host &h, const Args &) {
  pde::PrintSettings *s = h.callback().printSettings();
  // Null under --no-settings, which a script can tell from the empty object of a job without
  // settings.
  if (!s) return nullptr;
  json out = json::object();
  for (auto &[k, v] : s->values()) {
    std::string key = pde::ToUTF8(k);
    out[key] = h.shown(pde::ToUTF8(v), IsSecretKey(key));
  }
  return out;
}
json CmdMarks(Host &h, const Args &) {
  json out = json::object();
  ppd_file_t *ppd = h.ppd();
  for (ppd_option_t *o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd)) {
    // An option without a marked choice is still listed, as null, so the output covers the PPD's
    // options in full.
    ppd_choice_t *c = ppdFindMarkedChoice(ppd, o->keyword);
    out[o->keyword] = c ? json(c->choice) : json(nullptr);
  }
  return out;
}
json CmdRender(Host &h, const Args &a) {
  bool window = a[0] == "--window";
  // Both sides must agree: "--window FILE" and a lone "FILE" pass, while "--window" alone or two
  // names without it are refused.
  if (window != (a.size() == 2)) throw Fatal{2, "usage: render [--window] FILE"};
  const std::string &path = a.back();
  pde::View *root = nullptr;
  if (window) {
    // The topmost running window is drawn here, whereas the plain form draws the panel's own view.
    root = pde::Application::shared().modalWindow();
    if (!root) throw Fatal{2, "render --window: no window is running"};
  } else {
    root = h.panel("render").panelView();
    if (!root) throw Fatal{2, "render: the panel has no view"};
  }
  std::string error;
  bool ok = pdehost::RenderToFile(pdehost::BuildScene(*root), path, &error);
  if (!ok) std::fprintf(stderr, "pdehost: render: %s\n", error.c_str());
  return Bool(ok);
}
json CmdMemory(Host &, const Args &) {
  json out = json::object();
  std::ifstream status("/proc/self/status");
  std::string key;
  long value;
  while (status >> key) {
    // Reading the number leaves "kB" on the line; the next round takes it as an unknown key and
    // skips the rest. Fields the system does not list are absent from the result.
    if (key == "VmHWM:" && status >> value) out["peak_rss_kb"] = value;
    else if (key == "VmRSS:" && status >> value) out["rss_kb"] = value;
    else status.ignore(256, '\n');
  }
  return out;
}
json CmdCommands(Host &, const Args &) {
  json list = json::array();
  for (size_t i = 0; i < kCommandCount; ++i) list.push_back(kCommands[i].usage);
  return list;
}

} // namespace

namespace {
// "commands" prints the usage texts in this order. Rows that leave out the last member get
// inWindow false and wait for the window to close, so a new command that acts as a user inside the
// window must set it.
const Command kCommands[] = {
    {"open", 0, 0, "open  (panels, view, restore, show)", CmdOpen},
    {"panels", 0, 1, "panels [TYPE]", CmdPanels},
    {"view", 0, 0, "view", CmdView},
    {"name", 0, 0, "name", CmdName},
    {"kind", 0, 0, "kind", CmdKind},
    {"keys", 0, 0, "keys", CmdKeys},
    {"restore", 0, 0, "restore", CmdRestore},
    {"show", 0, 0, "show", CmdShow},
    {"save", 0, 0, "save", CmdSave},
    {"print", 0, 0, "print", CmdPrint},
    {"summary", 0, 0, "summary", CmdSummary},
    {"hide", 0, 0, "hide", CmdHide},
    {"help", 0, 1, "help [panel]  (the panel's help page; at a prompt, \"help\" lists the commands)", CmdHelp},
    {"close", 0, 0, "close  (release the panel)", CmdClose},
    {"host-change", 2, 2, "host-change OPTION CHOICE", CmdHostChange},
    {"type", 2, 2, "type FIELD TEXT", CmdType, true},
    {"paste", 2, 2, "paste FIELD TEXT", CmdPaste, true},
    {"backspace", 1, 2, "backspace FIELD [N]", CmdBackspace, true},
    {"clear", 1, 1, "clear FIELD", CmdClear, true},
    {"pick", 2, 2, "pick POPUP TITLE|#N", CmdPick, true},
    {"click", 1, 1, "click BUTTON", CmdClick, true},
    {"state", 0, 0, "state", CmdState, true},
    {"controls", 0, 0, "controls", CmdControls, true},
    {"settings", 0, 0, "settings", CmdSettings, true},
    {"marks", 0, 0, "marks", CmdMarks, true},
    {"submit", 2, 3, "submit DEST FILE [--wait[=SECONDS]]  (after a print that answered YES)", CmdSubmit},
    {"render", 1, 2, "render [--window] FILE.svg|FILE.png", CmdRender, true},
    {"memory", 0, 0, "memory  (this process's resident memory)", CmdMemory, true},
    {"commands", 0, 0, "commands", CmdCommands, true},
};
// Taken from the array itself, so adding a row needs no other change.
const size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

const char kUsage[] = R"(usage: pdehost [options] [SCRIPT]
Drives the Job Accounting print-dialog panel from SCRIPT (a file; absent or
"-" reads standard input, with a prompt on a terminal).

  --ppd FILE            the dialog printer's PPD (default: the full sample)
  --session-ppd FILE    the PPD the print session reports (default: --ppd's)
  --plugin DIR          the plug-in bundle (default: the one built beside pdehost)
  --lang LANG           the user's language for the bundle's strings
  --set KEY=VALUE       a value already in the job's print settings (repeatable)
  --no-settings         the host gives no print settings
  --mark OPTION=CHOICE  mark a PPD choice before the dialog opens (repeatable)
  --user-name NAME      the user's full name
  --no-constraints      the host offers no choice marking (so no panel is made)
  --reveal-secrets      show passwords and PIN codes instead of ********
  --json                one JSON object per command
  --server HOST:PORT    the print server for "submit" (default: libcups's rule, CUPS_SERVER)
  --wait[=SECONDS]      "submit" follows each job until it ends, is held or its
                        queue stops, for at most SECONDS (default 300)
  -h, --help            this text
  --version             the version
)";

// Splits at the first "=", so a value may contain more of them: "A=b=c" gives A and "b=c". "A="
// gives an empty value, while "=b" or text without "=" is refused and *out stays untouched.
bool SplitPair(const std::string &arg, std::pair<std::string, std::string> *out) {
  auto eq = arg.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  *out = {arg.substr(0, eq), arg.substr(eq + 1)};
  return true;
}

} // namespace

int main(int argc, char **argv) {
  Options opt;
  auto usageError = [](const std::string &message) {
    std::fprintf(stderr, "pdehost: %s\n(pdehost --help lists the options)\n", message.c_str());
    return 2;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char *name) -> std::optional<std::string> {
      // Otherwise i moves on to the value, so the loop does not take it for an option. The value
      // is accepted even if it starts with a dash.
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    std::pair<std::string, std::string> pair;
    if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("pdehost %s\n", PDE_VERSION);
      return 0;
    } else if (a == "--ppd" || a == "--session-ppd" || a == "--plugin" || a == "--lang" || a == "--user-name" ||
               a == "--set" || a == "--mark" || a == "--server") {
      if (!(v = value(a.c_str()))) return usageError(a + " needs a value");
      if (a == "--ppd") opt.ppd = *v;
      else if (a == "--session-ppd") opt.sessionPPD = *v;
      else if (a == "--plugin") opt.plugin = *v;
      else if (a == "--lang") opt.lang = *v;
      else if (a == "--user-name") opt.userName = *v;
      else if (a == "--server") opt.server = *v;
      else if (!SplitPair(*v, &pair)) return usageError(a + " " + *v + ": expected NAME=VALUE");
      else (a == "--set" ? opt.settings : opt.marks).push_back(pair);
    } else if (a == "--no-settings") {
      opt.noSettings = true;
    } else if (a == "--no-constraints") {
      opt.noConstraints = true;
    } else if (a == "--reveal-secrets") {
      opt.reveal = true;
    } else if (a == "--json") {
      opt.json = true;
    } else if (a == "--wait") {
      opt.wait = true;
    } else if (a.rfind("--wait=", 0) == 0) {
      auto seconds = pdehost::ParseWaitSeconds(a.substr(7));
      if (!seconds) return usageError(a + ": expected --wait=SECONDS (1 to 86400)");
      // Giving a limit also turns waiting on. These are the defaults for "submit", which its own
      // --wait can override for one job.
      opt.wait = true, opt.waitSeconds = *seconds;
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option " + a);
    } else if (!opt.script.empty()) {
      return usageError("only one SCRIPT");
    } else {
      opt.script = a;
    }
  }
  try {
    // The host lives inside the try block, so on a Fatal its destructor has released the panel,
    // the plug-in and the PPDs before the message is printed.
    Host host(std::move(opt));
    return host.run();
  } catch (const Fatal &f) {
    std::fflush(stdout);
    std::fprintf(stderr, "pdehost: %s\n", f.message.c_str());
    return f.status;
  }
}
