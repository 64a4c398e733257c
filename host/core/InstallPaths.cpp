// SPDX-License-Identifier: Apache-2.0
// Finding the plug-in folders and samples relative to the running program.
#include "core/InstallPaths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace pdecore {

namespace {

// A link to a folder counts too, because stat follows it; a path that is missing or cannot be
// examined gives false.
bool IsDirectory(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/usr/bin" gives "/usr", while "/usr" and "/" both give "/", so climbing stops at the root
// instead of leaving an empty path.
std::string Parent(const std::string &dir) {
  auto slash = dir.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : dir.substr(0, slash);
}

// `dir` (absolute, without symbolic links, as the kernel names the program)
// followed by `rel`, with its "." and ".." steps taken.
std::string Join(const std::string &dir, const std::string &rel) {
  std::string out = dir;
  std::size_t start = 0;
  // With "/usr/bin" and "../lib/pde" the steps give "/usr", "/usr/lib", then "/usr/lib/pde". The
  // last step moves start to one past rel.size(), which ends the loop.
  while (start <= rel.size()) {
    std::size_t slash = rel.find('/', start);
    if (slash == std::string::npos) slash = rel.size();
    std::string step = rel.substr(start, slash - start);
    if (step == "..") out = Parent(out);
    else if (!step.empty() && step != ".") out += (out == "/" ? "" : "/") + step;
    start = slash + 1;
  }
  return out;
}

} // namespace

std::string ProgramDirectory() {
  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the zero put in below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = 0;
  return Parent(exe);
}

std::vector<std::string> PluginFolders() {
  std::vector<std::string> folders;
  if (const char *path = std::getenv(kPluginPathVariable)) {
    std::string list = path;
    for (std::size_t start = 0; start <= list.size();) {
      std::size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      // Empty entries are dropped: "/a::/b" yields "/a" and "/b".
      if (colon > start) folders.push_back(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    folders.push_back(Join(dir, PDE_PLUGIN_DIR_FROM_BIN));
    // The same folder where the libraries are not in a multiarch folder.
    std::string noarch = Join(dir, PDE_NOARCH_PLUGIN_DIR_FROM_BIN);
    // Join has already taken the ".." steps, so comparing the strings shows when both lead to the
    // same folder, which is then listed once here.
    if (noarch != folders.back()) folders.push_back(noarch);
    folders.push_back(Parent(dir));
  }
  return folders;
}

std::optional<std::string> FindBundle(const std::string &name, const std::vector<std::string> &folders) {
  for (const std::string &folder : folders)
    if (IsDirectory(folder + "/" + name)) return folder + "/" + name;
  return std::nullopt;
}

std::string SamplePath(const std::string &name) {
  std::string dir = ProgramDirectory();
  return Join(dir.empty() ? std::string(".") : dir, PDE_SAMPLES_DIR_FROM_BIN "/" + name);
}

} // namespace pdecore
