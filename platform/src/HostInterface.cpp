// SPDX-License-Identifier: Apache-2.0
// Loading a plug-in bundle: its executable, its entry point and its factory.
#include "pde/HostInterface.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace pde {

// Out of line, so the classes' type information is the library's own.
PDEPluginCallback::~PDEPluginCallback() = default;
PDEPanel::~PDEPanel() = default;
PDEPlugIn::~PDEPlugIn() = default;

Expected<std::unique_ptr<LoadedPlugIn>> LoadedPlugIn::Load(const std::string &bundlePath) {
  auto opened = Bundle::Load(bundlePath);
  if (!opened) {
    // The info file's own reason (missing, unreadable, not a JSON object).
    const LoadError &why = opened.error();
    return LoadError{why.file, why.line, why.message + "; not a plug-in bundle"};
  }
  std::unique_ptr<Bundle> bundle = *std::move(opened);
  std::string exe = bundle->executablePath();
  std::string entry = bundle->infoValue("PDEEntryPoint");
  if (exe.empty() || entry.empty())
    return LoadError{bundlePath, 0, "the info file names no \"Executable\" or no \"PDEEntryPoint\""};
  // The executable must lie inside the bundle, links resolved.
  char *realExe = realpath(exe.c_str(), nullptr);
  if (!realExe) return LoadError{exe, 0, std::strerror(errno)};
  char *realBundle = realpath(bundlePath.c_str(), nullptr);
  bool contained = realBundle && std::string(realExe).rfind(std::string(realBundle) + "/", 0) == 0;
  std::free(realBundle);
  std::free(realExe);
  if (!contained)
    return LoadError{bundlePath, 0, "the \"Executable\" " + bundle->infoValue("Executable") + " lies outside the bundle"};
  void *handle = dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return LoadError{"", 0, dlerror()}; // dlerror names the object itself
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
    return LoadError{exe, 0, "no entry point " + entry + (symbol ? " defined in the bundle (only in a library it uses)" : "")};
  }
  std::unique_ptr<PDEPlugIn> factory(create());
  if (!factory) {
    dlclose(handle);
    return LoadError{exe, 0, "the entry point made no factory"};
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
