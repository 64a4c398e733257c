// SPDX-License-Identifier: Apache-2.0
// Counts every heap allocation of the process, libcups's and ICU's as well
// as ours: malloc and its relatives are replaced by counting forwarders to
// glibc's own allocator, and operator new is counted on its own on top.
// The benchmark programs are single-threaded, so plain counters do.
#include "Harness.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_calloc(std::size_t, std::size_t);
void *__libc_realloc(void *, std::size_t);
void *__libc_memalign(std::size_t, std::size_t);
void __libc_free(void *);
}

namespace {
long gMallocs = 0, gNews = 0;
}

extern "C" {
void *malloc(std::size_t n) {
  ++gMallocs;
  return __libc_malloc(n);
}
void *calloc(std::size_t count, std::size_t n) {
  ++gMallocs;
  return __libc_calloc(count, n);
}
void *realloc(void *p, std::size_t n) {
  ++gMallocs;
  return __libc_realloc(p, n);
}
void free(void *p) { __libc_free(p); }
void *memalign(std::size_t align, std::size_t n) {
  ++gMallocs;
  return __libc_memalign(align, n);
}
void *aligned_alloc(std::size_t align, std::size_t n) { return memalign(align, n); }
int posix_memalign(void **out, std::size_t align, std::size_t n) {
  void *p = memalign(align, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

void *operator new(std::size_t n) {
  ++gNews;
  if (void *p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t n) { return operator new(n); }
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
  ++gNews;
  return std::malloc(n ? n : 1);
}
void *operator new[](std::size_t n, const std::nothrow_t &t) noexcept { return operator new(n, t); }
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }

namespace bench {
Allocations AllocationCount() { return {gMallocs, gNews}; }
} // namespace bench
