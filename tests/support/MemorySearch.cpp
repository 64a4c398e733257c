// SPDX-License-Identifier: Apache-2.0
// Searching this process's own memory for byte patterns.
#include "MemorySearch.h"

#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

// AddressSanitizer's runtime, when there is one: where its shadow lies.
extern "C" void __asan_get_shadow_mapping(std::size_t *scale, std::size_t *offset) __attribute__((weak));

namespace test {

namespace {

// The search's own mapping after the patterns: the text of
// /proc/self/maps, the hits, the buffer memory is read into, and the stack
// the scan runs on with the two contexts that switch to it and back.
constexpr std::size_t kMapsRoom = 4 << 20;
constexpr std::size_t kMaxHits = 4096;
constexpr std::size_t kReadChunk = 1 << 20;
constexpr std::size_t kStackRoom = 256 << 10;

struct Hit {
  std::uintptr_t pattern, address;
};


// Reads a whole file into `room` with read(2), which takes nothing from
// the heap; answers its length (0 when it cannot be read).
std::size_t ReadInto(const char *path, char *room, std::size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t n = 0;
  while (n < size) {
    ssize_t got = read(fd, room + n, size - n);
    if (got <= 0) break;
    n += static_cast<std::size_t>(got);
  }
  close(fd);
  return n;
}

// "begin-end perms ..." of a maps line; false for a line that is not one.
bool ParseRange(const char *line, const char *end, std::uintptr_t *begin, std::uintptr_t *stop, bool *readable) {
  auto hex = [&](const char *&p, std::uintptr_t *out) {
    const char *start = p;
    std::uintptr_t v = 0;
    for (; p < end; ++p) {
      int d = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : -1;
      if (d < 0) break;
      v = v << 4 | static_cast<std::uintptr_t>(d);
    }
    *out = v;
    return p > start;
  };
  const char *p = line;
  if (!hex(p, begin) || p >= end || *p++ != '-' || !hex(p, stop) || p + 1 >= end || *p++ != ' ') return false;
  *readable = *p == 'r';
  return true;
}

// The shadow of every user address: [offset, offset + 2^47 >> scale).
bool InShadow(std::uintptr_t begin, std::uintptr_t end) {
  if (!__asan_get_shadow_mapping) return false;
  std::size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  std::uintptr_t shadowEnd = offset + ((std::uintptr_t(1) << 47) >> scale);
  return begin >= offset && end <= shadowEnd;
}

} // namespace

struct MemorySearch::Work {
  char maps[kMapsRoom];
  Hit hits[kMaxHits];
  unsigned char buffer[2 * kReadChunk];
  alignas(16) unsigned char stack[kStackRoom];
  ucontext_t caller, scanner;
  // The scan's inputs and outputs.
  const MemorySearch *search;
  std::size_t found;
  const char *failure;
};

MemorySearch::MemorySearch(std::size_t patternBytes) {
  long page = sysconf(_SC_PAGESIZE);
  patternRoom_ = (patternBytes + page - 1) / page * page;
  areaSize_ = patternRoom_ + (sizeof(Work) + page - 1) / page * page;
  // Between two inaccessible pages, so that the kernel never merges the
  // area with a neighbouring mapping the search must read.
  void *p = mmap(nullptr, areaSize_ + 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  area_ = static_cast<unsigned char *>(p) + page;
  if (mprotect(area_, areaSize_, PROT_READ | PROT_WRITE) != 0) throw std::bad_alloc();
}

MemorySearch::~MemorySearch() {
  explicit_bzero(area_, areaSize_);
  long page = sysconf(_SC_PAGESIZE);
  munmap(area_ - page, areaSize_ + 2 * page);
}

std::span<unsigned char> MemorySearch::addPattern(std::size_t size) {
  if (size == 0 || size > kReadChunk || size > patternRoom_ - used_) throw std::length_error("no room for the pattern");
  patterns_.push_back({used_, size});
  std::span<unsigned char> room(area_ + used_, size);
  used_ += size;
  return room;
}

// The scan takes nothing from the heap (the maps' text, the hits and the
// reads all live in the search's mapping), so it cannot reuse and
// overwrite a freed block it is looking for; and it runs on a stack in
// that mapping, so that below the caller's frame it overwrites no more of
// the dead frames it is to look at than a call and a context switch need.
std::vector<std::vector<std::uintptr_t>> MemorySearch::find() const {
  Work &w = *reinterpret_cast<Work *>(area_ + patternRoom_);
  w.search = this;
  w.found = 0;
  w.failure = nullptr;
  if (getcontext(&w.scanner) != 0) throw std::runtime_error("getcontext failed");
  w.scanner.uc_stack.ss_sp = w.stack;
  w.scanner.uc_stack.ss_size = sizeof w.stack;
  w.scanner.uc_link = &w.caller;
  static Work *gWork; // makecontext passes only ints
  gWork = &w;
  makecontext(&w.scanner, [] { gWork->search->scan(*gWork); }, 0);
  if (swapcontext(&w.caller, &w.scanner) != 0) throw std::runtime_error("swapcontext failed");
  if (w.failure) throw std::runtime_error(w.failure);
  std::vector<std::vector<std::uintptr_t>> result(patterns_.size());
  for (std::size_t i = 0; i < w.found; ++i) result[w.hits[i].pattern].push_back(w.hits[i].address);
  return result;
}

void MemorySearch::scan(Work &w) const {
  const Pattern *patterns = patterns_.data();
  const std::size_t count = patterns_.size();
  std::size_t longest = 0;
  for (std::size_t k = 0; k < count; ++k) longest = std::max(longest, patterns[k].size);
  if (!longest) return;
  std::size_t mapsSize = ReadInto("/proc/self/maps", w.maps, sizeof w.maps);
  if (mapsSize == sizeof w.maps) {
    w.failure = "/proc/self/maps is larger than the search's room for it";
    return;
  }
  int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    w.failure = "cannot open /proc/self/mem";
    return;
  }
  unsigned char *buffer = w.buffer;
  const auto own = reinterpret_cast<std::uintptr_t>(area_);
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  for (const char *line = w.maps, *end = w.maps + mapsSize; line < end;) {
    const char *eol = static_cast<const char *>(std::memchr(line, '\n', static_cast<std::size_t>(end - line)));
    if (!eol) eol = end;
    std::uintptr_t begin, stop;
    bool readable;
    bool ok = ParseRange(line, eol, &begin, &stop, &readable);
    line = eol + 1;
    if (!ok || !readable || InShadow(begin, stop)) continue;
    // The read buffer keeps the last longest - 1 bytes of the previous
    // read before the next, so a pattern across two reads is found.
    std::size_t carried = 0;
    for (std::uintptr_t at = begin; at < stop;) {
      if (at >= own && at < own + areaSize_) {
        at = own + areaSize_;
        carried = 0;
        continue;
      }
      std::uintptr_t limit = at < own && own < stop ? own : stop;
      std::size_t want = std::min<std::uintptr_t>(kReadChunk, limit - at);
      ssize_t got = pread(mem, buffer + carried, want, static_cast<off_t>(at));
      if (got <= 0) {
        // An unreadable page (a guard page, a device's): go on after it.
        at = (at / page + 1) * page;
        carried = 0;
        continue;
      }
      std::size_t n = carried + static_cast<std::size_t>(got);
      std::uintptr_t base = at - carried;
      for (std::size_t k = 0; k < count; ++k) {
        const unsigned char *needle = area_ + patterns[k].offset;
        const std::size_t size = patterns[k].size;
        for (const unsigned char *s = buffer; s + size <= buffer + n; ++s) {
          s = static_cast<const unsigned char *>(memmem(s, static_cast<std::size_t>(buffer + n - s), needle, size));
          if (!s) break;
          // Wholly in the carried bytes: found in the previous read.
          std::size_t offset = static_cast<std::size_t>(s - buffer);
          if (offset + size <= carried) continue;
          if (w.found == kMaxHits) {
            w.failure = "more hits than the search keeps";
            break;
          }
          w.hits[w.found++] = {k, base + offset};
        }
      }
      carried = std::min(n, longest - 1);
      std::memmove(buffer, buffer + n - carried, carried);
      at += static_cast<std::uintptr_t>(got);
    }
  }
  close(mem);
  explicit_bzero(buffer, sizeof w.buffer);
}

std::string MemorySearch::MappingOf(std::uintptr_t address) {
  std::string maps(kMapsRoom, '\0');
  maps.resize(ReadInto("/proc/self/maps", maps.data(), maps.size()));
  for (std::size_t at = 0; at < maps.size();) {
    std::size_t eol = maps.find('\n', at);
    if (eol == std::string::npos) eol = maps.size();
    std::uintptr_t begin, stop;
    bool readable;
    if (ParseRange(maps.data() + at, maps.data() + eol, &begin, &stop, &readable) && begin <= address && address < stop)
      return maps.substr(at, eol - at);
    at = eol + 1;
  }
  return "(no mapping)";
}

} // namespace test
