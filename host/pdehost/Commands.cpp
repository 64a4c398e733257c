// SPDX-License-Identifier: Apache-2.0
// The handlers of pdehost's script commands and their table.
#include "pdehost/Commands.h"

#include "core/PrintRoad.h"
#include "core/Text.h"
#include "pdehost/Host.h"
#include "pdehost/Render.h"

#include <ja/AccountTypes.h>

#include <cups/ppd.h>

#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdehost {

namespace {

// A string that is absent becomes JSON null, so a reader can tell it from one that is present but
// empty.
json Str(const pde::OptString &s) { return s ? json(pde::ToUTF8(*s)) : json(nullptr); }

// Handed to control() along with the name the user gave, as the words for the kind of control a
// command expects.
constexpr char kTextField[] = "a text field", kPopUp[] = "a pop-up", kButton[] = "a button";

/// A whole decimal number in [least, most], or nothing.
std::optional<std::int64_t> Number(const std::string &text, std::int64_t least, std::int64_t most) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that is no digit, so the end check turns away text
  // with a tail: "12x" parses as 12 but leaves "x" and gives nothing. Empty text and overflow come
  // back through ec. A leading space or plus sign is not taken either.
  if (ec != std::errc() || end != text.data() + text.size() || value < least || value > most) return std::nullopt;
  return value;
}

Result<Answer> CmdPanels(Host &h, const Args &a) {
  h.savedValues(false);
  auto names = h.session().openPanels(a.empty() ? ja::kPanelType : a[0]);
  if (!names) return json(nullptr);
  return json(*names);
}
Result<Answer> CmdOpen(Host &h, const Args &) {
  json list = **CmdPanels(h, {});
  if (list.is_null() || list.empty()) {
    // Said in words, not only as a null answer.
    h.out().hostEvent("refused", "the plug-in offers no panel for this PPD (a panel needs its \"AccountID\" option)");
    return json(false);
  }
  pde::PDEPanel &p = h.panel();
  json result = json::object();
  result["panels"] = std::move(list);
  result["view"] = p.panelView() != nullptr;
  std::optional<pde::PDEError> error;
  result["restore"] = p.restoreValuesAndReturnError(&error);
  p.willShow();
  result["show"] = true;
  return result;
}
Result<Answer> CmdView(Host &h, const Args &) { return json(h.panel().panelView() != nullptr); }
Result<Answer> CmdName(Host &h, const Args &) { return Str(h.panel().panelName()); }
Result<Answer> CmdKind(Host &h, const Args &) { return Str(h.panel().panelKind()); }
Result<Answer> CmdKeys(Host &h, const Args &) {
  json list = json::array();
  for (auto &k : h.panel().supportedPPDOptionKeys()) list.push_back(pde::ToUTF8(k));
  return list;
}
Result<Answer> CmdRestore(Host &h, const Args &) {
  std::optional<pde::PDEError> e;
  return json(h.panel().restoreValuesAndReturnError(&e));
}
Result<Answer> CmdShow(Host &h, const Args &) {
  h.panel().willShow();
  return std::nullopt;
}
Result<Answer> CmdSave(Host &h, const Args &) {
  std::optional<pde::PDEError> e;
  bool yes = h.panel().saveValuesAndReturnError(&e);
  h.savedValues(yes);
  return json(yes);
}
Result<Answer> CmdPrint(Host &h, const Args &) {
  bool unchanged = h.savedDigest && h.stateDigest() == *h.savedDigest;
  bool yes = h.panel().shouldPrint();
  h.printedJob(yes, unchanged);
  return json(yes);
}
Result<Answer> CmdSubmit(Host &h, const Args &a) {
  bool wait = h.opt().wait, raw = false;
  int waitSeconds = h.opt().waitSeconds;
  Args words;
  for (auto &w : a) {
    if (w == "--raw") {
      raw = true;
    } else if (w == "--wait") {
      wait = true;
    } else if (w.rfind("--wait=", 0) == 0) {
      auto seconds = ParseWaitSeconds(w.substr(7));
      if (!seconds) return Fail("submit: " + w + ": " + ExpectedWaitSeconds());
      wait = true, waitSeconds = *seconds;
    } else {
      words.push_back(w);
    }
  }
  if (words.size() != 2) return Fail("usage: submit DEST FILE [--wait[=SECONDS]] [--raw]");
  auto refuse = [&h](const std::string &why) {
    h.out().hostEvent("refused", "submit: " + why);
    h.jobNotPrinted();
    return json(false);
  };
  if (!h.session().panel()) return refuse("no panel is open; nothing was sent");
  if (std::string missing = h.missingStepBeforeSubmit(); !missing.empty()) return refuse(missing);
  PrintRequest r;
  r.server = h.opt().server;
  r.destination = words[0];
  r.document = words[1];
  r.raw = raw;
  if (wait) r.waitSeconds = waitSeconds;
  r.progress = [&h](const std::string &line) {
    h.out().job(line);
    h.flushOutput(); // a reader sees the job's states as they change
  };
  auto printed = Print(&h.session(), r);
  if (!printed) return refuse(printed.error().message());
  // The job was sent: the answer is its id, whatever became of it since.
  if (printed->end) {
    h.out().job(printed->end->words);
    for (auto &advice : printed->end->advice) h.out().job(advice);
    if (printed->end->how == JobEnd::How::Canceled) h.jobNotPrinted();
  }
  return json(printed->jobID);
}
Result<Answer> CmdSummary(Host &h, const Args &) {
  json out = json::object();
  for (auto &[k, v] : h.panel().summaryInfo()) out[pde::ToUTF8(k)] = pde::ToUTF8(v);
  return out;
}
Result<Answer> CmdHide(Host &h, const Args &) { return json(h.panel().shouldHide()); }
Result<Answer> CmdCommands(Host &, const Args &) {
  json list = json::array();
  for (const Command &c : AllCommands()) list.push_back(c.usage);
  return list;
}
// In a script "help" is the host's help call; at a prompt it lists the
// commands, and "help panel" makes the call.
Result<Answer> CmdHelp(Host &h, const Args &a) {
  if (a.empty() && h.interactive()) return CmdCommands(h, a);
  if (!a.empty() && a[0] != "panel") return Fail("usage: help [panel]");
  if (pde::Application::shared().modalDepth() > 0)
    return Fail("\"help\" (the panel's help) is refused while the confirmation window is open (click OKButton or "
                     "CancelButton)");
  if (!h.session().panel()) return Fail("no panel: help needs a panel (run \"panels\" or \"open\" first)");
  return json(h.panel().shouldShowHelp());
}
Result<Answer> CmdClose(Host &h, const Args &) {
  h.savedValues(false);
  h.session().closePanel();
  return std::nullopt;
}
Result<Answer> CmdHostChange(Host &h, const Args &a) {
  auto conflicts = h.session().hostChange(a[0], a[1]);
  if (!conflicts) return Fail("host-change: " + conflicts.error().message());
  if (!conflicts->empty()) h.out().hostEvent("conflict", Joined(*conflicts));
  return std::nullopt;
}
// "type FIELD" without a text, at a prompt, reads a secure field's text
// with echo off.
Result<Answer> CmdTypeOrPaste(Host &h, const Args &a, bool paste) {
  auto found = h.control<pde::TextField>(a[0], kTextField);
  if (!found) return found.error();
  pde::TextField *field = *found;
  std::optional<pde::SecretBytes> read;
  if (a.size() == 1) {
    const char *usage = paste ? "usage: paste FIELD TEXT" : "usage: type FIELD TEXT";
    // control() has found a text field of that name, reachable or not.
    if (!h.interactive() || !static_cast<pde::TextField *>(h.session().findControl(a[0]))->isSecure())
      return Fail(std::string(usage) + " (the text may be left out only for a secure field at a prompt)");
    if (!field) return json(false);
    if (!(read = h.readSecret(a[0]))) return json(false);
  }
  if (!field) return json(false);
  std::string_view utf8 = read ? std::string_view(read->data() ? read->data() : "", read->size()) : a[1];
  bool yes;
  if (field->isSecure()) {
    // A secret goes from the line to the field in secret storage only.
    pde::SecretString text = pde::SecretFromUTF8(utf8);
    yes = paste ? field->userPaste(text.view()) : field->userType(text.view());
  } else {
    pde::String text = pde::U(utf8);
    yes = paste ? field->userPaste(text) : field->userType(text);
  }
  return json(yes);
}
Result<Answer> CmdType(Host &h, const Args &a) { return CmdTypeOrPaste(h, a, false); }
Result<Answer> CmdPaste(Host &h, const Args &a) { return CmdTypeOrPaste(h, a, true); }
Result<Answer> CmdBackspace(Host &h, const Args &a) {
  std::optional<std::int64_t> n = 1;
  if (a.size() > 1 && !(n = Number(a[1], 0, 1000000)))
    return Fail("usage: backspace FIELD [N] (N a count from 0 to 1000000)");
  auto field = h.control<pde::TextField>(a[0], kTextField);
  if (!field) return field.error();
  return json(*field && (*field)->userBackspace(static_cast<int>(*n)));
}
Result<Answer> CmdClear(Host &h, const Args &a) {
  auto field = h.control<pde::TextField>(a[0], kTextField);
  if (!field) return field.error();
  return json(*field && (*field)->userClear());
}
// "#N" picks the N-th item, counting from 1; anything else is a title.
Result<Answer> CmdPick(Host &h, const Args &a) {
  auto found = h.control<pde::PopUpButton>(a[0], kPopUp);
  if (!found) return found.error();
  pde::PopUpButton *popup = *found;
  if (!popup) return json(false);
  std::int64_t count = popup->numberOfItems();
  std::int64_t index = pde::NSNotFound;
  if (a[1].size() > 1 && a[1][0] == '#') {
    if (auto n = Number(a[1].substr(1), 1, count)) index = *n - 1;
    else
      return Fail("pick: " + a[0] + " has no item " + a[1] + " (items count from 1 to " + std::to_string(count) +
                           ")");
  } else {
    index = popup->indexOfItemWithTitle(pde::U(a[1]));
  }
  if (index < 0 || index >= count) {
    std::vector<std::string> titles;
    for (auto &item : popup->items()) titles.push_back(pde::ToUTF8(item.title.value_or(pde::String())));
    return Fail("pick: " + a[0] + " has no item " + a[1] + " (its items: " + Joined(titles) + ")");
  }
  std::string &conflict = h.session().callback().lastConflict();
  conflict.clear();
  bool yes = popup->userSelect(index);
  if (!conflict.empty()) {
    h.out().hostEvent("refused", conflict);
    conflict.clear();
    return json(false);
  }
  return json(yes);
}
Result<Answer> CmdClick(Host &h, const Args &a) {
  auto button = h.control<pde::Button>(a[0], kButton);
  if (!button) return button.error();
  return json(*button && (*button)->performClick());
}
Result<Answer> CmdState(Host &h, const Args &) {
  json out = json::object();
  for (auto &f : h.panel().debugState()) {
    if (f.value == "(null)") out[f.name] = nullptr;
    else if (f.secret && f.value.empty()) out[f.name] = h.shownSecret(f.secretValue);
    else out[f.name] = h.shown(f.value, f.secret);
  }
  return out;
}
// With names, only those controls, still in the order they were loaded: a
// session shows the ones it is about.
Result<Answer> CmdControls(Host &h, const Args &a) {
  std::set<std::string> wanted(a.begin(), a.end()), found;
  json out = json::object();
  for (auto &nib : pde::Nib::LiveNibs()) {
    for (pde::View *v : nib->namedObjects()) {
      if (!wanted.empty() && !wanted.count(v->outletName())) continue;
      found.insert(v->outletName());
      json c;
      c["class"] = v->nibClass();
      auto *field = dynamic_cast<pde::TextField *>(v);
      auto *button = dynamic_cast<pde::Button *>(v);
      auto *window = dynamic_cast<pde::Window *>(v);
      auto *popup = dynamic_cast<pde::PopUpButton *>(v);
      auto *control = dynamic_cast<pde::Control *>(v);
      if (field) c["text"] = h.shownText(*field);
      else if (button) c["text"] = pde::ToUTF8(button->title());
      else if (window) c["text"] = pde::ToUTF8(window->title());
      else c["text"] = nullptr;
      c["hidden"] = v->isHiddenOrHasHiddenAncestor();
      c["enabled"] = control ? json(control->isEnabled()) : json(nullptr);
      c["color"] = field ? json(field->textColor().name) : json(nullptr);
      c["origin"] = {v->frame().origin.x, v->frame().origin.y};
      if (window) c["visible"] = window->isVisible();
      if (popup) {
        json items = json::array();
        for (auto &item : popup->items()) items.push_back(item.title ? json(pde::ToUTF8(*item.title)) : json(nullptr));
        c["items"] = items;
        c["selected"] = popup->indexOfSelectedItem();
      }
      out[v->outletName()] = c;
    }
  }
  for (const std::string &name : wanted)
    if (!found.count(name)) return Fail("no such control: " + name);
  return out;
}
Result<Answer> CmdSettings(Host &h, const Args &) {
  pde::PrintSettings *s = h.session().callback().printSettings();
  if (!s) return json(nullptr);
  json out = json::object();
  // One list, in key order, of the plain values and the secrets.
  std::map<std::string, json> all;
  for (auto &[k, v] : s->values()) all[pde::ToUTF8(k)] = h.shown(pde::ToUTF8(v), ja::IsSecretSetting(pde::ToUTF8(k)));
  for (auto &[k, v] : s->secrets()) all[pde::ToUTF8(k)] = h.shownSecret(pde::SecretToUTF8(v.view()));
  for (auto &[k, v] : all) out[k] = std::move(v);
  return out;
}
Result<Answer> CmdMarks(Host &h, const Args &) {
  json out = json::object();
  ppd_file_t *ppd = h.session().ppd();
  for (ppd_option_t *o = ppdFirstOption(ppd); o; o = ppdNextOption(ppd)) {
    ppd_choice_t *c = ppdFindMarkedChoice(ppd, o->keyword);
    out[o->keyword] = c ? json(c->choice) : json(nullptr);
  }
  return out;
}
Result<Answer> CmdRender(Host &h, const Args &a) {
  bool window = a[0] == "--window";
  if (window != (a.size() == 2)) return Fail("usage: render [--window] FILE");
  const std::string &path = a.back();
  pde::View *root = nullptr;
  if (window) {
    root = pde::Application::shared().modalWindow();
    if (!root) return Fail("render --window: no window is running");
  } else {
    if (!h.session().panel()) return Fail("no panel: render needs a panel (run \"panels\" or \"open\" first)");
    root = h.panel().panelView();
    if (!root) return Fail("render: the panel has no view");
  }
  if (Status drawn = RenderToFile(BuildScene(*root), path); !drawn) return Fail("render: " + drawn.error().text());
  return json(true);
}
Result<Answer> CmdMemory(Host &, const Args &) {
  json out = json::object();
  std::ifstream status("/proc/self/status");
  std::string key;
  long value;
  while (status >> key) {
    if (key == "VmHWM:" && status >> value) out["peak_rss_kb"] = value;
    else if (key == "VmRSS:" && status >> value) out["rss_kb"] = value;
    else status.ignore(256, '\n');
  }
  return out;
}

// name, arguments (least, most), usage, handler, needs a panel, taken by the running window
const Command kCommands[] = {
    {"open", 0, 0, "open  (panels, view, restore, show)", CmdOpen, false, false},
    {"panels", 0, 1, "panels [TYPE]", CmdPanels, false, false},
    {"view", 0, 0, "view", CmdView, true, false},
    {"name", 0, 0, "name", CmdName, true, false},
    {"kind", 0, 0, "kind", CmdKind, true, false},
    {"keys", 0, 0, "keys", CmdKeys, true, false},
    {"restore", 0, 0, "restore", CmdRestore, true, false},
    {"show", 0, 0, "show", CmdShow, true, false},
    {"save", 0, 0, "save", CmdSave, true, false},
    {"print", 0, 0, "print", CmdPrint, true, false},
    {"summary", 0, 0, "summary", CmdSummary, true, false},
    {"hide", 0, 0, "hide", CmdHide, true, false},
    {"help", 0, 1, "help [panel]  (the panel's help page; at a prompt, \"help\" lists the commands)", CmdHelp, false,
     true},
    {"close", 0, 0, "close  (release the panel)", CmdClose, false, false},
    {"host-change", 2, 2, "host-change OPTION CHOICE", CmdHostChange, true, false},
    {"type", 1, 2, "type FIELD TEXT  (at a prompt, \"type FIELD\" reads a secure field's text unseen)", CmdType, false,
     true},
    {"paste", 1, 2, "paste FIELD TEXT", CmdPaste, false, true},
    {"backspace", 1, 2, "backspace FIELD [N]", CmdBackspace, false, true},
    {"clear", 1, 1, "clear FIELD", CmdClear, false, true},
    {"pick", 2, 2, "pick POPUP TITLE|#N  (items count from 1)", CmdPick, false, true},
    {"click", 1, 1, "click BUTTON", CmdClick, false, true},
    {"state", 0, 0, "state", CmdState, true, true},
    {"controls", 0, 64, "controls [CONTROL...]", CmdControls, false, true},
    {"settings", 0, 0, "settings", CmdSettings, false, true},
    {"marks", 0, 0, "marks", CmdMarks, false, true},
    {"submit", 2, 4, "submit DEST FILE [--wait[=SECONDS]] [--raw]  (after a save and then a print that answered YES)",
     CmdSubmit, false, false},
    {"render", 1, 2, "render [--window] FILE.svg|FILE.png", CmdRender, false, true},
    {"memory", 0, 0, "memory  (this process's resident memory)", CmdMemory, false, true},
    {"commands", 0, 0, "commands", CmdCommands, false, true},
};

} // namespace

// The span refers to the static table, so it stays valid while the program runs, and its order is
// the order in which "commands" lists them.
std::span<const Command> AllCommands() { return kCommands; }

// The name must match in full and in case; an abbreviation gives null. The pointer leads into the
// static table, so the caller must not free it.
const Command *FindCommand(std::string_view name) {
  for (const Command &c : kCommands)
    if (name == c.name) return &c;
  return nullptr;
}

} // namespace pdehost

#pragma GCC diagnostic pop
