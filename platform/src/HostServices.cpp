// Print settings and session, the user account, the help viewer and
// plug-in loading.
#include "pde/HelpViewer.h"
#include "pde/HostInterface.h"
#include "pde/Journal.h"
#include "pde/Log.h"
#include "pde/PrintSettings.h"
#include "pde/UserAccount.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

namespace pde {

// Print settings and session.

int PMPrintSettingsGetValue(const PrintSettings *settings, const String &key, OptString *value) {
  if (!settings || !value) return kPMInvalidParameter;
  auto it = settings->values().find(key);
  if (it == settings->values().end()) return kPMKeyNotFound;
  *value = it->second;
  return kPMNoError;
}

int PMPrintSettingsSetValue(PrintSettings *settings, const String &key, const String &value, bool) {
  if (!settings) return kPMInvalidParameter;
  settings->values()[key] = value;
  return kPMNoError;
}

int GetPPDRefFromSession(const PrintSession *session, ppd_file_t **ppd) {
  if (!session || !ppd || !session->ppd()) return kPMInvalidParameter;
  *ppd = session->ppd();
  return kPMNoError;
}

// User account.

namespace {
struct NameOverride {
  bool active = false;
  OptString name;
};
std::mutex &OverrideMutex() {
  static std::mutex mutex;
  return mutex;
}
NameOverride &Override() {
  static NameOverride o;
  return o;
}

// The user's names from the password database, read once per process: the
// entry of the process's user does not change while it runs (the host's
// override is checked before it, on every call).
struct UserNames {
  OptString login, full;
};
const UserNames &Names() {
  static const UserNames names = [] {
    UserNames n;
    struct passwd pw, *result = nullptr;
    std::string buf(16384, '\0');
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result) return n;
    n.login = StringWithCString(pw.pw_name, kUTF8StringEncoding);
    // The full name is the first comma-separated field of the GECOS entry.
    std::string gecos = pw.pw_gecos ? pw.pw_gecos : "";
    gecos = gecos.substr(0, gecos.find(','));
    if (gecos.empty()) n.full = n.login;
    else if (OptString name = StringWithBytes(gecos, kUTF8StringEncoding)) n.full = std::move(name);
    else n.full = StringWithBytes(gecos, kISOLatin1StringEncoding);
    return n;
  }();
  return names;
}
} // namespace

OptString CSCopyUserName(bool shortName) {
  if (!shortName) {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    if (Override().active) return Override().name;
  }
  return shortName ? Names().login : Names().full;
}

void SetUserFullNameOverride(const OptString &name) {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  Override() = {true, name};
}
void ClearUserFullNameOverride() {
  std::lock_guard<std::mutex> lock(OverrideMutex());
  Override() = {};
}

// Help viewer.

namespace {
struct HelpBook {
  std::unique_ptr<Bundle> bundle;
  std::string folder; // relative to the bundle's resources
};
std::map<String, HelpBook> &HelpBooks() { // by book name
  static std::map<String, HelpBook> books;
  return books;
}
} // namespace

int AHRegisterHelpBook(const std::string &bundlePath) {
  auto bundle = Bundle::Open(bundlePath);
  if (!bundle) return kAHBookNotFound;
  std::string name = bundle->infoValue("HelpBookName");
  std::string folder = bundle->infoValue("HelpBookFolder");
  if (name.empty() || folder.empty() || folder.find("..") != std::string::npos) return kAHBookNotFound;
  HelpBooks()[U(name)] = HelpBook{std::move(bundle), folder};
  return kAHNoError;
}

// A page is looked for in the book's copy for the user's language first
// (Resources/<lang>.lproj/<folder>/<page>), then in the book's own folder.
int AHGotoPage(const String &bookName, const OptString &path, const OptString &anchor) {
  auto it = HelpBooks().find(bookName);
  if (it == HelpBooks().end()) return kAHBookNotFound;
  std::string relative = it->second.folder + "/" + (path ? ToUTF8(*path) : std::string("index.html"));
  if (relative.find("..") != std::string::npos) return kAHBookNotFound;
  std::string page = it->second.bundle->localizedResourcePath(relative);
  if (anchor) page += "#" + ToUTF8(*anchor);
  Journal::shared().record(JournalEvent::Kind::Help, page);
  return kAHNoError;
}

void AHResetHelpBooks() { HelpBooks().clear(); }

// Plug-in loading.

std::unique_ptr<LoadedPlugIn> LoadedPlugIn::Load(const std::string &bundlePath, std::string *error) {
  auto set = [&](std::string message) {
    if (error) *error = std::move(message);
    return nullptr;
  };
  auto bundle = Bundle::Open(bundlePath);
  if (!bundle) return set(bundlePath + ": not a plug-in bundle (no readable Contents/Info.json)");
  std::string exe = bundle->executablePath();
  std::string entry = bundle->infoValue("PDEEntryPoint");
  if (exe.empty() || entry.empty())
    return set(bundlePath + ": the info file names no \"Executable\" or no \"PDEEntryPoint\"");
  // The executable must lie inside the bundle, links resolved.
  char *realExe = realpath(exe.c_str(), nullptr);
  if (!realExe) return set(exe + ": " + std::strerror(errno));
  char *realBundle = realpath(bundlePath.c_str(), nullptr);
  bool contained = realBundle && std::string(realExe).rfind(std::string(realBundle) + "/", 0) == 0;
  std::free(realBundle);
  std::free(realExe);
  if (!contained)
    return set(bundlePath + ": the \"Executable\" " + bundle->infoValue("Executable") + " lies outside the bundle");
  void *handle = dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return set(exe + ": " + dlerror());
  // dlsym also searches the object's dependencies (libc has "abort"): the
  // entry point counts only when the bundle's own object defines it.
  void *symbol = dlsym(handle, entry.c_str());
  Dl_info info;
  link_map *own = nullptr, *definer = nullptr;
  bool ours = symbol && dlinfo(handle, RTLD_DI_LINKMAP, &own) == 0 &&
              dladdr1(symbol, &info, reinterpret_cast<void **>(&definer), RTLD_DL_LINKMAP) != 0 && definer == own;
  auto create = ours ? reinterpret_cast<PDEPlugInEntryPoint>(symbol) : nullptr;
  if (!create) {
    dlclose(handle);
    return set(exe + ": no entry point " + entry + (symbol ? " defined in the bundle (only in a library it uses)" : ""));
  }
  std::unique_ptr<PDEPlugIn> factory(create());
  if (!factory) {
    dlclose(handle);
    return set(exe + ": the entry point made no factory");
  }
  std::unique_ptr<LoadedPlugIn> plugin(new LoadedPlugIn());
  plugin->bundle_ = std::move(bundle);
  plugin->handle_ = handle;
  plugin->factory_ = std::move(factory);
  return plugin;
}

LoadedPlugIn::~LoadedPlugIn() {
  factory_.reset(); // its code lives in the library
  if (handle_) dlclose(handle_);
}

} // namespace pde
