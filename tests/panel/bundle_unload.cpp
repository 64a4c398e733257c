// SPDX-License-Identifier: Apache-2.0
// Loads and unloads the bundle's object in a process that shares nothing
// else with it, and fails when its mappings outlive the last dlclose (as
// they do when the object carries STB_GNU_UNIQUE symbols):
// bundle_unload OBJECT
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

static int Mappings(const std::string &object) {
  std::ifstream maps("/proc/self/maps");
  int n = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.size() > object.size() && line.compare(line.size() - object.size(), object.size(), object) == 0) ++n;
  return n;
}

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  char *real = realpath(argv[1], nullptr);
  if (!real) return std::perror(argv[1]), 2;
  for (int cycle = 0; cycle < 3; ++cycle) {
    void *handle = dlopen(real, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::fprintf(stderr, "%s\n", dlerror()), 1;
    if (Mappings(real) == 0) return std::fprintf(stderr, "%s: loaded but not in /proc/self/maps\n", real), 1;
    dlclose(handle);
    if (int n = Mappings(real)) {
      std::fprintf(stderr, "%s: %d mappings left after the last dlclose (cycle %d)\n", real, n, cycle);
      return 1;
    }
  }
  std::printf("%s: unloaded 3 times\n", real);
  std::free(real);
  return 0;
}
