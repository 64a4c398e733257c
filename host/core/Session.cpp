// Opening the PPDs and the bundle, and the panel's life.
#include "core/Session.h"

#include "core/Failure.h"
#include "core/InstallPaths.h"
#include "core/PlugInNames.h"
#include "core/Text.h"

#include <cups/ppd.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include <cerrno>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations" // libcups marks its PPD interface deprecated

namespace pdehost {

namespace {

// Opened here first, so that a directory or an unreadable file is refused
// with the system's reason (libcups would say only that it cannot open it).
ppd_file_t *OpenPPD(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    int error = errno;
    if (fd >= 0) close(fd);
    throw Located(2, {path, 0, std::strerror(error)});
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    throw Located(2, {path, 0, std::strerror(EISDIR)});
  }
  ppd_file_t *ppd = ppdOpenFd(fd);
  close(fd);
  if (!ppd) {
    int line = 0;
    ppd_status_t status = ppdLastError(&line);
    throw Located(2, {path, line, ppdErrorString(status)});
  }
  ppdMarkDefaults(ppd);
  return ppd;
}

} // namespace

std::string Session::DefaultPluginPath() {
  static constexpr char kBundleName[] = "JobAccount2PDE.plugin";
  std::vector<std::string> folders = PluginFolders();
  if (auto bundle = FindBundle(kBundleName, folders)) return *bundle;
  std::string looked = Joined(folders);
  if (!std::getenv(kPluginPathVariable)) looked += std::string(looked.empty() ? "" : "; ") + kPluginPathVariable + " is not set";
  throw Failure{1, std::string("no ") + kBundleName + " found (looked in " + looked +
                       "); name a bundle with --plugin, or its folder in " + kPluginPathVariable};
}

Session::Session(const SessionOptions &opt) {
  try {
    ppd_ = OpenPPD(opt.ppd);
    sessionPPD_ = opt.sessionPPD.empty() ? ppd_ : OpenPPD(opt.sessionPPD);
    for (auto &[option, choice] : opt.marks) {
      ppd_option_t *o = ppdFindOption(ppd_, option.c_str());
      if (!o) throw Failure{2, "--mark " + option + "=" + choice + ": the PPD has no option " + option};
      if (!ppdFindChoice(o, choice.c_str()))
        throw Failure{2, "--mark " + option + "=" + choice + ": option " + option + " has no choice " + choice};
      ppdMarkOption(ppd_, option.c_str(), choice.c_str());
    }
    if (opt.lang) pde::Bundle::SetPreferredLanguages(pde::Bundle::LanguagesFromLocale(*opt.lang));
    if (opt.userName) pde::SetUserFullNameOverride(pde::U(*opt.userName));
    callback_ = std::make_shared<HostCallback>(ppd_, sessionPPD_, !opt.noSettings, !opt.noConstraints);
    for (auto &[key, value] : opt.settings) {
      pde::String v = pde::U(value);
      (void)pde::PMPrintSettingsSetValue(&callback_->settings(), pde::U(key), v, false);
      Wipe(v);
    }

    auto plugin = pde::LoadedPlugIn::Load(opt.plugin.empty() ? DefaultPluginPath() : opt.plugin);
    if (!plugin) throw Located(1, plugin.error());
    plugin_ = *std::move(plugin);
    plugin_->factory().initWithBundle(&plugin_->bundle());
  } catch (...) {
    release();
    throw;
  }
}

Session::~Session() { release(); }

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
  if (!panels_) return std::nullopt;
  std::vector<std::string> names;
  for (auto &p : *panels_) names.push_back(pde::ToUTF8(p->panelName().value_or(pde::String())));
  if (!panels_->empty()) panel_ = panels_->front();
  return names;
}

void Session::closePanel() {
  bool wasOpen = panel_ != nullptr;
  panels_.reset();
  panel_.reset();
  if (wasOpen && callback_) callback_->wipeSecrets();
}

pde::View *Session::findControl(const std::string &outlet) const {
  auto nibs = pde::Nib::LiveNibs();
  for (auto it = nibs.rbegin(); it != nibs.rend(); ++it)
    for (pde::View *v : (*it)->namedObjects())
      if (v->outletName() == outlet) return v;
  return nullptr;
}

void Session::setEventSource(std::function<UserEvent()> next, std::function<void()> atEnd) {
  pde::Application::shared().setEventSource([this, next = std::move(next), atEnd = std::move(atEnd)]() -> bool {
    UserEvent event = next();
    if (event != UserEvent::EndOfInput) return event == UserEvent::Delivered;
    pde::Window *w = pde::Application::shared().modalWindow();
    if (atEnd) atEnd();
    if (auto *cancel = dynamic_cast<pde::Button *>(findControl(kCancelButton)); cancel && w) cancel->performClick();
    return !(w && w->isVisible());
  });
}

} // namespace pdehost

#pragma GCC diagnostic pop
