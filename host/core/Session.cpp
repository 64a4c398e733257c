// SPDX-License-Identifier: Apache-2.0
// Opening the PPDs and the bundle, and the panel's life.
#include "core/Session.h"

#include "core/Files.h"
#include "core/InstallPaths.h"
#include "core/MendPPD.h"
#include "core/Text.h"

#include <ja/AccountTypes.h>

#include <cups/ppd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdecore {

// Builds a session in a fixed order: PPDs opened and marked, the callback made over them, then the
// plug-in loaded and given its bundle. Panels come from the plug-in's factory and share the
// callback, through which the print settings are reached. The marks live in the dialog's PPD,
// where hostChange and markedChoice find them. release() takes everything down in the reverse
// direction, so that no object outlives what it was built from.
void PPDCloser::operator()(ppd_file_t *ppd) const { ppdClose(ppd); }

// Opened here first, without blocking and as a regular file, so that a
// directory, a FIFO or an unreadable file is refused with the system's
// reason (libcups would say only that it cannot open it, or wait). A
// *cupsMandatory line that CUPS wrote broken is mended in a copy of the
// text, which libcups reads in its place.
Result<PPDFile> OpenPPDFile(const std::string &path) {
  auto file = OpenForReading(path, FileKind::PPD);
  if (!file) return file.error();
  // Reading leaves the descriptor at the end of the file, so it is either replaced by the mended
  // copy or rewound before libcups reads it.
  auto text = ReadRest(*file, path, FileKind::PPD);
  if (!text) return text.error();
  if (std::optional<std::string> mended = MendMandatoryLine(*text)) {
    auto copy = MemoryFile(*mended);
    if (!copy) return FailIn(path, 0, copy.error().message());
    *file = std::move(*copy);
  } else if (lseek(file->fd(), 0, SEEK_SET) != 0) {
    return FailIn(path, 0, std::strerror(errno));
  }
  PPDFile ppd(ppdOpenFd(file->fd()));
  if (!ppd) {
    int line = 0;
    // libcups keeps the status and line of its last failure only, so they are fetched before any
    // other PPD call.
    ppd_status_t status = ppdLastError(&line);
    return FailIn(path, line, ppdErrorString(status));
  }
  ppdMarkDefaults(ppd.get());
  return ppd;
}

Result<std::string> Session::DefaultPluginPath() {
  static constexpr char kBundleName[] = "JobAccount2PDE.plugin";
  std::vector<std::string> folders = PluginFolders();
  if (auto bundle = FindBundle(kBundleName, folders)) return *bundle;
  std::string looked = Joined(folders);
  // The hint is added only when the variable is unset; the separator is left out when no folder
  // was searched.
  if (!std::getenv(kPluginPathVariable)) looked += std::string(looked.empty() ? "" : "; ") + kPluginPathVariable + " is not set";
  return Fail(std::string("no ") + kBundleName + " found (looked in " + looked +
                  "); name a bundle with --plugin, or its folder in " + kPluginPathVariable,
              kExitPlugIn);
}

Result<std::unique_ptr<Session>> Session::Open(const SessionOptions &opt) {
  auto ppd = OpenPPDFile(opt.ppd);
  if (!ppd) return ppd.error();
  return Open(opt, *std::move(ppd));
}

Result<std::unique_ptr<Session>> Session::Open(const SessionOptions &opt, PPDFile ppd) {
  std::unique_ptr<Session> s(new Session());
  // The session owns the PPD from here on: each early return below destroys `s`, whose destructor
  // closes what was opened so far.
  s->ppd_ = ppd.release();
  if (opt.sessionPPD.empty()) {
    // Both pointers may name one PPD; release() compares them so that it is closed once.
    s->sessionPPD_ = s->ppd_;
  } else {
    auto session = OpenPPDFile(opt.sessionPPD);
    if (!session) return session.error();
    s->sessionPPD_ = session->release();
  }
  for (auto &[option, choice] : opt.marks) {
    // Option and choice are looked up first because ppdMarkOption does not report an unknown name.
    // Marks are applied in order, after the defaults.
    ppd_option_t *o = ppdFindOption(s->ppd_, option.c_str());
    if (!o) return Fail("--mark " + option + "=" + choice + ": the PPD has no option " + option);
    if (!ppdFindChoice(o, choice.c_str()))
      return Fail("--mark " + option + "=" + choice + ": option " + option + " has no choice " + choice);
    ppdMarkOption(s->ppd_, option.c_str(), choice.c_str());
  }
  if (opt.lang) pde::Bundle::SetPreferredLanguages(pde::Bundle::LanguagesFromLocale(*opt.lang));
  if (opt.userName) pde::SetUserFullNameOverride(pde::U(*opt.userName));
  // The callback is handed both raw PPD pointers, so release() drops it before it closes them.
  s->callback_ = std::make_shared<HostCallback>(s->ppd_, s->sessionPPD_, !opt.noSettings, !opt.noConstraints);
  for (auto &[key, value] : opt.settings) {
    // A secret setting goes in through a SecretString and its own setter, apart from the plain
    // values.
    if (ja::IsSecretSetting(key)) {
      pde::SecretString secret = pde::SecretFromUTF8(value);
      (void)pde::PMPrintSettingsSetSecretValue(&s->callback_->settings(), pde::U(key), secret.view());
    } else {
      (void)pde::PMPrintSettingsSetValue(&s->callback_->settings(), pde::U(key), pde::U(value), false);
    }
  }
  std::string bundle = opt.plugin;
  if (bundle.empty()) {
    auto found = DefaultPluginPath();
    if (!found) return found.error();
    bundle = *found;
  }
  auto plugin = pde::LoadedPlugIn::Load(bundle);
  if (!plugin) return FailIn(plugin.error(), kExitPlugIn);
  s->plugin_ = *std::move(plugin);
  // The factory gets its bundle here, before openPanels can ask it for panels.
  s->plugin_->factory().initWithBundle(&s->plugin_->bundle());
  return s;
}

Session::~Session() { release(); }

// Also runs on a session that Open gave up halfway, hence the null checks. Panels go before the
// callback and the plug-in that made them, and the PPDs go last. Secrets are wiped here as well
// because closePanel wipes them only if a panel was open.
void Session::release() {
  pde::Application::shared().setEventSource(nullptr);
  closePanel();
  if (callback_) callback_->wipeSecrets();
  callback_.reset();
  plugin_.reset();
  if (sessionPPD_ && sessionPPD_ != ppd_) ppdClose(sessionPPD_);
  if (ppd_) ppdClose(ppd_);
  ppd_ = sessionPPD_ = nullptr;
}

std::optional<std::vector<std::string>> Session::openPanels(const std::string &type) {
  closePanel();
  panels_ = plugin_->factory().PDEPanelsForType(pde::U(type), callback_);
  // No list at all is answered as nothing; an empty list gives an empty vector and leaves `panel_`
  // null.
  if (!panels_) return std::nullopt;
  std::vector<std::string> names;
  // A panel without a name adds an empty string, so names and panels keep the same positions.
  for (auto &p : *panels_) names.push_back(pde::ToUTF8(p->panelName().value_or(pde::String())));
  if (!panels_->empty()) panel_ = panels_->front();
  return names;
}

void Session::closePanel() {
  // Noted before the resets clear it. `panels_` and `panel_` both hold the first panel, so both
  // must let go before it can be destroyed.
  bool wasOpen = panel_ != nullptr;
  panels_.reset();
  panel_.reset();
  if (wasOpen && callback_) callback_->wipeSecrets();
}

Result<std::vector<std::string>> Session::hostChange(const std::string &option, const std::string &choice) {
  ppd_option_t *o = ppdFindOption(ppd_, option.c_str());
  ppd_choice_t *c = o ? ppdFindChoice(o, choice.c_str()) : nullptr;
  if (!c) return Fail("the PPD has no choice " + option + " " + choice);
  // libcups matches names whatever their case, so the PPD's own spelling is used for the mark and
  // for the panel.
  ppdMarkOption(ppd_, o->keyword, c->choice);
  // Conflicts are collected before the panel is told, so the list does not reflect what the panel
  // does in response.
  std::vector<std::string> conflicts = ConflictingChoices(ppd_);
  if (panel_) panel_->PPDOptionKeyValueDidChange(pde::U(o->keyword), pde::U(c->choice));
  return conflicts;
}

std::optional<std::string> Session::markedChoice(const std::string &option) const {
  ppd_choice_t *c = ppd_ ? ppdFindMarkedChoice(ppd_, option.c_str()) : nullptr;
  return c ? std::optional<std::string>(c->choice) : std::nullopt;
}

pde::View *Session::findControl(const std::string &outlet) const {
  auto nibs = pde::Nib::LiveNibs();
  // Walks backwards so that when two interface files share an outlet name, the one loaded last
  // wins.
  for (auto it = nibs.rbegin(); it != nibs.rend(); ++it)
    for (pde::View *v : (*it)->namedObjects())
      if (v->outletName() == outlet) return v;
  return nullptr;
}

void Session::setEventSource(std::function<UserEvent()> next, std::function<void()> atEnd) {
  pde::Application::shared().setEventSource([next = std::move(next), atEnd = std::move(atEnd)]() -> bool {
    UserEvent event = next();
    // True lets the modal run go on and false ends it, so Stop gives false.
    if (event != UserEvent::EndOfInput) return event == UserEvent::Delivered;
    // The window is taken before `atEnd` runs, so the one cancelled is the one that was waiting
    // for input.
    pde::Window *w = pde::Application::shared().modalWindow();
    if (atEnd) atEnd();
    if (w) w->cancel(); // as its Cancel button would (the interface file marks which that is)
    // If the window is still visible after the cancel, false ends the run, since no more input can
    // close it.
    return !(w && w->isVisible());
  });
}

} // namespace pdecore

#pragma GCC diagnostic pop
